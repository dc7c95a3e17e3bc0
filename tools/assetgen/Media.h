// The generators of sounds, armatures, models, name chains and music, run as
// one step of the asset tool.
#pragma once

#include "Catalogue.h"

#include <string>

// Runs genSounds, genArmatures, genModels, genNameChains and genMusic in turn;
// a failure names the generator in error.
bool genMedia(const GenContext& ctx, std::string& error);
