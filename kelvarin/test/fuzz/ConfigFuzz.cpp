// The text settings files through ConfigFile: "options.txt" and "keys.txt"
// read by the game's readers from the working directory, then written back.
// The readers report a bad file themselves: nothing is expected to pass.
#include "FuzzTarget.h"
#include "KVRKeys.h"
#include "Options.h"

namespace {

void setUp(void) { fuzzEnterScratch(); }

void optionsBody(const uint8_t* data, size_t size) {
    fuzzWriteFile("options.txt", data, size);
    kvrOptions = kvrOptionsDefault;
    kvrOptionsRead();
    kvrOptionsWrite();
    kvrOptionsUninit();
}

void keysBody(const uint8_t* data, size_t size) {
    fuzzWriteFile("keys.txt", data, size);
    kvrKeysRead();
    kvrKeysWrite();
}

}  // namespace

extern const FuzzTarget fuzzTarget_options = {"options", setUp, optionsBody, 0};
extern const FuzzTarget fuzzTarget_keys = {"keys", setUp, keysBody, 0};
