// Peer commands: the bytes as up to eight commands of any kind, each made
// by the message codec from a selector byte and the bytes after it, run
// through the command road into a small running world (CommandWorld.h, with
// cards dealt, the shop stocked and contracts offered and active) as
// this machine's player's or as another player's, with ticks between them;
// then the tile the error marker would draw, a save of the world, and that
// save read by the game's reader into a fresh scene and ticked. Nothing may
// escape the road, and the game's own reader must take its save: every
// failure is a finding (the target expects none).
//
// Each command opens with the selector word of CommandWorld.h (the kind's
// place in the game's command list, another player's, twenty ticks after
// it). The record's fields follow at their wire sizes; an input that ends
// early reads zeros.
//
// With KVR_FUZZ_COUNTS in the environment the target prints at exit, for
// every kind, how many commands it ran and how many of them changed the
// world's save (a command its handler took, not refused): which handlers the
// run reached. Counting saves the world twice a command, so only then.
//
// The fuzz build has no window, so nothing is drawn: in place of the
// marker's draw the target computes what it reads (the marked tile and the
// heights of its four corners).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "CommandWorld.h"
#include "DesktopMemory.h"
#include "Directories.h"
#include "ErrorMessage.h"
#include "FuzzTarget.h"
#include "KVR_ID.h"
#include "KVRIO.h"
#include "Main.h"
#include "Markov.h"
#include "Memory.h"
#include "NameGen.h"
#include "SceneSave.h"
#include "SmallGame.h"
#include "Struts.h"

namespace {

// The game's commands (commandworld::commandKinds), read from the
// declaration table so that a new command is fuzzed the day it is declared.
const std::vector<const char*>* kinds;
constexpr size_t MAX_COMMANDS = 8, LONG_TICKS = 20, FINAL_TICKS = 20;
constexpr size_t LARGEST_RECORD = 160;  // wire bytes; set-up checks that every record fits

// Per kind (commandKinds' order): commands run, and those that changed the save.
std::vector<uint64_t> ran, took;
bool counting = false;

void countsPrint(void) {
    for (size_t i = 0; i < kinds->size(); i++)
        fprintf(stderr, "command %-28s ran %8llu took %8llu\n", (*kinds)[i], (unsigned long long)ran[i],
                (unsigned long long)took[i]);
}

Disposable owner;
std::vector<uint8_t> world;  // the built world's save: every input starts from it

// A name chain of a few syllables in place of the asset folder's, which the
// fuzz build does not make: the structures name themselves from it.
void nameChain(MarkovChain* chain) {
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    const char* const syllables[] = {"", "Kel", "var", "in", ""};
    kvrIOWriteU(&out, MARKOV_TAG_SYLL);
    kvrIOWriteU(&out, 5);
    for (const char* s : syllables) kvrIOWriteStr(&out, s);
    kvrIOWriteU(&out, MARKOV_TAG_CONT);
    // 0 -> 1; 1 -> 2 or 3; 2 -> 3 or the end; 3 -> the end; the end -> nothing.
    const std::vector<std::vector<uint32_t>> next = {{1}, {2, 3}, {3, 4}, {4}, {}};
    for (const std::vector<uint32_t>& n : next) {
        kvrIOWriteU(&out, (uint32_t)n.size());
        for (size_t j = 0; j < n.size(); j++) {
            kvrIOWriteU(&out, n[j]);
            kvrIOWriteU(&out, (uint32_t)j + 1);  // the weight
        }
    }
    kvrIOWriteU(&out, MARKOV_TAG_FORB);
    kvrIOWriteU(&out, 0);
    InputStream in = memoryInputStream(out.written, buffer.data);
    markovChainInit(chain, &in);
    bindDisposal(&owner, &chain->disposable);
    ofree(LOC, buffer.data);
}

// The commands, each checked to read whole from a record of LARGEST_RECORD
// zero bytes: a record that outgrows it would be a finding on every input.
void collectKinds(void) {
    kinds = &commandworld::commandKinds();
    std::vector<uint8_t> bytes(5 + LARGEST_RECORD, 0);
    for (const char* name : *kinds) {
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        kvrNetMessageFree(kvrNetMessageRead(&in, name));
    }
    if (kinds->empty()) THROW(EXC_ARGUMENT, "No netAction record in the declaration table");
}

// Once per process: the message tables, the name chains, the world and its save.
void setUp(void) {
    if (!world.empty()) return;
    fuzzEnterScratch();
    // The game's root, which a started scene's run handler hangs on, and
    // its folders: the scratch folder for both (no music, no saves).
    if (mainDisp.listeners.capacity == 0) disposableInitL(LOC, &mainDisp, nullptr);
    if (!appDir) appDir = getcwd(nullptr, 0);
    if (!userDir) userDir = strClnL(LOC, appDir);
    // Every save updates the window memory from the game's windows (popups).
    if (!windowMemory.buckets) desktopMemoryInit(&mainDisp);
    disposableInitL(LOC, &owner, nullptr);
    fuzzNetTables();
    collectKinds();
    counting = getenv("KVR_FUZZ_COUNTS") != nullptr;
    if (counting) {
        ran.assign(kinds->size(), 0);
        took.assign(kinds->size(), 0);
        atexit(countsPrint);
    }
    for (MarkovChain* c : {&nameGenBritish, &nameGenStellar, &nameGenStorage, &nameGenNameys})
        if (c->syllableCount == 0) nameChain(c);
    sceneInit0("command");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    commandworld::CommandWorld built;
    commandworld::commandWorldBuild(&built);
    commandworld::commandWorldDeal();
    sceneStart();
    world = smallgame::savedBytes();
    dispose(&scene.disposable);
}

void ticks(size_t n) {
    for (size_t i = 0; i < n; i++) sceneTick();
}

// What drawing the marker reads: the marked tile and its corners' heights.
void markerReads(void) {
    if (!disposableIsLive(&scene.errors.popup.component.disposable)) return;
    int32_t tile[2];
    if (!errorMarkerTile(&scene.errors, &scene.map, tile)) return;
    uint32_t sum = 0;
    for (int32_t dy = 0; dy <= 1; dy++)
        for (int32_t dx = 0; dx <= 1; dx++) sum += kvrMapGetHeight(&scene.map, tile[0] + dx, tile[1] + dy);
    (void)sum;
}

// A save read as a load reads it, into a fresh scene in place of the one
// there was. The rest of a start (the sea, the map's colours, the music, the
// frame's run handler) is for the eye and ear: left out, it halves the cost
// of an input, most of it the sea's waves.
void load(const std::vector<uint8_t>& bytes) {
    if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
    sceneInit0("command");
    TRY {
        FINALLY(EXC_ANY, disposeV, &scene.disposable);
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        sceneLoad(&in);
    } END_TRY
    scene.errors.coreStash = scene.coreIndustry ? &scene.coreIndustry->stock : nullptr;
}

void disposeScene(void*) {
    if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
}

// One command from the selector word and what follows; returns the input
// bytes it used. A lone last byte is the selector's low byte.
size_t command(const uint8_t* data, size_t size) {
    const size_t head = size < commandworld::COMMAND_SELECTOR_SIZE ? size : commandworld::COMMAND_SELECTOR_SIZE;
    const uint16_t selector = (uint16_t)(data[0] | (head > 1 ? data[1] << 8 : 0));
    const size_t kind = (selector & commandworld::COMMAND_SELECTOR_KIND) % kinds->size();
    const char* name = (*kinds)[kind];
    // What a datagram carries after the name: sequence word, delay, fields.
    std::vector<uint8_t> bytes(5 + LARGEST_RECORD, 0);
    const size_t fields = size - head < LARGEST_RECORD ? size - head : LARGEST_RECORD;
    memcpy(&bytes[5], data + head, fields);
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    KVRNetMessage* m = kvrNetMessageRead(&in, name);
    const size_t used = LARGEST_RECORD - in.remaining;
    const std::vector<uint8_t> before = counting ? smallgame::savedBytes() : std::vector<uint8_t>();
    TRY {
        FINALLY(0, [](void* p) { kvrNetMessageFree(static_cast<KVRNetMessage*>(p)); }, m);
        commandworld::commandRun(m->declaration, kvrNetPayload(m), !(selector & commandworld::COMMAND_SELECTOR_OTHER));
    } END_TRY
    if (counting) {
        ran[kind]++;
        took[kind] += smallgame::savedBytes() != before;
    }
    ticks(selector & commandworld::COMMAND_SELECTOR_LONG ? LONG_TICKS : 1);
    markerReads();
    return head + (used < fields ? used : fields);
}

// Each input ends with no game left: the next input, or another target of
// the same process, begins from nothing.
void body(const uint8_t* data, size_t size) {
    load(world);
    TRY {
        FINALLY(0, disposeScene, nullptr);
        for (size_t k = 0; k < MAX_COMMANDS && size > 0; k++) {
            const size_t used = command(data, size);
            data += used;
            size -= used;
        }
        ticks(FINAL_TICKS);
        markerReads();
        // The game's own save of what the commands left must load, and run.
        load(smallgame::savedBytes());
        ticks(FINAL_TICKS);
    } END_TRY
}

}  // namespace

extern const FuzzTarget fuzzTarget_command = {"command", setUp, body, 0};
