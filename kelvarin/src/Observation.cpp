#include "Observation.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "RunHandler.h"
#include "Scene.h"
#include "gui/GUI.h"
#include "gui/GuiNames.h"
#include "net/KVRNetSync.h"
#include "scenario/Scenario.h"
#include "structures/House.h"
#include "structures/Structure.h"
#include "structures/TownHall.h"
#include "structures/TrainCore.h"
#include "vehicles/Train.h"

namespace {

// What the tiles list file holds (kvrObsTilesWrite), kept to skip rewrites.
char* tilesWritten;
// The session's latest digest lines (kvrObsDigestWrite), oldest first.
struct {
    uint64_t tick[SCENE_DIGEST_LINES], hash[SCENE_DIGEST_LINES];
    uint32_t count;
    bool session;  // whose ticks the lines count: a session's timer or the game's
    char* written;
} digests;

// The world lines of the names list: the tile under the pointer with the
// point in it (1/256 of a tile), its corners' heights, and every structure's
// footprint under its name (spaces made underscores) and the Train Core's
// rows, so that a run by input finds a tile or a building by what it is and
// sees what its commands did.
void printWorldNames(FILE* out) {
    const KVRMap* map = &scene.map;
    if (!map->heights) return;
    const KVRCursor c = scene.camera.view.cursor;
    if (c.x != KVR_CURSOR_NONE && c.y != KVR_CURSOR_NONE && kvrMapContains(map, c.x, c.y)) {
        fprintf(out, "MapPointer %d %d %d %d\n", (int)c.x, (int)c.y, c.fracX >> 8, c.fracY >> 8);
        fprintf(out, "MapPointerCorners %d %d %d %d\n", kvrMapGetHeight(map, c.x, c.y),
                kvrMapGetHeight(map, c.x + 1, c.y), kvrMapGetHeight(map, c.x, c.y + 1),
                kvrMapGetHeight(map, c.x + 1, c.y + 1));
    }
    for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        const KVRStructure* s = static_cast<const KVRStructure*>(e->value.v);
        char name[64];
        snprintf(name, sizeof name, "World.%s", s->disposable.name ? s->disposable.name : "Structure");
        for (char* p = name; *p; p++)
            if (*p == ' ' || *p == '\n' || *p == '\t') *p = '_';
        fprintf(out, "%s %d %d %d %d\n", name, (int)s->rect.x, (int)s->rect.y, (int)s->rect.w, (int)s->rect.h);
    }
    // The town: its houses, anger in percent and the scene's reputation and
    // stigma, so that a run sees a house it builds or demolishes counted.
    if (const KVRTownHall* hall = kvrTownHall(); hall && hall->base.industry)
        fprintf(out, "Town %u %u %u %u\n", (unsigned)kvrTownCounter(hall->base.industry, KVR_HOUSE_COUNT),
                (unsigned)kvrTownAngerPercent(hall->anger), (unsigned)scene.ss.reputation, (unsigned)scene.ss.stigma);
    // Every other industry's stock that holds something, by its main
    // building's first tile: a run sees a mine fill and a factory receive.
    for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        const KVRStructure* s = static_cast<const KVRStructure*>(e->value.v);
        const KVRIndustry* ind = s->industry;
        if (!ind || ind->primary != s || ind == scene.coreIndustry) continue;
        for (uint32_t r = 0; r < KVR_RESOURCE_COUNT; r++)
            if (ind->stock.amount[r])
                fprintf(out, "IndustryStock.%d.%d.%u %d %d 0 0\n", (int)s->rect.x, (int)s->rect.y, (unsigned)r,
                        (int)ind->stock.amount[r], (int)ind->capacity.amount[r]);
    }
    // The active contracts by title (spaces made underscores): status and
    // times satisfied, so that a run sees the one it chose conclude.
    for (size_t i = 0; i < scene.contracts.active.count; i++) {
        const ContractInstance* c = static_cast<const ContractInstance*>(scene.contracts.active.slots[i].v);
        if (!c || !c->kind || !c->kind->title) continue;
        char name[64];
        snprintf(name, sizeof name, "ActiveContract.%s", c->kind->title);
        for (char* p = name; *p; p++)
            if (*p == ' ' || *p == '\n' || *p == '\t') *p = '_';
        fprintf(out, "%s %u %u %u 0\n", name, (unsigned)c->status, (unsigned)c->timesSatisfied,
                (unsigned)c->endCycle);
    }
    // The core's stash, resource by resource in thousandths, with its capacity.
    if (scene.coreIndustry)
        for (uint32_t r = 0; r < KVR_RESOURCE_COUNT; r++)
            fprintf(out, "CoreStock%u %d %d 0 0\n", (unsigned)r, (int)scene.coreIndustry->stock.amount[r],
                    (int)scene.coreIndustry->capacity.amount[r]);
    // The Train Core's rows: the vehicles of each row's train and its first's type.
    if (scene.trainCore) {
        const AList* rows = &reinterpret_cast<const KVRDepot*>(scene.trainCore)->rows;
        for (size_t i = 0; i < rows->count; i++) {
            const Train* t = static_cast<const Train*>(rows->slots[i].v);
            const uint32_t n = t ? trainVehicleCount(t) : 0;
            fprintf(out, "TrainCoreRow%zu %u %d 0 0\n", i, (unsigned)n, n ? (int)trainVehicleAt(t, 0)->type : 0);
        }
    }
    // Every train: the tile of its head (-1 -1 inside a depot without a
    // path) with its motion state and order count, then its vehicle count,
    // go flag and three icon letters, so a run sees it leave, run and arrive
    // and what its commands changed. The head's tile is one its body covers,
    // where a click finds it: the head's point of a train standing at the
    // end of its block lies on the edge of the tile ahead.
    for (const LHMapEntry* e = scene.trainIDs.objects.oldest; e; e = e->newer) {
        const Train* t = static_cast<const Train*>(e->value.v);
        int32_t x = -1, y = -1;
        if (t->path && !trainHeadTile(t, &x, &y)) {
            // Its path not yet begun: the depot it stands in.
            float p[3];
            trainPositionAt(p, t, t->position);
            x = (int32_t)floorf(p[0]), y = (int32_t)floorf(p[1]);
        }
        fprintf(out, "Train.%u %d %d %u %u\n", (unsigned)t->id, (int)x, (int)y, (unsigned)t->state,
                (unsigned)t->orders.count);
        fprintf(out, "TrainConsist.%u %u %u %u %u\n", (unsigned)t->id, (unsigned)trainVehicleCount(t),
                (unsigned)t->go, (unsigned)t->icons[0], (unsigned)(t->icons[1] << 8 | t->icons[2]));
        // Each order: its target's first tile (-1 -1 once it is gone), loading mode and auto-stop.
        for (size_t i = 0; i < t->orders.count; i++) {
            const TrainOrder* o = trainOrderAt(t, (uint32_t)i);
            fprintf(out, "TrainOrder.%u.%zu %d %d %u %u\n", (unsigned)t->id, i, o->target ? (int)o->target->rect.x : -1,
                    o->target ? (int)o->target->rect.y : -1, (unsigned)o->loadingMode, (unsigned)o->autoStop);
        }
        // And the resource it loads or unloads (a resource value, -1 any).
        for (size_t i = 0; i < t->orders.count; i++)
            fprintf(out, "TrainOrderCargo.%u.%zu %d 0 0 0\n", (unsigned)t->id, i,
                    (int)trainOrderAt(t, (uint32_t)i)->resourceMask);
    }
    // A tutorial's state: its step and hold with the line count, each line
    // by its key with its status, and this frame's highlights (the GUI's in
    // window pixels, the map's in tiles), so that a run follows the lines
    // and the frames as a player does.
    const KVRScenarioState* st = &scene.scenario;
    if (st->scenario) {
        fprintf(out, "ScenarioStep %u %u %u %u\n", (unsigned)st->step, (unsigned)st->hold,
                (unsigned)st->messages.count, (unsigned)st->scenario);
        for (const LHMapEntry* e = st->messages.oldest; e; e = e->newer) {
            const ScenarioMessage* m = static_cast<const ScenarioMessage*>(e->value.v);
            char key[9] = {};
            size_t n = 0;
            for (int shift = 56; shift >= 0; shift -= 8) {
                const char c = (char)(m->key >> shift);
                if ((n || c) && c > ' ' && c < 127) key[n++] = c;
            }
            fprintf(out, "ScenarioLine.%s %u %u 0 0\n", key, (unsigned)m->status, (unsigned)m->ticks);
        }
        const double s = guiRoot.uiScale;
        for (size_t i = 0; i < st->guiHighlights.count; i++) {
            const ScenarioRect* r = pListAt<ScenarioRect>(&st->guiHighlights, i);
            fprintf(out, "ScenarioGuiHighlight %d %d %d %d\n", (int)(r->x * s), (int)(r->y * s), (int)(r->w * s),
                    (int)(r->h * s));
        }
        for (size_t i = 0; i < st->worldHighlights.count; i++) {
            const ScenarioRect* r = pListAt<ScenarioRect>(&st->worldHighlights, i);
            fprintf(out, "ScenarioMapHighlight %d %d %d %d\n", (int)r->x, (int)r->y, (int)r->w, (int)r->h);
        }
    }
    // In a session, the cursor tile each other player last reported, with its
    // colour index and that colour (0xRRGGBB in decimal).
    KVRNet* net = &scene.net;
    if (!net->latency) return;
    for (size_t i = 0; i < net->activeSlots.count; i++) {
        const uint8_t s = (uint8_t)net->activeSlots.slots[i].i;
        const KVRNetPlayer* p = s == net->localSlot ? nullptr : kvrNetSlotPlayer(net, s);
        if (!p || p->cursorX == -32768 || p->cursorY == -32768 || p->colour >= KVR_NET_COLOURS) continue;
        fprintf(out, "NetCursor.%u %d %d %u %u\n", (unsigned)s, (int)p->cursorX, (int)p->cursorY, (unsigned)p->colour,
                (unsigned)(kvrNetColorTable[p->colour] & 0xFFFFFF));
    }
}

// KVR_TEST_DRAW as a count of frames: 1 (every frame) when unset or not a count.
uint64_t drawEvery(void) {
    const char* s = getenv("KVR_TEST_DRAW");
    char* end = nullptr;
    const unsigned long long n = s && *s ? strtoull(s, &end, 10) : 1;
    return end && *end == 0 && n >= 1 && n <= KVR_TEST_DRAW_MAX ? n : 1;
}

// Whether the script asked for a picture: the request file beside the names
// list exists. It is taken (removed) by the frame that draws for it.
bool drawRequested(void) {
    const char* names = getenv("KVR_GUI_NAMES");
    char path[4096];
    if (!names || !*names || (size_t)snprintf(path, sizeof path, "%s.draw", names) >= sizeof path) return false;
    return unlink(path) == 0;
}

char* frameWritten;  // what the frame file holds

}  // namespace

// ---- [SECTION] frame file and test drawing ----

bool kvrFrameDraws(void) {
    const uint64_t every = drawEvery();
    return every == 1 || kvrFramesRun % every == 0 || drawRequested();
}

double kvrTestRate(double gameRate) {
    const char* s = getenv("KVR_TEST_RATE");
    char* end = nullptr;
    const unsigned long long n = s && *s ? strtoull(s, &end, 10) : 0;
    // strtoull takes a sign: only plain digits count.
    return end && *end == 0 && *s >= '0' && *s <= '9' && n <= KVR_TEST_RATE_MAX ? (double)n : gameRate;
}

void kvrObsFrameWrite(void) {
    char* text = nullptr;
    if (asprintf(&text, "%llu %llu\n", (unsigned long long)kvrFramesRun, (unsigned long long)kvrFrameDrawn) < 0) return;
    guiNamesWriteText(".frame", text, strlen(text), &frameWritten);
}

// ---- [SECTION] game screen ----

void kvrObsGameScreenWrite(void) {
    guiNamesWrite(&reinterpret_cast<Component&>(*scene.gui), printWorldNames);
    kvrObsTilesWrite();
}

void kvrObsGameEnded(void) {
    free(tilesWritten);
    tilesWritten = nullptr;
    free(digests.written);
    digests.written = nullptr;
    digests.count = 0;
}

void kvrObsTilesWrite(void) {
    const char* path = getenv("KVR_GUI_NAMES");
    if (!path || !*path) return;
    struct Seen {
        int32_t x, y, px, py;
        int64_t distance;
    };
    std::vector<Seen> seen;
    KVRView* view = &scene.camera.view;
    const KVRMap* map = &scene.map;
    const Component* c = &view->component;
    const GuiPoint origin = componentToGUI(const_cast<Component*>(c), GuiPoint{0, 0});
    const double s = guiRoot.uiScale;
    if (map->heights && c->w > 0 && c->h > 0) {
        for (uint32_t y = 0; y < map->height; y++)
            for (uint32_t x = 0; x < map->width; x++) {
                const float fx = (float)x + 0.5f, fy = (float)y + 0.5f;
                const V4 p = kvrViewToScreen(view, V4{fx, fy, kvrMapHeightAt(map, V2{fx, fy}), 1});
                if (!(p.x >= 0 && p.y >= 0 && p.x < (float)c->w && p.y < (float)c->h)) continue;
                const int32_t dx = (int32_t)p.x - c->w / 2, dy = (int32_t)p.y - c->h / 2;
                seen.push_back(Seen{(int32_t)x, (int32_t)y, (int32_t)((origin.x + p.x) * s),
                                    (int32_t)((origin.y + p.y) * s), (int64_t)dx * dx + (int64_t)dy * dy});
            }
    }
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.distance < b.distance; });
    if (seen.size() > SCENE_TILES_LISTED) seen.resize(SCENE_TILES_LISTED);
    char* text = nullptr;
    size_t size = 0;
    FILE* m = open_memstream(&text, &size);
    if (!m) return;
    fprintf(m, "state %llu %u %u %u\n", (unsigned long long)scene.cycle.ticks, (unsigned)scene.ss.paused,
            (unsigned)scene.cycle.cycleNumber, (unsigned)map->seaLevel);
    for (const Seen& t : seen) {
        uint8_t low = 255, high = 0;
        for (int32_t k = 0; k < 4; k++) {
            const uint8_t h = kvrMapGetHeight(map, t.x + (k & 1), t.y + (k >> 1));
            low = h < low ? h : low;
            high = h > high ? h : high;
        }
        const KVRStructure* st = map->structureGrid ? map->structureGrid[t.y][t.x] : nullptr;
        const char* kind = st && st->reader ? st->reader->head.name : st ? "structure" : "-";
        fprintf(m, "tile %d %d %d %d %x %u %u %s\n", t.x, t.y, t.px, t.py, kvrMapTile(map, t.x, t.y), low, high,
                kind);
    }
    fclose(m);
    guiNamesWriteText(".tiles", text, size, &tilesWritten);
}

uint64_t kvrObsSessionDigest(void) {
    uint64_t h = 0xcbf29ce484222325ull;
    const auto add = [&](uint64_t v) {
        for (int i = 0; i < 8; i++) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
    };
    add(sceneWorldDigest());
    for (uint8_t c = 0; c < KVR_SYNC_MAP_CHUNK; c++) add(kvrNetSyncValue(c, 0));
    for (uint32_t k = 0; k < scene.map.chunkCount; k++) add(kvrNetSyncValue(KVR_SYNC_MAP_CHUNK, k));
    return h;
}

void kvrObsDigestWrite(void) {
    const char* path = getenv("KVR_GUI_NAMES");
    if (!path || !*path) return;
    // A game that begins or ends a session starts its lines afresh: the two
    // counts are not comparable.
    if (digests.session != (scene.net.latency != 0)) {
        digests.session = scene.net.latency != 0;
        digests.count = 0;
        guiNamesWriteText(".digest", strdup(""), 0, &digests.written);
    }
    // In a session the lockstep timer marks the lines, so that the peers'
    // lines pair up. Alone the game's ticks do, and a paused game keeps the
    // line of the tick it stands at up to date: a save's world is compared
    // with what its load brings back, and the pause itself, coming after
    // its tick's line was written, or a change made while paused is part of
    // what the save keeps.
    uint64_t tick;
    bool standing = false;
    if (scene.net.latency) {
        if (scene.net.timer % SCENE_DIGEST_TICKS != 0) return;
        tick = scene.net.timer;
    } else {
        tick = scene.cycle.ticks;
        standing = digests.count && digests.tick[digests.count - 1] == tick;
        if (!scene.ss.paused && (standing || tick % SCENE_DIGEST_TICKS != 0)) return;
    }
    const uint64_t h = kvrObsSessionDigest();
    if (standing) {
        if (digests.hash[digests.count - 1] == h) return;
        digests.hash[digests.count - 1] = h;
    } else {
        if (digests.count == SCENE_DIGEST_LINES) {
            memmove(digests.tick, digests.tick + 1, sizeof digests.tick - sizeof digests.tick[0]);
            memmove(digests.hash, digests.hash + 1, sizeof digests.hash - sizeof digests.hash[0]);
            digests.count--;
        }
        digests.tick[digests.count] = tick;
        digests.hash[digests.count] = h;
        digests.count++;
    }
    char* text = nullptr;
    size_t size = 0;
    FILE* m = open_memstream(&text, &size);
    if (!m) return;
    for (uint32_t i = 0; i < digests.count; i++)
        fprintf(m, "digest %llu %016llx\n", (unsigned long long)digests.tick[i], (unsigned long long)digests.hash[i]);
    fclose(m);
    guiNamesWriteText(".digest", text, size, &digests.written);
}
