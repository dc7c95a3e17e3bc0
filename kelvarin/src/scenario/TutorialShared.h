// What the tutorials that build their whole world in code share: the new
// game on a 64 x 64 map of one ground height, the world's pieces (deposits,
// industries, named stations, track, trains and their orders), the resume
// lookups that refuse a save which lost the tutorial's objects, and the
// step-script conventions (the lock word, timed information lines, the
// order check that points the player at the next control).
//
// The tutorials keep their objects by identifier, not by pointer: a script
// resolves them on every call, so a structure or train that went away reads
// as missing instead of as freed memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <span>

#include "Memory.h"
#include "scenario/ScenarioState.h"

struct Component;
struct KVRGameConf;
struct KVRIndustry;
struct KVRStructure;
struct KVRTrainStation;
struct Train;
struct TrainOrder;
struct Window;

// ---- [SECTION] new game and resume ----

constexpr uint16_t TUT_MAP_SIZE = 64;

struct TutWorld {
    uint8_t ground;                      // every map point's height, unless terrain is given
    void (*setup)(KVRGameConf* conf);    // the tutorial's changes to the setup, or null
    void (*build)(void);                 // deposits, industries, track, trains ..., or null
    void (*terrain)(uint8_t* heights) = nullptr;  // a shaped ground in place of the flat one
};

// The new-game branch of a begin function: the tutorial setup, the height
// buffer (flat, or shaped by the terrain), the scene, the balanced default temperament, the world,
// the scenario value, then sceneStart (which calls the begin function again
// with resume set). A failed build disposes the half-built scene and
// passes the failure on; the height buffer is freed on every way out.
void tutBeginNew(uint32_t value, const TutWorld& world);
// The resume branch's common part: the step script into the tick list at
// 13.0 (or, perFrame, as the frame callback) and the objectives window,
// anchored to the middle of the status bar.
void tutAttach(KVRScenarioStep step, bool perFrame = false);

// ---- [SECTION] world pieces (new game; each failure throws) ----

void tutDeposit(int32_t x, int32_t y, uint32_t type);
// A new industry with its primary structure made by `make` at (x, y); the
// industry does not outlive a failed structure.
typedef KVRStructure* (*TutStructureNew)(Location loc, int32_t x, int32_t y, KVRIndustry* industry);
KVRIndustry* tutIndustry(TutStructureNew make, int32_t x, int32_t y);
KVRTrainStation* tutStation(const char* name, int32_t x, int32_t y, uint16_t length, uint16_t flags,
                            KVRIndustry* industry);
// Writes a tile word with the route search told; off the map throws 0x1.
void tutTile(int32_t x, int32_t y, uint32_t word);
struct TutVehicles {
    uint32_t type;  // RailVehicleType
    uint32_t count;
};
// A train in the depot (front: the first row) with these vehicles in order;
// a consist that does not fit throws 0x1.
Train* tutTrain(KVRStructure* depot, uint8_t front, std::initializer_list<TutVehicles> vehicles);
// An order appended at the end of the list, then its mask and waiting.
TrainOrder* tutOrder(Train* train, KVRStructure* target, uint16_t loadingMode, int32_t mask = -1,
                     uint8_t waiting = 3);

// ---- [SECTION] lookups ----

// The scene's trains in their list order.
uint32_t tutTrainCount(void);
Train* tutTrainAt(uint32_t index);
// By identifier; null once the object is gone (or for 0).
Train* tutTrainByID(uint32_t id);
KVRStructure* tutStructureByID(uint32_t id);
KVRTrainStation* tutStationByID(uint32_t id);
bool tutIsStation(const KVRStructure* structure);
// Every train station compared by name with names[i] (exactly); a later
// match replaces an earlier one; out[i] is null when none matched.
void tutFindStations(std::span<const char* const> names, std::span<KVRTrainStation*> out);
// The station's industry, or null (no station, no industry, or an industry
// without a primary structure).
KVRIndustry* tutStationIndustry(const KVRTrainStation* station);
// A resume refusal: code 0x1 with the message.
[[noreturn]] void tutRefuse(const char* message);

// ---- [SECTION] step conventions ----

// The lock word with every bit set but those of `open`.
inline uint32_t tutLocksAllBut(uint32_t open) { return ~open; }
void tutSetLocks(uint32_t word);
inline bool tutDone(const ScenarioMessage* m) { return m->status == SCN_DONE; }
inline void tutSetDone(ScenarioMessage* m) { m->status = SCN_DONE; }
// Back to open, every later line gone (they come again when reached).
void tutReopen(ScenarioMessage* m);
// An information line shown with `status`: true, so that the caller
// returns, until the calls that reached it exceed n (each one counted).
bool tutInfoWait(ScenarioMessage* m, uint32_t n, uint32_t status = SCN_INFO);
// A timed information line (status `status`): counts the calls that reach
// it; true, so that the caller returns, while the count read before this
// call is at most `limit` and `window` is open, highlighting its `control`.
// A closed window lets the script go on at once (the count still runs).
bool tutTimed(ScenarioMessage* m, Component* window, const char* control, uint32_t limit = 239,
              uint32_t status = SCN_INFO);
// The count of the calls that reached the line before this one, counted up.
uint32_t tutCount(ScenarioMessage* m);
// The train's window and its orders window, or null.
Component* tutTrainWindow(const Train* train);
Component* tutOrdersWindow(const Train* train);
// Sets the train going through the command road, as its go button does.
void tutSendTrain(const Train* train);

// ---- [SECTION] the order check ----

enum : uint32_t {
    ORDERS_MATCH = 0,
    ORDERS_MISSING = 1,       // no order at the index
    ORDERS_WRONG_TARGET = 2,  // no target, or one of another industry
    ORDERS_WRONG_MODE = 3,    // loading mode
    ORDERS_WRONG_MASK = 4,    // resource mask (when one is expected)
    ORDERS_FAILED = 5,        // matches, but the objective stays failed
};
enum : uint32_t {
    ORDERS_FLAG_FAILED = 0x1,      // the objective is in SCN_FAILED
    ORDERS_FLAG_NO_POINTING = 0x2, // a missing order does not point at the industry
};
// Compares order `index` of the train with what an objective expects
// (mask 0: any mask; -1: any resource) and, unless it matches, highlights
// the next control: the train, its Orders button, the resource buttons,
// Reset, or the industry's building.
uint32_t ordersCheck(const Train* train, uint32_t index, const KVRIndustry* industry, uint16_t mode, int32_t mask,
                     uint32_t flags);
// The verdict alone, nothing highlighted.
uint32_t ordersVerdict(const Train* train, uint32_t index, const KVRIndustry* industry, uint16_t mode, int32_t mask,
                       uint32_t flags);
