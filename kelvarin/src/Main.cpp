#include "Main.h"

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "Achievements.h"
#include "Audio.h"
#include "AssetCatalogues.h"
#include "Directories.h"
#include "Exception.h"
#include "Faves.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "GL/Texture.h"
#include "KVRKeys.h"
#include "KVR_ID.h"
#include "MIDI.h"
#include "Memory.h"
#include "NameGen.h"
#include "Observation.h"
#include "Options.h"
#include "RunHandler.h"
#include "StrAllocPrint.h"
#include "SteamAPI.h"
#include "Struts.h"
#include "Zef.h"
#include "ds/LHMap.h"
#include "glfw2.h"
#include "gui/GUI.h"
#include "math/Math.h"
#include "menus/MainMenu.h"
#include "menus/TrainMenu.h"
#include "net/KVRNetServer.h"
#include "res/Fonts.h"
#include "res/ModelLoad.h"
#include "res/Sounds.h"
#include "res/Textures.h"
#include "scenario/Scenario.h"
#include "tk/DPI.h"
#include "tk/Input.h"
#include "tk/RateLimiter.h"

Disposable mainDisp;
LHMap autoloadSet;
void (*kvrStartUpStepHook)(const char* step);

// ---- [SECTION] command line ----

void kvrParseCommandLine(int argc, char** argv, KVRCommandLine* out) {
    *out = {};
    out->vbo = -1;
    out->server = argc > 1 && strcasecmp(argv[1], "server") == 0;
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (strcasecmp(word, "user") == 0) {
            if (i + 1 < argc) out->userIndex = ++i;
        } else if (strcasecmp(word, "nodpi") == 0) {
            out->nodpi = 1;
        } else if (strcasecmp(word, "nosteam") == 0) {
            out->nosteam = 1;
        } else if (strcasecmp(word, "nolog") == 0) {
            out->nolog = 1;
        } else if (strncasecmp(word, "vbo", 3) == 0) {
            if (strlen(word) == 5 && word[3] == '=') out->vbo = word[4] == '1' ? 1 : 0;
        }
    }
}

bool kvrUseVertexBuffers(int8_t choice, const char* vendor) {
    if (choice >= 0) return choice == 1;
    return !vendor || (!strstr(vendor, "AMD") && !strstr(vendor, "ATI"));
}

// ---- [SECTION] autoload ----

void kvrAutoloadInit(void) { lhMapInit(&autoloadSet, 16, &LH_MAP_KEY_64, &LH_MAP_VAL_REF); }

void kvrAutoload(void (*function)(Disposable* root), const char* name) {
    const uint64_t key = (uint64_t)(uintptr_t)function;
    if (lhMapContains(&autoloadSet, &key)) return;
    lhMapPut(&autoloadSet, &key, ASlot{});
    if (kvrStartUpStepHook) kvrStartUpStepHook(name);
    function(&mainDisp);
    printf("Autoload: %s\n", name);
    fflush(stdout);
}

void kvrAutoloadAll(void) {
    for (size_t i = 0; i < kvrDeclarationsSize; i++) {
        const ZefType* declaration = kvrDeclarations[i];
        if (declaration->kind != ZEF_KIND_FUNCTION || !zefGetAttribute(declaration, "autoload")) continue;
        auto* function = reinterpret_cast<const ZefFunction*>(declaration);
        kvrAutoload(reinterpret_cast<void (*)(Disposable*)>(function->address), declaration->name);
    }
}

// ---- [SECTION] start-up ----

namespace {

void logLine(Location loc, const char* text) {
    if (kvrStartUpStepHook) kvrStartUpStepHook(text);
    lfprintln(loc, stdout, "%s", text);
    fflush(stdout);
}

const char* glText(GLenum name) {
    const GLubyte* s = glGetString(name);
    glCheckError(LOC, "glGetString(%d)", (int)name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

// Shutdown listeners of the modules that keep no disposable of their own.
void strAllocPrintShutdown(Listener*, void*, int) { strAllocPrintUninit(); }
void achievementsShutdown(Listener*, void*, int) { kvrAchievementsUninit(); }
void scenariosShutdown(Listener*, void*, int) { kvrScenariosUninit(); }
void favesShutdown(Listener*, void*, int) { kvrFavesUninit(); }
void audioShutdown(Listener*, void*, int) { audioTerminate(); }
void autoloadSetShutdown(Listener*, void*, int) { lhMapUninit(&autoloadSet); }
void modelParseAheadShutdown(Listener*, void*, int) { modelParseAheadEnd(); }
void textureDecodeAheadShutdown(Listener*, void*, int) { textureDecodeAheadEnd(); }

// The listener carries the step's name, so that the shutdown sequence can be
// read off mainDisp's listeners.
void addShutdown(ListenerCallback callback, const char* name) {
    listenerAdd(&mainDisp.listeners, nullptr, callback, const_cast<char*>(name), nullptr, 0, 0);
}

// The asset loads, in this order: fonts take their pages from the textures,
// models their materials from the libraries loaded with them.
struct AssetStep {
    const char* title;
    void (*load)(void);
    Disposable* owner;  // what the load filled, bound to the root
};

const AssetStep ASSET_STEPS[] = {
    {"Initializing Name Generators", nameGenLoad, &nameGenOwner},
    {"Initializing Textures", textureLoad, &textureOwner},
    {"Initializing Sound Effects", soundLoad, &soundOwner},
    {"Initializing Fonts", fontLoad, &fontOwner},
    {"Initializing Animation Armatures", armatureLoad, &armatureOwner},
    {"Initializing 3D Models", modelLoadDeferringBuilds, &modelOwner},
};

void openWindow(void) {
    if (kvrOptions.antialiasing >= 1) glfwOpenWindowHint(GLFW_FSAA_SAMPLES, kvrOptions.antialiasing + 1);
    kvrFullscreenCursor = kvrOptions.fullscreen;

    logLine(LOC, "Getting Desktop Mode");
    GLFWvidmode desktop;
    glfwGetDesktopMode(&desktop);
    const double scale = kvrFitUiScale(kvrOptions.uiScale, desktop.Width, desktop.Height);
    if (scale < kvrOptions.uiScale) kvrOptions.uiScale = scale;

    if (kvrOptions.fullscreen) {
        logLine(LOC, "Opening Fullscreen Window");
        if (!glfwOpenWindow(2147483647, 2147483647, desktop.RedBits, desktop.GreenBits, desktop.BlueBits, 0, 16, 0,
                            GLFW_FULLSCREEN))
            THROW(EXC_SYSTEM, "Failed to open fullscreen window");
    } else {
        logLine(LOC, "Opening Window");
        if (!glfwOpenWindow((int)(1024 * scale), (int)(680 * scale), 8, 8, 8, 0, 16, 0, GLFW_WINDOW))
            THROW(EXC_SYSTEM, "Failed to open window");
    }
}

// Everything between the exception frame's opening and the main loop.
void startUp(const KVRCommandLine& cl, char** argv) {
    disposableInitL(LOC, &mainDisp, nullptr);
    mainDisp.name = "mainDisp";

    // Sockets need no set-up here; the step keeps its place in the log.
    logLine(LOC, "Initializing WinSock");
    if (!cl.nosteam && steamAPIInit()) steamAPIStart(&mainDisp);
    logLine(LOC, "Initializing String Allocator");
    strAllocPrintInit();
    addShutdown(strAllocPrintShutdown, "strAllocPrintUninit");
    logLine(LOC, "Initializing Directory Paths");
    kvrDirsInit(cl.userIndex ? argv[cl.userIndex] : nullptr, steamActive ? &steamUserID : nullptr);
    logLine(LOC, "Switching to user directory");
    kvrUseUserDir();
    if (!cl.nolog) kvrLogRedirect();
    logLine(LOC, "Initializing Options");
    kvrOptionsRead();
    logLine(LOC, "Initializing Keys");
    kvrKeysRead();
    if (!kvrOptions.internetServer || !kvrOptions.internetServer[0]) {
        if (kvrOptions.internetServer) ofree(LOC, kvrOptions.internetServer);
        kvrOptions.internetServer = strClnL(LOC, KVR_DEFAULT_LOBBY_HOST);
    }
    logLine(LOC, "Initializing Achievements");
    kvrAchievementsInit();
    addShutdown(achievementsShutdown, "kvrAchievementsUninit");
    logLine(LOC, "Initializing Scenarios");
    kvrScenariosInit();
    addShutdown(scenariosShutdown, "kvrScenariosUninit");
    logLine(LOC, "Initializing Faves");
    kvrFavesInit();
    addShutdown(favesShutdown, "kvrFavesUninit");
    logLine(LOC, "Switching to application directory");
    kvrUseApplicationDir();
    logLine(LOC, "Initializing Audio");
    audioInit();
    addShutdown(audioShutdown, "audioTerminate");
    soundGlobalVolume(kvrOptions.sfxVolume);
    logLine(LOC, "Initializing MIDI");
    // Read while the window opens and the menu shows: the menu plays no
    // music, and a failure still ends the run, from the main loop.
    midiInitBegin("music/soundfont.sf2", 36, 44100, 1.0f, 1);
    addShutdown(midiShutdownListener, "midiUninit");
    // Images and models need no GL to be read: that happens while the window opens.
    // The models are the longer work: they start first.
    modelParseAheadBegin();
    addShutdown(modelParseAheadShutdown, "modelParseAheadEnd");
    textureDecodeAheadBegin();
    addShutdown(textureDecodeAheadShutdown, "textureDecodeAheadEnd");

    openWindow();

    logLine(LOC, "Obtaining GPU information");
    const char* vendor = glText(GL_VENDOR);
    const char* renderer = glText(GL_RENDERER);
    const char* version = glText(GL_VERSION);
    lfprintln(LOC, stdout, "GL_VENDOR %s", vendor);
    lfprintln(LOC, stdout, "GL_RENDERER %s", renderer);
    lfprintln(LOC, stdout, "GL_VERSION %s", version);
    fflush(stdout);
    if (!kvrOptions.uiScaleSet) {
        // The window keeps its size; the guessed scale applies from the GUI on.
        logLine(LOC, "Guessing UI Scale");
        kvrOptionsResetScale();
    }
    logLine(LOC, "Setting Window Title");
    glfwSetWindowTitle("Kelvarin");
    logLine(LOC, "Applying VSync");
    glfwSwapInterval(kvrOptions.vsync ? 1 : 0);
    // A run by input may pace the frames faster than a player's 60.
    rateLimiter.rate = kvrTestRate(rateLimiter.rate);
    if (kvrUseVertexBuffers(cl.vbo, vendor)) {
        logLine(LOC, "Initializing Vertex Buffer Objects");
        glVBOExtInit();
    }
    glfwSetWindowCloseCallback(windowClosing);
    logLine(LOC, "Initializing User Input");
    inputRegister();

    for (const AssetStep& step : ASSET_STEPS) {
        logLine(LOC, step.title);
        step.load();
        bindDisposal(&mainDisp, step.owner);
    }

    logLine(LOC, "Initializing GUI");
    guiInit(kvrOptions.uiScale, &fonts.ubuntu12, &fonts.ubuntu12S);
    bindDisposal(&mainDisp, &guiRoot.disposable);
    guiRoot.snapDistance = kvrOptions.windowSnap;
    logLine(LOC, "Switching to user directory");
    kvrUseUserDir();
    logLine(LOC, "Performing Autoload");
    kvrAutoloadInit();
    addShutdown(autoloadSetShutdown, "autoloadSet");
    kvrAutoloadAll();
    logLine(LOC, "Initializing Main Menu");
    mainMenuInit(trainMenuInit(0));

    glFrontFace(GL_CW);
    glCheckError(LOC, "glFrontFace(%d)", GL_CW);
    glEnable(GL_BLEND);
    glCheckError(LOC, "glEnable(%d)", GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glCheckError(LOC, "glBlendFunc(%d, %d)", GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glAlphaFunc(GL_GREATER, 0.5f);
    glCheckError(LOC, "glAlphaFunc(%d, %f)", GL_GREATER, 0.5);
}

void userDirForShutdown(void) {
    TRY {
        kvrUseUserDir();
    } CATCH(EXC_ANY) {
        exceptionPrint();
    } END_TRY
}

}  // namespace

void kvrOpenWindow(void) { openWindow(); }

namespace {

// Set from the start of a run's start-up until kvrStartUpFinish.
bool startUpUnderWay;
std::vector<void (*)(void)> startUpLater;

}  // namespace

void kvrStartUpLater(void (*work)(void)) {
    if (startUpUnderWay) startUpLater.push_back(work);
    else work();
}

bool kvrStartUpUnderWay(void) { return startUpUnderWay; }

void kvrStartUpFinish(void) {
    // Before any display list is compiled: one would keep an upload, not run it.
    textureUploadPending();
    modelBuildPending();
    // Out of the list before it runs: a failure ends the run, it is not tried again.
    while (!startUpLater.empty()) {
        void (*work)(void) = startUpLater.front();
        startUpLater.erase(startUpLater.begin());
        work();
    }
    startUpUnderWay = false;
}

double kvrFitUiScale(double scale, int desktopWidth, int desktopHeight) {
    while (scale > 1.0 && (1024 * scale > desktopWidth || 680 * scale > desktopHeight)) scale -= 0.25;
    return scale;
}

int kvrExitStatus(int code) {
    const int low = code & 0xFF;
    return low == 0 && code != 0 ? 1 : low;
}

int kvrMain(int argc, char** argv) { return kvrRun(argc, argv, kvrMainLoop); }

int kvrRun(int argc, char** argv, void (*mainLoop)(void)) {
    printf("Kelvarin\n");
    printf("argc=%i\n", argc);
    fflush(stdout);
    KVRCommandLine cl;
    kvrParseCommandLine(argc, argv, &cl);
    if (cl.server) return kvrNetServerMain(argc, argv);

    if (!cl.nodpi) {
        // X11 has no per-process DPI awareness to ask for: the step loads XRandR.
        printf("Initializing DPI\n");
        fflush(stdout);
        dpiInit();
    }
    logLine(LOC, "Initializing GLFW");
    if (!glfwInit()) {
        fprintf(stderr, "Failed to initialize GLFW\n");
        fflush(stderr);
        fflush(stdout);
        if (!cl.nodpi) dpiTerminate();
        return -1;
    }
    logLine(LOC, "Initializing Exception Handling");
    exceptionInit();
    logLine(LOC, "Initializing Random Number Generation");
    randInit();

    int returnCode = 0;
    startUpUnderWay = true;
    TRY {
        startUp(cl, argv);
        mainLoop();
        kvrOptionsWrite();
        kvrKeysWrite();
        // The window can also go without the close handler (a failed
        // display): the shutdown listeners still run.
        if (disposableIsLive(&mainDisp)) dispose(&mainDisp);
    } CATCH(EXC_ANY) {
        fflush(stdout);
        fflush(stderr);
        exceptionPrint();
        returnCode = (int)exceptionCurrent()->code;
        // A failure while the assets were read leaves the application
        // directory current; the shutdown listeners write per-user files.
        if (userDir) userDirForShutdown();
        if (disposableIsLive(&mainDisp)) dispose(&mainDisp);
    } END_TRY

    // What a run ended before its first frame left undone went with its owners.
    startUpLater.clear();
    startUpUnderWay = false;
    kvrOptionsUninit();
    lfprintln(LOC, stdout, "END (returnCode=%i)\n", returnCode);
    fflush(stdout);
    kvrLogClose();
    glfwTerminate();
    dpiTerminate();
    kvrDirsUninit();
    return returnCode;
}
