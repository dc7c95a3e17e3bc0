/*
 * Runs five asset generators in a fixed order and stops at the first that fails.
 */
#include "Media.h"

#include "Armatures.h"
#include "Meshes.h"
#include "Music.h"
#include "NameChains.h"
#include "Sounds.h"

bool genMedia(const GenContext& ctx, std::string& error) {
    static const struct {
        const char* name;
        GenFn run;
    } steps[] = {
        {"sounds", genSounds},     {"armatures", genArmatures}, {"models", genModels},
        {"name chains", genNameChains}, {"music", genMusic},
    };
    for (const auto& s : steps) {
        if (!s.run(ctx, error)) {
            // Keeps the generator's own text behind the step name, as in "music: ...".
            error = std::string(s.name) + ": " + error;
            return false;
        }
    }
    return true;
}
