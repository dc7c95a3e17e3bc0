// Identifier registries, the ordered lists the scene's objects join, the save
// names, and the rail-construction settings the scene keeps.
#include <sys/stat.h>

#include <fstream>

#include "CaptureSupport.h"
#include "KVRIO.h"
#include "Markov.h"
#include "SceneFixture.h"
#include "cards/CardShop.h"
#include "tool/Tools.h"

using namespace scenetest;

namespace {

struct Obj {
    Disposable d;
};

void objInit(Obj* o) { disposableInitL(LOC, &o->d, nullptr); }

Disposable* lookup(const KVRIDRegistry& r, uint32_t id) {
    const uint64_t key = id;
    return static_cast<Disposable*>(lhMapGet(&r.objects, &key).v);
}

class Registries : public SceneGame {};

}  // namespace

TEST_F(Registries, IdsWrapPastTheLastAndSkipTakenOnes) {
    startGame(false);
    KVRIDRegistry& r = scene.cardIDs;
    Obj a, b, c;
    objInit(&a);
    objInit(&b);
    objInit(&c);
    r.nextID = 0xFFFFFFFEu;
    EXPECT_EQ(sceneRegisterID(&r, &a.d), 0xFFFFFFFEu);
    EXPECT_EQ(sceneRegisterID(&r, &b.d), 1u);
    // A reader stored ID 2: the next registration must not take it over.
    sceneRegisterStoredID(&r, &c.d, 2);
    Obj d;
    objInit(&d);
    EXPECT_EQ(sceneRegisterID(&r, &d.d), 3u);
    EXPECT_EQ(lookup(r, 2), &c.d);
    for (Obj* o : {&a, &b, &c, &d}) dispose(&o->d);
    EXPECT_EQ(r.objects.count, 0u);
}

TEST_F(Registries, AReplacedEntryIsNotRemovedByTheOldObjectsListener) {
    startGame(false);
    KVRIDRegistry& r = scene.contractIDs;
    Obj old, live;
    objInit(&old);
    objInit(&live);
    const uint32_t id = sceneRegisterID(&r, &old.d);
    // A loaded object stored under the same ID replaces the entry.
    sceneRegisterStoredID(&r, &live.d, id);
    dispose(&old.d);
    EXPECT_EQ(lookup(r, id), &live.d);
    dispose(&live.d);
    EXPECT_EQ(lookup(r, id), nullptr);
}

TEST_F(Registries, DisposedObjectsNoLongerResolveAndTheLookupsSaySo) {
    startGame(false);
    KVRIndustry* industry = kvrIndustryNewL(LOC);
    KVRStructure* s = kvrStructureNewL(LOC, &CORE_KIND, 1, 1);
    EXPECT_EQ(kvrIndustryByID(industry->id), industry);
    EXPECT_EQ(kvrStructureByID(s->id), s);
    const uint32_t iid = industry->id, sid = s->id;
    dispose(&industry->disposable);
    dispose(&s->disposable);
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[] { kvrTrainByID(1); }, "The train no longer exists."},
        {[&] { kvrIndustryByID(iid); }, "The industry no longer exists."},
        {[&] { kvrStructureByID(sid); }, "The structure no longer exists."},
        {[] { kvrCardByID(7); }, "The card no longer exists."},
        {[] { kvrContractByID(0); }, "The contract no longer exists."},
    };
    for (const auto& k : cases) {
        const Thrown t = captureThrow(k.call);
        EXPECT_TRUE(t.thrown) << k.message;
        EXPECT_EQ(t.code, 0x400u) << k.message;
        EXPECT_EQ(t.message, k.message);
    }
}

TEST_F(Registries, InitialisersJoinTheListsInTheirOrder) {
    startGame(false);
    // At 13.0 the cards' tick comes before the power balance; at the start
    // of a cycle the card shop's entry before the contracts'.
    auto actionsAt = [](const InstanceList& list, double time) {
        std::vector<InstanceAction> out;
        for (uint32_t i = 0; i < list.entries.count; i++) {
            const InstanceEntry* e = pListAt<InstanceEntry>(&list.entries, i);
            if (e->time == time) out.push_back(e->action);
        }
        return out;
    };
    EXPECT_EQ(actionsAt(scene.tickList, 13.0), (std::vector<InstanceAction>{cardsTick, kvrPowerBalanceTick}));
    EXPECT_EQ(actionsAt(scene.tickList, 0.0), (std::vector<InstanceAction>{kvrPowerClearTick}));
    EXPECT_EQ(actionsAt(scene.tickList, 7.0), (std::vector<InstanceAction>{contractsReminder}));
    EXPECT_EQ(actionsAt(scene.cycleList, 1.0), (std::vector<InstanceAction>{shopCycle}));
    EXPECT_EQ(actionsAt(scene.cycleList, 7.0), (std::vector<InstanceAction>{contractsCycle}));
    EXPECT_EQ(actionsAt(scene.renderList, 1000.0), (std::vector<InstanceAction>{scenarioStateRender}));
}

// Each allocation of a new scene failing in turn: the failure reaches the
// caller, the scene reads as disposed, every part set up before the one that
// failed is disposed with it, and the next scene builds and runs. What a part
// whose own set-up failed had taken, and a child that a GUI container could
// not take, are their own code's to free: the leak checker is not asked
// about the blocks of the failed builds.
TEST_F(Registries, AFailureWhileTheSceneIsBuiltDisposesWhatWasBuilt) {
    long total = 0;
    {
        AllocSpy spy;
        sceneInit0("counted");
        total = AllocSpy::allocations;
        dispose(&scene.disposable);
    }
    ASSERT_GT(total, 100);
    // The embedded parts in the order they are set up.
    const Disposable* parts[] = {&scene.tickList.disposable,     &scene.renderList.disposable,
                                 &scene.cycleList.disposable,    &scene.viewInputList.disposable,
                                 &scene.paintList.disposable,    &scene.camera.view.component.disposable,
                                 &scene.cards.disposable,        &scene.contracts.disposable,
                                 &scene.cardShop.disposable,     &scene.power.disposable,
                                 &scene.eventLog.disposable,     &scene.errors.disposable,
                                 &scene.scenario.disposable};
    auto reached = [](const Disposable* d) {
        return d->state != DISPOSABLE_LIVE || d->name != nullptr || d->listeners.capacity != 0;
    };
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler failedBuilds;
#endif
        for (long n = 1; n <= total; n++) {
            AllocSpy spy;
            spy.failAfter(n);
            const Thrown t = captureThrow([] { sceneInit0("failing"); });
            ASSERT_TRUE(t.thrown) << n;
            SCOPED_TRACE(testing::Message() << "allocation " << n << " in " << t.function << ":" << t.line);
            EXPECT_EQ(t.code, (uint32_t)EXC_OUT_OF_MEMORY);
            EXPECT_FALSE(disposableIsLive(&scene.disposable));
            for (size_t i = 0; i + 1 < sizeof parts / sizeof parts[0]; i++)
                EXPECT_TRUE(!reached(parts[i + 1]) || !disposableIsLive(parts[i])) << "part " << i;
            EXPECT_EQ(guiRoot.style, &guiDefaultStyle);
        }
    }
    startGame(false);
    frame();
    EXPECT_EQ(scene.frames, 1u);
}

namespace {
// An entry that, when walked, removes a later entry and adds a new one.
struct Walker {
    Counter* victim;
    Counter* joiner;
};
Walker walker;
Counter walkerCounter;
uint32_t victimSequence;
void walkerAction(void* o) {
    counterAction(o);
    instanceListRemove(&scene.tickList, &walker.victim->d, counterAction, 5.0, victimSequence);
    instanceListAdd(&scene.tickList, &walker.joiner->d, counterAction, 6.0, INSTANCE_SEQUENCE_AUTO);
}
}  // namespace

TEST_F(Registries, EntriesLeaveAndJoinDuringAWalk) {
    startGame(false);
    std::vector<int> order;
    Counter victim, joiner, disposed, last;
    counterInit(&walkerCounter, 1, &order);
    counterInit(&victim, 2, &order);
    counterInit(&joiner, 3, &order);
    counterInit(&disposed, 4, &order);
    counterInit(&last, 5, &order);
    walker = Walker{&victim, &joiner};
    instanceListAdd(&scene.tickList, &walkerCounter.d, walkerAction, 4.0, INSTANCE_SEQUENCE_AUTO);
    victimSequence = instanceListAdd(&scene.tickList, &victim.d, counterAction, 5.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.tickList, &disposed.d, counterAction, 5.5, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.tickList, &last.d, counterAction, 9.0, INSTANCE_SEQUENCE_AUTO);
    dispose(&disposed.d);  // its entry leaves with it
    sceneTick();
    EXPECT_EQ(order, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(victim.calls, 0);
    for (Counter* c : {&walkerCounter, &victim, &joiner, &last}) dispose(&c->d);
}

// ---- [SECTION] save names ----

namespace {

void writeChainFile(MarkovChain* chain, const std::vector<std::string>& syllables) {
    // Syllable 0 starts, 1 is the only name, 2 (empty) ends it.
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    kvrIOWriteU(&out, MARKOV_TAG_SYLL);
    kvrIOWriteU(&out, (uint32_t)syllables.size());
    for (const std::string& s : syllables) kvrIOWriteStr(&out, s.c_str());
    kvrIOWriteU(&out, MARKOV_TAG_CONT);
    for (size_t i = 0; i < syllables.size(); i++) {
        if (i + 1 < syllables.size()) {
            kvrIOWriteU(&out, 1);
            kvrIOWriteU(&out, (uint32_t)(i + 1));
            kvrIOWriteU(&out, 1);
        } else {
            kvrIOWriteU(&out, 0);
        }
    }
    kvrIOWriteU(&out, MARKOV_TAG_FORB);
    kvrIOWriteU(&out, 0);
    InputStream in = memoryInputStream(out.written, buffer.data);
    memset(chain, 0, sizeof *chain);
    markovChainInit(chain, &in);
    out.close(&out);
    ofree(LOC, buffer.data);
}

void touch(const std::string& path) { std::ofstream(path) << "x"; }

class SaveNames : public SceneGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        if (system("rm -rf saves") != 0) ADD_FAILURE();
    }
    void TearDown() override {
        if (system("rm -rf saves") != 0) ADD_FAILURE();
        SceneGame::TearDown();
    }
};

}  // namespace

TEST_F(SaveNames, ExistsMatchesTheNameAndFourCharactersEndingInSav) {
    EXPECT_FALSE(saveFileAlreadyExists("Dover"));  // no folder: silently false
    ASSERT_EQ(mkdir("saves", 0700), 0);
    touch("saves/Dover.SAV");
    touch("saves/Calais.txt");
    touch("saves/Bath.sav.bak");
    EXPECT_TRUE(saveFileAlreadyExists("Dover"));
    EXPECT_FALSE(saveFileAlreadyExists("dover"));  // the name is compared byte for byte
    EXPECT_FALSE(saveFileAlreadyExists("Calais"));
    EXPECT_FALSE(saveFileAlreadyExists("Bath"));
    EXPECT_FALSE(saveFileAlreadyExists("Dov"));
}

TEST_F(SaveNames, GeneratedNamesAvoidExistingSavesAndGiveUpAfter64) {
    MarkovChain chain;
    writeChainFile(&chain, {"", "dover", ""});
    char* name = sceneGenerateSaveName(&chain);
    EXPECT_STREQ(name, "Dover");
    ofree(LOC, name);
    ASSERT_EQ(mkdir("saves", 0700), 0);
    touch("saves/Dover.sav");
    // The chain only ever makes "Dover": every try is taken.
    name = sceneGenerateSaveName(&chain);
    EXPECT_STREQ(name, "");
    ofree(LOC, name);
    dispose(&chain.disposable);
    // The real chain with the folder in place gives a free name.
    sceneInit0(nullptr);
    ASSERT_NE(scene.saveName, nullptr);
    EXPECT_GT(strlen(scene.saveName), 0u);
    EXPECT_LE(strlen(scene.saveName), 48u);
    EXPECT_FALSE(saveFileAlreadyExists(scene.saveName));
}

// ---- [SECTION] rail-construction settings ----

TEST(RailSettings, DefaultsRoundTripAndLoadingCleansTheRecord) {
    RailConstructionSettings s;
    rcsInit(&s);
    EXPECT_EQ(s.mode, 0u);
    EXPECT_EQ(s.signalSpacing, 4u);
    EXPECT_EQ(s.turntableDir, 3u);
    EXPECT_EQ(s.autoConnect, 1u);
    EXPECT_EQ(s.length, 4u);
    s.mode = 7;
    s.highSpeed = 9;
    s.signalSpacing = 0x13;
    s.turntableDir = 6;
    s.yAligned = 0x205;
    s.length = 0x108;
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    rcsSave(&s, &out);
    EXPECT_EQ(out.written, 32u);
    RailConstructionSettings r;
    InputStream in = memoryInputStream(out.written, buffer.data);
    rcsLoad(&r, &in);
    EXPECT_EQ(r.mode, 0u);
    EXPECT_EQ(r.highSpeed, 1u);
    EXPECT_EQ(r.signalSpacing, 3u);
    EXPECT_EQ(r.turntableDir, 2u);
    EXPECT_EQ(r.yAligned, 0x201u);
    EXPECT_EQ(r.length, 8u);
    // Another version, or a short record, is refused.
    static_cast<uint8_t*>(buffer.data)[0] = 1;
    InputStream bad = memoryInputStream(out.written, buffer.data);
    Thrown t = captureThrow([&] { rcsLoad(&r, &bad); });
    EXPECT_EQ(t.code, 0xF00u);
    EXPECT_EQ(t.message, "Unsupported version 1");
    static_cast<uint8_t*>(buffer.data)[0] = 0;
    InputStream shortIn = memoryInputStream(20, buffer.data);
    t = captureThrow([&] { rcsLoad(&r, &shortIn); });
    EXPECT_EQ(t.code, 0x20u);
    out.close(&out);
    ofree(LOC, buffer.data);
}

