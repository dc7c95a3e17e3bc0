#include "Faves.h"

#include <stdio.h>

#include "Exception.h"
#include "KVRIO.h"
#include "UserFile.h"
#include "ds/LHMap.h"
#include "vehicles/Train.h"

BitSet favouriteVehicleTypes;
int32_t trainBuildFilter;
uint32_t trainBuildCargoMask = 0xFFFFFFFFu;

namespace {

constexpr const char FAVES_FILE[] = "faves.dat";
constexpr uint32_t UNLOCK_TAG = KVR_TAG('U', 'N', 'L', 'K');

// The basic engines and the standard, small and tiny wagons.
constexpr RailVehicleType BUILT_IN[] = {
    RVT_MAMUT,         RVT_DODO,         RVT_HERMES,       RVT_FLATCAR,      RVT_HOPPER,
    RVT_TANKER,        RVT_BOXCAR,       RVT_REEFER,       RVT_FLATCAR_SMALL, RVT_HOPPER_SMALL,
    RVT_TANKER_SMALL,  RVT_BOXCAR_SMALL, RVT_REEFER_SMALL, RVT_BOXCAR_TINY,  RVT_REEFER_TINY,
};

void lhMapUninitV(void* map) { lhMapUninit((LHMap*)map); }

// What each version of the file brought.
enum : uint32_t {
    FAVES_FILTERS = 1,    // the train build filter and cargo mask
    FAVES_NUMBERING = 2,  // the filters' present numbering
};
static_assert((uint32_t)FAVES_VERSION == (uint32_t)FAVES_NUMBERING);

void readFile(InputStream* in, void*) {
    LHMap names;
    lhMapInit(&names, 64, &LH_MAP_KEY_64, &LH_MAP_VAL_STR);
    TRY {
        FINALLY(0, lhMapUninitV, &names);
        uint32_t version = kvrIOReadU(in);
        if (version > FAVES_VERSION) {
            userFileKeepNewer(FAVES_FILE, version);
            THROW(EXC_FORMAT, "Unsupported version %u", version);
        }
        if (version >= FAVES_FILTERS) {
            trainBuildFilter = kvrIOReadI(in);
            trainBuildCargoMask = (uint32_t)kvrIOReadI(in);
            // The first filters numbered differently.
            if (version == FAVES_FILTERS) trainBuildFilter = 0;
        } else {
            trainBuildFilter = 0;
        }
        // Stored for a later translation of the bits; they are taken as stored.
        vehicleTypeMapRead(&names, in);
        kvrIOExpectU(in, "Unlocks", UNLOCK_TAG);
        uint32_t words = kvrIOReadCount(in, "Unlocks", 4);
        if (favouriteVehicleTypes.wordCount < words) bitSetResize(&favouriteVehicleTypes, words);
        for (uint32_t i = 0; i < words; i++) favouriteVehicleTypes.words[i] = kvrIOReadU(in);
    } END_TRY
}

void writeFile(OutputStream* out, void*) {
    kvrIOWriteU(out, FAVES_VERSION);
    kvrIOWriteI(out, trainBuildFilter);
    kvrIOWriteI(out, (int32_t)trainBuildCargoMask);
    vehicleTypeMapWrite(out);
    kvrIOWriteU(out, UNLOCK_TAG);
    kvrIOWriteU(out, (uint32_t)favouriteVehicleTypes.wordCount);
    for (size_t i = 0; i < favouriteVehicleTypes.wordCount; i++) kvrIOWriteU(out, favouriteVehicleTypes.words[i]);
}

}  // namespace

void kvrFavesInit(void) {
    trainBuildFilter = 0;
    trainBuildCargoMask = 0xFFFFFFFFu;
    bitSetInit(&favouriteVehicleTypes, (ZEF_TYPE_RailVehicleType.valueCount + 4) / 4);
    if (!userFileRead(FAVES_FILE, readFile, nullptr, "Failed to read faves file"))
        for (RailVehicleType t : BUILT_IN) bitSetSet(&favouriteVehicleTypes, (size_t)t, true);
}

void kvrFavesUninit(void) {
    // A failed write is reported; the rest of the shutdown still runs.
    userFileSave(FAVES_FILE, 0644, writeFile, nullptr, "Failed to write faves file");
    bitSetUninit(&favouriteVehicleTypes);
}
