#include "Main.h"

// GPU-selection hints read by the graphics drivers of hybrid laptops.
extern "C" {
__attribute__((visibility("default"))) unsigned long NvOptimusEnablement = 1;
__attribute__((visibility("default"))) int AmdPowerXpressRequestHighPerformance = 1;
}

int main(int argc, char** argv) { return kvrExitStatus(kvrMain(argc, argv)); }
