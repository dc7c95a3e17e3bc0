#include "Main.h"

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "Exception.h"
#include "GL/Texture.h"
#include "PlainScreen.h"
#include "RunHandler.h"
#include "Struts.h"
#include "glfw2.h"
#include "math/Math.h"
#include "tk/DPI.h"
#include "tk/Input.h"

Disposable mainDisp;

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

// ---- [SECTION] start-up ----

namespace {

// Settings that the options file will provide; its defaults until then.
struct StartOptions {
    float uiScale;
    bool fullscreen;
    int vsync;
};

constexpr StartOptions START_OPTIONS = {1.0f, false, 1};

void logLine(Location loc, const char* text) {
    lfprintln(loc, stdout, "%s", text);
    fflush(stdout);
}

const char* glText(GLenum name) {
    const GLubyte* s = glGetString(name);
    glCheckError(LOC, "glGetString(%d)", (int)name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

// Everything between the exception frame's opening and the main loop.
void startUp(const KVRCommandLine& cl) {
    disposableInitL(LOC, &mainDisp, nullptr);
    mainDisp.name = "mainDisp";

    StartOptions options = START_OPTIONS;
    kvrFullscreenCursor = options.fullscreen;

    logLine(LOC, "Getting Desktop Mode");
    GLFWvidmode desktop;
    glfwGetDesktopMode(&desktop);
    float scale = options.uiScale;
    while (scale > 1.0f && (1024 * scale > desktop.Width || 680 * scale > desktop.Height)) scale -= 0.25f;
    options.uiScale = scale;

    if (options.fullscreen) {
        logLine(LOC, "Opening Fullscreen Window");
        if (!glfwOpenWindow(2147483647, 2147483647, desktop.RedBits, desktop.GreenBits, desktop.BlueBits, 0, 16, 0,
                            GLFW_FULLSCREEN))
            THROW(EXC_SYSTEM, "Failed to open fullscreen window");
    } else {
        logLine(LOC, "Opening Window");
        if (!glfwOpenWindow((int)(1024 * scale), (int)(680 * scale), 8, 8, 8, 0, 16, 0, GLFW_WINDOW))
            THROW(EXC_SYSTEM, "Failed to open window");
    }

    logLine(LOC, "Obtaining GPU information");
    const char* vendor = glText(GL_VENDOR);
    const char* renderer = glText(GL_RENDERER);
    const char* version = glText(GL_VERSION);
    lfprintln(LOC, stdout, "GL_VENDOR %s", vendor);
    lfprintln(LOC, stdout, "GL_RENDERER %s", renderer);
    lfprintln(LOC, stdout, "GL_VERSION %s", version);
    fflush(stdout);

    logLine(LOC, "Setting Window Title");
    glfwSetWindowTitle("Kelvarin");
    logLine(LOC, "Applying VSync");
    glfwSwapInterval(options.vsync);
    if (kvrUseVertexBuffers(cl.vbo, vendor)) {
        // The buffer-object entry points arrive with the model drawing; the
        // choice is made and announced here already.
        logLine(LOC, "Initializing Vertex Buffer Objects");
    }
    glfwSetWindowCloseCallback(windowClosing);
    logLine(LOC, "Initializing User Input");
    inputRegister();

    kvrPlainScreenNewL(LOC);

    glFrontFace(GL_CW);
    glCheckError(LOC, "glFrontFace(%d)", GL_CW);
    glEnable(GL_BLEND);
    glCheckError(LOC, "glEnable(%d)", GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glCheckError(LOC, "glBlendFunc(%d, %d)", GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glAlphaFunc(GL_GREATER, 0.5f);
    glCheckError(LOC, "glAlphaFunc(%d, %f)", GL_GREATER, 0.5);
}

// The dedicated server arrives with the network code.
int serverMain(int argc, char** argv) {
    (void)argc;
    (void)argv;
    fprintf(stderr, "The dedicated server is not part of this build\n");
    return 1;
}

}  // namespace

int kvrMain(int argc, char** argv) {
    printf("Kelvarin\n");
    printf("argc=%i\n", argc);
    fflush(stdout);
    KVRCommandLine cl;
    kvrParseCommandLine(argc, argv, &cl);
    if (cl.server) return serverMain(argc, argv);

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
    TRY {
        startUp(cl);
        kvrMainLoop();
        // The window can also go without the close handler (a failed
        // display): the shutdown listeners still run.
        if (disposableIsLive(&mainDisp)) dispose(&mainDisp);
    } CATCH(EXC_ANY) {
        fflush(stdout);
        fflush(stderr);
        exceptionPrint();
        if (disposableIsLive(&mainDisp)) dispose(&mainDisp);
        returnCode = (int)exceptionCurrent()->code;
    } END_TRY

    lfprintln(LOC, stdout, "END (returnCode=%i)\n", returnCode);
    fflush(stdout);
    glfwTerminate();
    dpiTerminate();
    return returnCode;
}
