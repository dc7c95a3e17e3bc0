// The rail world with its two trains run by two machines of one session in
// one process: each machine's game is kept as a save while the other's runs
// in the scene, and both swap at the same ticks. The machines issue
// scripted commands of every kind the game has (rail, structures, trains,
// cards, contracts, the session's own) and must reach the same world every
// 1,000 ticks without an out-of-sync report; a stash changed by hand on one
// machine is reported within one round of the check, naming that machine.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Directories.h"
#include "NetMachines.h"
#include "RailFixture.h"
#include "cards/Cards.h"
#include "contracts/ContractTools.h"
#include "net/KVRNetSync.h"
#include "structures/Industry.h"
#include "tool/Destruction.h"
#include "tool/RailConstruction.h"
#include "tool/StructureBuild.h"
#include "vehicles/TrainActions.h"

using netmachines::Machines;

namespace {

constexpr uint32_t LATENCY = 8;

class WorldLockstep : public railtest::RailGame {
protected:
    std::vector<uint8_t> saved[2];
    int inScene = 0;
    uint64_t scripted[2] = {~0ull, ~0ull};
    uint32_t millIndustry = 0;  // the Steel Mill's industry, by identifier: objects go with every load

    void swapTo(int i) {
        if (inScene == i) return;
        saved[inScene] = railtest::saveToMemory();
        InputStream in = memoryInputStream(saved[i].size(), saved[i].data());
        sceneReplaceL(&in);
        inScene = i;
    }
    // Commands each machine's player issues at some ticks, in its own game.
    void script(Machines& m, int i) {
        KVRNet* net = m.net(i);
        const uint64_t t = net->timer;
        if (scripted[i] == t) return;
        scripted[i] = t;
        kvrNetSetCurrent(net);
        const Train* train = scene.map.trains.count ? static_cast<const Train*>(scene.map.trains.slots[i % scene.map.trains.count].v) : nullptr;
        const uint32_t id = train ? train->id : 0;
        switch ((t + 500 * (uint64_t)i) % 1000) {
            case 100: kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{id, false}); break;
            case 160: kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{id, true}); break;
            case 200: kvrNetAction(&ZEF_TYPE_NetTrainIcon, NetTrainIcon{id, 0, (uint8_t)(t % 7)}); break;
            case 300: {
                NetRBDrawLine line{};
                line.start = KVRCursor{2 + i, 28, 0x8000, 0x8000};
                line.cur = KVRCursor{8 + i, 28, 0x8000, 0x8000};
                line.removeMode = (t / 1000) % 2 == 1;
                kvrNetAction(&ZEF_TYPE_NetRBDrawLine, line);
                break;
            }
            case 400:
                kvrNetAction(&ZEF_TYPE_NetDestroy, NetDestroy{KVRCursor{26, 28, 0, 0}, KVRCursor{28, 30, 0, 0}});
                break;
            case 500: kvrNetAction(&ZEF_TYPE_NetStructureBuild, NetStructureBuild{1, KVRCursor{24, 24, 0, 0}}); break;
            case 600: kvrNetAction(&ZEF_TYPE_NetSellCard, NetSellCard{1}); break;
            case 700: kvrNetAction(&ZEF_TYPE_NetRerollContracts, NetRerollContracts{}); break;
            case 800: {
                const uint32_t c = scene.contracts.next.count
                                       ? static_cast<const ContractInstance*>(scene.contracts.next.slots[0].v)->id
                                       : 0;
                kvrNetAction(&ZEF_TYPE_NetSetContractNext, NetSetContractNext{c, (t / 1000) % 2 == 0});
                break;
            }
            case 900:
                kvrNetAction(&ZEF_TYPE_NetPowerLimit, NetPowerLimit{millIndustry, (uint8_t)(t % 100)});
                break;
            case 950: kvrNetAction(&ZEF_TYPE_NetLatencyChange, NetLatencyChange{(uint8_t)LATENCY, 0}); break;
        }
        kvrNetSetCurrent(nullptr);
    }
    // Runs both machines to the tick, each in turn as far as the lockstep
    // lets it (until it holds for the other's commands); after each tick
    // that is a multiple of 1,000 the world's digest is kept. change runs in
    // the scene at the given machine and tick.
    void run(Machines& m, uint64_t ticks, std::vector<uint64_t> digests[2], int changeMachine = -1,
             uint64_t changeTick = 0, void (*change)() = nullptr) {
        bool changed = false;
        netmachines::QuietApplicationDir quiet;
        for (int rounds = 0; m.net(0)->timer < ticks || m.net(1)->timer < ticks; rounds++) {
            ASSERT_LT(rounds, (int)(4 * ticks / LATENCY + 100)) << "the machines stopped";
            for (int i = 0; i < 2; i++) {
                KVRNet* net = m.net(i);
                if (net->timer >= ticks) continue;
                swapTo(i);
                while (net->timer < ticks) {
                    script(m, i);
                    if (!m.frame((size_t)i)) break;
                    sceneTick();
                    if (change && i == changeMachine && net->timer == changeTick && !changed) {
                        change();
                        changed = true;
                    }
                    if (net->timer % 1000 == 0) digests[i].push_back(worldfixture::worldDigest(false));
                }
                // What the last frame issued goes out now.
                kvrNetSendStep(net);
                m.deliver();
            }
        }
    }
};

TEST_F(WorldLockstep, TwoMachinesReachTheSameWorldEveryThousandTicks) {
    startTrains();
    millIndustry = world.steelMill->industry->id;
    saved[0] = saved[1] = railtest::saveToMemory();
    Machines m({0, 1}, LATENCY, 0, 0);
    std::vector<uint64_t> digests[2];
    testing::internal::CaptureStderr();
    run(m, 10000, digests);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(digests[0].size(), 10u);
    EXPECT_EQ(digests[0], digests[1]);
    EXPECT_EQ(err.find("out of sync"), std::string::npos) << err.substr(0, 4000);
    // The session ran: both machines still hold both players.
    for (int i = 0; i < 2; i++) EXPECT_EQ(m.net(i)->activeSlots.count, 2u);
}

TEST_F(WorldLockstep, AStashChangedOnOneMachineIsReportedWithinOneRound) {
    startTrains();
    millIndustry = world.steelMill->industry->id;
    saved[0] = saved[1] = railtest::saveToMemory();
    Machines m({0, 1}, LATENCY, 0, 0);
    std::vector<uint64_t> digests[2];
    testing::internal::CaptureStderr();
    const uint64_t round = 13 + scene.map.chunkCount;
    run(m, 100 + round + LATENCY + 1, digests, 1, 100, [] {
        static_cast<KVRIndustry*>(scene.industryIDs.objects.oldest->value.v)->stock.amount[0] += 5;
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Player 1 out of sync"), std::string::npos) << err.substr(0, 4000);
    EXPECT_NE(err.find("Industry storage"), std::string::npos);
    EXPECT_EQ(err.find("Player 0 out of sync"), std::string::npos) << err.substr(0, 4000);
}

}  // namespace
