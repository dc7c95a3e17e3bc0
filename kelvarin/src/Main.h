// The game executable's entry: the command line, start-up, the main loop and
// shutdown through the application root.
#pragma once

#include <stdint.h>

#include "Disposable.h"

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

// Returns the exit code: 0 after a normal run, the code of the exception that
// ended it, -1 when GLFW cannot be initialised.
int kvrMain(int argc, char** argv);
