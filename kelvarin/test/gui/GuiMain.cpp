// The GUI tests' main: the allocation recorder is on before the first
// block, so a test can tell that disposing a component frees what binding
// it allocated.
#include <gtest/gtest.h>

#include "Memory.h"

int main(int argc, char** argv) {
    initMemoryAllocationRecorder(61);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
