#include "Main.h"

#include <stdio.h>

#include "Exception.h"

int kvrMain(int argc, char** argv) {
    (void)argv;
    printf("Kelvarin\n");
    printf("argc=%i\n", argc);
    fflush(stdout);
    exceptionInit();
    // The window, the assets and the game itself arrive in later builds.
    printf("This build has the engine foundation only: there is no window to open yet.\n");
    return 0;
}
