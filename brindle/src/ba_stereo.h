// The stereo sound model: left and right mix channels spread over any device layout.
#pragma once

#include "brindle_audio.h"

// Role groups of the stereo model's table, nine device channels each.
enum class BaStereoRole { LEFT, LEFT_CENTRE, CENTRE, RIGHT_CENTRE, RIGHT };
constexpr int BA_STEREO_GROUPS = 5;
constexpr int BA_STEREO_GROUP_SIZE = 9;
