// A started fixture game for the structure and industry tests, with the
// shared world of WorldFixture.h on demand.
#pragma once

#include "SceneFixture.h"
#include "WorldFixture.h"
#include "KVRNetMessage.h"
#include "MapFile.h"
#include "EventLog.h"
#include "ds/InstanceList.h"

#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "LoadPath.h"
#include "SmallGame.h"

namespace industrytest {

// The message tables that start-up's autoload pass fills, once per program.
inline void netTables() {
    static bool done = false;
    if (!done) kvrNetMessageTablesInit(&mainDisp);
    done = true;
}

// The scene's map file section as bytes.
inline std::vector<uint8_t> mapBytes() {
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    kvrMapSave(&scene.map, &out);
    std::vector<uint8_t> bytes((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
    ofree(LOC, buffer.data);
    return bytes;
}

// The structure's own tick entry, run as the tick list walk runs it.
inline void stepOf(KVRStructure* s) {
    for (uint32_t i = 0; i < scene.tickList.entries.count; i++) {
        const InstanceEntry* e = pListAt<InstanceEntry>(&scene.tickList.entries, i);
        if (e->object == &s->disposable) return e->action(e->object);
    }
    ADD_FAILURE() << "no tick entry";
}

// The map file section loaded into the scene; what it threw.
inline Thrown loadMap(const std::vector<uint8_t>& bytes) {
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    return captureThrow([&] { kvrMapLoad(&scene.map, &in); });
}

// The offsets a cut-and-flip pass over [from, to) loads: every byte of the
// heads (each [head, head + span) pair), which frame a record, count,
// version and place it, and every third byte elsewhere. A stride of three
// meets every field wider than two bytes and, over a record, every byte
// position within a 4-byte word and every bit of the flip, at a third of
// the loads.
inline std::vector<size_t> cutPoints(size_t from, size_t to, const std::vector<std::pair<size_t, size_t>>& heads) {
    std::vector<size_t> points;
    for (size_t at = from; at < to; at++) {
        bool inHead = false;
        for (const auto& [head, span] : heads) inHead = inHead || (at >= head && at < head + span);
        if (inHead || (at - from) % 3 == 0) points.push_back(at);
    }
    return points;
}

// The heads of the structure records in [from, to): the tag, identifier,
// name length, reader name, industry index and the kind record's version
// and position.
inline std::vector<std::pair<size_t, size_t>> structureHeads(const std::vector<uint8_t>& good, size_t from,
                                                              size_t to) {
    std::vector<std::pair<size_t, size_t>> heads;
    const std::string tag = "BLDG";
    for (auto it = std::search(good.begin() + (long)from, good.begin() + (long)to, tag.begin(), tag.end());
         it != good.begin() + (long)to; it = std::search(it + 1, good.begin() + (long)to, tag.begin(), tag.end())) {
        const size_t at = (size_t)(it - good.begin());
        uint32_t nameLength = 0;
        if (at + 12 <= good.size()) memcpy(&nameLength, &good[at + 8], 4);
        heads.push_back({at, 12 + (size_t)std::min(nameLength, 255u) + 4 + 12});
    }
    return heads;
}

// Bytes after each of starts in [start, start + span) of the running game's
// map section good, each flipped and then cut there, loaded in the running
// game's save over it as the game loads a save (LoadPath.h): every cut is
// refused, some flips are, a flip that loads runs a few hundred ticks,
// draws a frame, saves and loads its own save, and nothing fails in a way
// that would end the game. Every byte of the first 16 after a start (the
// industry index, the version and the position) is tried, every third one
// after that (cutPoints). The running game is good's again afterwards.
inline void flipAndCutAfter(const std::vector<uint8_t>& good, const std::vector<size_t>& starts, size_t span) {
    loadpath::MapFrame mapFrame;
    mapFrame.take();
    const std::vector<uint8_t> whole = mapFrame.around(good);
    std::vector<uint8_t> running = smallgame::savedBytes();
    auto loaded = [&](const std::vector<uint8_t>& map, const std::string& what) {
        const loadpath::Outcome o = loadpath::loadOver(mapFrame.around(map), loadpath::ACCEPTED_TICKS, &running);
        EXPECT_EQ(o.fault, "") << what;
        if (o.loaded) {
            loadpath::replaceWith(whole);
            running = smallgame::savedBytes();
        }
        return o.loaded;
    };
    int refused = 0;
    for (size_t start : starts)
        for (size_t at : cutPoints(start, std::min(start + span, good.size()), {{start, 16}})) {
            std::vector<uint8_t> bad = good;
            bad[at] ^= 0xA5;
            refused += !loaded(bad, "flipped at " + std::to_string(at));
            std::vector<uint8_t> cut(good.begin(), good.begin() + (long)at);
            EXPECT_FALSE(loaded(cut, "cut at " + std::to_string(at))) << at;
        }
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(loaded(good, "the whole section"));
}

// The offset of the kind record of the first StructureRecord whose reader
// name is name.
inline size_t kindRecordOf(const std::vector<uint8_t>& bytes, const std::string& name) {
    const size_t at = scenetest::recordOf(bytes, name);
    EXPECT_NE(at, 0u) << name;
    return at;
}

// Event-log lines with this text.
inline int logLines(const char* text) {
    int n = 0;
    for (size_t i = 0; i < scene.eventLog.entries.count; i++)
        n += strcmp(static_cast<const KVREventLogEntry*>(scene.eventLog.entries.slots[i].v)->text, text) == 0;
    return n;
}

// The child of a window with that name, or null.
inline Component* childNamed(Component* w, const char* name) { return w->find(w, componentNameIs, name); }

class IndustryGame : public scenetest::SceneGame {
protected:
    worldfixture::World world;
    // A scene with the shared world, started.
    void startWorld() {
        netTables();
        sceneInit0("industry");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        worldfixture::worldBuild(&world);
        sceneStart();
    }
    size_t structures() const { return scene.structureIDs.objects.count; }
    // A fresh scene for a load.
    void reinit() {
        dispose(&scene.disposable);
        sceneInit0("industry");
    }
    // Cuts of good (the running game's map section) in [from, to), and a
    // flipped bit in each of those bytes, at the offsets of cutPoints with
    // the structure records' heads, each loaded in the running game's save
    // in place of its map section (cutAndFlipAt).
    void cutAndFlip(const std::vector<uint8_t>& good, size_t from, size_t to) {
        cutAndFlipAt(good, cutPoints(from, to, structureHeads(good, from, to)), 1);
    }
    // The same over the given offsets, each load over the running game as the
    // game loads a save (LoadPath.h): no cut loads; a flip is refused or
    // loads, runs (every other one a few hundred ticks and a drawn frame),
    // saves and loads its own save again; a refusal
    // leaves the running game as it was; nothing fails in a way that would
    // end the game; more than 1 / share of the loads are refused and some
    // load. The running game is good's again afterwards.
    void cutAndFlipAt(const std::vector<uint8_t>& good, const std::vector<size_t>& points, size_t share) {
        constexpr size_t LONG_SHARE = 2;
        size_t variant = 0;
        loadpath::MapFrame mapFrame;
        mapFrame.take();
        const std::vector<uint8_t> whole = mapFrame.around(good);
        std::vector<uint8_t> running = smallgame::savedBytes();
        size_t refused = 0, loaded = 0;
        for (size_t at : points) {
            for (int flip = 0; flip < 2; flip++) {
                std::vector<uint8_t> bad = good;
                if (flip) {
                    bad[at] ^= (uint8_t)(1u << (at % 8));
                } else {
                    bad.resize(at);
                }
                const int ticks = loadpath::sampledTicks(variant++, LONG_SHARE);
                const loadpath::Outcome o = loadpath::loadOver(mapFrame.around(bad), ticks, &running);
                EXPECT_EQ(o.fault, "") << (flip ? "flipped at " : "cut at ") << at;
                if (o.loaded) {
                    loaded++;
                    EXPECT_TRUE(flip) << "a cut at " << at << " loaded";
                    loadpath::replaceWith(whole);
                    running = smallgame::savedBytes();
                } else {
                    refused++;
                }
            }
        }
        EXPECT_GT(refused, points.size() / share);
        EXPECT_GT(loaded, 0u);
    }
    size_t industries() const { return scene.industryIDs.objects.count; }
};

}  // namespace industrytest
