// The game setup presets ("conf/user0.dat" and the like) as the custom game
// page loads one: read over a cleared record, then validated; the page
// catches every failure of the 0xFF0 class. A setup it accepts starts a
// game: its height map is made (for maps of up to 4096 tiles, which take no
// time) and it is stored as the last used setup, which must read back as
// the same record.
#include <string.h>

#include "FuzzTarget.h"
#include "MapGen.h"
#include "Memory.h"

namespace {

void setUp(void) { fuzzEnterScratch(); }

void readPreset(KVRGameConf* conf, const char* path) {
    InputStream in = fileInputStream(path);
    TRY {
        FINALLY(0, inputStreamCloseV, &in);
        kvrGameConfLoad(conf, &in);
    } END_TRY
}

void body(const uint8_t* data, size_t size) {
    fuzzWriteFile("preset.dat", data, size);
    KVRGameConf conf;
    readPreset(&conf, "preset.dat");
    kvrGameConfValidate(&conf);

    if ((uint32_t)conf.width * conf.height <= 4096) {
        size_t cells = (size_t)conf.width * conf.height;
        auto* heights = static_cast<uint8_t*>(omallocL(LOC, cells));
        TRY {
            FINALLY(0, deferredDel, heights);
            mapGenBitmap(heights, &conf);
            mapGenSeaShelf(heights, conf.width, conf.height);
            mapGenBadness(&conf, heights);
        } END_TRY
    }

    const char* lastUsed = kvrGameConfPath(KVR_GAME_CONF_USER_PRESETS);
    kvrGameConfSave(&conf, lastUsed);
    KVRGameConf again;
    readPreset(&again, lastUsed);
    memset(conf.padding, 0, sizeof conf.padding);  // written as zero
    if (memcmp(&conf, &again, sizeof conf) != 0) THROW(EXC_MISUSE, "The stored setup reads back otherwise");
}

}  // namespace

extern const FuzzTarget fuzzTarget_gameConf = {"gameConf", setUp, body, EXC_IO_OR_FORMAT};
