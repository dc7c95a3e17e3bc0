#include "Scene.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "Achievements.h"
#include "SceneSave.h"
#include "Screenshot.h"
#include "AssetCatalogues.h"
#include "Audio.h"
#include "Directories.h"
#include "Exception.h"
#include "KVRKeys.h"
#include "Main.h"
#include "Markov.h"
#include "Memory.h"
#include "NameGen.h"
#include "Observation.h"
#include "Options.h"
#include "RunHandler.h"
#include "Struts.h"
#include "glfw2.h"
#include "cards/CardShop.h"
#include "gui/GUI.h"
#include "gui/PaintUtil.h"
#include "math/Math.h"
#include "menus/MainMenu.h"
#include "menus/ScoreScreen.h"
#include "menus/TrainMenu.h"
#include "res/Textures.h"
#include "scenario/Scenario.h"
#include "structures/Structure.h"
#include "tool/Tools.h"
#include "tk/Input.h"

Scene scene;
void (*sceneFramePainted)(void);

namespace {

constexpr uint64_t LCG_MULTIPLIER = 0x5DEECE66Dull, LCG_MASK = (1ull << 48) - 1;
constexpr size_t SAVE_NAME_MAX = 48, SAVE_NAME_TRIES = 64;
constexpr uint32_t ID_LAST = 0xFFFFFFFEu;

// The key gate of the hotkeys reads the live scene; once the game has
// ended (the menu screen), nothing of it holds keys back.
bool sceneLive() { return disposableIsLive(&scene.disposable); }
bool gateScoreScreen() { return sceneLive() && scene.ss.scoreScreenShowing; }
bool gatePaused() { return sceneLive() && scene.ss.paused; }
bool gateActionsWhilePaused() { return sceneLive() && scene.ss.pauseMode == 1; }

// ---- [SECTION] registries ----

// The removal listener: the entry goes only while it still names this
// object, so a later object under a reused ID is never dropped by it.
void idGone(Listener* key, void* source, int) {
    KVRIDRegistry* r = static_cast<KVRIDRegistry*>(key->data);
    const uint64_t id = key->extra1;
    LHMapEntry* e = lhMapGetEntry(&r->objects, &id);
    if (e && e->value.v == source) lhMapRemoveEntry(&r->objects, e);
}

void watchID(KVRIDRegistry* r, Disposable* object, uint32_t id) {
    TRY {
        listenerAdd(&object->listeners, &scene.disposable, idGone, r, nullptr, id, 0);
    } CATCH(EXC_ANY) {
        // Without its listener the entry would outlive the object.
        const uint64_t key = id;
        lhMapRemove(&r->objects, &key);
        RETHROW();
    } END_TRY
}

void registryInit(KVRIDRegistry* r, size_t buckets) {
    lhMapInit(&r->objects, buckets, &LH_MAP_KEY_64, &LH_MAP_VAL_REF);
    r->nextID = 1;
}

void* lookupL(const KVRIDRegistry* r, uint32_t id, const char* message) {
    const uint64_t key = id;
    const LHMapEntry* e = lhMapGetEntry(&r->objects, &key);
    // The identifier rides along, so the command road can name it.
    if (!e || !e->value.v) exceptionThrow(LOC, 0, EXC_LINK, id, "%s", message);
    return e->value.v;
}

// ---- [SECTION] frame helpers ----

// The run-state listeners, oldest first, with the new state.
void listenersCall(Listeners* list, int running) {
    for (ListenerEntry* e = list->oldest; e;) {
        ListenerEntry* next = e->newer;
        if (e->key.callback) e->key.callback(&e->key, &scene, running);
        e = next;
    }
}

bool keyPressed(const VK* keys) { return kvrKeyPressedInGame(keys); }

void reloadTextures() {
    kvrUseApplicationDir();
    dispose(&textureOwner);
    textureLoad();
    bindDisposal(&mainDisp, &textureOwner);
    kvrUseUserDir();
}

// At most one hotkey per frame, the first in this order.
void hotkeys() {
    if (keyPressed(kvrKeys.Tool_Cancel)) {
        if (scene.tool) dispose(scene.tool);
        return;
    }
    if (keyPressed(kvrKeys.Quick_Save)) {
        sceneQuickSave();
        return;
    }
    if (scene.net.latency == 0 && keyPressed(kvrKeys.Quick_Load)) {
        sceneQuickLoad();
        return;
    }
    if (keyPressed(kvrKeys.Debug_Texture_Reload)) reloadTextures();
}

bool logRates = false;

void newCycle() {
    KVRCycleCounters& c = scene.cycle;
    c.cycleTicks = 0;
    c.cycleNumber++;
    c.cycleLength = c.nextCycleLength;
    instanceListWalk(&scene.cycleList);
    if (sounds.bell.data) soundPlay(&sounds.bell);
    if (scene.ss.pauseMode != 1 && disposableIsLive(&scene.playlist.disp) && scene.playlist.entries.slots) {
        scene.musicTrack = c.cycleNumber - 1;
        kvrPlaylistPlay(&scene.playlist, scene.musicTrack, 0.0);
    }
    if (c.cycleNumber == SCENE_EXPORTS_CYCLE &&
        kvrContractsExportsTaken(&scene.contracts) >= SCENE_EXPORTS_TOO_MANY)
        sceneEarnAchievement(KVR_ACHIEVEMENT_TOO_MANY_EXPORTS);
}

void paintVignette(int32_t w, int32_t h) {
    int32_t r = 128;
    if (w / 3 < r) r = w / 3;
    if (h / 3 < r) r = h / 3;
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_STRIP);
    const int32_t inner[5][2] = {{r, r}, {w - r, r}, {w - r, h - r}, {r, h - r}, {r, r}};
    const int32_t outer[5][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
    for (int i = 0; i < 5; i++) {
        glColor4f(0, 0, 0, 0);
        glVertex2i(inner[i][0], inner[i][1]);
        glColor4f(0, 0, 0, 0.25f);
        glVertex2i(outer[i][0], outer[i][1]);
    }
    glEnd();
}

void draw(int32_t mouseX, int32_t mouseY) {
    rateMeasurementRun(&scene.fpsMeter, glfwGetTime());
    glViewport(0, 0, guiRoot.pixelWidth, guiRoot.pixelHeight);
    glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    guiPaint(&reinterpret_cast<Component&>(*scene.gui));
    kvrScenarioStateOverlay();
    // The GUI pass leaves its scaled projection: the overlays draw in GUI units.
    if (scene.ss.paused && !scene.ss.scoreScreenShowing) {
        paintVignette(guiRoot.width, guiRoot.height);
    } else if (scene.toolIcon) {
        const int32_t x = (int32_t)(mouseX / guiRoot.uiScale), y = (int32_t)(mouseY / guiRoot.uiScale);
        paintIcon(scene.toolIcon, 0xFFFFFFFF, x - scene.toolIcon->width, y);
    }
    if (sceneFramePainted) sceneFramePainted();
    kvrSwapBuffers();
}

void endOfFrame() {
    if (scene.quit) {
        // The game goes first: its disposal puts back the default colours,
        // and the main menu makes its own current.
        dispose(&scene.disposable);
        mainMenuInit(trainMenuInit(0));
        return;
    }
    if (!scene.ss.scoreScreenShowing && scene.ss.gameOver && scene.ss.gameMode != 4) scoreScreenInit();
}

void frame() {
    int32_t w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    guiResize(&reinterpret_cast<Component&>(*scene.gui), w, h);
    glLineWidth((float)(int)(guiRoot.uiScale + 0.75));
    scene.skipTick = kvrSystemPausingWindowOpen() && scene.ss.pauseMode == 1 && scene.net.latency == 0;
    if (scene.net.step) sceneRunNetStep();
    if (scene.ss.paused || scene.ss.scoreScreenShowing) scene.skipTick = 1;
    kvrScenarioHighlightsClear();
    int32_t mx = 0, my = 0;
    glfwGetMousePos(&mx, &my);
    if (scene.fullscreen) {
        mx = mx < 0 ? 0 : mx >= w ? w - 1 : mx;
        my = my < 0 ? 0 : my >= h ? h - 1 : my;
    }
    if (scene.ss.pauseMode == 1 && !scene.ss.scoreScreenShowing && !musicIsPlaying() &&
        disposableIsLive(&scene.playlist.disp) && scene.playlist.entries.slots) {
        scene.musicTrack++;
        kvrPlaylistPlay(&scene.playlist, scene.musicTrack, 0.0);
    }
    if (!scene.skipTick) {
        sceneTick();
        if (scene.net.latency) kvrObsDigestWrite();
    }
    if (!scene.net.latency) kvrObsDigestWrite();
    if (scene.scenario.frameCallback) scene.scenario.frameCallback(&scene.scenario);
    if (scene.tool && scene.toolStep) scene.toolStep(scene.tool);
    scene.net.cursorWord = KVR_NET_NO_CURSOR;
    kvrViewWorldFromScene();
    guiMouseUpdate(&reinterpret_cast<Component&>(*scene.gui), mx, my);
    if (scene.pauseCooldown > 0) scene.pauseCooldown--;
    scene.frames++;
    guiRoot.caretOn = (scene.frames % 60) >= 30;
    // The whole-game runs find the game screen's buttons by name, as the menu's,
    // and its map tiles by where the camera shows them: every frame, drawn or not.
    kvrObsGameScreenWrite();
    rateLimiterRun();
    rateMeasurementRun(&scene.spsMeter, glfwGetTime());
    const bool onTime = rateLimiter.next - glfwGetTime() > -1.0 / 60.0 || scene.frames % 8 == 0;
    if ((onTime && kvrFrameDraws()) || kvrScreenshotPending) draw(mx, my);
    if (scene.frames % SCENE_LOG_FRAMES == 0) {
        // A sign of life in the log, written through at once.
        lfprintln(LOC, stdout, "Game running: %llu frames", (unsigned long long)scene.frames);
        fflush(stdout);
    }
    endOfFrame();
}

void resetMeter(RateMeasurement* m) {
    m->rate = NAN;
    m->start = glfwGetTime();
    m->count = 0;
    m->interval = 10;
}

}  // namespace

// ---- [SECTION] lifecycle ----

bool saveFileAlreadyExists(const char* name) {
    bool found = false;
    DirHandle* dir = nullptr;
    TRY {
        dir = dirOpen("saves");
        const size_t n = strlen(name);
        for (const char* entry; (entry = dirRead(dir));) {
            const size_t len = strlen(entry);
            if (len == n + 4 && strncmp(entry, name, n) == 0 && strcasecmp(entry + n, ".sav") == 0) {
                found = true;
                break;
            }
        }
    } CATCH(EXC_NOT_FOUND) {
        found = false;
    } CATCH(EXC_ANY) {
        exceptionPrint();
        found = false;
    } END_TRY
    if (dir) dirClose(dir);
    return found;
}

char* sceneGenerateSaveName(MarkovChain* chain) {
    MarkovRandom g = {((uint64_t)(uint32_t)ruxeRand() ^ LCG_MULTIPLIER) & LCG_MASK, LCG_MULTIPLIER, 11};
    PList text;
    pListInit(&text, SAVE_NAME_MAX + 1, 1);
    char* result = nullptr;
    TRY {
        FINALLY(0, [](void* p) { pListUninit(static_cast<PList*>(p)); }, &text);
        bool taken = true;
        for (size_t i = 0; i < SAVE_NAME_TRIES && taken; i++) {
            pListClear(&text);
            const bool made = chain->syllableCount > 0 &&
                              markovChainGenerate(chain, &g, &text, 0, &chain->syllables[0], SAVE_NAME_MAX);
            if (text.count > SAVE_NAME_MAX) text.count = SAVE_NAME_MAX;
            pListAddV(&text, 1, "");
            taken = made && saveFileAlreadyExists(static_cast<const char*>(text.data));
        }
        result = strClnL(LOC, taken ? "" : static_cast<const char*>(text.data));
    } CATCH(EXC_ANY) {
        RETHROW();
    } END_TRY
    return result;
}

void sceneBindPart(Disposable* part) {
    TRY {
        FINALLY(EXC_ANY, disposeV, part);
        bindDisposal(&scene.disposable, part);
    } END_TRY
}

namespace {

// Everything of a new scene after its Disposable; a failure leaves the part
// built so far bound to the scene, or zero.
void buildScene(const char* name) {
    // A game begun in the menu's first frame comes before the main loop has finished the start-up.
    kvrStartUpFinish();
    scene.saveName = name ? strClnL(LOC, name) : sceneGenerateSaveName(&nameGenNameys);
    if (!scene.saveName) THROW(EXC_OUT_OF_MEMORY, "Out of memory");

    registryInit(&scene.trainIDs, 63);
    registryInit(&scene.industryIDs, 31);
    registryInit(&scene.structureIDs, 127);
    registryInit(&scene.cardIDs, 15);
    registryInit(&scene.contractIDs, 31);
    lhMapInit(&scene.railScratch, 255, &LH_MAP_KEY_64, &LH_MAP_VAL_REF);

    instanceListInit(&scene.tickList, 256);
    sceneBindPart(&scene.tickList.disposable);
    instanceListInit(&scene.renderList, 256);
    sceneBindPart(&scene.renderList.disposable);
    instanceListInit(&scene.cycleList, 16);
    sceneBindPart(&scene.cycleList.disposable);
    scene.runStateListeners = listenersNew(&scene.disposable);
    instanceListInit(&scene.viewInputList, 16);
    sceneBindPart(&scene.viewInputList.disposable);
    instanceListInit(&scene.paintList, 16);
    sceneBindPart(&scene.paintList.disposable);

    kvrBuildGameScreen();

    cardsInit(&scene.cards);
    sceneBindPart(&scene.cards.disposable);
    contractsInit(&scene.contracts);
    sceneBindPart(&scene.contracts.disposable);
    cardShopInit(&scene.cardShop);
    sceneBindPart(&scene.cardShop.disposable);
    kvrPowerInit(&scene.power);
    sceneBindPart(&scene.power.disposable);
    kvrEventLogInit(&scene.eventLog, reinterpret_cast<Component*>(scene.statusStack));
    sceneBindPart(&scene.eventLog.disposable);
    errorMessageManagerInit(&scene.errors);
    sceneBindPart(&scene.errors.disposable);
    scene.errors.desktop = scene.desktop;
    scene.errors.renderList = &scene.renderList;
    scene.errors.ticks = &scene.cycle.ticks;
    kvrScenarioStateInit(&scene.scenario);
    sceneBindPart(&scene.scenario.disposable);
    bitSetInit(&scene.achievements, 1);
    rcsInit(&scene.railSettings);

    scene.overlay = 1;
    scene.toolOverlay = 0;
    scene.playerOverlay = 1;
    scene.ss.cardSlots = 3;
    scene.cycle.nextCycleLength = SCENE_CYCLE_LENGTH;
    scene.cycle.cycleLength = 1;
    scene.ss.trainStationRange = 2;
    scene.ss.industryDistance = 8;
    scene.ss.deathStigma = 5;
    scene.ss.trainLoadingSpeed = 1000;
    scene.ss.defaultTemperament = (uint8_t)kvrOptions.defaultTemperament;
    scene.fullscreen = kvrOptions.fullscreen;

    kvrNetInit(&scene.net);
}

}  // namespace

void sceneInit0(const char* name) {
    memset(&scene, 0, sizeof scene);
    // A zeroed Disposable reads as live: disposed until it stands.
    scene.disposable.state = DISPOSABLE_DISPOSED;
    disposableInitL(LOC, &scene.disposable, sceneDispose);
    scene.disposable.name = "Scene";
    kvrKeyGate = KVRKeyGate{gateScoreScreen, gatePaused, gateActionsWhilePaused};
    TRY {
        buildScene(name);
    } CATCH(EXC_ANY) {
        // Whatever was built goes with the scene: sceneDispose finds each of
        // its parts zero or whole.
        dispose(&scene.disposable);
        RETHROW();
    } END_TRY
}

void sceneDispose(Disposable*) {
    kvrViewWorld = KVRViewWorld{};
    kvrObsGameEnded();
    kvrNetDispose(&scene.net);
    for (KVRIDRegistry* r : {&scene.trainIDs, &scene.industryIDs, &scene.structureIDs, &scene.cardIDs,
                             &scene.contractIDs})
        lhMapUninit(&r->objects);
    lhMapUninit(&scene.railScratch);
    bitSetUninit(&scene.achievements);
    ofree(LOC, scene.saveName);
    scene.saveName = nullptr;
    guiRoot.style = &guiDefaultStyle;
}

static void seaTickAction(void* sea) { seaTick((KVRSea*)sea, scene.trainCore != nullptr); }
static void seaRenderAction(void* sea) { kvrSeaRender((KVRSea*)sea); }

void sceneStart(bool played) {
    // The core industry is set by the new-game set-up or the loader.
    scene.errors.coreStash = scene.coreIndustry ? &scene.coreIndustry->stock : nullptr;
    // Greys until the train core is placed (the sea comes with the sea).
    if (scene.map.heights) kvrMapSetColors(&scene.map, scene.trainCore != nullptr);
    if (scene.map.heights && !kvrSeaIsBuilt(&scene.sea)) {
        kvrSeaInit(&scene.sea, &scene.disposable, scene.map.seaLevel - 0.5f);
        instanceListAdd(&scene.tickList, &scene.sea.disposable, seaTickAction, 0.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.renderList, &scene.sea.disposable, seaRenderAction, 100.0, INSTANCE_SEQUENCE_AUTO);
    }
    scene.overlay = scene.playerOverlay;
    if (!scene.trainCore) scene.overlay |= 1;
    kvrPowerUpdateSounds(&scene.power);
    setRunHandler(&scene.disposable, sceneRun, sceneClose, &scene);
    // A tutorial's script and window come back with every start and load.
    // Its pieces are the player's to demolish: a game without one runs on,
    // and the script that needs it says it is gone. A game restored from
    // its own copy runs on whatever its start met.
    if (KVRScenarioBegin begin = kvrScenarioBeginOf(scene.scenario.scenario)) {
        TRY {
            begin(scene.scenario.scenario, true);
        } CATCH(played ? (uint32_t)EXC_ANY : (uint32_t)EXC_ARGUMENT) {
            fputs("The tutorial runs on without its objects\n", stderr);
            exceptionFilePrint(stderr);
            fflush(stderr);
        } END_TRY
    }
    kvrUseApplicationDir();
    kvrPlaylistInit(&scene.playlist, scene.ss.pauseMode == 1 ? "music/syncOff.m3u8" : "music/syncOn.m3u8");
    if (disposableIsLive(&scene.playlist.disp)) {
        kvrPlaylistSetShuffle(&scene.playlist, kvrOptions.musicShuffle);
        bindDisposal(&scene.disposable, &scene.playlist.disp);
    }
    kvrUseUserDir();
    if (disposableIsLive(&scene.playlist.disp)) {
        if (scene.ss.pauseMode == 1) kvrPlaylistPlay(&scene.playlist, scene.musicTrack, 0.0);
        else if (scene.cycle.cycleNumber != 0) {
            scene.musicTrack = scene.cycle.cycleNumber - 1;
            kvrPlaylistPlay(&scene.playlist, scene.musicTrack, scene.cycle.cycleTicks / 60.0);
        }
    }
    if (scene.ss.paused) {
        if (!(scene.ss.pauseMode == 1 && !scene.ss.scoreScreenShowing)) musicPause(true);
        listenersCall(scene.runStateListeners, 0);
        if (scene.ss.pauseMode != 1) sceneShowPausePane(true);
    }
    resetMeter(&scene.spsMeter);
    resetMeter(&scene.fpsMeter);
    if (scene.ss.scoreScreenShowing) scoreScreenInit();
}

int sceneClose(void*) {
    if (scene.net.latency) {
        kvrNetShutdown(&scene.net, 2, KVR_NET_DROP_REASON_LEAVING);
        return 0;
    }
    dispose(&mainDisp);
    return 1;
}

void sceneSetRunning(int running) {
    if (running) {
        if (scene.ss.paused || scene.ss.scoreScreenShowing) return;
        musicPause(false);
        listenersCall(scene.runStateListeners, 1);
    } else {
        if (!(scene.ss.pauseMode == 1 && !scene.ss.scoreScreenShowing)) musicPause(true);
        listenersCall(scene.runStateListeners, 0);
    }
}

// ---- [SECTION] registries ----

uint32_t sceneRegisterID(KVRIDRegistry* r, Disposable* object) {
    // Readers store IDs of their own and the counter wraps: skip the taken ones.
    uint32_t id;
    uint64_t key;
    do {
        id = r->nextID;
        r->nextID = id >= ID_LAST ? 1 : id + 1;
        key = id;
    } while (lhMapContains(&r->objects, &key));
    lhMapPut(&r->objects, &key, ASlot{object});
    watchID(r, object, id);
    return id;
}

uint32_t sceneRenewID(KVRIDRegistry* r, Disposable* object, uint32_t id) {
    const uint64_t key = id;
    LHMapEntry* e = lhMapGetEntry(&r->objects, &key);
    if (!e || e->value.v != object) THROW(EXC_MISUSE, "Identifier %#x is not the object's", id);
    // The new one first, while id is still taken.
    const uint32_t renewed = sceneRegisterID(r, object);
    lhMapRemove(&r->objects, &key);
    listenerRemove(&object->listeners, &scene.disposable, idGone, r, nullptr, id, 0);
    return renewed;
}

void sceneRegisterStoredID(KVRIDRegistry* r, Disposable* object, uint32_t id) {
    const uint64_t key = id;
    lhMapPut(&r->objects, &key, ASlot{object});
    watchID(r, object, id);
}

Disposable* kvrTrainByID(uint32_t id) {
    return static_cast<Disposable*>(lookupL(&scene.trainIDs, id, "The train no longer exists."));
}
KVRIndustry* kvrIndustryByID(uint32_t id) {
    return static_cast<KVRIndustry*>(lookupL(&scene.industryIDs, id, "The industry no longer exists."));
}
KVRStructure* kvrStructureByID(uint32_t id) {
    return static_cast<KVRStructure*>(lookupL(&scene.structureIDs, id, "The structure no longer exists."));
}
Disposable* kvrCardByID(uint32_t id) {
    return static_cast<Disposable*>(lookupL(&scene.cardIDs, id, "The card no longer exists."));
}
ContractInstance* kvrContractByID(uint32_t id) {
    return static_cast<ContractInstance*>(lookupL(&scene.contractIDs, id, "The contract no longer exists."));
}

// ---- [SECTION] frame ----

void sceneTick(void) {
    instanceListWalk(&scene.tickList);
    if (!scene.trainCore || scene.ss.cyclesDisabled) return;
    KVRCycleCounters& c = scene.cycle;
    c.ticks++;
    c.cycleTicks++;
    if (c.cycleTicks < c.cycleLength) return;
    newCycle();
}

void sceneRunNetStep(void) {
    // The train core window's selected row comes with the train core.
    scene.net.buildRow = 0xFFFF;
    TRY {
        if (scene.net.shutdown) THROW(2, "Session ended");
        if (!scene.net.step(&scene.net)) scene.skipTick = 1;
    } CATCH(2) {
        // Only the session's end itself: a code that merely shares its bit
        // (a lockstep fault) is a processing failure of the frame.
        if (exceptionCurrent()->code != 2) RETHROW();
        printf("Network shutdown complete: %s\n", exceptionCurrent()->message);
        if (scene.net.endState == 2) {
            dispose(&mainDisp);
            glfwCloseWindow();
            RETHROW();
        }
        if (scene.net.endState == 3) scene.quit = 1;
        else kvrNetResetToLocal(&scene.net);
    } END_TRY
}

void sceneRun(void*) {
    TRY {
        // Inside the frame's exception frame: a save failing other than on
        // its file, or a loaded game failing once started, takes the fatal
        // path with the crash save (a load refuses whatever its file throws).
        hotkeys();
        sceneAutosaveStep();
        if (keyPressed(kvrKeys.Debug_Log_FPS)) logRates = !logRates;
        // Here, not where the frame draws: a frame whose drawing is skipped
        // must not lose the press.
        if (keyPressed(kvrKeys.Tilt_Shift_Screenshot)) kvrScreenshotPending = 1;
        if (logRates && scene.frames % 10 == 0)
            printf("sps=%.2f, fps=%.2f, slp=%.2f\n", scene.spsMeter.rate, scene.fpsMeter.rate,
                   rateLimiter.next - glfwGetTime());
        frame();
    } CATCH(2) {
        // A session that ended and closed the program: nothing more this frame.
    } CATCH(EXC_ANY) {
        fprintf(stderr, "Scene processing failure\n");
        exceptionFilePrint(stderr);
        sceneCrashSave();
        fflush(stdout);
        fflush(stderr);
        abort();
    } END_TRY
}

// ---- [SECTION] tools and end of game ----

namespace {

void toolSettingsReset(void) {
    scene.toolOverlay = 0;
    scene.overlay = scene.playerOverlay | (scene.trainCore ? 0 : 1);
    scene.toolIcon = nullptr;
    scene.trainClick = nullptr;
    scene.toolOwnsCursor = 0;
    scene.toolStep = nullptr;
}

}  // namespace

void sceneSetTool(Disposable* tool) {
    if (tool && tool == scene.tool) THROW(EXC_ARGUMENT, "Current tool is already %p", (void*)tool);
    if (Disposable* old = scene.tool) {
        scene.tool = nullptr;
        dispose(old);
        // No new tool sets its own: the old tool's cursor, overlay and step go.
        if (!tool) toolSettingsReset();
    }
    if (tool) {
        scene.tool = tool;
        listenerAdd(&tool->listeners, &scene.disposable, sceneToolGone, nullptr, nullptr, 0, 0);
        bindDisposal(&scene.disposable, tool);
    }
}

void sceneSetToolExt(Disposable* tool, uint32_t overlayBits, const Sprite* icon, KVRTrainClick trainClick,
                     KVRToolStep step, uint8_t ownsCursor) {
    sceneSetTool(tool);
    scene.toolOverlay = overlayBits;
    scene.overlay = overlayBits | scene.playerOverlay;
    scene.toolOwnsCursor = ownsCursor;
    scene.toolIcon = icon;
    scene.trainClick = trainClick;
    scene.toolStep = step;
}

void sceneSetOverlay(uint32_t bits) {
    scene.toolOverlay = bits;
    scene.overlay = bits | scene.playerOverlay;
}

void sceneSetToolCursor(uint8_t flag) { scene.toolOwnsCursor = flag; }
void sceneSetToolHint(const Sprite* icon) { scene.toolIcon = icon; }
void sceneSetTrainClick(KVRTrainClick handler) { scene.trainClick = handler; }
void sceneSetToolStep(KVRToolStep step) { scene.toolStep = step; }

void sceneToolGone(Listener*, void* source, int) {
    // sceneSetTool clears the tool it replaces first: its settings stay.
    if (scene.tool != source) return;
    scene.tool = nullptr;
    toolSettingsReset();
}

void sceneScenarioCompleted(void) {
    if (scene.ss.gameOver) return;
    const KVRScenarioInfo* s = zefAttr_KVRScenario(scene.scenario.scenario);
    kvrEventLogF(&scene.eventLog, KVREVQ_VICTORY, "Scenario completed: %s", s ? s->title : "");
    scene.ss.gameOver = 2;
    scene.ss.victoryOrScenario = (uint8_t)scene.scenario.scenario;
    // Kept at once: a game closed before the score screen has still been won.
    kvrScenarioComplete(scene.scenario.scenario);
}

void sceneEarnAchievement(uint32_t achievement) {
    bitSetSet(&scene.achievements, achievement, true);
    if (kvrAchievementEarn(scene.ss.gameMode == 0, achievement, true)) {
        const ZefEnumValue_KVRAchievement* a = zefAttr_KVRAchievement(achievement);
        kvrEventLogF(&scene.eventLog, KVREVQ_ACHIEVEMENT, "Earned achievement: %s", a ? a->title : "");
    }
}

void sceneVictoryContract(uint32_t achievement) {
    if (scene.ss.gameOver) return;
    const ZefEnumValue_KVRAchievement* a = zefAttr_KVRAchievement(achievement);
    kvrEventLogF(&scene.eventLog, KVREVQ_VICTORY, "Victory contract completed: %s", a ? a->title : "");
    scene.ss.gameOver = 1;
    scene.ss.victoryOrScenario = (uint8_t)achievement;
}

void sceneSetGameOver(uint8_t value) {
    if (!scene.ss.gameOver) scene.ss.gameOver = value;
}

void sceneKeepPlaying(void) {
    scene.ss.gameMode = 4;
    kvrContractsSandboxify();
    scene.ss.deathStigma = 0;
    scene.ss.controlLocks = 0;
    scene.ss.pauseMode = 1;
    if (scene.scenario.scenario) {
        dispose(&scene.scenario.disposable);
        kvrScenarioStateInit(&scene.scenario);
        bindDisposal(&scene.disposable, &scene.scenario.disposable);
    }
}

void sceneRequestQuit(void) {
    if (scene.net.latency) kvrNetShutdown(&scene.net, 3, KVR_NET_DROP_REASON_LEAVING);
    else scene.quit = 1;
}

bool sceneIsQuitting(void) { return scene.quit || scene.net.endState == 2 || scene.net.endState == 3; }
