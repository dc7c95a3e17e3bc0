/*
 * Writes the game world to a stream as one section and rebuilds it from there. Both directions run
 * through the same sequence: header with counts, counters, grids, deposits, industries,
 * structures, vehicle types, trains, unlocked types, event log. A change to one side therefore
 * needs its match on the other, under a new version number. References between objects are stored
 * as places in lists whose slot 0 means none. This is why industries come before structures,
 * structures before trains, and the event log last. Loading registers objects in the global scene
 * as it goes, and a format fault gathers the failing record's position on its way out.
 */
#include "MapFile.h"

#include <stdio.h>
#include <string.h>

#include "Exception.h"
#include "KVRIO.h"
#include "Memory.h"
#include "DeclarationLookup.h"
#include "Scene.h"
#include "structures/Structure.h"
#include "vehicles/Train.h"

namespace {

constexpr uint32_t TAG_HGHT = KVR_TAG('H', 'G', 'H', 'T');
constexpr uint32_t TAG_TILE = KVR_TAG('T', 'I', 'L', 'E');
// Has D in its highest byte, whereas KVR_MAP_TAG has its first letter in the lowest. The value is
// part of the format: changing the byte order would make existing files fail at the deposits.
constexpr uint32_t TAG_DEPO = 0x4445504F;
constexpr uint32_t TAG_INDU = KVR_TAG('I', 'N', 'D', 'U');
constexpr uint32_t TAG_BLDG = KVR_TAG('B', 'L', 'D', 'G');
constexpr uint32_t TAG_RVTM = KVR_TAG('R', 'V', 'T', 'M');
constexpr uint32_t TAG_LOCO = KVR_TAG('L', 'O', 'C', 'O');
constexpr uint32_t TAG_UNLK = KVR_TAG('U', 'N', 'L', 'K');
// Bounds the name buffer on the stack in structureReadOne, so the length is tested against it
// before any character is read.
constexpr uint32_t NAME_MAX = 255;
constexpr uint32_t DEPOSIT_TYPE_MAX = 3;

// ---- [SECTION] index maps ----

// Every object of a registry in registry order, none first.
void registryList(const KVRIDRegistry* r, AList* out) {
    // The null head makes places count from 1, which leaves 0 free to stand for "no object" in the
    // file.
    aListAdd(out, ASlot{nullptr});
    // Walks from oldest to newest. The load creates objects in file order, so they get the same
    // places again.
    for (LHMapEntry* e = r->objects.oldest; e; e = e->newer) aListAdd(out, ASlot{e->value.v});
}

// Callback through which the event log turns an object into its place in a list. Both a missing
// object and a hit on the null head come out as -1, so place 0 is never returned.
int64_t indexIn(const void* context, const Disposable* object) {
    const ptrdiff_t i = aListIndexOfV(static_cast<const AList*>(context), object);
    return i <= 0 ? -1 : i;
}

// These two give the release functions the void* parameter that FINALLY calls them with.
void aListUninitV(void* list) { aListUninit(static_cast<AList*>(list)); }
void lhMapUninitV(void* map) { lhMapUninit(static_cast<LHMap*>(map)); }

// Readers name their objects' identifiers; a bad or repeated one would alias
// two objects in the commands and saves that name them.
void takeStoredID(KVRIDRegistry* r, uint32_t id, const char* kind) {
    // The registry is keyed by 64-bit values and looked up through a pointer, so the 32-bit
    // identifier has to be widened into a variable first.
    const uint64_t key = id;
    if (id == 0 || id == 0xFFFFFFFFu || lhMapContains(&r->objects, &key))
        THROW(EXC_FORMAT, "Bad %s identifier %#x", kind, id);
    // The next object created in this registry gets this identifier, so nothing else may be
    // registered between this call and that creation.
    r->nextID = id;
}

void readBlock(InputStream* in, size_t bytes, void* to) { inputStreamReadFullyL(in, LOC, bytes, to); }

// Uses the map as a set: the type number itself, cast to a pointer, is the key and the value stays
// null. A type that is already in the set is left alone, so repeats in a file do no harm.
void addUnlocked(KVRMap* map, uint32_t type) {
    const void* key = (const void*)(uintptr_t)type;
    if (!lhMapContains(&map->unlockedTypes, key)) lhMapPut(&map->unlockedTypes, key, ASlot{nullptr});
}

// Object -> its place in the list (none 0), for the train records.
void numberMap(LHMap* map, const AList* list) {
    // Starts at 1 to skip the null head: for {null, A, B} the map gets A -> 1 and B -> 2.
    for (size_t i = 1; i < list->count; i++) lhMapPut(map, list->slots[i].v, ASlot{.i = (int64_t)i});
}

// Numbers all structures and trains before the first record goes out, because a train's record may
// refer to a train that is written after it.
void writeTrains(const AList* structures, const AList* trains, OutputStream* out) {
    LHMap structureNumbers, trainNumbers;
    // Initialised before the TRY so that the cleanup registered first inside it has a valid map to
    // release. The second map follows the same order: initialise, then register.
    lhMapInit(&structureNumbers, 64, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    TRY {
        FINALLY(0, lhMapUninitV, &structureNumbers);
        lhMapInit(&trainNumbers, 16, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
        FINALLY(0, lhMapUninitV, &trainNumbers);
        numberMap(&structureNumbers, structures);
        numberMap(&trainNumbers, trains);
        for (size_t i = 1; i < trains->count; i++) {
            kvrIOWriteU(out, TAG_LOCO);
            trainWrite(static_cast<const Train*>(trains->slots[i].v), &structureNumbers, &trainNumbers, out);
        }
    } END_TRY
}

// The train blocks of a load: [1, adopted] are trains that free themselves,
// the rest still belong to the reader.
struct TrainBlocks {
    // Borrowed from the caller, who releases the list itself; only the blocks in it are handled
    // here.
    AList* trains;
    // Since slot 0 is none, this is both the number of adopted trains and the slot of the last
    // one.
    size_t adopted;
};

// Frees the blocks that no train owns yet and cuts them off the list. With five blocks and a
// failure in the third, adopted is 2: slots 3 to 5 are freed and the count becomes 3, for none and
// two trains. Once all are adopted, adopted + 1 equals the count and nothing changes.
void trainBlocksFree(void* p) {
    TrainBlocks* blocks = static_cast<TrainBlocks*>(p);
    for (size_t i = blocks->adopted + 1; i < blocks->trains->count; i++) ofree(LOC, blocks->trains->slots[i].v);
    blocks->trains->count = blocks->adopted + 1;
}

// Every train block first, so that a record can name a later train.
void readTrains(AList* trains, uint32_t count, const LHMap* types, const AList* structures, InputStream* in) {
    // The shortest record: its tag, version and header and three more tags.
    constexpr size_t SHORTEST = 8 + TRAIN_RECORD_HEADER + 12;
    // Bounds the block allocations below by the size of the file: a count that could not fit even
    // with the shortest records is refused before anything is allocated.
    if (count > in->remaining / SHORTEST)
        THROW(EXC_FORMAT, "Count %u at trains exceeds the %zu bytes left", count, in->remaining);
    // Expects trains to hold just its null head here, so that block i lands in slot i.
    TrainBlocks blocks{trains, 0};
    TRY {
        FINALLY(EXC_ANY, trainBlocksFree, &blocks);
        for (uint32_t i = 0; i < count; i++) aListAdd(trains, ASlot{ocallocL(LOC, sizeof(Train))});
        for (uint32_t i = 1; i <= count; i++) {
            Train* t = static_cast<Train*>(trains->slots[i].v);
            kvrIOExpectU(in, "train", TAG_LOCO);
            TRY {
                trainRead(t, types, structures, trains, in);
            } CATCH(EXC_FORMAT) {
                // Positions count from 1, as in the list, so a fault in the first record reads "At
                // train 1".
                THROW_CAUSED(EXC_FORMAT, "At train %u", i);
            } END_TRY
            zefNewAdopt(t);
            // Raised only after the adoption. If it came earlier, a failure in between would leave
            // a block that neither the train nor trainBlocksFree releases.
            blocks.adopted = i;
        }
    } END_TRY
    trainLoadRows(trains);
    // Runs once trainLoadRows has gone over the complete list. It can stand outside the TRY
    // because each block has been adopted by now.
    for (size_t i = 1; i < trains->count; i++) trainLoadFinish(static_cast<Train*>(trains->slots[i].v));
}

}  // namespace

// ---- [SECTION] writing ----

void kvrMapSave(const KVRMap* map, OutputStream* out) {
    // The positions in these lists are the references written below, and the header's counts are
    // taken from them, so no object may be added or removed while the save runs.
    AList structures, industries, trains;
    aListInit(&structures, 64);
    TRY {
        FINALLY(0, aListUninitV, &structures);
        aListInit(&industries, 16);
        FINALLY(0, aListUninitV, &industries);
        aListInit(&trains, 16);
        FINALLY(0, aListUninitV, &trains);
        registryList(&scene.structureIDs, &structures);
        registryList(&scene.industryIDs, &industries);
        aListAdd(&trains, ASlot{nullptr});
        for (size_t i = 0; i < map->trains.count; i++) aListAdd(&trains, map->trains.slots[i]);

        uint8_t header[KVR_MAP_HEADER_SIZE] = {};
        auto put32 = [&header](size_t at, uint32_t v) { memcpy(header + at, &v, 4); };
        put32(0, KVR_MAP_TAG);
        const uint16_t w = (uint16_t)map->width, h = (uint16_t)map->height;
        memcpy(header + 4, &w, 2);
        memcpy(header + 6, &h, 2);
        put32(8, map->seaLevel);
        put32(12, KVR_MAP_VERSION);
        memcpy(header + 16, &map->seed, 8);
        for (int i = 0; i < 4; i++) put32(24 + 4 * i, map->baseColours[i]);
        memcpy(header + 40, map->treeDensity, 4);
        put32(44, (uint32_t)(industries.count - 1));
        put32(48, (uint32_t)(structures.count - 1));
        put32(52, (uint32_t)map->trains.count);
        out->write(out, sizeof header, header);
        kvrIOWriteU(out, map->forestCounter);
        kvrIOWriteU(out, map->nextTrainNumber);

        kvrIOWriteU(out, TAG_HGHT);
        for (uint32_t y = 0; y <= map->height; y++) out->write(out, map->width + 1, map->heights[y]);
        kvrIOWriteU(out, TAG_TILE);
        for (uint32_t y = 0; y < map->height; y++)
            out->write(out, (size_t)map->width * sizeof(KVRTileWord), map->tiles[y]);
        kvrIOWriteU(out, TAG_DEPO);
        kvrIOWriteU(out, (uint32_t)map->depositList.count);
        out->write(out, map->depositList.count * sizeof(KVRDeposit), map->depositList.data);

        kvrIOWriteU(out, TAG_INDU);
        for (size_t i = 1; i < industries.count; i++) {
            // The identifier goes ahead of the record because the load must hand it to the
            // registry before it creates the industry.
            const KVRIndustry* ind = static_cast<const KVRIndustry*>(industries.slots[i].v);
            kvrIOWriteU(out, ind->id);
            kvrIndustrySave(ind, out);
        }
        for (size_t i = 1; i < structures.count; i++) {
            KVRStructure* s = static_cast<KVRStructure*>(structures.slots[i].v);
            // Unlike the industries, which share one tag, each structure has its own. A reader
            // that consumes too much or too little is thus caught at the start of the next record.
            kvrIOWriteU(out, TAG_BLDG);
            kvrIOWriteU(out, s->id);
            // The load finds the read function by this name, so renaming such a function makes
            // files that contain its structures unreadable.
            kvrIOWriteStr(out, s->reader->head.name);
            // The owner is stored as its place in the industries list. No industry, or one that
            // isn't in the list, is written as 0.
            const ptrdiff_t owner = s->industry ? aListIndexOfV(&industries, s->industry) : 0;
            kvrIOWriteU(out, owner > 0 ? (uint32_t)owner : 0);
            // The body has no length in front of it, so the read function named above must consume
            // exactly what this call writes.
            s->write(s, out);
        }
        kvrIOWriteU(out, TAG_RVTM);
        vehicleTypeMapWrite(out);
        writeTrains(&structures, &trains, out);
        kvrIOWriteU(out, TAG_UNLK);
        kvrIOWriteU(out, (uint32_t)map->unlockedTypes.count);
        for (LHMapEntry* e = map->unlockedTypes.oldest; e; e = e->newer)
            kvrIOWriteU(out, (uint32_t)(uintptr_t)e->key);
        kvrEventLogSave(&scene.eventLog, out, indexIn, &structures, indexIn, &trains);
    } END_TRY
}

// ---- [SECTION] reading ----

namespace {

// What each version of the file brought.
enum : uint32_t {
    MAP_FOREST_COUNTER = 1,     // the forest counter
    MAP_VEHICLE_TYPES = 3,      // the rail vehicle type map; before, the built-in one
    MAP_EVENT_LOG = 4,          // the event log
    MAP_STORED_IDS = 5,         // the industries' and structures' identifiers
    MAP_TRAIN_NUMBER = 6,       // the next train number
    MAP_UNLOCK_SET = 7,         // the vehicle unlock set
    MAP_COMPOSITES_LOCKED = 8,  // the composite cars no longer unlocked by default
};
// Stops the build when KVR_MAP_VERSION is raised without a new entry above.
static_assert((uint32_t)KVR_MAP_VERSION == (uint32_t)MAP_COMPOSITES_LOCKED);

// A record that makes more than one structure (an old storage building
// with its units) gives the others the identifiers after its own stored one,
// which a later record may store: such a structure, not one of the records'
// own, moves on to a free identifier.
void freeLoaderID(const AList* structures, uint32_t id) {
    // Must run before takeStoredID, which refuses an identifier in use. Example: a record stored
    // as 10 makes two extra structures, 11 and 12. If a later record stores 11, the extra one
    // there is moved away first.
    const uint64_t key = id;
    const LHMapEntry* e = lhMapGetEntry(&scene.structureIDs.objects, &key);
    // A holder that is in the list came from a record of its own, so the identifier really is
    // repeated. It is left in place, and takeStoredID then throws.
    if (!e || aListIndexOfV(structures, e->value.v) >= 0) return;
    KVRStructure* s = static_cast<KVRStructure*>(e->value.v);
    // The registry and the structure both keep the identifier, so the new one has to be stored
    // back here.
    s->id = sceneRenewID(&scene.structureIDs, &s->disposable, id);
}

void structureReadOne(AList* structures, uint32_t version, const AList* industries, InputStream* in) {
    kvrIOExpectU(in, "structure", TAG_BLDG);
    // Files before this version hold no identifiers; their structures take whatever the registry
    // hands out.
    if (version >= MAP_STORED_IDS) {
        const uint32_t id = kvrIOReadU(in);
        freeLoaderID(structures, id);
        takeStoredID(&scene.structureIDs, id, "structure");
    }
    const uint32_t length = kvrIOReadU(in);
    if (length > NAME_MAX) THROW(EXC_FORMAT, "Obscenely long structure read func name: %u", length);
    // One byte more than the longest accepted name, for the terminator.
    char name[NAME_MAX + 1];
    kvrIOReadStrN(in, length, name);
    // The name comes from the file and decides which function gets called. The declaration must
    // exist, be a function and carry the "structure" attribute before its address is used, or the
    // cast below could call something with a different signature.
    const ZefType* d = kvrDeclarationLookup(name);
    if (!d) THROW(EXC_FORMAT, "Structure read function %s does not exist", name);
    if (d->kind != ZEF_KIND_FUNCTION) THROW(EXC_FORMAT, "Structure read function %s is not a function", name);
    if (!zefGetAttribute(d, "structure")) THROW(EXC_FORMAT, "%s is not a structure read function", name);
    // Every kind's reader has the one signature (stream, industry).
    const KVRStructureReader read =
        reinterpret_cast<KVRStructureReader>(reinterpret_cast<const ZefFunction*>(d)->address);
    // Resolves against the finished industries list, so all industries must have been read before
    // the first structure.
    KVRIndustry* owner = static_cast<KVRIndustry*>(kvrIOIndustryGet(industries, kvrIOReadU(in)));
    KVRStructure* s = nullptr;
    TRY {
        s = read(in, owner);
    } CATCH(EXC_FORMAT) {
        THROW_CAUSED(EXC_FORMAT, "In %s", name);
    } END_TRY
    aListAdd(structures, ASlot{s});
}

}  // namespace

// Wraps structureReadOne only to add the record's position to a format fault. The list must start
// with its null head and hold the structures of all earlier records.
void structureRead(AList* structures, uint32_t index, uint32_t version, const AList* industries,
                   InputStream* in) {
    TRY {
        structureReadOne(structures, version, industries, in);
    } CATCH(EXC_FORMAT) {
        // The printed chain then tells which record of the file failed.
        if (index == 0) THROW_CAUSED(EXC_FORMAT, "At first structure");
        // A failed record is never appended, so the last slot is the structure read just before
        // it. With index 0 that slot would be the null head, hence the separate case above.
        const KVRStructure* before = static_cast<const KVRStructure*>(structures->slots[structures->count - 1].v);
        // The index counts from 0 and the message from 1: a fault at index 3 reads "At structure
        // 4" and names the third structure.
        THROW_CAUSED(EXC_FORMAT, "At structure %u, after %s", index + 1, before->disposable.name);
    } END_TRY
}

void kvrMapLoad(KVRMap* map, InputStream* in) {
    uint8_t header[KVR_MAP_HEADER_SIZE];
    readBlock(in, sizeof header, header);
    // Copies the bytes out because the header is a plain byte array with no alignment promised for
    // a 32-bit read.
    auto get32 = [&header](size_t at) {
        uint32_t v;
        memcpy(&v, header + at, 4);
        return v;
    };
    uint32_t version;
    const uint32_t magic = get32(0);
    // This oldest format is known by its tag alone; its header's version field is not consulted.
    if (magic == KVR_MAP_TAG_V0) {
        version = 0;
    } else if (magic == KVR_MAP_TAG) {
        version = get32(12);
        if (version > KVR_MAP_VERSION) THROW(EXC_FORMAT, "Unsupported map version %u", version);
    } else {
        THROW(EXC_FORMAT, "Expected map header %#x or %#x, got %#x", KVR_MAP_TAG_V0, KVR_MAP_TAG, magic);
    }
    uint16_t w, h;
    memcpy(&w, header + 4, 2);
    memcpy(&h, header + 6, 2);
    const uint32_t industryCount = get32(44), structureCount = get32(48), trainCount = get32(52);
    // Kept in locals: the construction below zeroes the record.
    const uint32_t forestCounter = version >= MAP_FOREST_COUNTER ? kvrIOReadU(in) : 0;
    // Read here because it follows the header, but stored in the map only after the trains are
    // loaded, so the file's number has the last word.
    const uint32_t trainNumber = version >= MAP_TRAIN_NUMBER ? kvrIOReadU(in) : 0;
    // The whole grid must be in the stream before it is allocated.
    const uint64_t gridBytes = (uint64_t)(w + 1) * (h + 1) + (uint64_t)w * h * 4;
    // Heights take one byte per tile corner and tiles four bytes each: a 512 x 512 map needs 513 *
    // 513 + 512 * 512 * 4 = 1311745 bytes.
    if (gridBytes > in->remaining)
        THROW(EXC_FORMAT, "Map of %u x %u exceeds the %zu bytes left", w, h, in->remaining);

    kvrMapInit0(map, &scene.disposable, w, h);
    map->forestCounter = forestCounter;
    map->seaLevel = (uint8_t)get32(8);
    memcpy(&map->seed, header + 16, 8);
    // Only the base colours are saved, so the current colours start out equal to them after a
    // load.
    for (int i = 0; i < 4; i++) map->baseColours[i] = map->colours[i] = get32(24 + 4 * i);
    memcpy(map->treeDensity, header + 40, 4);

    kvrIOExpectU(in, "heights", TAG_HGHT);
    // Heights belong to tile corners, which gives one more row and one more column than there are
    // tiles.
    for (uint32_t y = 0; y <= h; y++) readBlock(in, (size_t)w + 1, map->heights[y]);
    kvrIOExpectU(in, "tiles", TAG_TILE);
    for (uint32_t y = 0; y < h; y++) readBlock(in, (size_t)w * sizeof(KVRTileWord), map->tiles[y]);
    kvrIOExpectU(in, "deposits", TAG_DEPO);
    const uint32_t depositCount = kvrIOReadCount(in, "deposits", sizeof(KVRDeposit));
    // Takes the deposits one at a time so that each is checked before it enters the list.
    for (uint32_t i = 0; i < depositCount; i++) {
        KVRDeposit d;
        readBlock(in, sizeof d, &d);
        if (d.type > DEPOSIT_TYPE_MAX) THROW(EXC_FORMAT, "Bad deposit type %u", d.type);
        if (!kvrMapContains(map, d.x, d.y)) THROW(EXC_FORMAT, "Deposit outside the map at %i %i", d.x, d.y);
        pListAddV(&map->depositList, 1, &d);
    }

    kvrIOExpectU(in, "industries", TAG_INDU);
    AList industries, structures, trains;
    LHMap types;
    // Initialised ahead of the TRY for the same reason as in the save: the first cleanup needs a
    // valid list. The lists and the type map live only as long as this load.
    aListInit(&industries, 16);
    TRY {
        FINALLY(0, aListUninitV, &industries);
        aListInit(&structures, 64);
        FINALLY(0, aListUninitV, &structures);
        aListInit(&trains, 16);
        FINALLY(0, aListUninitV, &trains);
        lhMapInit(&types, 64, &LH_MAP_KEY_64, &LH_MAP_VAL_STR);
        FINALLY(0, lhMapUninitV, &types);
        aListAdd(&industries, ASlot{nullptr});
        // An industry's record is at least its version, stash mask, carry and counter count.
        if (industryCount > in->remaining / 16)
            THROW(EXC_FORMAT, "Count %u at industries exceeds the %zu bytes left", industryCount, in->remaining);
        for (uint32_t i = 0; i < industryCount; i++) {
            // Has to come directly before the creation below, which uses up the identifier set
            // here.
            if (version >= MAP_STORED_IDS) takeStoredID(&scene.industryIDs, kvrIOReadU(in), "industry");
            KVRIndustry* ind = kvrIndustryNewL(LOC);
            aListAdd(&industries, ASlot{ind});
            kvrIndustryLoad(ind, in);
        }
        // A structure record is at least its tag, name length and owner.
        if (structureCount > in->remaining / 12)
            THROW(EXC_FORMAT, "Count %u at structures exceeds the %zu bytes left", structureCount, in->remaining);
        aListAdd(&structures, ASlot{nullptr});
        for (uint32_t i = 0; i < structureCount; i++) structureRead(&structures, i, version, &industries, in);

        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                // The grid was filled while the structures were read, whereas the tile bits came
                // straight from the file. Both a bit without a structure and a structure without
                // its bit are refused, since later code could trust either one.
                const KVRStructure* s = map->structureGrid[y][x];
                // The conversion to bool turns the masked flag into true or false, so it can be
                // compared with the pointer test below.
                const bool bit = kvrTileContent(map->tiles[y][x]) & TILE_STRUCTURE;
                if (bit != (s != nullptr))
                    THROW(EXC_FORMAT, "Mismatched structure bit at %i %i: %s", (int)x, (int)y,
                          s ? s->disposable.name : "NULL");
            }
        if (!scene.exportDock) THROW(EXC_FORMAT, "Missing export dock");
        if (!scene.importDock) THROW(EXC_FORMAT, "Missing import dock");
        if (!scene.townHall) THROW(EXC_FORMAT, "Missing town hall");
        if (!scene.trainCore && (scene.cycle.cycleNumber != 0 || scene.ss.cyclesDisabled))
            THROW(EXC_FORMAT, "Missing train core");

        if (version >= MAP_VEHICLE_TYPES) {
            kvrIOExpectU(in, "rail vehicle type map", TAG_RVTM);
            // Fills types, which readTrains needs, so one of these two branches must run before
            // the trains.
            vehicleTypeMapRead(&types, in);
        } else {
            vehicleTypeMapBuiltIn(&types);
        }
        aListAdd(&trains, ASlot{nullptr});
        readTrains(&trains, trainCount, &types, &structures, in);
        if (version >= MAP_TRAIN_NUMBER) map->nextTrainNumber = trainNumber;
        // Meshes and layers are derived: the first draw of a chunk builds them.
        kvrMapMarkAllDirty(map);
        if (version < MAP_COMPOSITES_LOCKED)
            for (uint32_t t = RVT_FLATCAR_COMPOSITE; t <= RVT_REEFER_COMPOSITE; t++) addUnlocked(map, t);
        if (version >= MAP_UNLOCK_SET) {
            kvrIOExpectU(in, "Vehicle Unlock Set", TAG_UNLK);
            const uint32_t n = kvrIOReadCount(in, "Vehicle Unlock Set", 4);
            // In a version 7 file the composite cars were already added above and may be listed
            // again here; addUnlocked keeps a single entry for each.
            for (uint32_t i = 0; i < n; i++) addUnlocked(map, kvrIOReadU(in));
        }
        if (version >= MAP_EVENT_LOG) kvrEventLogLoad(&scene.eventLog, in, &structures, &trains);
    } END_TRY
}
