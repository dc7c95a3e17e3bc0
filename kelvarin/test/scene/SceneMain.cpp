// The program's environment: one window and the assets for every test.
#include "SceneFixture.h"

namespace {
const ::testing::Environment* const ENVIRONMENT =
    ::testing::AddGlobalTestEnvironment(new scenetest::SceneEnvironment);
}
