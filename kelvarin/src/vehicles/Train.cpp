// The sections of this file:
// [SECTION] vehicle type map
// [SECTION] life cycle
// [SECTION] save record
// [SECTION] consist
// [SECTION] traction
// [SECTION] body queries
// [SECTION] positions

#include "vehicles/Train.h"

#include "structures/TrainCore.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "ErrorMessage.h"
#include "EventLog.h"
#include "KVRIO.h"
#include "Scene.h"
#include "structures/Structure.h"
#include "Paths.h"
#include "structures/Portal.h"

// ---- [SECTION] vehicle type map ----

void vehicleTypeMapWrite(OutputStream* out) {
    // The list is a count, then for each enum value its number and its name. The name is the
    // lasting half: vehicleTypeTranslateL goes from a stored number to its name and from there to
    // the enum's present value, so numbers may shift between builds while a name that is changed
    // can no longer be found.
    const ZefEnum& e = ZEF_TYPE_RailVehicleType;
    kvrIOWriteU(out, e.valueCount);
    for (uint32_t i = 0; i < e.valueCount; i++) {
        kvrIOWriteI(out, e.values[i]->value);
        kvrIOWriteStr(out, e.values[i]->name);
    }
}

// Fills the map with the number and name pairs that vehicleTypeMapWrite put out, so the vehicles
// of train records read later can be translated through it.
void vehicleTypeMapRead(LHMap* map, InputStream* in) {
    // Entries are read one by one: a count beyond the stream ends in a short
    // read, keeping the entries before it.
    uint32_t count = kvrIOReadU(in);
    for (uint32_t i = 0; i < count; i++) {
        int32_t value = kvrIOReadI(in);
        uint32_t length = kvrIOReadU(in);
        // This has to stand before the read: the length comes straight from the stream, and the
        // name goes into an array with just one byte more than the limit.
        if (length > VEHICLE_TYPE_NAME_MAX) THROW(EXC_FORMAT, "Bad rail vehicle name length %u", length);
        char name[VEHICLE_TYPE_NAME_MAX + 1];
        kvrIOReadStrN(in, length, name);
        // The number is sign-extended to the 64-bit key. vehicleTypeTranslateL extends the same
        // way, so -1, stored as 0xFFFFFFFF, becomes the same key on both sides; extending without
        // the sign on one of them would make negative values miss.
        uint64_t key = (uint64_t)(int64_t)value;
        ASlot slot;
        slot.v = name;
        lhMapPut(map, &key, slot);
    }
}

// Fills the map from a fixed table instead of a stream. The numbers are the lookup keys for stored
// types, so they must go on matching the stored ones even if the enum is renumbered; the names
// must exist in the present enum, or the translation throws.
void vehicleTypeMapBuiltIn(LHMap* map) {
    static const struct {
        int32_t value;
        const char* name;
    } builtIn[] = {
        {1, "RVT_MAMUT"},           {2, "RVT_SKUGG"},        {3, "RVT_HERMES"},
        {4097, "RVT_FLATCAR"},      {4098, "RVT_HOPPER"},    {4099, "RVT_TANKER"},
        {4100, "RVT_BOXCAR"},       {4101, "RVT_BOXCAR_SMALL"}, {4102, "RVT_REEFER"},
        {4103, "RVT_REEFER_SMALL"},
    };
    for (const auto& e : builtIn) {
        uint64_t key = (uint64_t)(int64_t)e.value;
        ASlot slot;
        slot.v = const_cast<char*>(e.name);
        lhMapPut(map, &key, slot);
    }
}

// Turns a stored type number into the enum's present value by way of its name. A number that is
// not in the map and a name the enum does not have are both faults of the file and throw
// EXC_FORMAT.
RailVehicleType vehicleTypeTranslateL(const LHMap* map, uint32_t stored) {
    // The stored number is a u32 in the record and an i32 in the map.
    uint64_t key = (uint64_t)(int64_t)(int32_t)stored;
    const LHMapEntry* e = lhMapGetEntry(map, &key);
    if (!e) THROW(EXC_FORMAT, "Rail vehicle type %u not in map", stored);
    const char* name = static_cast<const char*>(e->value.v);
    // Zero is taken as "no such name", so an enum value of 0 could not be told from a failure here
    // and would be refused.
    const int32_t value = zefOrd_RailVehicleType(name);
    if (value == 0) THROW(EXC_FORMAT, "Rail vehicle type %s does not exist", name);
    return (RailVehicleType)value;
}

// Growth per wait counts in sixteenths, while the cap and the base count in whole units, hence
// their factor of 16; the shift by 16 then makes one unit 2^20. With 10 waits, a growth of 8, a
// cap of 3 and a base of 2, grown is 80 and is cut to 48, the base adds 32, and the term is 80 <<
// 16, or five units. An unknown temperament gives 0.
uint64_t trainTemperamentTerm(int32_t temperament, uint16_t waitCount) {
    const ZefEnumValue_TrainTemperament* t = zefAttr_TrainTemperament(temperament);
    if (!t) return 0;
    const uint64_t grown = (uint64_t)waitCount * t->growthPerWait;
    const uint64_t cap = (uint64_t)t->growthCap * 16u;
    const uint64_t term = ((grown < cap ? grown : cap) + (uint64_t)t->baseAllowance * 16u) << 16;
    return term < TRAIN_DETOUR_MAX ? term : TRAIN_DETOUR_MAX;
}

// ---- [SECTION] life cycle ----

namespace {
// Declared here because trainClone needs it before its definition among the consist functions.
const RailVehicleTypeInfo* rvtL(uint32_t type);
}  // namespace

// Index of the selected row in the core's list, -1 for none. It is a plain index, so code that
// inserts or removes rows above it has to shift it, as trainInit and removeFromRows do.
int32_t coreSelectedRow = -1;

namespace {

bool isCore(const KVRStructure* depot) { return depot && depot == scene.trainCore; }

// The cast is unchecked: the structure must really be a KVRDepot. For depots named by a save
// record, depotOf tests the flag first.
AList* rowsOf(KVRStructure* depot) { return &reinterpret_cast<KVRDepot*>(depot)->rows; }

// Ties the train's row to its life: when the train is disposed, trainRemover gets the list, the
// train and the core flag back out of the listener's key. trainSetDepot must pass exactly the same
// values to take this listener off again.
void listenRows(Train* t, KVRStructure* depot) {
    listenerAdd(&t->disposable.listeners, &depot->disposable, trainRemover, rowsOf(depot), nullptr, (uintptr_t)t,
                isCore(depot));
}

// Takes the train out of a list by the remover's rule.
void removeFromRows(AList* list, Train* t, bool core) {
    const ptrdiff_t i = aListIndexOfV(list, t);
    if (i < 0) THROW(EXC_GAME_STATE, "Train missing from list");
    // The core's first row is the place where a train is built, so it is emptied and not removed.
    // The rows below keep their indices, which is why the selection needs no change on this path.
    if (core && i == 0) {
        list->slots[0].v = nullptr;  // the build row stays, empty
        return;
    }
    aListRemove(list, (size_t)i);
    // Rows after the removed one move up by one, and the selection moves with them: with row 3
    // selected and row 1 removed, the same train is now at row 2.
    if (core && coreSelectedRow != -1 && coreSelectedRow > i) coreSelectedRow--;
}

void initSounds(Train* t) {
    TrainSounds& s = t->sounds;
    // The two arrays are paired by index, so an entry added, dropped or moved in one needs the
    // same change in the other, along with the count of 16 in the loop below.
    Sound* const mine[16] = {&s.rolling,    &s.start[0],   &s.start[1],   &s.start[2], &s.start[3],
                             &s.start[4],   &s.start[5],   &s.running[0], &s.running[1], &s.running[2],
                             &s.running[3], &s.running[4], &s.running[5], &s.brake,      &s.engineStop,
                             &s.steamPressure};
    Sound* const from[16] = {&sounds.rails,       &sounds.dieselStart, &sounds.electricStart, &sounds.explosion,
                             &sounds.steamWhistle, &sounds.dieselStart2, &sounds.electricStart2, &sounds.diesel,
                             &sounds.electric3kw, &sounds.afbrrun,     &sounds.steamEngine,   &sounds.diesel2,
                             &sounds.electric2,   &sounds.brakes,      &sounds.dieselStop,    &sounds.steamPressure};
    for (int i = 0; i < 16; i++) {
        // A catalogue sound that was never loaded (no audio) leaves the train's one silent.
        if (!from[i]->data) continue;
        soundInit2(mine[i], from[i]);
        // Binding the sound to the train makes it go when the train is disposed; trainDispose
        // therefore has no sounds to release itself.
        bindDisposal(&t->disposable, &mine[i]->disp);
    }
}

}  // namespace

// One listener per target however many orders name it (the same key is
// added once).
void trainWatchTarget(Train* t, KVRStructure* target) {
    if (target) listenerAdd(&target->disposable.listeners, &t->disposable, trainOrderTargetGone, t, nullptr, 0, 0);
}

// This takes off the one listener that serves all orders of the train naming this target. Call it
// only when trainNamesTarget finds no order left that does, or the remaining orders would miss the
// target's disposal and keep a stale pointer.
void trainUnwatchTarget(Train* t, KVRStructure* target) {
    if (target)
        listenerRemove(&target->disposable.listeners, &t->disposable, trainOrderTargetGone, t, nullptr, 0, 0);
}

bool trainNamesTarget(const Train* t, const KVRStructure* target) {
    for (size_t i = 0; i < t->orders.count; i++)
        if (pListAt<TrainOrder>(&t->orders, i)->target == target) return true;
    return false;
}

void trainEventF(Train* t, uint32_t quality, const char* format, ...) {
    KVREventSubject subject{};
    subject.object = &t->disposable;
    va_list args;
    va_start(args, format);
    kvrEventLogVA(&scene.eventLog, quality, KVR_EVENT_SUBJECT_TRAIN, &subject, format, args);
    va_end(args);
}


// Makes an empty train and enters it in the scene: its identifier, the map's train list, the
// depot's rows if a depot is given, and the tick and render lists. There are no vehicles yet, so a
// caller that adds some must run trainUpdateStats afterwards. With front set, the train goes to
// the top of the depot's rows, otherwise to the end.
void trainInit(Train* t, KVRStructure* depot, uint8_t front) {
    memset(t, 0, sizeof *t);
    disposableInitL(LOC, &t->disposable, trainDispose);
    t->disposable.name = "Train";
    bindDisposal(&scene.disposable, &t->disposable);
    t->id = sceneRegisterID(&scene.trainIDs, &t->disposable);
    const uint32_t c = scene.map.nextTrainNumber++;
    // The three glyphs show the train's running number in decimal, as codes from 64 up, which
    // trainIconSprite maps to digits. Number 207 gives 66, 64, 71; from 1000 on only the last
    // three digits show.
    t->icons[2] = (uint8_t)(64 + c % 10);
    t->icons[1] = (uint8_t)(64 + (c / 10) % 10);
    t->icons[0] = (uint8_t)(64 + (c / 100) % 10);
    pListInit(&t->vehicles, 32, sizeof(TrainVehicle));
    pListInit(&t->orders, 8, sizeof(TrainOrder));
    aListAdd(&scene.map.trains, ASlot{.v = t});
    // The core flag is 0 here: the map's train list has no build row, so a removed train's slot
    // closes up.
    listenerAdd(&t->disposable.listeners, &scene.map.disposable, trainRemover, &scene.map.trains, nullptr,
                (uintptr_t)t, 0);
    if (depot) {
        AList* rows = rowsOf(depot);
        if (front) {
            // An empty first row is the free build row, and the new train takes its place: the
            // list keeps its length and no other row moves. Otherwise the insertion pushes the
            // rows down, and a selection in the core has to follow its train.
            if (rows->count && rows->slots[0].v == nullptr)
                aListRemove(rows, 0);
            else if (isCore(depot) && coreSelectedRow != -1)
                coreSelectedRow++;  // every row moves down
            aListInsert(rows, 0, ASlot{.v = t});
        } else {
            aListAdd(rows, ASlot{.v = t});
        }
        listenRows(t, depot);
        t->depot = depot;
    }
    bitSetInit(&t->shuntVehicles, 0);
    pListInit(&t->gears, 4, sizeof(TrainGear));
    t->traction.noHairpin = 1;
    t->pathAllowance = (uint64_t)-1;
    t->temperament = scene.ss.defaultTemperament;
    instanceListAdd(&scene.tickList, &t->disposable, trainUpdate, 3.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &t->disposable, trainRender, -10.0, INSTANCE_SEQUENCE_AUTO);
    initSounds(t);
    if (scene.runStateListeners)
        listenerAdd(scene.runStateListeners, &t->disposable, trainPauseListener, t, nullptr, 0, 0);
}

Train* trainNewL(Location loc, KVRStructure* depot, uint8_t front) {
    return zefNewL<Train>(loc, [&](Train* t) { trainInit(t, depot, front); });
}

// Releases what the train owns: its lists, its bit set and its path. Its places in the map's train
// list and in the depot's rows are not cleared here but by the trainRemover listeners set in
// trainInit and listenRows.
void trainDispose(Disposable* d) {
    Train* t = reinterpret_cast<Train*>(d);
    pListUninit(&t->vehicles);
    pListUninit(&t->orders);
    if (t->path) dispose(&t->path->disposable);
    t->path = nullptr;
    bitSetUninit(&t->shuntVehicles);
    pListUninit(&t->gears);
}

// Unpacks the key as listenRows and trainInit filled it: data is the list, extra1 the train and
// extra2 the core flag.
void trainRemover(Listener* key, void*, int) {
    removeFromRows(static_cast<AList*>(key->data), reinterpret_cast<Train*>(key->extra1), key->extra2 != 0);
}

// Moves the train from its old depot's rows to the end of the new one's; a null depot just takes
// it out. The status changes only on entering a depot, and naming the present depot does nothing.
void trainSetDepot(Train* t, KVRStructure* depot) {
    if (depot == t->depot) return;
    if (t->depot) {
        removeFromRows(rowsOf(t->depot), t, isCore(t->depot));
        // These arguments have to repeat those of listenRows. If the listener stayed behind,
        // disposing the train later would look for it in the old depot's list, and removeFromRows
        // throws when the train is missing there.
        listenerRemove(&t->disposable.listeners, &t->depot->disposable, trainRemover, rowsOf(t->depot), nullptr,
                       (uintptr_t)t, isCore(t->depot));
    }
    t->depot = depot;
    if (depot) {
        aListAdd(rowsOf(depot), ASlot{.v = t});
        listenRows(t, depot);
        t->status = TRAIN_STATUS_ENTERING_DEPOT;
    }
}

// Builds a copy with the same vehicle types, orders and temperament, paid from the core's stock.
// The cost is checked and taken before the new train exists, so a refusal returns null with
// nothing changed; the player gets the message only if issuer is set.
Train* trainClone(Train* t, KVRStructure* depot, uint8_t issuer) {
    if (!depot) THROW(EXC_ARGUMENT, "Cannot clone train into null depot");
    Stash cost{};
    for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
        const RailVehicleTypeInfo* T = rvtL(trainVehicleAt(t, i)->type);
        for (uint32_t r = 0; r < KVR_RESOURCE_COUNT; r++) cost.amount[r] += (int32_t)T->buildCost.amounts[r];
    }
    Stash* stock = scene.coreIndustry ? &scene.coreIndustry->stock : nullptr;
    if (!stock || !kvrStashHas(stock, &cost)) {
        if (issuer) errorMessageLacking(nullptr, "clone that train", &cost);
        return nullptr;
    }
    kvrStashSub(stock, &cost);
    Train* c = trainNewL(LOC, depot, 1);
    c->temperament = t->temperament;
    for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
        // Only the type is copied: the clone starts without cargo, so its mass is that of an empty
        // train.
        const TrainVehicle v{trainVehicleAt(t, i)->type, 0, 0, 0};
        pListAddV(&c->vehicles, 1, &v);
    }
    trainUpdateStats(c);
    for (size_t i = 0; i < t->orders.count; i++) {
        const TrainOrder* o = pListAt<TrainOrder>(&t->orders, i);
        pListAddV(&c->orders, 1, o);
        // The clone needs its own listener on the target, since the one set for the original names
        // the original train.
        trainWatchTarget(c, o->target);
    }
    return c;
}

// Runs when a structure that orders name is disposed. The orders stay in the list with a null
// target, so the current order index and the other orders' places still hold.
void trainOrderTargetGone(Listener* key, void* source, int) {
    Train* t = static_cast<Train*>(key->data);
    for (size_t i = 0; i < t->orders.count; i++) {
        TrainOrder* o = pListAt<TrainOrder>(&t->orders, i);
        if (o->target == source) o->target = nullptr;
    }
    // The copy the route was searched for names it too.
    if (t->routedOrder.target == source) t->routedOrder.target = nullptr;
}

// Ends a shunt because the partner or the target depot was disposed. Both pointers and the vehicle
// marks are cleared, and a train that was shunting goes back to following its orders.
void trainShuntCancel(Listener* key, void* source, int) {
    Train* t = static_cast<Train*>(key->data);
    // Whichever of the two went, the other is no longer watched either.
    Disposable* others[2] = {t->shuntPartner ? &t->shuntPartner->disposable : nullptr,
                             t->shuntOrder.target ? &t->shuntOrder.target->disposable : nullptr};
    // The source is left out because it is the object being disposed, and the listener that is
    // running belongs to its list.
    for (Disposable* d : others)
        if (d && d != source) listenerRemove(&d->listeners, &t->disposable, trainShuntCancel, t, nullptr, 0, 0);
    t->shuntPartner = nullptr;
    t->shuntOrder.target = nullptr;
    bitSetClear(&t->shuntVehicles);
    if (t->mode == TRAIN_MODE_SHUNT) t->mode = TRAIN_MODE_ORDERS;
}

// Second step of loading: restoreL sets the pointers to targets and partner but adds no listeners,
// and this adds them. Until it has run, the disposal of one of those objects would leave the train
// with a stale pointer.
void trainLoadFinish(Train* t) {
    for (size_t i = 0; i < t->orders.count; i++) trainWatchTarget(t, pListAt<TrainOrder>(&t->orders, i)->target);
    if (t->shuntOrder.target)
        listenerAdd(&t->shuntOrder.target->disposable.listeners, &t->disposable, trainShuntCancel, t, nullptr, 0, 0);
    if (t->shuntPartner)
        listenerAdd(&t->shuntPartner->disposable.listeners, &t->disposable, trainShuntCancel, t, nullptr, 0, 0);
    // A path of fewer than two nodes has no step to run along. The train goes to the core if it
    // has no depot, and the path is dropped so that inDepot counts it as standing there.
    if (t->path && kvrPathCount(t->path) < 2) {
        fprintf(stderr, "Placing broken train %p back in depot\n", (void*)t);
        if (!t->depot && scene.trainCore) trainSetDepot(t, scene.trainCore);
        dispose(&t->path->disposable);
        t->path = nullptr;
    }
}

// Puts the rows of each depot back in their saved order, which the order of reading trains does
// not give. Slot 0 of the train list stands for "no train", so the loops start at 1.
void trainLoadRows(const AList* trains) {
    // Each depot's rows sort apart from the others', so their order here does not matter.
    std::vector<KVRStructure*> depots;
    for (size_t i = 1; i < trains->count; i++)
        if (KVRStructure* d = static_cast<const Train*>(trains->slots[i].v)->depot) depots.push_back(d);
    std::sort(depots.begin(), depots.end());
    depots.erase(std::unique(depots.begin(), depots.end()), depots.end());
    // Rows without a stored place go after the others, as the list has them.
    const auto key = [](const ASlot& s) {
        // rowKey gives at most 0xFFFF, so 0x10000 sorts behind every stored place. The sort is
        // stable, so trains that share this key keep the order they have in the list.
        const uint32_t row = s.v ? static_cast<const Train*>(s.v)->storedRow : 0;
        return row ? row : 0x10000u;
    };
    for (KVRStructure* d : depots) {
        AList* rows = rowsOf(d);
        // An empty build row must stay at index 0, so the sort starts behind it.
        const size_t from = rows->count && !rows->slots[0].v ? 1 : 0;
        std::stable_sort(rows->slots + from, rows->slots + rows->count,
                         [&](const ASlot& a, const ASlot& b) { return key(a) < key(b); });
    }
    // A loaded train is then the one the running game had, nothing more.
    for (size_t i = 1; i < trains->count; i++) static_cast<Train*>(trains->slots[i].v)->storedRow = 0;
}

namespace {

void failAt(const KVREventSubject* subject, const char* format, ...) {
    va_list args;
    va_start(args, format);
    kvrEventLogVA(&scene.eventLog, KVREVQ_FAIL, KVR_EVENT_SUBJECT_RECT, subject, format, args);
    va_end(args);
}

}  // namespace

// Logs the loss at a place the player can look at, then disposes the train. The place is the tile
// of the path node at the head, else the depot's rectangle, else the map's first tile. It must be
// worked out first, since the disposal also releases the path.
int trainBlastDestroy(Train* t) {
    KVREventSubject subject{};
    subject.rect = {0, 0, 1, 1};
    if (t->path && kvrPathCount(t->path)) {
        uint32_t index, step;
        uint64_t offset;
        kvrPathLocate(t->path, &index, &step, &offset, t->position);
        const KVRPathNode* head = kvrPathNode(t->path, index);
        subject.rect = {head->col, head->row, 1, 1};
    } else if (t->depot) {
        subject.rect = {t->depot->rect.x, t->depot->rect.y, t->depot->rect.w, t->depot->rect.h};
    }
    failAt(&subject, "A train was destroyed in the blast");
    dispose(&t->disposable);
    return 0;
}

// ---- [SECTION] save record ----

namespace {

constexpr uint32_t TAG_VHCL = KVR_TAG('V', 'H', 'C', 'L');
constexpr uint32_t TAG_ORDR = KVR_TAG('O', 'R', 'D', 'R');
constexpr uint32_t TAG_SHNT = KVR_TAG('S', 'H', 'N', 'T');
constexpr uint32_t TAG_PATH = KVR_TAG('P', 'A', 'T', 'H');
constexpr size_t ORDER_ENTRY = 16;
// The block's length by record version.
constexpr size_t BLOCK_BYTES[TRAIN_RECORD_VERSION + 1] = {0, 4, 8, 8, 8, 8, 16, 16, 32, 48, 48, 48, 168, 168, 168};
// Records from before the fuel table hold a single fuel counter; restoreL books it to the resource
// with this ordinal.
constexpr uint32_t RES_FUEL_ORDINAL = 9;

// What each record version brought.
enum : uint32_t {
    RECORD_SHUNT = 4,         // the shunt order
    RECORD_AUTO_STOP = 5,     // the orders' stop setting
    RECORD_SHUNT_RETURN = 7,  // the shunt order's return flag
    RECORD_OWN_ID = 10,       // the train's identifier
    RECORD_ICONS = 11,        // the partial path flag and the icon glyphs
    RECORD_FUEL_TABLE = 12,   // the energy, then the fuel used of every resource
    RECORD_TEMPERAMENT = 14,  // the temperament and the shunt plan
};
// Fails to build when the record version is raised without a new entry in the list above. The
// block length table is to be extended at the same time: its size follows the version, and an
// entry left out would be 0, meaning no block at all.
static_assert((uint32_t)TRAIN_RECORD_VERSION == (uint32_t)RECORD_TEMPERAMENT);

// Copies by memcpy because the offset in the byte buffer need not suit the type's alignment. The
// bytes are in the machine's own order, and get reads them the same way.
template <class T>
void put(uint8_t* at, T value) {
    memcpy(at, &value, sizeof value);
}
template <class T>
T get(const uint8_t* at) {
    T value;
    memcpy(&value, at, sizeof value);
    return value;
}

// Zero stands for "no object"; on reading, the lists give a null pointer back for it.
uint32_t numberOf(const LHMap* numbers, const void* object) {
    return object ? (uint32_t)lhMapGet(numbers, object).i : 0;
}

KVRStructure* structureOf(const AList* structures, uint32_t number) {
    return static_cast<KVRStructure*>(kvrIOStructureGet(structures, number));
}

// The entry of the order list; the header's active order has the same bytes.
void orderPack(uint8_t* out, const TrainOrder* o, const LHMap* structures) {
    // Clears the bytes no field uses, so they do not carry stray memory into the file. Byte 7 is
    // one of them, and in the header's copy trainWrite puts half of the train's row there
    // afterwards.
    memset(out, 0, ORDER_ENTRY);
    put<uint32_t>(out, numberOf(structures, o->target));
    put<uint16_t>(out + 4, o->loadingMode);
    out[6] = o->waitForAnyAmount;
    put<int32_t>(out + 8, o->resourceMask);
    out[12] = o->waiting;
    out[13] = o->autoStop;
    out[14] = o->loadAmount;
    out[15] = o->selfDestruct;
}

TrainOrder orderUnpack(const uint8_t* in, const AList* structures, uint32_t version) {
    TrainOrder o{};
    o.target = structureOf(structures, get<uint32_t>(in));
    o.loadingMode = get<uint16_t>(in + 4);
    o.waitForAnyAmount = in[6] ? 1 : 0;
    o.resourceMask = get<int32_t>(in + 8);
    o.waiting = in[12];
    // Earlier records did not define this byte, so whatever it holds is ignored and the order has
    // no stop setting.
    o.autoStop = version >= RECORD_AUTO_STOP ? in[13] : 0;
    o.loadAmount = in[14];
    o.selfDestruct = in[15] ? 1 : 0;
    return o;
}

// An order's highest loading mode (0 go to, 1 load, 2 unload) and stop
// setting (0 none, 1 once, 2 every time).
constexpr uint16_t ORDER_MODE_LAST = 2;
constexpr uint8_t ORDER_AUTO_STOP_LAST = 2;

// What the order commands can make: any resource or exactly one, a loading
// mode and a stop setting of their ranges. The route's copy of the current
// order is all zero once the route is dropped.
void orderCheck(const TrainOrder& o, uint32_t train, bool routedCopy) {
    // Clearing the lowest set bit leaves 0 only for a single bit: 0x10 & 0x0F is 0 and passes,
    // 0x18 & 0x17 is 0x10 and is refused. The last test keeps that bit within the known resources.
    const uint32_t mask = (uint32_t)o.resourceMask;
    const bool oneResource = mask && !(mask & (mask - 1)) && mask < (1u << KVR_RESOURCE_COUNT);
    if (!(o.resourceMask == -1 || oneResource || (routedCopy && mask == 0)))
        THROW(EXC_FORMAT, "Train %u has an order for resources %#x", train, mask);
    if (o.loadingMode > ORDER_MODE_LAST)
        THROW(EXC_FORMAT, "Train %u has an order of loading mode %u", train, o.loadingMode);
    if (o.autoStop > ORDER_AUTO_STOP_LAST)
        THROW(EXC_FORMAT, "Train %u has an order of stop setting %u", train, o.autoStop);
}

// A count of elements that must all still be in the stream.
void checkCount(const InputStream* in, uint64_t count, size_t elementSize, const char* place) {
    // Dividing the remaining bytes avoids a product of count and size that might overflow. The
    // check comes before space is made for the elements, so a false count cannot ask for a huge
    // block of memory.
    if (count > in->remaining / elementSize)
        THROW(EXC_FORMAT, "Count %u at %s exceeds the %zu bytes left", (uint32_t)count, place, in->remaining);
}

KVRStructure* depotOf(const AList* structures, uint32_t number, const char* format) {
    KVRStructure* s = structureOf(structures, number);
    // A null structure passes, since a train may have no depot. The format must take exactly one
    // string, the structure's name.
    if (s && !(s->flags & TRAIN_DEPOT_FLAG)) THROW(EXC_FORMAT, format, s->disposable.name);
    return s;
}

// The train's row in its depot plus one, 0 when it has none or it lies past
// what the two bytes hold.
uint32_t rowKey(const Train* t) {
    if (!t->depot) return 0;
    const ptrdiff_t i = aListIndexOfV(rowsOf(t->depot), t);
    // The first row gives 1, which leaves 0 free for "no stored place"; trainLoadRows sorts by
    // this number.
    return i >= 0 && i < 0xFFFF ? (uint32_t)i + 1 : 0;
}

// The fields of a record after trainInit, in file order.
void restoreL(Train* t, uint32_t version, const uint8_t* h, const uint8_t* b, const LHMap* types,
              const AList* structures, const AList* trains, InputStream* in) {
    // The counts of vehicles, orders and path nodes. They stand in the header, while the elements
    // follow later in the stream, each list behind its tag.
    const uint32_t n = get<uint32_t>(h), m = get<uint32_t>(h + 4), k = get<uint32_t>(h + 12);
    const uint8_t mode = h[34], state = h[35];
    // Anything else would fail every later look at the current order or the motion.
    if (mode > TRAIN_MODE_SHUNT) THROW(EXC_FORMAT, "Bad train mode %u", mode);
    if (state > TRAIN_STATE_TURNING) THROW(EXC_FORMAT, "Bad train state %u", state);
    t->orderIndex = get<uint32_t>(h + 8);
    t->position = get<uint64_t>(h + 24);
    t->go = h[32] ? 1 : 0;
    t->turnRequested = h[33] ? 1 : 0;
    t->mode = mode;
    t->state = state;
    t->routedOrder = orderUnpack(h + 40, structures, version);
    orderCheck(t->routedOrder, t->id, true);
    t->loadingKey = structureOf(structures, get<uint32_t>(h + 56));
    t->retryTicks = get<uint16_t>(h + 60);
    t->attempts = get<uint16_t>(h + 62);
    t->vehicleCursor = get<uint16_t>(h + 64);
    t->transferPhase = get<uint16_t>(h + 66);
    t->brakeStep = get<uint32_t>(h + 68);
    t->stopDistance = get<uint32_t>(h + 72);
    t->speed = get<uint32_t>(h + 76);

    t->repathFailed = b[2] ? 1 : 0;
    t->cargoMoved = b[3] ? 1 : 0;
    // An older record leaves the glyphs that trainInit gave from the running number.
    if (version >= RECORD_ICONS) {
        t->pathPartial = b[4] ? 1 : 0;
        memcpy(t->icons, b + 28, 3);
    }
    // Only the current record is sure to hold what the player chose there.
    if (version >= RECORD_TEMPERAMENT && zefIndex_TrainTemperament((int32_t)b[5]) >= 0) t->temperament = b[5];
    t->status = get<uint16_t>(b);
    if (t->status > TRAIN_STATUS_ALREADY_THERE) THROW(EXC_FORMAT, "Train %u has status %u", t->id, t->status);
    // The row is split over two spare bytes: row key 301, or 0x12D, is 0x2D in the header and 0x01
    // in the block. A record without it reads as 0 and is sorted last by trainLoadRows.
    t->storedRow = (uint32_t)h[47] | (uint32_t)b[31] << 8;
    t->vehiclesDone = get<uint16_t>(b + 6);
    t->pathAllowance = get<uint64_t>(b + 8);
    t->delivered = get<uint64_t>(b + 16);
    t->lastLoadingKey = structureOf(structures, get<uint32_t>(b + 24));
    // The same bytes mean different things by version: first a single fuel counter followed by
    // electricity, later electricity followed by the table of all fuels. Where the block was too
    // short for them, trainRead's zeroed buffer supplies 0.
    if (version < RECORD_FUEL_TABLE) {
        t->fuelUsed[RES_FUEL_ORDINAL] = get<uint64_t>(b + 32);
        t->electricityUsed = get<uint64_t>(b + 40);
    } else {
        t->electricityUsed = get<uint64_t>(b + 32);
        memcpy(t->fuelUsed, b + 40, sizeof t->fuelUsed);
    }

    kvrIOExpectU(in, "train vehicles", TAG_VHCL);
    checkCount(in, n, sizeof(TrainVehicle), "train vehicles");
    TrainVehicle* v = static_cast<TrainVehicle*>(pListTail(&t->vehicles, n));
    inputStreamReadFullyL(in, LOC, (size_t)n * sizeof *v, v);
    // The vehicles count as part of the list only after the read has succeeded, so a short read
    // that throws leaves none half filled behind.
    pListAdded(&t->vehicles, n);
    if (n == 0 || n > TRAIN_VEHICLES_MAX) THROW(EXC_FORMAT, "Train %u has %u vehicles", t->id, n);
    for (uint32_t i = 0; i < n; i++) {
        TrainVehicle* x = trainVehicleAt(t, i);
        // Translated in place, before the lookup below: the stored number may mean another type
        // today. An unknown one throws here, so the attributes are there for the checks that
        // follow.
        x->type = (uint32_t)vehicleTypeTranslateL(types, x->type);
        // Loading picks one resource of the type's mask and fills up to the capacity.
        const RailVehicleTypeInfo* T = zefAttr_RailVehicleType((int32_t)x->type);
        if (x->cargo && ((x->cargo & (x->cargo - 1)) || !(x->cargo & T->cargoMask)))
            THROW(EXC_FORMAT, "Train %u: vehicle %u (%s) carries %#x", t->id, i, T->title, x->cargo);
        if (x->amount > T->capacity)
            THROW(EXC_FORMAT, "Train %u: vehicle %u (%s) holds %u of %u", t->id, i, T->title, x->amount,
                  T->capacity);
    }

    kvrIOExpectU(in, "train orders", TAG_ORDR);
    checkCount(in, m, ORDER_ENTRY, "train orders");
    for (uint32_t i = 0; i < m; i++) {
        uint8_t entry[ORDER_ENTRY];
        inputStreamReadFullyL(in, LOC, sizeof entry, entry);
        const TrainOrder o = orderUnpack(entry, structures, version);
        orderCheck(o, t->id, false);
        pListAddV(&t->orders, 1, &o);
    }
    // The list's edits keep the index on an order, or at 0 with none.
    if (t->orderIndex >= std::max<uint32_t>(m, 1))
        THROW(EXC_FORMAT, "Train %u is at order %u of %u", t->id, t->orderIndex, m);

    if (version >= RECORD_SHUNT) {
        kvrIOExpectU(in, "shunt order", TAG_SHNT);
        const uint32_t partner = kvrIOReadU(in);
        if (partner >= trains->count)
            THROW(EXC_FORMAT, "Shunt order other train index out of bounds (%u / %zu)", partner, trains->count);
        // Number 0 means no partner and picks slot 0 of the list, which holds none. The partner's
        // own record may come later in the file, so just the pointer is taken here;
        // trainLoadFinish adds the listener.
        t->shuntPartner = static_cast<Train*>(trains->slots[partner].v);
        if (t->shuntPartner == t) THROW(EXC_FORMAT, "Train %u is its own shunt partner", t->id);
        if (version >= RECORD_SHUNT_RETURN) t->shuntOrder.autoStop = kvrIOReadU(in) ? 1 : 0;
        t->shuntOrder.target = depotOf(structures, kvrIOReadU(in), "Shunt order depot is not a depot: %s");
        const uint32_t words = kvrIOReadCount(in, "shunt order", 4);
        if (words) {
            bitSetResize(&t->shuntVehicles, words);
            inputStreamReadFullyL(in, LOC, (size_t)words * 4, t->shuntVehicles.words);
        }
        if (version >= RECORD_TEMPERAMENT) {
            const uint8_t plan = kvrIOReadU8(in);
            if (plan >= 4) THROW(EXC_FORMAT, "Shunt plan out of bounds (%i / %i)", (int)plan, 4);
            t->shuntPlan = plan;
        }
    }

    // Shunting goes to the partner or, without one, back to the depot; a
    // record from before the shunt order has neither and follows its orders.
    if (version < RECORD_SHUNT && mode == TRAIN_MODE_SHUNT) t->mode = TRAIN_MODE_ORDERS;
    if (t->mode == TRAIN_MODE_SHUNT && !t->shuntPartner && !t->shuntOrder.target)
        THROW(EXC_FORMAT, "Train %u shunts with neither a partner nor a depot", t->id);

    kvrIOExpectU(in, "train path", TAG_PATH);
    if (k) {
        checkCount(in, k, sizeof(KVRPathNode), "train path");
        // The nodes from first to end are those the train had reserved. On writing, trainWrite
        // avoids a stored end of 0 for a path that holds nothing, since it would be read as the
        // whole path.
        uint32_t first = get<uint32_t>(h + 16), end = get<uint32_t>(h + 20);
        if (end == 0) end = k - 1;  // files of every version: up to the last node
        // first == end holds nothing; beyond the path would reserve outside it.
        if (first > end || end > k - 1) THROW(EXC_FORMAT, "Bad train path range %u to %u of %u nodes", first, end, k);
        t->path = kvrPathNewL0(LOC, &scene.map.paths, t, k);
        KVRPathNode* nodes = static_cast<KVRPathNode*>(pListTail(&t->path->nodes, k));
        inputStreamReadFullyL(in, LOC, (size_t)k * sizeof *nodes, nodes);
        pListAdded(&t->path->nodes, k);
        // A reservation the file cannot have (another train's, off the map)
        // is a fault of the file, which the loader reports and survives.
        TRY {
            kvrPathReserve(t->path, first, end);
        } CATCH(EXC_GAME_STATE) {
            THROW_CAUSED(EXC_FORMAT, "Train path reservation %u to %u refused", first, end);
        } END_TRY
    }

    trainUpdateStats(t);
    // Has to follow trainUpdateStats, which sets the body length to the full length of the
    // vehicles; the stored value, which may differ, must win.
    t->bodyLength = get<uint32_t>(h + 80);

    // The motion keeps these; a tick that meets them otherwise ends the game.
    const bool underWay = state == TRAIN_STATE_MOVING || state == TRAIN_STATE_BRAKING || state == TRAIN_STATE_STOPPING;
    if (underWay && !t->path) THROW(EXC_FORMAT, "Train %u is under way without a path", t->id);
    // Every brake the motion starts ends within a tile (a step, or the one
    // tile of a plain stop).
    if ((state == TRAIN_STATE_BRAKING || state == TRAIN_STATE_STOPPING) && t->stopDistance > TRAIN_ONE_TILE)
        THROW(EXC_FORMAT, "Train %u brakes over %#x, beyond a tile", t->id, t->stopDistance);
    // Once the tail passes the path's end the train stands in its depot
    // without a path; a halt into the depot stops at most a tile later.
    if (t->path) {
        const uint64_t reach = kvrPathLength(t->path) + t->bodyLength + TRAIN_ONE_TILE;
        if (t->position > reach)
            THROW(EXC_FORMAT, "Train %u stands at %#llx, its tail beyond its path of %#llx", t->id,
                  (unsigned long long)t->position, (unsigned long long)kvrPathLength(t->path));
    }
}

}  // namespace

// Writes the version, the fixed header, the fixed block and then the tagged lists of vehicles,
// orders, shunt and path. trainRead and restoreL take them in this same order and at these same
// offsets, so a change here needs its match there and a new record version. Objects are written as
// numbers from the two maps, null as 0.
void trainWrite(const Train* t, const LHMap* structureNumbers, const LHMap* trainNumbers, OutputStream* out) {
    const uint32_t n = trainVehicleCount(t), m = (uint32_t)t->orders.count;
    const uint32_t k = t->path ? kvrPathCount(t->path) : 0;
    kvrIOWriteU(out, TRAIN_RECORD_VERSION);

    uint8_t h[TRAIN_RECORD_HEADER] = {};
    put<uint32_t>(h, n);
    put<uint32_t>(h + 4, m);
    put<uint32_t>(h + 8, t->orderIndex);
    if (k) {
        uint32_t first = t->path->reservedFrom, end = t->path->reservedTo;
        // A stored end of 0 means "to the last node": nothing held is written
        // as an empty range at the last node instead.
        if (first >= end) first = end = k - 1;
        put<uint32_t>(h + 12, k);
        put<uint32_t>(h + 16, first);
        put<uint32_t>(h + 20, end);
    }
    put<uint64_t>(h + 24, t->position);
    h[32] = t->go;
    h[33] = t->turnRequested;
    h[34] = (uint8_t)t->mode;
    h[35] = (uint8_t)t->state;
    put<uint32_t>(h + 36, numberOf(structureNumbers, t->depot));
    orderPack(h + 40, &t->routedOrder, structureNumbers);
    put<uint32_t>(h + 56, numberOf(structureNumbers, t->loadingKey));
    put<uint16_t>(h + 60, t->retryTicks);
    put<uint16_t>(h + 62, t->attempts);
    put<uint16_t>(h + 64, t->vehicleCursor);
    put<uint16_t>(h + 66, t->transferPhase);
    put<uint32_t>(h + 68, t->brakeStep);
    put<uint32_t>(h + 72, t->stopDistance);
    put<uint32_t>(h + 76, t->speed);
    put<uint32_t>(h + 80, t->bodyLength);
    put<uint32_t>(h + 84, t->id);
    const uint32_t row = rowKey(t);
    // Must come after orderPack has filled bytes 40 to 55, because that call zeroes this one.
    h[47] = (uint8_t)row;
    out->write(out, sizeof h, h);

    uint8_t b[TRAIN_RECORD_BLOCK] = {};
    put<uint16_t>(b, (uint16_t)t->status);
    b[2] = t->repathFailed;
    b[3] = t->cargoMoved;
    b[4] = t->pathPartial;
    b[5] = (uint8_t)t->temperament;
    put<uint16_t>(b + 6, (uint16_t)t->vehiclesDone);
    put<uint64_t>(b + 8, t->pathAllowance);
    put<uint64_t>(b + 16, t->delivered);
    put<uint32_t>(b + 24, numberOf(structureNumbers, t->lastLoadingKey));
    memcpy(b + 28, t->icons, 3);
    b[31] = (uint8_t)(row >> 8);
    put<uint64_t>(b + 32, t->electricityUsed);
    memcpy(b + 40, t->fuelUsed, sizeof t->fuelUsed);
    out->write(out, sizeof b, b);

    // The vehicles as they lie: type, cargo, amount and mark.
    kvrIOWriteU(out, TAG_VHCL);
    // The structs go out as they lie in memory, so a change to the layout of TrainVehicle changes
    // the file format. The same holds for the path nodes at the end of the record.
    if (n) out->write(out, (size_t)n * sizeof(TrainVehicle), t->vehicles.data);
    kvrIOWriteU(out, TAG_ORDR);
    for (uint32_t i = 0; i < m; i++) {
        uint8_t entry[ORDER_ENTRY];
        orderPack(entry, pListAt<TrainOrder>(&t->orders, i), structureNumbers);
        out->write(out, sizeof entry, entry);
    }
    kvrIOWriteU(out, TAG_SHNT);
    kvrIOWriteU(out, numberOf(trainNumbers, t->shuntPartner));
    kvrIOWriteU(out, t->shuntOrder.autoStop ? 1 : 0);
    kvrIOWriteU(out, numberOf(structureNumbers, t->shuntOrder.target));
    kvrIOWriteU(out, (uint32_t)t->shuntVehicles.wordCount);
    if (t->shuntVehicles.wordCount) out->write(out, t->shuntVehicles.wordCount * 4, t->shuntVehicles.words);
    kvrIOWriteU8(out, (uint8_t)t->shuntPlan);
    kvrIOWriteU(out, TAG_PATH);
    if (k) out->write(out, (size_t)k * sizeof(KVRPathNode), t->path->nodes.data);
}

// Reads one record in two stages: the fixed parts first, which give the depot and the identifier
// that trainInit needs, then the rest through restoreL. What trainInit sets stands for fields an
// older record does not have.
void trainRead(Train* t, const LHMap* types, const AList* structures, const AList* trains, InputStream* in) {
    const uint32_t version = kvrIOReadU(in);
    if (version > TRAIN_RECORD_VERSION) THROW(EXC_FORMAT, "Unsupported train version %u", version);
    uint8_t h[TRAIN_RECORD_HEADER];
    inputStreamReadFullyL(in, LOC, sizeof h, h);
    // The zeros matter: an older record fills only the front of the block, and restoreL reads
    // fields beyond that end without asking the version for each of them.
    uint8_t b[TRAIN_RECORD_BLOCK] = {};
    if (BLOCK_BYTES[version]) inputStreamReadFullyL(in, LOC, BLOCK_BYTES[version], b);
    KVRStructure* depot = depotOf(structures, get<uint32_t>(h + 36), "Train depot is not a depot, got %s");
    if (version >= RECORD_OWN_ID) {
        // A bad or taken identifier would alias two trains in commands and saves.
        const uint32_t id = get<uint32_t>(h + 84);
        const uint64_t key = id;
        if (id == 0 || id == 0xFFFFFFFFu || lhMapContains(&scene.trainIDs.objects, &key))
            THROW(EXC_FORMAT, "Bad train identifier %#x", id);
        // Set before trainInit, which registers the train in scene.trainIDs, so that the train
        // comes back under its saved identifier.
        scene.trainIDs.nextID = id;
    }
    trainInit(t, depot, 0);
    // From here on the train stands in the scene's lists, so a record that fails halfway must not
    // leave it there: the handler disposes it and the listeners take it out again.
    TRY {
        FINALLY(EXC_ANY, disposeV, &t->disposable);
        restoreL(t, version, h, b, types, structures, trains, in);
    } END_TRY
}

const Sprite* trainIconSprite(uint8_t letter) {
    const auto& i = spr.icons;
    // Codes 16..47, then 56..63, in order of the code.
    const Sprite* const symbols[] = {
        &i.biofuel[0],      &i.electrofuel[0],   &i.electricity[0],  &i.reputation[0],   &i.reputation[1],
        &i.crate[0],        &i.anyCargo[0],      &i.wildcard[0],     &i.star[0],         &i.water[0],
        &i.snowflake[0],    &i.tree[0],          &i.copypaste[0],    &i.cards12[0],      &i.anger[0],
        &i.death[0],        &i.weather[0],       &i.weather[1],      &i.weather[2],      &i.thermal12[0],
        &i.trainCore12[0],  &i.port12[0],        &i.port12[1],       &i.miniStructure[0], &i.miniloco[0],
        &i.minicar[0],      &i.miniMamut[1],     &i.miniDodo[0],     &i.miniHermes[0],   &i.miniSpingaru[0],
        &i.railModifiers[1], &i.go[1],
    };
    const Sprite* const marks[] = {&i.autoStop[0], &i.autoStop[1], &i.autoStop[2], &i.halo[0],
                                   &i.fave[1],     &i.alarmBell[0], &i.hourglass[0], &i.calendar[0]};
    static_assert(sizeof symbols / sizeof *symbols == 32 && sizeof marks / sizeof *marks == 8);
    // The codes are saved with the train, so the ranges and the order within the tables must stay
    // as they are: 0 to 15 resources, 16 to 47 symbols, 48 to 55 states, 56 to 63 marks, 64 to 73
    // digits. Code 20 is symbols[4], code 71 the digit 7; anything from 74 on shows the
    // "unavailable" sprite.
    if (letter < 16) return &i.resources[letter];
    if (letter < 48) return symbols[letter - 16];
    if (letter < 56) return &i.status[letter - 48];
    if (letter < 64) return marks[letter - 56];
    if (letter < 74) return &i.decimal[letter - 64];
    return &i.unavailable[0];
}

// Says why the train cannot be started: 2 for no traction, 1 for an empty order list while it
// follows orders, 0 for neither. Missing traction is tested first, so a train with both problems
// reports 2.
uint32_t trainStartProblem(const Train* t) {
    if (t->combustionTraction == 0 && t->electricTraction == 0) return 2;
    if (t->mode == TRAIN_MODE_ORDERS && t->orders.count == 0) return 1;
    return 0;
}

// ---- [SECTION] consist ----

namespace {

const RailVehicleTypeInfo* rvtL(uint32_t type) {
    // For types already in a train, where an unknown one is a fault of the game state and throws;
    // callers can use the result without a test.
    const RailVehicleTypeInfo* t = zefAttr_RailVehicleType((int32_t)type);
    if (!t) THROW(EXC_GAME_STATE, "Unknown rail vehicle type %u", type);
    return t;
}

uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Keeps the list sorted by ascending speed; one entry per speed.
void gearInsert(PList* gears, uint32_t speed) {
    size_t i = 0;
    while (i < gears->count && pListAt<TrainGear>(gears, i)->speed < speed) i++;
    if (i < gears->count && pListAt<TrainGear>(gears, i)->speed == speed) return;
    TrainGear g{};
    g.speed = speed;
    pListInsertV(gears, i, 1, &g);
}

// The power of four an engine of top speed o (units) is geared by to run at s.
uint64_t gearRatio(uint32_t o, uint32_t s) {
    // The result is the largest power of four, up to 2^40, that still leaves the geared speed at s
    // or above. For o = 100 and s = 7 it is 16, since 100/16 rounds up to 7 while 100/64 gives 2;
    // for s = 30 it is 1, since 100/4 is already too slow.
    if (ceilDiv(o, 4) < s) return 1;
    uint64_t k = 4;
    while (k < (1ull << 40) && ceilDiv(o, k * 4) >= s) k *= 4;
    return k;
}

}  // namespace

// Works out everything that follows from the vehicles: gears, traction, fuel needs, speeds, length
// and mass. It has to run after a change to the vehicle list. It starts from zero on each call and
// copes with an empty list, which leaves no gears and a speed limit of 0.
void trainUpdateStats(Train* t) {
    const uint32_t n = trainVehicleCount(t);
    // The slowest motor's top speed bounds the gears from below. The largest value marks a train
    // without motors and becomes 0.
    uint32_t minTop = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; i++) {
        const RailVehicleTypeInfo* T = rvtL(trainVehicleAt(t, i)->type);
        if (T->motor && (uint32_t)T->topSpeed < minTop) minTop = (uint32_t)T->topSpeed;
    }
    minTop = minTop == 0xFFFFFFFFu ? 0 : trainSpeedUnits(minTop);

    pListClear(&t->gears);
    for (uint32_t i = 0; i < n; i++) {
        const RailVehicleTypeInfo* T = rvtL(trainVehicleAt(t, i)->type);
        if (!T->motor) continue;
        const uint32_t c = trainSpeedUnits((uint32_t)T->topSpeed);
        // Each motor offers its top speed divided by 1, 4, 16 and so on, down to the slowest
        // motor's speed. With motors of 100 and 10 units the first gives 100 and 25 (the next, 7,
        // is below 10) and the second gives 10, so the gears are 10, 25 and 100.
        for (uint64_t div = 1;; div *= 4) {
            const uint32_t d = (uint32_t)ceilDiv(c, div);
            if (d < minTop || d == 0) break;
            gearInsert(&t->gears, d);
            if (d <= 1) break;
        }
    }

    memset(t->tractionByClass, 0, sizeof t->tractionByClass);
    memset(t->topSpeedByClass, 0, sizeof t->topSpeedByClass);
    t->combustionTraction = t->electricTraction = 0;
    memset(t->fuelNeed, 0, sizeof t->fuelNeed);
    memset(t->fuelTopSpeed, 0, sizeof t->fuelTopSpeed);
    t->electricNeed = t->electricTopSpeed = 0;
    t->fuelMask = 0;
    t->topSpeed = 0;
    t->fullLength = 0;
    t->tareMass = t->fullMass = t->mass = 0;
    t->safeSpeed = 0xFFFFFFFFu;

    for (uint32_t i = 0; i < n; i++) {
        const TrainVehicle* v = trainVehicleAt(t, i);
        const RailVehicleTypeInfo* T = rvtL(v->type);
        // The mask keeps the index inside the tables of sixteen fuels; it works because
        // TRAIN_FUELS is a power of two.
        const uint32_t fuel = T->fuel & (TRAIN_FUELS - 1);
        if (T->motor && t->gears.count) {
            const uint32_t o = trainSpeedUnits((uint32_t)T->topSpeed);
            for (size_t g = 0; g < t->gears.count; g++) {
                TrainGear* gear = trainGearAt(t, (uint32_t)g);
                const bool electric = T->motor == RVT_ELECTRIC;
                uint32_t& use = electric ? gear->electricConsumption : gear->fuelConsumption[fuel];
                // An engine slower than the gear adds no force but still burns half its
                // consumption. In the example of 100 and 10 units, the slow engine idles at gears
                // 25 and 100, and the fast one pulls at gear 10 with four times its traction.
                if (o < gear->speed) {
                    use += T->consumption / 2;  // idling at a gear it cannot run
                    continue;
                }
                const uint32_t force = (uint32_t)(gearRatio(o, gear->speed) * T->traction);
                gear->traction += force;
                (electric ? gear->electricTraction : gear->fuelTraction[fuel]) += force;
                use += T->consumption;
            }
        }
        if ((uint32_t)T->safeSpeed < t->safeSpeed) t->safeSpeed = (uint32_t)T->safeSpeed;
        if ((uint32_t)T->topSpeed > t->topSpeed) t->topSpeed = (uint32_t)T->topSpeed;
        t->fullLength += 2 * T->length;
        // There is a gap of 0x10000 between neighbours but none before the first vehicle, so three
        // vehicles have two gaps.
        if (i > 0) t->fullLength += 0x10000;
        if (T->engineClass < TRAIN_ENGINE_CLASSES) {
            t->tractionByClass[T->engineClass] += T->traction;
            if ((uint32_t)T->topSpeed > t->topSpeedByClass[T->engineClass])
                t->topSpeedByClass[T->engineClass] = (uint32_t)T->topSpeed;
        }
        if (T->motor == RVT_COMBUSTION) {
            t->combustionTraction += T->traction;
            t->fuelNeed[fuel] += T->consumption;
            if ((uint32_t)T->topSpeed > t->fuelTopSpeed[fuel]) t->fuelTopSpeed[fuel] = (uint32_t)T->topSpeed;
            t->fuelMask |= 1u << fuel;
        } else if (T->motor == RVT_ELECTRIC) {
            t->electricTraction += T->traction;
            t->electricNeed += T->consumption;
            if ((uint32_t)T->topSpeed > t->electricTopSpeed) t->electricTopSpeed = (uint32_t)T->topSpeed;
        }
        t->tareMass += T->tare;
        t->mass += v->amount + T->tare;
        t->fullMass += T->capacity + T->tare;
    }
    t->bodyLength = t->fullLength;
    if (t->safeSpeed == 0xFFFFFFFFu) {
        t->safeSpeed = 0;
        t->speedLimit = 0;
    } else {
        t->speedLimit = trainSpeedUnits(t->safeSpeed);
    }
    for (uint32_t c = 0; c < TRAIN_ENGINE_CLASSES; c++) {
        const uint32_t u = trainSpeedUnits(t->topSpeedByClass[c]);
        // The class speeds are turned into units here and cut to the limit, which is in units too.
        // The train's own topSpeed stays in the type table's measure and is therefore compared
        // with safeSpeed below.
        t->topSpeedByClass[c] = u < t->speedLimit ? u : t->speedLimit;
    }
    if (t->safeSpeed < t->topSpeed) t->topSpeed = t->safeSpeed;
}

// Motors go to the front and other vehicles to the end, so the motor added last leads the train. A
// full train is left unchanged and gives 0.
int trainAddVehicle(Train* t, RailVehicleType type) {
    if (trainVehicleCount(t) >= TRAIN_VEHICLES_MAX) return 0;
    const RailVehicleTypeInfo* T = rvtL((uint32_t)type);
    const TrainVehicle v{(uint32_t)type, 0, 0, 0};
    if (T->motor)
        pListInsertV(&t->vehicles, 0, 1, &v);
    else
        pListAddV(&t->vehicles, 1, &v);
    trainUpdateStats(t);
    return 1;
}

// Moves one vehicle, or with multi the whole run from si to the end, to place ti. It returns 0
// with nothing changed if the target would grow too long. A source left empty is disposed, so the
// caller must not use that pointer afterwards without knowing that vehicles remain.
int trainMoveVehicles(Train* target, uint32_t ti, Train* source, uint32_t si, uint8_t multi) {
    const uint32_t sourceCount = trainVehicleCount(source);
    if (si >= sourceCount || ti > trainVehicleCount(target))
        THROW(EXC_MISUSE, "Vehicle move %u -> %u outside the trains", si, ti);
    if (target == source) {
        if (!multi) {
            const TrainVehicle v = *trainVehicleAt(source, si);
            pListInsertV(&source->vehicles, ti, 1, &v);
            // The insertion comes first and shifts the original by one if it lies behind ti.
            // Moving index 3 to 1 puts the copy at 1 and leaves the original at 4; moving 1 to 3
            // leaves the original at 1.
            pListRemove(&source->vehicles, ti < si ? si + 1 : si);
        } else if (ti < si) {
            // The vehicles ti..si-1 go behind the run, which then begins at ti.
            const uint32_t k = si - ti;
            // Moving the run forward is done by moving the vehicles before it to the end: for A B
            // C D E with si = 3 and ti = 1, B and C are taken out and added again, giving A D E B
            // C. They need a copy because the removal closes the gap over them. With ti at or
            // behind si the order stays as it is.
            TrainVehicle* moved = new TrainVehicle[k];
            memcpy(moved, trainVehicleAt(source, ti), k * sizeof *moved);
            pListRemoveN(&source->vehicles, ti, k);
            pListAddV(&source->vehicles, k, moved);
            delete[] moved;
        }
        trainUpdateStats(source);
        return 1;
    }
    const uint32_t n = multi ? sourceCount - si : 1;
    if (trainVehicleCount(target) + n > TRAIN_VEHICLES_MAX) return 0;
    pListInsertV(&target->vehicles, ti, n, trainVehicleAt(source, si));
    pListRemoveN(&source->vehicles, si, n);
    trainUpdateStats(target);
    if (trainVehicleCount(source))
        trainUpdateStats(source);
    else
        dispose(&source->disposable);
    return 1;
}

// Removes one vehicle, or with multi all from index on. An index past the end is ignored, and a
// train that ends up empty is not disposed here, unlike in trainMoveVehicles.
void trainRemoveVehicles(Train* t, uint32_t index, uint8_t multi) {
    const uint32_t n = trainVehicleCount(t);
    if (index >= n) return;
    pListRemoveN(&t->vehicles, index, multi ? n - index : 1);
    trainUpdateStats(t);
}

// ---- [SECTION] traction ----

namespace {

// The path's height offset into step index, in 2^20 per height step.
int64_t pathHeightAt(const KVRPath* path, uint32_t index, uint32_t step, uint64_t offset) {
    const int64_t h = kvrPathNode(path, index)->height;
    if (offset == 0 || step == 0 || index + 1 >= kvrPathCount(path)) return h << 20;
    const int64_t dh = (int64_t)kvrPathNode(path, index + 1)->height - h;
    // Straight-line height between two nodes. Going from height 3 to 4, halfway along the step,
    // gives 3 * 2^20 + 2^19. The product is taken before the division to keep the fraction, and as
    // a multiplication and not a shift because dh may be negative.
    return (h << 20) + (dh * (int64_t)offset * (1 << 20)) / (int64_t)step;
}

int64_t pathHeightAt(const KVRPath* path, uint64_t distance) {
    uint32_t index, step;
    uint64_t offset;
    kvrPathLocate(path, &index, &step, &offset, distance);
    return pathHeightAt(path, index, step, offset);
}

// The bridge or tunnel of the node's row or column list that holds the
// node's tile: an end tile or one strictly between the ends.
const KVRPortal* portalOfNode(const KVRMap* map, const KVRPathNode* n) {
    if (!map || n->col < 0 || n->row < 0 || (uint32_t)n->col >= map->width || (uint32_t)n->row >= map->height)
        return nullptr;
    // A portal can run along a row or a column, so both lists through the tile are searched, the
    // row's first.
    const AList* lists[2] = {map->portalRows ? &map->portalRows[n->row] : nullptr,
                             map->portalColumns ? &map->portalColumns[n->col] : nullptr};
    for (const AList* list : lists) {
        if (!list) continue;
        for (size_t i = 0; i < list->count; i++) {
            const KVRPortal* p = static_cast<const KVRPortal*>(list->slots[i].v);
            if ((p->p0.col == n->col && p->p0.row == n->row) || (p->p1.col == n->col && p->p1.row == n->row) ||
                kvrPortalBetween(p, n->col, n->row))
                return p;
        }
    }
    return nullptr;
}

int64_t coreStock(uint32_t fuel) {
    return scene.coreIndustry ? scene.coreIndustry->stock.amount[fuel] : 0;
}

}  // namespace

// Finds the speed the train can reach next and what it will draw for it. The stretch under the
// body gives the slope and the flags for electrified track, high-speed track and hairpins; stock
// and carried cargo give the usable fuels; the gears are then tried from the fastest down. The
// result lies in t->traction, where trainUseEnergy takes its draws from.
void trainTraction(Train* t) {
    TrainTraction& tr = t->traction;
    const uint8_t satisfaction = scene.power.level;
    const KVRPath* path = t->path;
    int64_t rise = 0;
    tr.electrified = satisfaction != 0 && t->electricTraction != 0;
    tr.noHairpin = 1;
    tr.highSpeed = 1;
    if (path && kvrPathCount(path)) {
        uint32_t index, step;
        uint64_t offset;
        kvrPathLocate(path, &index, &step, &offset, t->position);
        const int64_t head = pathHeightAt(path, index, step, offset);
        // While the train is not yet fully out on its path, the tail has no place on it, and the
        // height of the first node stands in.
        const int64_t tail = t->bodyLength < t->position ? pathHeightAt(path, t->position - t->bodyLength)
                                                          : (int64_t)kvrPathNode(path, 0)->height << 20;
        // Positive when the tail is higher than the head, that is downhill, so the slope adds
        // speed below; uphill it takes speed away.
        rise = tail - head;

        const KVRMap* map = path->paths ? path->paths->map : nullptr;
        uint64_t covered = offset;
        uint32_t walked = 0;
        int nearer[2] = {-1, -1};  // fromEdge of the last two nodes walked, nearest the head last
        bool allPortal = true;
        const KVRPathNode* last = nullptr;
        while (tr.electrified || tr.noHairpin || tr.highSpeed) {
            const KVRPathNode* nd = kvrPathNode(path, index);
            last = nd;
            if (walked >= 1) {
                // A node entered from the edge opposite to that of a node nearer the head means
                // the train doubles back. The second node is compared with the head's, later ones
                // with the node two places ahead. Edge 3 gives (3 + 2) & 3 = 1, so edges 3 and 1
                // make a hairpin.
                const int ref = walked == 1 ? nearer[1] : nearer[0];
                if (((nd->fromEdge + 2) & 3) == ref) tr.noHairpin = 0;
            }
            nearer[0] = nearer[1];
            nearer[1] = nd->fromEdge;
            walked++;
            if (nd->portalKind == PATH_NODE_PLAIN) {
                allPortal = false;
                // A tile can only clear the two flags: once both are clear its word is not read.
                if ((tr.electrified || tr.highSpeed) && map && map->tiles && nd->col >= 0 && nd->row >= 0 && (uint32_t)nd->col < map->width &&
                    (uint32_t)nd->row < map->height) {
                    const KVRTileWord w = map->tiles[nd->row][nd->col];
                    if (kvrTileContent(w) & TILE_TRACK) {
                        if (!(w & RAIL_ELECTRIFIED)) tr.electrified = 0;
                        if (!(w & RAIL_HIGH_SPEED)) tr.highSpeed = 0;
                    }
                }
            }
            // The part of the head's step already run counts first. With a body of 25, an offset
            // of 4 and steps of 10, covered goes 4, 14, 24, 34, and four nodes are looked at.
            if (index == 0 || covered >= t->bodyLength) break;
            index--;
            covered += kvrPathStepLength(path, index);
        }
        // With the whole body on portal nodes no track tile was read, so the bridge or tunnel
        // itself answers. As soon as one plain node is under the train, the plain tiles decide
        // alone.
        if (allPortal && last) {
            const KVRPortal* p = portalOfNode(map, last);
            if (!p || !p->electrified) tr.electrified = 0;
            if (!p || !p->highSpeed) tr.highSpeed = 0;
        }
    } else {
        tr.highSpeed = 0;
    }

    // 64 bits: one height step (2^20) times the factor passes 32 bits.
    const int64_t body = t->bodyLength ? (int64_t)t->bodyLength : 1;
    // The slope counts as height over length: the same rise under a body twice as long changes the
    // speed half as much. The value may be negative on a steep climb.
    const int64_t baseSpeed = (int64_t)t->speed + rise * TRAIN_SLOPE_FACTOR / (body * TRAIN_SLOPE_DIVISOR);
    const int64_t bonus = tr.highSpeed ? (int64_t)TRAIN_HIGH_SPEED_BONUS : 0;
    const int64_t massDiv = 9 * (int64_t)(t->mass ? t->mass : 1);

    // Fuel availability does not depend on the gear.
    // The fuels are walked by their bits: a train burns one or two of the sixteen.
    memset(tr.fuelAvailable, 0, sizeof tr.fuelAvailable);
    tr.anyFuel = 0;
    uint32_t needed = 0, available = 0;
    for (uint32_t bits = t->fuelMask & ((1u << TRAIN_FUELS) - 1); bits; bits &= bits - 1) {
        const uint32_t f = (uint32_t)__builtin_ctz(bits);
        if (t->fuelNeed[f] == 0) continue;
        needed |= 1u << f;
        // The core's stock is tried alone first, and the vehicles are searched only if it falls
        // short. With a need of 10, a stock of 4 and 6 units carried, the fuel counts as
        // available.
        const int64_t stock = coreStock(f);
        if (stock >= t->fuelNeed[f]) {
            tr.fuelAvailable[f] = 1;
            available |= 1u << f;
            tr.anyFuel = 1;
            continue;
        }
        int64_t carried = 0;
        for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
            const TrainVehicle* v = trainVehicleAt(t, i);
            if (v->cargo == (1u << f)) carried += v->amount;
        }
        if (stock + carried >= t->fuelNeed[f]) {
            tr.fuelAvailable[f] = 1;
            available |= 1u << f;
        }
    }

    // Without a usable gear the train just loses speed, so this is the floor the gears have to
    // beat.
    int64_t best = baseSpeed - TRAIN_COASTING_LOSS;
    const TrainGear* bestGear = nullptr;
    const TrainGear* answerGear = nullptr;
    int64_t answer = best;
    bool cannotHold = false;
    // A further gearing by powers of four, on top of the gears: in each round force is multiplied
    // by m and speed divided by it, until a gear reaches its top or no gear has force.
    uint64_t m = 1;
    for (int round = 0; round < 32; round++) {
        bool found = false, done = false;
        for (size_t gi = t->gears.count; gi-- > 0;) {
            const TrainGear* g = trainGearAt(t, (uint32_t)gi);
            uint64_t T = 0;
            for (uint32_t bits = available; bits; bits &= bits - 1) T += g->fuelTraction[__builtin_ctz(bits)];
            // Electric force shrinks with the power level, 255 being full supply, and is rounded
            // up: 128 * 100 / 255 counts as 51.
            if (tr.electrified) T += ((uint64_t)satisfaction * g->electricTraction + 254) / 255;
            if (T == 0) continue;
            const int64_t top = (int64_t)ceilDiv((uint64_t)g->speed + (uint64_t)bonus, m);
            const int64_t reach = baseSpeed + (int64_t)ceilDiv(T * m << 20, (uint64_t)massDiv);
            // The force would carry the train past what this gear can run, so the search ends. The
            // gear's top is taken unless an earlier gear did better: if best is 130 from a faster
            // gear and this one has a top of 50 and a reach of 160, the answer stays 130 with the
            // faster gear.
            if (top < reach) {
                if (top >= best) {
                    answer = top;
                    answerGear = g;
                } else {
                    answer = best;
                    answerGear = bestGear;
                }
                cannotHold = true;
                done = true;
                break;
            }
            found = true;
            if (reach >= best) {
                best = reach;
                bestGear = g;
            }
        }
        if (done) break;
        // No gear has usable force, and more gearing would not change that, so the coasting speed
        // stands.
        if (!found) {
            answer = best;
            answerGear = bestGear;
            break;
        }
        m *= 4;
    }

    memset(tr.fuelDraw, 0, sizeof tr.fuelDraw);
    tr.electricDraw = 0;
    if (answerGear) {
        // A gear that uses no electricity clears the flag, so trainUseEnergy books no demand for a
        // train running on fuel alone.
        if (answerGear->electricConsumption == 0) tr.electrified = 0;
        tr.coasting = 0;
        for (uint32_t bits = needed; bits; bits &= bits - 1) {
            const uint32_t f = (uint32_t)__builtin_ctz(bits);
            // Engines draw the gear's full consumption while the train is slower than their top
            // speed, with the high-speed bonus added, and half of their need beyond it.
            tr.fuelDraw[f] = baseSpeed < bonus + t->fuelTopSpeed[f] ? answerGear->fuelConsumption[f]
                                                                    : t->fuelNeed[f] / 2;
        }
        tr.electricDraw = baseSpeed < bonus + t->electricTopSpeed ? answerGear->electricConsumption
                                                                  : t->electricNeed / 2;
    } else {
        tr.coasting = cannotHold ? 1 : 0;
        tr.anyFuel = 0;
        tr.electrified = 0;
        memset(tr.fuelAvailable, 0, sizeof tr.fuelAvailable);
    }

    // A negative answer means no speed at all, never a wrap to the cap.
    const uint64_t speed = answer < 0 ? 0 : (uint64_t)answer;
    uint64_t L = t->speedLimit;
    // The caps only ever lower the limit: a train whose own limit is at or below the hairpin cap
    // is untouched. A hairpin takes precedence over the cap for ordinary track.
    if (L > TRAIN_HAIRPIN_CAP) {
        if (!tr.noHairpin)
            L = TRAIN_HAIRPIN_CAP;
        else if (L > TRAIN_LOW_SPEED_CAP && !tr.highSpeed)
            L = TRAIN_LOW_SPEED_CAP;
    }
    tr.speedTarget = (uint32_t)(speed < L ? speed : L);
}

// Keeps the result while fresh is set. Code that changes what the figures rest on, such as speed,
// position or gears, must clear the flag for the change to count. Without gears there is nothing
// to search, and all figures become 0, the speed target included.
void trainTractionFresh(Train* t) {
    if (t->traction.fresh) return;
    if (t->gears.count == 0) {
        memset(&t->traction, 0, sizeof t->traction);
    } else {
        trainTraction(t);
    }
    t->traction.fresh = 1;
}

// Books the draws that trainTraction worked out, so the traction must be up to date before the
// call. Fuel comes from the core's stock and then from the train's own cargo.
void trainUseEnergy(Train* t) {
    TrainTraction& tr = t->traction;
    if (tr.anyFuel) {
        for (uint32_t bits = t->fuelMask & ((1u << TRAIN_FUELS) - 1); bits; bits &= bits - 1) {
            const uint32_t f = (uint32_t)__builtin_ctz(bits);
            if (t->fuelNeed[f] == 0 || !tr.fuelAvailable[f]) continue;
            t->fuelUsed[f] += tr.fuelDraw[f];
            scene.ss.combustionUsed = 1;
            int32_t* stock = scene.coreIndustry ? &scene.coreIndustry->stock.amount[f] : nullptr;
            if (stock && *stock >= 0 && (uint32_t)*stock >= tr.fuelDraw[f]) {
                *stock -= (int32_t)tr.fuelDraw[f];
                continue;
            }
            // The core gives what it has and the vehicles supply the rest from front to back. With
            // a draw of 10, a stock of 4 and vehicles holding 3 and 8, the rest is 6: the first is
            // emptied, the second keeps 5.
            uint64_t rest = tr.fuelDraw[f] - (stock && *stock > 0 ? (uint32_t)*stock : 0);
            if (stock) *stock = 0;
            for (uint32_t i = 0; i < trainVehicleCount(t) && rest; i++) {
                TrainVehicle* v = trainVehicleAt(t, i);
                if (v->cargo != (1u << f)) continue;
                if (v->amount >= rest) {
                    v->amount = (uint16_t)(v->amount - rest);
                    rest = 0;
                } else {
                    rest -= v->amount;
                    // An emptied vehicle also loses its cargo kind, so that it no longer counts as
                    // carrying this fuel.
                    v->cargo = 0;
                    v->amount = 0;
                    v->mark = 0;
                }
            }
        }
    }
    if (tr.electrified) {
        // The demand is the full draw whatever the supply, while the train is charged for what it
        // got: at level 204 a draw of 10 adds 10 to the demand and 204 * 10 / 255 = 8 to its own
        // total.
        scene.power.demand += tr.electricDraw;
        scene.power.kindDemand[TRAIN_POWER_DEMAND_KIND] += tr.electricDraw;
        t->electricityUsed += ((uint64_t)scene.power.level * tr.electricDraw + 254) / 255;
    }
}

// The speed at which the fully loaded train has enough force for its mass, by the fixed ratio
// below. Gears are tried from the fastest down, then again with four times the force and a quarter
// of the speed, and the first that suffices is taken. It counts the traction of all engines,
// whether or not they have fuel or power. A gear of 2^20 at m = 4 gives 225.
double trainClimbSpeed(const Train* t) {
    if (t->gears.count == 0 || t->fullMass == 0) return 0.0;
    for (uint64_t m = 1; m < (1ull << 40); m *= 4)
        for (size_t gi = t->gears.count; gi-- > 0;) {
            const TrainGear* g = trainGearAt(t, (uint32_t)gi);
            if ((double)m * g->traction * 1000.0 / t->fullMass >= 2.4525)
                return (double)ceilDiv(g->speed, m) * 900.0 / (double)(1 << 20);
        }
    return 0.0;
}

double trainSpareMass(const Train* t) {
    if (t->gears.count == 0) return 0.0;
    // Gear 0 is the slowest, as gearInsert sorts them. The result is the full mass less what that
    // gear can pull by the ratio of trainClimbSpeed, so a positive value is mass in excess: with a
    // traction of 10 and a full mass of 5000 it is about 922.
    return (double)t->fullMass - (double)trainGearAt(t, 0)->traction * 1000.0 / 2.4525;
}

// ---- [SECTION] body queries ----

namespace {

// Calls test(node index) for every node the body covers, head first, until it
// returns true.
template <class Test>
bool walkBody(const Train* train, Test test) {
    const KVRPath* path = train->path;
    if (!path || kvrPathCount(path) == 0) return false;
    uint32_t index, step;
    uint64_t offset;
    kvrPathLocate(path, &index, &step, &offset, train->position);
    int64_t left;
    // With the head exactly on a node, nothing of the step ahead is covered yet, so the walk
    // starts with the step behind it.
    if (offset == 0 && index > 0) {
        index--;
        left = train->bodyLength;
    } else {
        // The length is measured from the far end of the head's step, so that each step can be
        // taken off whole. With a body of 25, a step of 10 and an offset of 4, left is 31 and
        // falls to 21, 11 and 1 as four nodes are visited.
        left = (int64_t)train->bodyLength + (int64_t)step - (int64_t)offset;
    }
    for (;;) {
        if (test(index)) return true;
        const uint32_t length = kvrPathStepLength(path, index);
        if (index == 0 || (int64_t)length >= left) return false;
        left -= length;
        index--;
    }
}

}  // namespace

bool trainCoversTileAt(const Train* train, int32_t col, int32_t row, uint8_t height) {
    return walkBody(train, [&](uint32_t i) {
        const KVRPathNode* n = kvrPathNode(train->path, i);
        return n->col == col && n->row == row && n->height == height;
    });
}

// Tells whether the body is on this tile at any height. A tunnel node followed by another tunnel
// node is left out, as the train is underground there; the last one of a run still counts.
bool trainCoversTile(const Train* train, int32_t col, int32_t row) {
    const KVRPath* path = train->path;
    return walkBody(train, [&](uint32_t i) {
        const KVRPathNode* n = kvrPathNode(path, i);
        if (n->col != col || n->row != row) return false;
        if (n->portalKind == PATH_NODE_TUNNEL && i + 1 < kvrPathCount(path) &&
            kvrPathNode(path, i + 1)->portalKind == PATH_NODE_TUNNEL)
            return false;
        return true;
    });
}

// Takes the first node walkBody offers, so a head standing exactly on a node yields the tile
// behind it. Without a path it returns false and leaves col and row as they were.
bool trainHeadTile(const Train* train, int32_t* col, int32_t* row) {
    return walkBody(train, [&](uint32_t i) {
        const KVRPathNode* n = kvrPathNode(train->path, i);
        *col = n->col, *row = n->row;
        return true;
    });
}

bool trainInPortal(const Train* train, const KVRPortal* portal) {
    // Being in the portal requires the reservation, so another train's portal is ruled out without
    // a walk.
    if (portal->reservingTrain != train) return false;
    return walkBody(train, [&](uint32_t i) {
        const KVRPathNode* n = kvrPathNode(train->path, i);
        const bool end = (n->col == portal->p0.col && n->row == portal->p0.row) ||
                         (n->col == portal->p1.col && n->row == portal->p1.row);
        // The node on the far end tile is a portal node too, which the hit
        // test (strictly between the ends) leaves out.
        if (n->portalKind)
            return (end && n->height == portal->height) ||
                   (portal->intersects && portal->intersects(portal, n->col, n->row, n->height) != 0);
        return end;
    });
}

// ---- [SECTION] positions ----

namespace {

// A node's point is the middle of the edge the train enters its tile by, not the tile's centre:
// column 5, row 3, edge 1 gives (5.5, 3.0), and edge 0 gives (6.0, 3.5). Rows grow southward, and
// a height step is a quarter of a tile's unit.
void nodePoint(const KVRPathNode* n, float out[3]) {
    static const float dx[4] = {1, 0, -1, 0}, dy[4] = {0, -1, 0, 1};
    out[0] = (float)n->col + 0.5f + dx[n->fromEdge & 3] * 0.5f;
    out[1] = (float)n->row + 0.5f + dy[n->fromEdge & 3] * 0.5f;
    out[2] = (float)n->height * 0.25f;
}

void depotCentre(const KVRStructure* d, float out[3]) {
    out[0] = (float)d->rect.x + (float)d->rect.w * 0.5f;
    out[1] = (float)d->rect.y + (float)d->rect.h * 0.5f;
    out[2] = (float)d->z * 0.25f;
}

// The interpolated point; false when the train has no path. index and
// stepLength describe the step the point lies in (stepLength 0 at the end).
bool pathPoint(const Train* t, uint64_t distance, float out[3], uint32_t* index, uint32_t* stepLength,
               uint64_t* offset) {
    const KVRPath* path = t->path;
    if (!path || kvrPathCount(path) == 0) return false;
    kvrPathLocate(path, index, stepLength, offset, distance);
    nodePoint(kvrPathNode(path, *index), out);
    // At the end of the path there is no next node to run towards, so the last node's own point is
    // the answer.
    if (*stepLength == 0) return true;
    float next[3];
    nodePoint(kvrPathNode(path, *index + 1), next);
    const float f = (float)((double)*offset / (double)*stepLength);
    for (int k = 0; k < 3; k++) out[k] += (next[k] - out[k]) * f;
    return true;
}

// Standing in its depot: a train entering one is there already but keeps
// its path until its tail is in, and is drawn and heard along it till then.
bool inDepot(const Train* t) { return t->depot && !(t->path && kvrPathCount(t->path)); }

bool betweenPortalEnds(const KVRMap* map, int32_t col, int32_t row) {
    if (!map || col < 0 || row < 0 || (uint32_t)col >= map->width || (uint32_t)row >= map->height) return false;
    const AList* lists[2] = {map->portalRows ? &map->portalRows[row] : nullptr,
                             map->portalColumns ? &map->portalColumns[col] : nullptr};
    for (const AList* list : lists) {
        if (!list) continue;
        for (size_t i = 0; i < list->count; i++)
            if (kvrPortalBetween(static_cast<const KVRPortal*>(list->slots[i].v), col, row)) return true;
    }
    return false;
}

}  // namespace

// The depot is asked first, since a train in its depot has no path. With neither depot nor path
// the point stays at the origin.
void trainPositionAt(float out[3], const Train* t, uint64_t distance) {
    uint32_t index, step;
    uint64_t offset;
    out[0] = out[1] = out[2] = 0;
    if (inDepot(t)) {
        depotCentre(t->depot, out);
        return;
    }
    pathPoint(t, distance, out, &index, &step, &offset);
}

void trainPointAt(float out[4], const Train* t, uint64_t distance) {
    trainPositionAt(out, t, distance);
    out[3] = 1.0f;
}

// Gives the point, whether it can be seen (1 or 0) and a direction code from 0 to 7. The code is
// 0xFFFFFFFF where there is no direction: in a depot, without a path and at the path's end. The
// visibility pointer may be null.
uint32_t trainPoseAt(const Train* t, uint64_t distance, float out[3], float* visibility) {
    uint32_t index = 0, step = 0;
    uint64_t offset = 0;
    out[0] = out[1] = out[2] = 0;
    if (visibility) *visibility = 1.0f;
    if (inDepot(t)) {
        depotCentre(t->depot, out);
        return 0xFFFFFFFFu;
    }
    if (!pathPoint(t, distance, out, &index, &step, &offset)) return 0xFFFFFFFFu;
    const KVRPath* path = t->path;
    const KVRPathNode* n = kvrPathNode(path, index);
    const KVRPathNode* next = step ? kvrPathNode(path, index + 1) : nullptr;
    if (visibility) {
        const bool tunnel =
            n->portalKind == PATH_NODE_TUNNEL || (next && next->portalKind == PATH_NODE_TUNNEL);
        if (tunnel || betweenPortalEnds(path->paths ? path->paths->map : nullptr, n->col, n->row))
            *visibility = 0.0f;
    }
    if (!next) return 0xFFFFFFFFu;
    float a[3], b[3];
    nodePoint(n, a);
    nodePoint(next, b);
    // Just the signs of the movement count, so a curve, running from one edge's middle to that of
    // a neighbouring edge, gets a diagonal. Moving along +x gives (1, 0) and code 0, northward (0,
    // -1) and code 2, south-west (-1, 1) and code 5.
    const int sx = (b[0] > a[0]) - (b[0] < a[0]), sy = (b[1] > a[1]) - (b[1] < a[1]);
    // Codes by (sx + 1, sy + 1): counter-clockwise from +x, y growing southward.
    static const uint32_t codes[3][3] = {{3, 4, 5}, {2, 0xFFFFFFFFu, 6}, {1, 0, 7}};
    return codes[sx + 1][sy + 1];
}

// The result says whether the point lies on the path; the height is set in either case, to the
// depot's level or to 0 where there is no path.
bool trainHeightAt(const Train* t, uint64_t distance, float* height) {
    if (inDepot(t)) {
        *height = (float)t->depot->z * 0.25f;
        return false;
    }
    float p[3] = {0, 0, 0};
    uint32_t index, step;
    uint64_t offset;
    if (!pathPoint(t, distance, p, &index, &step, &offset)) {
        *height = 0;
        return false;
    }
    *height = p[2];
    // A zero step with an offset left over is a distance beyond the path's end: the height is then
    // that of the last node and the answer is false. Exactly on the end, the offset is 0 and it is
    // true.
    return step != 0 || offset == 0;
}
