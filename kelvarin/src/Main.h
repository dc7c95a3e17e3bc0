// The game executable's entry: the command line, start-up, the main loop and
// shutdown through the application root.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "ds/LHMap.h"

// The application root: everything that lives for the whole run is bound to
// it or listens to it; disposing it ends the program.
extern Disposable mainDisp;

// The command-line words, compared without regard to case.
struct KVRCommandLine {
    int32_t userIndex;  // index of the user-name word, 0 when absent
    int8_t vbo;         // vertex buffer objects: -1 automatic, 0 forced off, 1 forced on
    uint8_t server;     // the first word is "server"
    uint8_t nodpi;
    uint8_t nosteam;
    uint8_t nolog;
};

// Reads argv[1..argc-1]: "server" counts as the first word only; "user" takes
// the next word (a later one replaces it, as the last word it is ignored);
// "vbo=1" forces vertex buffer objects on, "vbo=" with any other fifth
// character off, other "vbo" words change nothing.
void kvrParseCommandLine(int argc, char** argv, KVRCommandLine* out);

// Whether start-up initialises vertex buffer objects: forced by the command
// line, else on unless the OpenGL vendor names AMD or ATI.
bool kvrUseVertexBuffers(int8_t choice, const char* vendor);

// Called with each start-up step's title as it begins (and each autoload
// function's name); null unless a benchmark times the steps.
extern void (*kvrStartUpStepHook)(const char* step);
// The start-up's window step: the antialiasing hint, the desktop mode and the
// fullscreen or windowed window the options ask for (GLFW initialised);
// throws EXC_SYSTEM when the window cannot be opened.
void kvrOpenWindow(void);
// What the start-up leaves until its first menu frame is shown (the uploads
// of the textures that frame did not draw, the models' display lists and
// buffers, kvrStartUpLater's work); the main loop calls it
// after that frame, and whatever draws the game calls it first. Does nothing
// the second time.
void kvrStartUpFinish(void);
// Work of a start-up step that the first menu frame does not need: kept for
// kvrStartUpFinish while a run's start-up is under way, done at once
// otherwise (a load outside a run, or after the first frame).
void kvrStartUpLater(void (*work)(void));
// From the start of a run's start-up until kvrStartUpFinish: what the first
// menu frame does not use may wait for it.
bool kvrStartUpUnderWay(void);

// The set of autoload functions that have run (keyed by address); freed by a
// shutdown listener of mainDisp.
extern LHMap autoloadSet;
void kvrAutoloadInit(void);
// Runs an autoload function with mainDisp unless it has run already, and
// prints "Autoload: NAME". An autoload function calls it for another that it
// needs first; the pass over the declaration table then skips that one.
void kvrAutoload(void (*function)(Disposable* root), const char* name);
// The pass: every function declaration of the game's table that carries the
// attribute "autoload", in table order.
void kvrAutoloadAll(void);

// The UI scale that lets a 1024 x 680 unit window fit the desktop: lowered
// in quarters while it does not, never below 1.0 (a scale of 1.0 or less is
// left as it is).
double kvrFitUiScale(double scale, int desktopWidth, int desktopHeight);

// Returns the run's code: 0 after a normal run, the code of the exception
// that ended it, -1 when GLFW cannot be initialised, or the dedicated
// server's result.
int kvrMain(int argc, char** argv);
// kvrMain with another main loop: the whole start-up and shutdown in process,
// with mainLoop called where the frames would run.
int kvrRun(int argc, char** argv, void (*mainLoop)(void));
// The process exit status of a run's code. Only the low eight bits of an
// exit status reach the parent, and many codes (0x400000, 0xF000) have none
// set: those end with 1, so a failure never reads as success.
int kvrExitStatus(int code);
