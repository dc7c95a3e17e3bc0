#include "SceneSave.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "Achievements.h"
#include "DesktopMemory.h"
#include "Exception.h"
#include "KVRIO.h"
#include "MapFile.h"
#include "Options.h"
#include "Memory.h"
#include "RunHandler.h"
#include "Scene.h"
#include "Struts.h"
#include "UserFile.h"
#include "cards/CardShop.h"
#include "gui/Desktop.h"
#include "scenario/Scenario.h"
#include "structures/Structure.h"

void (*sceneSaveMidway)(void) = nullptr;
void (*sceneLoadMidway)(void) = nullptr;
void (*sceneReplaceAfterInit)(void) = nullptr;

namespace {

constexpr uint32_t TAG_CARD = KVR_TAG('C', 'A', 'R', 'D');

// What each scene version brought.
enum : uint32_t {
    SCENE_V_LOADING_SPEED = 1,   // the train loading speed in the state
    SCENE_V_POWER_EARLY = 3,     // the power section before the camera (earlier: after the shop)
    SCENE_V_RAIL_SETTINGS = 5,   // the rail builder's settings
    SCENE_V_TUTORIAL = 7,        // the tutorial section
    SCENE_V_NEXT_IDS = 8,        // the registries' next identifiers
    SCENE_V_MUSIC = 9,           // the music track
    SCENE_V_ACHIEVEMENTS = 10,   // the achievements
    SCENE_V_OVERLAY = 11,        // the player's overlay
    SCENE_V_TEMPERAMENT = 12,    // the default temperament in the state
    SCENE_V_TUTORIAL_OWN = 13,   // the tutorial section in its own form
};
static_assert((uint32_t)SCENE_SAVE_VERSION == (uint32_t)SCENE_V_TUTORIAL_OWN);

// The scene state bytes each version holds.
constexpr uint8_t STATE_BYTES[SCENE_SAVE_VERSION + 1] = {16, 32, 32, 32, 32, 32, 56, 56, 56, 60, 60, 60, 64, 64};

KVRIDRegistry* const REGISTRIES[] = {&scene.trainIDs, &scene.industryIDs, &scene.structureIDs, &scene.cardIDs,
                                     &scene.contractIDs};

// Far beyond what a game extracts and imports (thousandths), far below
// where the pledge's steps past it would wrap.
constexpr uint64_t PETROLEUM_MAX = 1ull << 56;

void validateState(KVRSceneState* ss) {
    if (ss->petroleumProduced > PETROLEUM_MAX)
        THROW(EXC_FORMAT, "Bad petroleum produced %llu", (unsigned long long)ss->petroleumProduced);
    kvrIOValidateBool(&ss->combustionUsed);
    kvrIOValidateBool(&ss->electricUsed);
    kvrIOValidateBool(&ss->cyclesDisabled);
    if (ss->pauseMode > 2) THROW(EXC_FORMAT, "Bad pause mode %u", ss->pauseMode);
    if (ss->gameMode > 4) THROW(EXC_FORMAT, "Bad game mode %u", ss->gameMode);
    if (ss->gameOver > 4) THROW(EXC_FORMAT, "Bad game over state %u", ss->gameOver);
    // The score screen names the cause by it, and a completed tutorial is
    // recorded under it in scenarios.dat.
    const uint8_t cause = ss->victoryOrScenario;
    if (ss->gameOver == 1 && (cause < KVR_ACHIEVEMENT_VIC_POWER || cause > KVR_ACHIEVEMENT_VIC_EXPORT_PLASTICS))
        THROW(EXC_FORMAT, "Bad victory condition %u", cause);
    if (ss->gameOver == 2 && (cause < KVR_SCENARIO_BASICS || cause > KVR_SCENARIO_SHUNTING))
        THROW(EXC_FORMAT, "Bad scenario %u", cause);
    kvrIOValidateBool(&ss->scoreScreenShowing);
    // The screen a save reopens states why the game ended.
    if (ss->scoreScreenShowing && !ss->gameOver) THROW(EXC_FORMAT, "Score screen without a game over");
}

void writeSave(OutputStream* out, void*) { sceneSave(out); }

// A stream that gives bytes already read once more, then the rest of the
// stream under it.
struct Pushback {
    InputStream stream;
    InputStream* under;
    uint8_t bytes[24];
    size_t size, left;
};

size_t pushbackRead(InputStream* s, size_t count, void* buffer) {
    Pushback* p = reinterpret_cast<Pushback*>(s);
    size_t n = 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (n < count && p->left) out[n++] = p->bytes[p->size - p->left--];
    if (n < count) n += p->under->read(p->under, count - n, out + n);
    s->remaining = p->under->remaining + p->left;
    return n;
}

InputStream* pushbackStream(Pushback* p, InputStream* under, const uint8_t* bytes, size_t size) {
    p->under = under;
    memcpy(p->bytes, bytes, size);
    p->size = p->left = size;
    p->stream = InputStream{under->remaining + size, nullptr, pushbackRead, inputStreamCloseNone};
    return &p->stream;
}

InputStream* pushbackStream(Pushback* p, InputStream* under, uint32_t word) {
    const uint8_t b[4] = {(uint8_t)word, (uint8_t)(word >> 8), (uint8_t)(word >> 16), (uint8_t)(word >> 24)};
    return pushbackStream(p, under, b, 4);
}

}  // namespace

// ---- [SECTION] stream ----

namespace {

void writeScene(OutputStream* out) {
    kvrIOWriteU(out, SCENE_SAVE_TAG);
    kvrIOWriteU(out, SCENE_SAVE_VERSION);
    out->write(out, sizeof scene.cycle, &scene.cycle);
    out->write(out, sizeof scene.ss, &scene.ss);
    kvrIOWriteU(out, scene.musicTrack);
    rcsSave(&scene.railSettings, out);
    kvrIOWriteU8(out, (uint8_t)scene.playerOverlay);
    kvrPowerSave(&scene.power, out);
    kvrCamSave(&scene.camera, out);
    kvrMapSave(&scene.map, out);
    if (sceneSaveMidway) sceneSaveMidway();
    contractsSave(&scene.contracts, out);
    cardsSave(&scene.cards, out);
    cardShopSave(&scene.cardShop, out);
    kvrScenarioStateSave(&scene.scenario, out);
    kvrAchievementsWrite(&scene.achievements, out);
    for (const KVRIDRegistry* r : REGISTRIES) kvrIOWriteU(out, r->nextID);
}

}  // namespace

void sceneSave(OutputStream* out) {
    // Updating the window memory from the Desktop writes its file too.
    if (scene.desktop) desktopMemUpdate(scene.desktop);
    else desktopMemWrite();
    writeScene(out);
}

void sceneSaveInMemory(OutputStream* out) {
    if (scene.desktop) desktopMemRefresh(scene.desktop);
    writeScene(out);
}

void sceneLoad(InputStream* in) {
    kvrIOExpectU(in, "Scene header", SCENE_SAVE_TAG);
    const uint32_t version = kvrIOReadU(in);
    if (version > SCENE_SAVE_VERSION) THROW(EXC_FORMAT, "Unsupported scene version %u", version);
    KVRCycleCounters cycle;
    inputStreamReadFullyL(in, LOC, sizeof cycle, &cycle);
    // The cycle bookkeeping divides by the length.
    // The game makes the first cycle of one tick and every later one of
    // SCENE_CYCLE_LENGTH.
    if (cycle.cycleLength == 0 || cycle.cycleLength > SCENE_CYCLE_LENGTH)
        THROW(EXC_FORMAT, "Bad cycle length %u", cycle.cycleLength);
    if (cycle.nextCycleLength == 0 || cycle.nextCycleLength > SCENE_CYCLE_LENGTH)
        THROW(EXC_FORMAT, "Bad next cycle length %u", cycle.nextCycleLength);
    scene.cycle = cycle;
    inputStreamReadFullyL(in, LOC, STATE_BYTES[version], &scene.ss);
    if (version < SCENE_V_TEMPERAMENT) scene.ss.defaultTemperament = 1;
    if (version < SCENE_V_LOADING_SPEED) scene.ss.trainLoadingSpeed = 1000;
    validateState(&scene.ss);
    if (version >= SCENE_V_MUSIC) scene.musicTrack = kvrIOReadU(in);
    if (version >= SCENE_V_RAIL_SETTINGS) rcsLoad(&scene.railSettings, in);
    if (version >= SCENE_V_OVERLAY) scene.playerOverlay = kvrIOReadU8(in);
    if (version >= SCENE_V_POWER_EARLY) kvrPowerLoad(&scene.power, in);
    kvrCamLoad(&scene.camera, in);
    kvrMapLoad(&scene.map, in);
    if (sceneLoadMidway) sceneLoadMidway();
    // The contracts section of this game's first builds ends where the
    // reader has seen the card section's tag: it is read again from here.
    Pushback back = {};
    if (contractsLoad(&scene.contracts, in)) in = pushbackStream(&back, in, TAG_CARD);
    cardsLoad(&scene.cards, in);
    // The shop section of this game's first builds is its tag and a
    // version word: what the reader took beyond them is read again.
    Pushback shopBack = {};
    uint8_t taken[24];
    if (const size_t n = cardShopLoad(&scene.cardShop, in, taken)) in = pushbackStream(&shopBack, in, taken, n);
    if (version < SCENE_V_POWER_EARLY) kvrPowerLoad(&scene.power, in);
    // The tutorial section has its own form from version 13 on.
    if (version >= SCENE_V_TUTORIAL_OWN) kvrScenarioStateLoad(&scene.scenario, in);
    else if (version >= SCENE_V_TUTORIAL) kvrScenarioStateLoadOld(&scene.scenario, in);
    if (version >= SCENE_V_ACHIEVEMENTS) kvrAchievementsRead(&scene.achievements, in);
    if (version >= SCENE_V_NEXT_IDS)
        for (KVRIDRegistry* r : REGISTRIES) {
            const uint32_t id = kvrIOReadU(in);
            if (id == 0 || id == 0xFFFFFFFFu) THROW(EXC_FORMAT, "Bad next identifier %#x", id);
            r->nextID = id;
        }
    if (!scene.trainCore || !scene.coreIndustry) {
        LHMapEntry* first = scene.industryIDs.objects.oldest;
        // The resource panel reads the core industry every frame.
        if (!first) THROW(EXC_FORMAT, "Save has neither a train core nor an industry");
        scene.coreIndustry = static_cast<KVRIndustry*>(first->value.v);
    }
}

// ---- [SECTION] files ----

void sceneSaveFileL(const char* name) {
    if (mkdir("saves", 0755) != 0 && errno != EEXIST) THROW(EXC_IO, "Failed to make saves: %s", strerror(errno));
    char path[512];
    if ((size_t)snprintf(path, sizeof path, "saves/%s.sav", name) >= sizeof path)
        THROW(EXC_IO, "Save name too long: %s", name);
    // Built whole in memory, then a temporary file, flushed and renamed: a
    // failure on the way leaves the previous save as it was.
    userFileWrite(path, 0644, writeSave, nullptr);
}

// ---- [SECTION] replacing the running game ----

namespace {

// The running game while a new one is read (static: the record is large).
Scene aside;
Scene loaded;

struct Globals {
    KVRViewWorld world;
    GuiStyle* style;
};
Globals globalsTake() { return Globals{kvrViewWorld, guiRoot.style}; }
void globalsPut(const Globals& g) {
    kvrViewWorld = g.world;
    guiRoot.style = g.style;
}

}  // namespace

void sceneReplaceReadL(InputStream* in, const char* name) {
    // Without a name the new game keeps the old one's. Copied while the old
    // game is still in place: a failure here must not dispose it.
    char* copy = strClnL(LOC, name ? name : scene.saveName ? scene.saveName : "");
    // The running game's sounds and music pause while it stands aside; the
    // half-built game's disposal stops the weather loops, which a failed
    // load's resume starts again.
    sceneSetRunning(0);
    const Globals oldGlobals = globalsTake();
    memcpy(&aside, &scene, sizeof scene);
    TRY {
        FINALLY(0, deferredDel, copy);
        sceneInit0(copy);
        if (sceneReplaceAfterInit) sceneReplaceAfterInit();
        sceneLoad(in);
    } CATCH(EXC_ANY) {
        // Disposing the half-built game clears the shared pointers it set.
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        memcpy(&scene, &aside, sizeof scene);
        globalsPut(oldGlobals);
        sceneSetRunning(1);
        RETHROW();
    } END_TRY
    // The old game is disposed in its own place, then the new one moves in.
    const Globals newGlobals = globalsTake();
    memcpy(&loaded, &scene, sizeof scene);
    memcpy(&scene, &aside, sizeof scene);
    globalsPut(oldGlobals);
    dispose(&scene.disposable);
    memcpy(&scene, &loaded, sizeof scene);
    globalsPut(newGlobals);
}

void sceneReplaceL(InputStream* in) {
    sceneReplaceReadL(in, nullptr);
    sceneStart();
}

void sceneCopyTakeL(SceneCopy* c) {
    *c = SceneCopy{};
    // A scene without a map is a set-up's, not a game a player could lose.
    if (!disposableIsLive(&scene.disposable) || !scene.map.heights) return;
    TRY {
        FINALLY(EXC_ANY, sceneCopyFree, c);
        c->name = strClnL(LOC, scene.saveName ? scene.saveName : "");
        OutputStream out = memoryOutputStream(&c->buffer);
        sceneSaveInMemory(&out);
        c->length = out.written;
        c->held = true;
    } END_TRY
}

void sceneCopyFree(void* p) {
    SceneCopy* c = static_cast<SceneCopy*>(p);
    if (c->buffer.data) ofree(LOC, c->buffer.data);
    if (c->name) ofree(LOC, c->name);
    *c = SceneCopy{};
}

bool sceneStartOrRestore(SceneCopy* c) {
    // The frame's handler before the start: a start that fails leaves the
    // screen that ran before it in charge again.
    const KVRRunHandler before = runHandler;
    uint32_t failed = 0;
    char why[256];
    TRY {
        sceneStart();
        return true;
    } CATCH(EXC_ANY) {
        fputs("Failed to start the loaded game\n", stderr);
        exceptionFilePrint(stderr);
        fflush(stderr);
        failed = exceptionCurrent()->code;
        snprintf(why, sizeof why, "%s", exceptionCurrent()->message);
    } END_TRY
    if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
    runHandler = before;
    if (c && c->held) {
        // Written by this build a moment ago: a failure here is the game's own.
        InputStream in = memoryInputStream(c->length, c->buffer.data);
        sceneInit0(c->name);
        TRY {
            sceneLoad(&in);
        } CATCH(EXC_ANY) {
            dispose(&scene.disposable);
            RETHROW();
        } END_TRY
        sceneStart(true);
    }
    // The start's failure is the one the caller reports, whatever the
    // restored game's own start printed.
    TRY {
        THROW(failed, "%s", why);
    } CATCH(EXC_ANY) {
    } END_TRY
    return false;
}

bool sceneLoadStream(InputStream* in, const char* name) {
    SceneCopy copy = {};
    TRY {
        FINALLY(0, sceneCopyFree, &copy);
        TRY {
            sceneCopyTakeL(&copy);
            sceneReplaceReadL(in, name);
        } CATCH(EXC_ANY) {
            // Whatever the file made the reader throw, the running game is
            // back as it was: the file is refused.
            return false;
        } END_TRY
        return sceneStartOrRestore(&copy);
    } END_TRY
    return false;
}

namespace {

// The newest failure, printed and shown in the error popup.
void refusal(const char* failure) {
    fputs(failure, stderr);
    exceptionFilePrint(stderr);
    fflush(stderr);
    errorMessageShow("%s", exceptionCurrent()->message);
}

}  // namespace

bool sceneLoadFile(const char* name, const char* failure) {
    char path[512];
    snprintf(path, sizeof path, "saves/%s.sav", name);
    InputStream in = {};
    TRY {
        in = fileInputStream(path);
    } CATCH(EXC_ANY) {
        refusal(failure);
        return false;
    } END_TRY
    bool started = false;
    TRY {
        FINALLY(0, inputStreamCloseV, &in);
        started = sceneLoadStream(&in, name);
        // Told while the refusal is still the newest failure.
        if (!started) refusal(failure);
    } END_TRY
    return started;
}

// ---- [SECTION] frame ----

void sceneQuickSave(void) {
    TRY {
        sceneSaveFileL("quicksave");
    } CATCH(EXC_IO_OR_FORMAT) {
        fputs("Failed to write quick save\n", stderr);
        exceptionFilePrint(stderr);
        fflush(stderr);
    } END_TRY
}

void sceneQuickLoad(void) { sceneLoadFile("quicksave", "Failed to read quick save\n"); }

void sceneAutosaveStep(void) {
    const uint32_t interval = kvrOptions.autosaveInterval;
    if (interval == 0) return;
    if (scene.autosaveFrames + 1 < interval) {
        scene.autosaveFrames++;
        return;
    }
    scene.autosaveFrames = 0;
    TRY {
        sceneSaveFileL("autosave");
    } CATCH(EXC_IO_OR_FORMAT) {
        fputs("Failed to write auto save\n", stderr);
        exceptionFilePrint(stderr);
        fflush(stderr);
    } END_TRY
}

void sceneCrashSave(void) {
    TRY {
        sceneSaveFileL("crash");
    } CATCH(EXC_ANY) {
        fputs("Failed to write crash save\n", stderr);
        exceptionFilePrint(stderr);
    } END_TRY
}
