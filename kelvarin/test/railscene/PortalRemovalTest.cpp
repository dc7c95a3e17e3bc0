// Bridges and tunnels removed or blasted under the trains of a running game:
// a train that has only reserved into the portal lets go of it, whatever it
// is doing, and plans again; a train standing on it goes with a blast and
// keeps a removal back; a blast shows at both ends. After each the game ticks
// on, saves and loads.
#include <string>
#include <vector>

#include "AssetCatalogues.h"
#include "CaptureSupport.h"
#include "EventLog.h"
#include "Particles.h"
#include "RailFixture.h"
#include "structures/Portal.h"

using namespace railtest;

namespace {

// The portal on the loop's east side, between the lane's curve at row 5 and
// the mine branch at row 11: the ore train crosses it on its way from the
// Train Core to the mine, and reserves it as it leaves the core.
constexpr int32_t PORTAL_COL = worldfixture::LOOP_X1, PORTAL_TOP = 6, PORTAL_BOTTOM = 10;

KVRPortal* addPortal(bool tunnel) {
    const KVRPortalInfo info{{(int16_t)PORTAL_COL, (int16_t)PORTAL_TOP},
                             {(int16_t)PORTAL_COL, (int16_t)PORTAL_BOTTOM},
                             (uint8_t)(tunnel ? GROUND - 8 : GROUND + 8),
                             3,
                             0,
                             0};
    return tunnel ? kvrTunnelNewL(LOC, &info) : kvrBridgeNewL(LOC, &info);
}

// Plain track where the portal was, as the rail tool lays it.
void layTrackInstead() {
    for (int32_t row = PORTAL_TOP; row <= PORTAL_BOTTOM; row++) worldfixture::worldLay(PORTAL_COL, row, RAIL_Y);
}

size_t portalsListed() { return scene.map.portalColumns[PORTAL_COL].count; }

Train* trainWithID(uint32_t id) {
    for (size_t i = 0; i < scene.map.trains.count; i++) {
        Train* t = static_cast<Train*>(scene.map.trains.slots[i].v);
        if (t->id == id) return t;
    }
    return nullptr;
}

size_t events(const std::string& text) {
    size_t n = 0;
    for (size_t i = 0; i < scene.eventLog.entries.count; i++)
        n += text == static_cast<const KVREventLogEntry*>(scene.eventLog.entries.slots[i].v)->text;
    return n;
}

// The fireballs of exploding tiles over each of the portal's tiles, from
// its top end down.
std::vector<int> explosions() {
    std::vector<int> out(PORTAL_BOTTOM - PORTAL_TOP + 1);
    for (uint32_t i = 0; i < scene.renderList.entries.count; i++) {
        const InstanceEntry* e = pListAt<InstanceEntry>(&scene.renderList.entries, i);
        if (e->action != particleRender) continue;
        const KVRParticle* p = reinterpret_cast<const KVRParticle*>(e->object);
        const int32_t row = (int32_t)p->position.y;
        if (p->frames == spr.particles.explosion1 && (int32_t)p->position.x == PORTAL_COL && row >= PORTAL_TOP &&
            row <= PORTAL_BOTTOM)
            out[(size_t)(row - PORTAL_TOP)]++;
    }
    return out;
}

// The train holds no node inside a portal.
bool holdsNoPortal(const Train* t) {
    const KVRPath* path = t->path;
    if (!path) return true;
    for (uint32_t i = path->reservedFrom; i < path->reservedTo; i++)
        if (kvrPathNode(path, i)->portalKind) return false;
    return true;
}

// Every node the train holds lies on track that is there.
bool holdsOnlyTrack(const Train* t) {
    const KVRPath* path = t->path;
    if (!path) return true;
    for (uint32_t i = path->reservedFrom; i < path->reservedTo; i++) {
        const KVRPathNode* n = kvrPathNode(path, i);
        if (n->portalKind ? !kvrPathsPortalAt(&scene.map.paths, n)
                          : !(kvrMapTile(&scene.map, n->col, n->row) & 0x00200000u))
            return false;
    }
    return true;
}

enum class Way { REMOVED, BLASTED };

// The demolish slot without a price, or the destroy slot; the result of the first.
uint32_t takeAway(KVRPortal* p, Way way) {
    if (way == Way::REMOVED) return p->base.demolish(&p->base, nullptr);
    p->base.destroy(&p->base);
    return 0;
}

class PortalGame : public RailGame {
protected:
    // A fresh rail world with its two trains and the portal, ticked until
    // the ore train holds the portal and stands where `at` wants it.
    template <class At>
    KVRPortal* restart(bool tunnel, At at) {
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        signals.clear();
        trains = startTrains();
        KVRPortal* p = addPortal(tunnel);
        for (int i = 0; i < 3000 && !(p->reservingTrain == trains.loop && at(p)); i++) sceneTick();
        EXPECT_EQ(p->reservingTrain, trains.loop);
        return p;
    }
    // Ticks, a save and its load, more ticks: nothing may throw. The ore
    // train's identifier, to find it again in the loaded game.
    void tickSaveLoadTick(uint32_t ticks) {
        const Thrown e = captureThrow([&] {
            for (uint32_t i = 0; i < ticks; i++) sceneTick();
            const std::vector<uint8_t> bytes = saveToMemory();
            InputStream in = memoryInputStream(bytes.size(), bytes.data());
            sceneReplaceL(&in);
            for (uint32_t i = 0; i < ticks; i++) sceneTick();
        });
        EXPECT_FALSE(e.thrown) << std::hex << e.code << " " << e.message << " / " << e.cause;
    }
    worldfixture::WorldTrains trains{};
};

// The tail's node: the node whose step holds the rear of the body.
const KVRPathNode* tailNode(const Train* t) {
    const uint64_t tail = t->position > t->bodyLength ? t->position - t->bodyLength : 0;
    return kvrPathNode(t->path, kvrPathIndexAt(t->path, tail, 0));
}

}  // namespace

// A train that has reserved into the portal but is not on it, moving,
// braking, loading or stopped: the portal goes without a throw, the train
// holds nothing of it, plans again (and finds no way to the mine while the
// gap lasts), ticks, saves and loads, and reaches the mine once track fills
// the gap.
TEST_F(PortalGame, ATrainThatOnlyReservedThePortalLetsGoAndPlansAgain) {
    // Out of the core on the lane, well before the portal; or on the tile
    // before its near end, too close to stop short of it.
    auto onTheLane = [](const Train* t) { return t->position > 0x300000; };
    auto close = [](const Train* t) { return trainCoversTileAt(t, PORTAL_COL, PORTAL_TOP - 1, GROUND); };
    struct State {
        const char* name;
        bool (*at)(const Train*);
        void (*set)(Train*);
        uint32_t state;
    };
    const State states[] = {
        {"moving", onTheLane, [](Train*) {}, TRAIN_STATE_MOVING},
        {"moving a tile away", close, [](Train*) {}, TRAIN_STATE_MOVING},
        {"braking", onTheLane, [](Train* t) { trainBrakeWithin(t, TRAIN_ONE_TILE); }, TRAIN_STATE_BRAKING},
        {"loading", onTheLane, [](Train* t) { trainStartLoading(t, trainOrderGetCurrent(t)); },
         TRAIN_STATE_LOADING},
        {"stopped", onTheLane, [](Train* t) { trainHalt(t, 0); }, TRAIN_STATE_STOPPED},
    };
    testing::internal::CaptureStderr();
    for (bool tunnel : {false, true})
        for (Way way : {Way::REMOVED, Way::BLASTED})
            for (const State& s : states) {
                SCOPED_TRACE(std::string(tunnel ? "tunnel " : "bridge ") +
                             (way == Way::REMOVED ? "removed, " : "blasted, ") + s.name);
                KVRPortal* p = restart(tunnel, [&](KVRPortal*) { return s.at(trains.loop); });
                Train* t = trains.loop;
                ASSERT_EQ(t->state, (uint32_t)TRAIN_STATE_MOVING);
                ASSERT_FALSE(trainInPortal(t, p));
                s.set(t);
                ASSERT_EQ(t->state, s.state);
                const uint32_t id = t->id;
                const Thrown e = captureThrow([&] { EXPECT_EQ(takeAway(p, way), 0u); });
                ASSERT_FALSE(e.thrown) << std::hex << e.code << " " << e.message;
                EXPECT_EQ(portalsListed(), 0u);
                EXPECT_EQ(scene.map.structureGrid[PORTAL_TOP][PORTAL_COL], nullptr);
                EXPECT_EQ(scene.map.trains.count, 2u);
                // Held up to the portal's first node, which a standing train
                // lets go of when it plans again.
                EXPECT_TRUE(holdsNoPortal(t));
                EXPECT_EQ(events("A train was destroyed in the blast"), 0u);
                tickSaveLoadTick(300);
                t = trainWithID(id);
                ASSERT_NE(t, nullptr);
                EXPECT_TRUE(holdsOnlyTrack(t));
                EXPECT_EQ(t->status, (uint32_t)TRAIN_STATUS_NO_PATH);
                layTrackInstead();
                const Thrown later = captureThrow([&] {
                    for (int i = 0; i < 3000 && t->state != TRAIN_STATE_LOADING; i++) sceneTick();
                });
                ASSERT_FALSE(later.thrown) << std::hex << later.code << " " << later.message;
                ASSERT_EQ(t->state, (uint32_t)TRAIN_STATE_LOADING);
                EXPECT_EQ(trainOrderGetCurrent(t)->target->rect.x, worldfixture::MINE_STATION_X);
            }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Incorrect reservation"), std::string::npos) << err;
    frame();
}

// The ore train on the portal: on the near end tile, over the middle, and
// leaving with only its rear on the far end. A removal is refused and
// changes nothing; a blast destroys the train with the event that every
// blast writes, shows its explosions at both ends, and the game goes on.
TEST_F(PortalGame, ATrainOnThePortalKeepsARemovalBackAndGoesWithABlast) {
    struct Place {
        const char* name;
        bool (*at)(const Train*, const KVRPortal*);
    };
    const Place places[] = {
        {"on the near end",
         [](const Train* t, const KVRPortal* p) { return trainCoversTileAt(t, p->p0.col, p->p0.row, GROUND); }},
        {"over the middle",
         [](const Train* t, const KVRPortal* p) { return trainCoversTileAt(t, PORTAL_COL, PORTAL_TOP + 2, p->height); }},
        {"leaving over the far end",
         [](const Train* t, const KVRPortal* p) {
             const KVRPathNode* n = tailNode(t);
             return n->portalKind && n->col == p->p1.col && n->row == p->p1.row;
         }},
    };
    for (bool tunnel : {false, true})
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(tunnel ? "tunnel, " : "bridge, ") + place.name);
            KVRPortal* p = restart(tunnel, [&](KVRPortal* q) { return place.at(trains.loop, q); });
            ASSERT_TRUE(place.at(trains.loop, p));
            const uint64_t digest = worldfixture::worldDigest();
            EXPECT_EQ(takeAway(p, Way::REMOVED), 2u);
            EXPECT_EQ(worldfixture::worldDigest(), digest);
            ASSERT_EQ(portalsListed(), 1u);
            const std::vector<int> before = explosions();
            const Thrown e = captureThrow([&] { takeAway(p, Way::BLASTED); });
            ASSERT_FALSE(e.thrown) << std::hex << e.code << " " << e.message;
            EXPECT_EQ(portalsListed(), 0u);
            EXPECT_EQ(scene.map.trains.count, 1u);
            EXPECT_EQ(events("A train was destroyed in the blast"), 1u);
            std::vector<int> fireballs = explosions();
            for (size_t i = 0; i < fireballs.size(); i++) fireballs[i] -= before[i];
            EXPECT_EQ(fireballs, (std::vector<int>{1, 0, 0, 0, 1}));
            tickSaveLoadTick(300);
        }
    frame();
}
