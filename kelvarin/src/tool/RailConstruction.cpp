// The Rail Builder tool and its windows; the commands it issues and the
// tile walk its preview runs are in RailCommands.cpp.
//
// [SECTION] the tool
// [SECTION] window and buttons
// [SECTION] hotkeys and toolbar

#include "tool/RailConstruction.h"
#include "tool/RailCommands.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "AssetCatalogues.h"
#include "ErrorMessage.h"
#include "Exception.h"
#include "KVRKeys.h"
#include "KVRNet.h"
#include "KVRPaint.h"
#include "Map.h"
#include "Memory.h"
#include "Options.h"
#include "Resources.h"
#include "Scene.h"
#include "Views.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/PaintUtil.h"
#include "gui/Window.h"
#include "math/Color.h"
#include "res/Fonts.h"
#include "res/Sounds.h"
#include "structures/Industry.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "structures/Turntable.h"
#include "tk/Input.h"
#include "tool/Tools.h"

#include <GL/gl.h>

// ---- [SECTION] the tool ----

namespace {

// The address of this function is also the tool's identity: rbCurrent compares the scene tool's
// disposeCallback with it before casting. The cast from Disposable to RailBuilder relies on the
// disposable being the first member. The two texts are absent here because rbModeSelect binds them
// to the tool with bindDisposal.
void rbDispose(Disposable* d) {
    RailBuilder* rb = reinterpret_cast<RailBuilder*>(d);
    kvrTileLayersUninit(&rb->accepted);
    kvrTileLayersUninit(&rb->refused);
}


// Freezes the settings and the two drag ends into one record. lineMode gives this same record to
// the preview walk and, on release, to the command, so what was priced and what is issued cannot
// differ within a call.
NetRBDrawLine lineRecord(const RailBuilder* rb) {
    const RailConstructionSettings& s = scene.railSettings;
    NetRBDrawLine r{};
    r.start = rb->start;
    r.cur = rb->cur;
    r.mode = (uint8_t)s.mode;
    // RCM_FOLLOW shares the byte with the mode, which is why lineMode masks with 0x7F before it
    // compares the mode or passes it on for a refusal text.
    if (s.mode == RCM_SIGNAL && kvrOptions.signalPathfinding) r.mode |= RCM_FOLLOW;
    r.signalSpacing = (uint8_t)s.signalSpacing;
    // The Ctrl key is read now and stored as a plain flag, so the record carries the decision
    // itself and does not depend on the keyboard when it is handled.
    r.removeMode = rbRemoving();
    r.highSpeed = s.highSpeed;
    r.electrified = s.electrified;
    r.signal2 = s.signal2;
    return r;
}

void buildOptionsWindow(RailBuilder* rb, uint32_t mode);

}  // namespace

// The mode word alone does not prove what the scene's tool is, so the dispose callback is compared
// too before the cast. Null means that no rail tool is active, and callers must test for it.
RailBuilder* rbCurrent(void) {
    if (!scene.tool || scene.railSettings.mode == RCM_NONE) return nullptr;
    if (scene.tool->disposeCallback != rbDispose) return nullptr;
    return reinterpret_cast<RailBuilder*>(scene.tool);
}

// Makes no check of what kind of tool it disposes. The callers in this file first compare the mode
// word or ask rbCurrent, so that another module's tool is not dropped by mistake.
void rbCancel(void) {
    // Disposed as the current tool, so that the scene takes back the cursor.
    if (scene.tool) dispose(scene.tool);
}

// Picking the active mode again switches the tool off. Any other mode builds a new RailBuilder
// instead of changing the old one, so drag points, price and the Ctrl latch do not carry over from
// one mode to the next.
void rbModeSelect(uint32_t mode) {
    if (mode == scene.railSettings.mode) {
        rbCancel();
        return;
    }
    RailBuilder* rb = static_cast<RailBuilder*>(ocalloc(LOC, sizeof *rb));
    if (!rb) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    disposableInitL(LOC, &rb->disposable, rbDispose);
    rb->disposable.selfBlock = rb;
    rb->disposable.name = "Rail Builder";
    TRY {
        FINALLY(EXC_ANY, disposeV, &rb->disposable);
        // The layers first: the dispose function releases them.
        kvrTileLayersInit(&rb->accepted, 1, 1);
        kvrTileLayersInit(&rb->refused, 1, 1);
        bmfTextInit(&rb->costText, &fonts.ubuntu12);
        bindDisposal(&rb->disposable, &rb->costText.disposable);
        bmfTextInit(&rb->refusalText, &fonts.ubuntu12);
        bindDisposal(&rb->disposable, &rb->refusalText.disposable);
        sceneSetTool(&rb->disposable);
    } END_TRY
    sceneSetToolCursor(1);
    sceneSetToolStep(rbStep);
    // Marks that no span has been checked yet: the bridge preview stays grey and rbPaint shows no
    // price until a drag has run a check and replaced this value.
    rb->spanResult = RBP_NO_DRAG;
    // The demolition area holds pointers into this RailBuilder: kvrDestructionDrag works on the
    // same start, cursor, refusal, price and valid fields that the other modes use. The
    // RailBuilder must therefore stay at one address while it lives.
    rb->demolition = KVRDemolitionArea{&rb->start, &rb->cur, rb->refusal, &rb->costText, &rb->cost, &rb->valid, 0};
    // After sceneSetTool, whose disposal of the previous tool clears the word.
    scene.railSettings.mode = mode;
    // Ties the mode word to the life of the tool. Whoever disposes the tool, the word is cleared
    // with it, and the mode buttons, which are bound to this word, stop showing the mode as
    // chosen.
    clearOnDispose(nullptr, &rb->disposable, &scene.railSettings.mode, sizeof scene.railSettings.mode);
    // The three callbacks talk through the RailBuilder alone: rbMouse writes the drag, price and
    // refusal, and the render and paint callbacks read them. Each is registered under the tool's
    // disposable.
    instanceListAdd(&scene.viewInputList, &rb->disposable, rbMouse, 0.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &rb->disposable, kvrRailBuilderRender, 1000.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.paintList, &rb->disposable, rbPaint, 0.0, INSTANCE_SEQUENCE_AUTO);
    // These are the modes with settings of their own. It comes last because the window and the
    // tool are bound to each other's disposal, which needs a finished tool.
    if (mode == RCM_TURNTABLE || mode == RCM_SIGNAL || mode == RCM_STATION) buildOptionsWindow(rb, mode);
}

// Combines the remove toggle and Ctrl into one answer for input, drawing and the issued records.
// Destroy answers false since it has no building counterpart. Convert listens to Ctrl alone, where
// it means downgrade, so a remove toggle left on does not turn an upgrade into a downgrade.
bool rbRemoving(void) {
    const RailConstructionSettings& s = scene.railSettings;
    if (s.mode == RCM_DESTROY) return false;
    if (s.mode == RCM_CONVERT) return kvrCtrlHeld();
    return s.removeMode || kvrCtrlHeld();
}

// Finds what a new station would be attached to: first a station of the same direction at the
// nearer end of the footprint, then at the farther end, then under the footprint, and failing
// those the primary structure of the nearest industry. Null when a drag point is off the map or no
// industry is found. stationMode, the render and the paint callback each call it, so all three
// agree on the target.
KVRStructure* rbStationTarget(const RailBuilder* rb) {
    const KVRCursor st = rb->start, c = rb->cur;
    if (!rcOnMap(st.x, st.y) || !rcOnMap(c.x, c.y)) return nullptr;
    const RailConstructionSettings& s = scene.railSettings;
    const bool yA = (s.yAligned & 0xFF) != 0;
    const KVRRect fp = rbStationRect(st, s.length, yA);
    // The last tile is at x + w - 1, since w counts tiles. The sum is widened to 64 bits before
    // the test so that a footprint past the map's edge cannot wrap back into range.
    const bool inside = rcOnMap(fp.x, fp.y) && rcOnMap((int64_t)fp.x + fp.w - 1, (int64_t)fp.y + fp.h - 1);
    // Stations are considered only while the cursor stays on the start tile's row, or its column
    // for a station along y. Moving sideways off that line skips them and goes straight to the
    // nearest industry.
    if (inside && (yA ? st.x == c.x : st.y == c.y)) {
        // Looks at tile i along the platform, with the other coordinate fixed to the footprint's.
        // A station lying across the wanted direction counts as none, so the search goes on past
        // it.
        auto stationAt = [&](int64_t i) -> KVRStructure* {
            const int64_t x = yA ? fp.x : i, y = yA ? i : fp.y;
            if (!rcOnMap(x, y)) return nullptr;
            KVRStructure* t = rcStructureOn((int32_t)x, (int32_t)y);
            if (!rcIsStation(t)) return nullptr;
            const bool vertical = (reinterpret_cast<KVRTrainStation*>(t)->stationFlags & TS_VERTICAL) != 0;
            return vertical == yA ? t : nullptr;
        };
        // The cursor as a tile number with a fraction: a fraction of 0 to 65535 covers one tile,
        // so tile 12 with fraction 0x8000 is about 12.5.
        const double along = yA ? c.y + c.fracY / 65535.0 : c.x + c.fracX / 65535.0;
        const int64_t first = yA ? fp.y : fp.x, count = yA ? fp.h : fp.w;
        // Example along x with a footprint of tiles 10 to 13: first is 10, count is 4 and middle
        // is 12.0. A cursor at 12.5 is past the middle, so tile 14 is tried before tile 9. At 11.2
        // the order is 9, then 14. Both lie just outside the footprint, and stationAt rejects one
        // that is off the map.
        const double middle = (double)first + count * 0.5;
        // The end nearer to the cursor first.
        const int64_t ends[2] = {along >= middle ? first + count : first - 1, along >= middle ? first - 1 : first + count};
        for (int64_t e : ends)
            if (KVRStructure* t = stationAt(e)) return t;
        // With no station at either end, one already under the footprint is taken, the lowest tile
        // first.
        for (int64_t i = first; i < first + count; i++)
            if (KVRStructure* t = stationAt(i)) return t;
    }
    uint32_t gap = 0;
    // The gap is a result the call writes but nothing here reads: the distance to the industry is
    // not judged at this point.
    KVRIndustry* ind = kvrIndustryNearest(fp, fp, &gap);
    return ind ? ind->primary : nullptr;
}

namespace {

// The sound goes through the error message manager's hook, and without a hook the tool stays
// silent.
void toolPlay(Sound* s) {
    if (errorMessageManager.play) errorMessageManager.play(s);
}

// Sets the refusal text and the refused tile together. The tile the text is drawn beside,
// previewAt, is left to the caller because the two can differ: stationMode refuses at the origin
// but shows the text at the start tile. The pointer is kept, not the characters, so the text must
// still exist when rbPaint runs.
void refuseAt(RailBuilder* rb, int32_t x, int32_t y, const char* text) {
    rb->previewText = text;
    rb->refusal[0] = x;
    rb->refusal[1] = y;
}

// While the cursor stays in the start tile the start follows it; once it
// leaves, the start is pinned to the tile's border on the ray from the
// tile's middle, once per drag.
void snapSignalStart(RailBuilder* rb) {
    KVRCursor& st = rb->start;
    const KVRCursor c = rb->cur;
    // Fractions 0 and 0xFFFF are the tile's borders, and 1 to 0xFFFE lie strictly inside. The
    // border values double as the mark of a pinned start.
    auto inner = [](int64_t v) { return v >= 1 && v <= 0xFFFE; };
    // A start already on a border was pinned earlier in this drag. This return is what makes the
    // pinning, and its click, happen once.
    if (!inner(st.fracX) || !inner(st.fracY)) return;
    // The cursor measured from the start tile's corner, with 0xFFFF units to a tile. With the
    // start in column 5 and the cursor in column 6 at fraction 0x4000, ex is 65535 + 16384 =
    // 81919, which is outside the inner range, so the cursor has left the tile.
    const int64_t ex = ((int64_t)c.x - st.x) * 0xFFFF + c.fracX, ey = ((int64_t)c.y - st.y) * 0xFFFF + c.fracY;
    if (inner(ex) && inner(ey)) {
        st.fracX = c.fracX;
        st.fracY = c.fracY;
        return;
    }
    toolPlay(&sounds.click3);
    const int64_t dx = ex - 0x8000, dy = ey - 0x8000;
    // The larger offset from the middle decides which pair of borders is used. It is also the
    // divisor, so the divisor is not zero here and the quotient stays within 0x7FFF either way,
    // which keeps the sum inside 16 bits.
    if ((dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy) && !inner(ex)) {
        st.fracX = dx > 0 ? 0xFFFF : 0;
        st.fracY = (uint16_t)(0x8000 + dy * 0x7FFF / dx);
    } else {
        st.fracY = dy > 0 ? 0xFFFF : 0;
        st.fracX = (uint16_t)(0x8000 + dx * 0x7FFF / dy);
    }
}

// Handles the five track modes and signals. A signal drag that stays in one tile places a single
// signal; anything else runs the line walk, which fills the accepted and refused layers for the
// render callback and returns the overall code. The command is sent only on release and only when
// that code is zero.
void lineMode(RailBuilder* rb, bool held, bool release) {
    const NetRBDrawLine r = lineRecord(rb);
    const bool signals = (r.mode & 0x7F) == RCM_SIGNAL;
    if (signals && r.start.x == r.cur.x && r.start.y == r.cur.y) {
        // One signal: nothing until release.
        rb->valid = 1;
        if (!release) return;
        NetRBPlaceSignal p{r.cur, r.removeMode, r.signal2};
        // Without pathfinding the point inside the tile must not matter, so both fractions get one
        // fixed value and the record is the same wherever in the tile the button was let go.
        if (!kvrOptions.signalPathfinding) p.cur.fracX = p.cur.fracY = 0xFFFF;
        // Asked first so that a refusal is shown at once and no command goes out. The placement
        // itself is left to the command issued below.
        const int code = rcPlaceSignals(&p, 0);
        if (code)
            rcRefusalShow(p.cur.x, p.cur.y, RCM_SIGNAL, p.removeMode, code);
        else
            kvrNetAction(&ZEF_TYPE_NetRBPlaceSignal, p);
        return;
    }
    // Filled by the walk with the first refused tile and its reason: x, y, code. A code of zero
    // means that no tile was refused.
    int32_t first[3];
    const int code = rbLineApply(&r, &rb->accepted, &rb->refused, &rb->cost, rb->refusal, 0, first);
    // This flag steers the preview alone; on release any nonzero code still refuses. A track line
    // that merely costs more than the stash holds stays valid here. A signal line is invalid just
    // when there is no track or no route, so other refusals on single tiles do not turn the whole
    // preview invalid.
    rb->valid = signals ? !(code == RB_NO_TRACK || code == RB_NO_ROUTE) : (code == 0 || code == RB_LACKING);
    // The first refused tile says why while the drag goes on; what the
    // stash lacks shows in the price.
    if (held && first[2] && first[2] != RB_LACKING) {
        rb->previewCode = first[2];
        rb->previewText = rcRefusalText(r.mode, r.removeMode, first[2]);
        rb->previewAt[0] = first[0];
        rb->previewAt[1] = first[1];
    }
    if (!release) return;
    if (code)
        rcRefusalShow(rb->refusal[0], rb->refusal[1], r.mode & 0x7F, r.removeMode, code);
    else
        kvrNetAction(&ZEF_TYPE_NetRBDrawLine, r);
}

// The structure of the kind under the cursor, its refund priced into cost;
// on release NetSBDestroy removes it.
void removeOne(RailBuilder* rb, bool (*kind)(const KVRStructure*), bool intense, bool release) {
    // The cursor must be on the map, since rcStructureOn requires it. rbMouse has tested that
    // before it calls a mode function.
    const KVRCursor c = rb->cur;
    KVRStructure* s = rcStructureOn(c.x, c.y);
    // Three things must hold: a structure is found, it is of the kind this mode removes, and the
    // tile's own content is marked as a structure. Failing one, release does nothing and no
    // message appears.
    if (!s || !kind(s) || !(kvrTileContent(kvrMapTile(&scene.map, c.x, c.y)) & TILE_STRUCTURE)) {
        rb->valid = 0;
        return;
    }
    // The removal query: nothing with a train on or in it goes.
    const uint32_t answer = s->demolish ? s->demolish(s, &rb->cost) : (uint32_t)KVR_DEMOLISH_BUILDING;
    rb->valid = answer == 0;
    if (answer) {
        // The query may have written a refund before it refused, and a refused removal must not
        // show one.
        memset(&rb->cost, 0, sizeof rb->cost);
        rb->previewCode = (int)answer;
        refuseAt(rb, c.x, c.y, kvrDestructionRefusalText((int)answer));
        rb->previewAt[0] = c.x;
        rb->previewAt[1] = c.y;
    }
    if (!release) return;
    if (answer) {
        errorMessageShowAt(c.x, c.y, "%s", kvrDestructionRefusalText((int)answer));
        return;
    }
    // The structure is named by id, so the command does not depend on this pointer. The intense
    // flag comes from rbMouse: true for bridges and tunnels, false for turntables.
    kvrNetAction(&ZEF_TYPE_NetSBDestroy, NetSBDestroy{s->id, intense});
}

bool isTurntable(const KVRStructure* s) { return (s->flags & KVR_STRUCT_TURNTABLE) != 0; }
// The two portal bits are compared as a pair: exactly B is a bridge and exactly A is a tunnel. A
// structure with both bits or neither is accepted by neither test.
bool isBridge(const KVRStructure* s) { return (s->flags & (KVR_STRUCT_PORTAL_A | KVR_STRUCT_PORTAL_B)) == KVR_STRUCT_PORTAL_B; }
bool isTunnel(const KVRStructure* s) { return (s->flags & (KVR_STRUCT_PORTAL_A | KVR_STRUCT_PORTAL_B)) == KVR_STRUCT_PORTAL_A; }

// Without a payer, that is before the Train Core is placed, the answer is false whatever the
// price, even an empty one.
bool stashHolds(const Stash* price) {
    const KVRIndustry* ind = rcPayer();
    return ind && kvrStashHas(&ind->stock, price);
}

// Issues the record when the stash holds the whole price, else says what it lacks.
template <class T>
void issuePriced(const ZefRecord* declaration, const T& record, const Stash* price, const char* action) {
    // The price is checked here, at the moment of release, and not during the drag. In the modes
    // that use this helper the preview can therefore look valid while the stash is too small, and
    // the player learns what is lacking on letting go.
    if (stashHolds(price))
        kvrNetAction(declaration, record);
    else
        errorMessageLacking(nullptr, action, price);
}

// Checks and prices the turntable under the cursor on each call, whether or not a button is down.
// The direction is masked to 0 to 3. The entrance and the piece count are results of the check
// that this mode does not use; the code and the price are what it needs.
void turntableMode(RailBuilder* rb, bool release) {
    const RailConstructionSettings& s = scene.railSettings;
    const NetRBTurntable r{Point{rb->cur.x, rb->cur.y}, (uint8_t)(s.turntableDir & 3), (s.autoConnect & 0xFF) != 0};
    int32_t entrance[2];
    uint32_t pieces = 0;
    const int code = rbTurntableCheck(&r, entrance, &pieces, &rb->cost);
    rb->valid = code == 0;
    if (code) {
        rb->previewCode = code;
        refuseAt(rb, r.cur.x, r.cur.y, structureBuildRefusalText(SBT_TURNTABLE, code));
        rb->previewAt[0] = r.cur.x;
        rb->previewAt[1] = r.cur.y;
    }
    if (!release) return;
    if (code)
        structureBuildRefusalShow(SBT_TURNTABLE, code);
    else
        issuePriced(&ZEF_TYPE_NetRBTurntable, r, &rb->cost, "build the turntable");
}

// Builds the record from the start of the drag; the cursor matters only through rbStationTarget.
// One target serves both the record and the check, so the price and refusal belong to the station
// that would be built.
void stationMode(RailBuilder* rb, bool release) {
    const RailConstructionSettings& s = scene.railSettings;
    const KVRStructure* target = rbStationTarget(rb);
    // An id of 0 stands for no target.
    const NetRBTrainStation r{rb->start, target ? target->id : 0u, (uint8_t)s.length, (s.yAligned & 0xFF) != 0,
                              s.highSpeed != 0, s.electrified != 0};
    int32_t origin[2];
    const int code = rbStationCheck(&r, origin, &rb->cost, target);
    rb->valid = code == 0;
    if (code) {
        rb->previewCode = code;
        // The refused tile is the origin the check worked out, while the text is placed beside the
        // start tile.
        refuseAt(rb, origin[0], origin[1], structureBuildRefusalText(SBT_TRAIN_STATION, code));
        rb->previewAt[0] = rb->start.x;
        rb->previewAt[1] = rb->start.y;
    }
    if (!release) return;
    if (code)
        structureBuildRefusalShow(SBT_TRAIN_STATION, code);
    else
        issuePriced(&ZEF_TYPE_NetRBTrainStation, r, &rb->cost, "build the train station");
}

constexpr const char* TRUNC_TRAIN = "Could not truncate the train station because there is a train in the way";

// Cuts the stations under the dragged rectangle. It first collects them, then asks each what a cut
// would do, and only then, on release, issues one command for each station that can be cut.
void truncMode(RailBuilder* rb, bool release) {
    const KVRCursor a = rb->start, b = rb->cur;
    // The drag may run in any direction, so the corners are sorted first. Both end tiles are
    // included, hence the + 1 in the rectangle's size.
    const int32_t x0 = a.x < b.x ? a.x : b.x, x1 = a.x < b.x ? b.x : a.x;
    const int32_t y0 = a.y < b.y ? a.y : b.y, y1 = a.y < b.y ? b.y : a.y;
    const KVRRect rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    // Tells in which half of the rectangle the cursor lies. Dragging from column 4 to 7.5 gives x
    // 4, width 4 and a middle of 6.0, so biasX is true. Dragging the same columns from 7 back to
    // 4.5 gives false. In a drag of a single tile it is the half of that tile the cursor is in.
    const bool biasX = b.x + b.fracX / 65535.0 > rect.x + rect.w * 0.5;
    const bool biasY = b.y + b.fracY / 65535.0 > rect.y + rect.h * 0.5;
    // The scratch set is shared by the scene, so it is emptied before use and again afterwards,
    // leaving no station pointers behind. Being a set, it holds a station once however many of its
    // tiles the rectangle covers.
    lhMapClear(&scene.railScratch);
    for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x <= x1; x++)
            if (KVRStructure* s = rcStructureOn(x, y); rcIsStation(s)) rcVisit(s);
    // Keeps ids and results, not pointers, so the loop that issues commands does not read a
    // station after an earlier command has been handled.
    struct Cut {
        uint32_t id, result;
    };
    std::vector<Cut> cuts;
    for (LHMapEntry* e = scene.railScratch.oldest; e; e = e->newer) {
        KVRTrainStation* t = static_cast<KVRTrainStation*>(e->value.v);
        cuts.push_back(Cut{t->base.id, kvrTrainStationCut(t, rect, biasX, biasY, &rb->cost)});
    }
    lhMapClear(&scene.railScratch);
    // An empty selection is invalid, and so is one with a single blocked station: a result of 0
    // means that a train is in the way.
    rb->valid = !cuts.empty();
    for (const Cut& c : cuts)
        if (c.result == 0) {
            rb->valid = 0;
            rb->previewCode = 1;
            refuseAt(rb, a.x, a.y, TRUNC_TRAIN);
            rb->previewAt[0] = a.x;
            rb->previewAt[1] = a.y;
        }
    if (!release) return;
    // Release treats the stations one by one. If three are selected and one is blocked, that one
    // gets a message and the other two are still cut, although the preview was marked invalid.
    for (const Cut& c : cuts) {
        if (c.result == 0) {
            errorMessageShowAt(a.x, a.y, "%s", TRUNC_TRAIN);
            continue;
        }
        kvrNetAction(&ZEF_TYPE_NetRBTrunc, NetRBTrunc{c.id, Rectangle{rect.x, rect.y, rect.w, rect.h}, biasX, biasY});
    }
}

// A bridge needs a drag from one end to the other, while a tunnel is described by the cursor tile
// alone and its check fills in both ends of the span. That is why the bore record has a single
// point, and why a tunnel is checked while hovering and a bridge is not.
void portalMode(RailBuilder* rb, bool tunnel, bool pressed, bool release) {
    const RailConstructionSettings& s = scene.railSettings;
    const NetRBBridge bridge{rb->start, rb->cur, s.highSpeed != 0, s.electrified != 0};
    const NetRBTunnel bore{Point{rb->cur.x, rb->cur.y}, s.highSpeed != 0, s.electrified != 0};
    if (!tunnel && pressed) {
        // Before the drag both ends are put on the cursor's tile, so the render callback has a
        // single tile to paint grey and no leftover span from an earlier drag.
        rb->spanResult = RBP_NO_DRAG;
        rb->span = KVRPortalInfo{};
        rb->span.p0 = rb->span.p1 = rcPortalEnd(rb->cur.x, rb->cur.y);
        rb->valid = 0;
        return;
    }
    const int code = tunnel ? rbTunnelCheck(&bore, &rb->span, &rb->cost) : rbBridgeCheck(&bridge, &rb->span, &rb->cost);
    // Kept beside the valid flag because drawing needs more than yes or no: the code decides the
    // bridge's colour and whether a tunnel's far end is shown.
    rb->spanResult = code;
    rb->valid = code == 0;
    if (code) {
        // An end that does not fit is where the player looks.
        const bool atEnd = code == RBP_END_OBSTRUCTED || code == RBP_END_SLOPE || code == RBP_HEIGHTS;
        const int32_t x = atEnd ? rb->span.p1.col : rb->span.p0.col, y = atEnd ? rb->span.p1.row : rb->span.p0.row;
        rb->previewCode = code;
        refuseAt(rb, x, y, rbPortalText(tunnel, code));
        rb->previewAt[0] = x;
        rb->previewAt[1] = y;
    }
    if (!release) return;
    if (code)
        errorMessageShow("%s", rbPortalText(tunnel, code));
    else if (tunnel)
        issuePriced(&ZEF_TYPE_NetRBTunnel, bore, &rb->cost, "build the tunnel");
    else
        issuePriced(&ZEF_TYPE_NetRBBridge, bridge, &rb->cost, "build the bridge");
}

// True when a conversion would have nothing to do: no downgrade by Ctrl and neither kind of
// upgrade chosen. convertMode uses it to refuse, and rbPaint uses it to hide the price.
bool convertIdle() {
    const RailConstructionSettings& s = scene.railSettings;
    return !kvrCtrlHeld() && !s.highSpeed && !s.electrified;
}

void convertMode(RailBuilder* rb, bool release) {
    const RailConstructionSettings& s = scene.railSettings;
    if (convertIdle()) {
        rb->valid = 0;
        if (release) errorMessageShow("You must enable electrified and/or high-speed to upgrade railroads");
        return;
    }
    const bool down = kvrCtrlHeld();
    const NetRBConvert r{Point{rb->start.x, rb->start.y}, Point{rb->cur.x, rb->cur.y}, down, s.highSpeed != 0,
                         s.electrified != 0};
    rbConvertScan(&r, &rb->cost);
    // A scanned area counts as valid whatever it contains. The one condition left is the stash,
    // which issuePriced tests on release.
    rb->valid = 1;
    if (release) issuePriced(&ZEF_TYPE_NetRBConvert, r, &rb->cost, down ? "convert railroads" : "upgrade railroads");
}

}  // namespace

// Turns the view's mouse state into a drag and hands it to the function of the current mode.
// Hovering runs the same path as a press, with start and cursor on one tile, so a preview shows
// before a button is down. Holding moves the cursor end alone, and release issues the command.
void rbMouse(void* tool) {
    RailBuilder* rb = static_cast<RailBuilder*>(tool);
    KVRView* view = static_cast<KVRView*>(scene.currentView);
    if (!view || view->leftState == MOUSE_NONE) return;
    // The drawing callbacks return early without this flag. rbStep clears it and this function
    // sets it once a view has the mouse, so a preview is not drawn from old coordinates after the
    // mouse has left the views.
    rb->active = 1;
    rb->cur = view->cursor;
    const uint32_t mode = scene.railSettings.mode;
    const int state = view->leftState;
    const bool pressed = state == MOUSE_HOVER || state == MOUSE_PRESS;
    if (pressed) {
        // The drag belongs to the view it began in. In another view the tests below mark the tool
        // invalid and issue nothing, even on release.
        rb->view = view;
        rb->start = rb->cur;
    } else if (state == MOUSE_HELD && mode == RCM_SIGNAL && kvrOptions.signalPathfinding && view == rb->view) {
        snapSignalStart(rb);
    }
    // Cleared on each call before a mode function runs, since those functions set a refusal when
    // there is one and do not remove an old one. The price starts from zero for the same reason.
    rb->previewCode = 0;
    rb->previewText = nullptr;
    memset(&rb->cost, 0, sizeof rb->cost);
    // Demolition is handled before the map test and is given the plain release state, so holding
    // Shift does not hold back its command as it does in the other modes.
    if (mode == RCM_DESTROY) {
        if (view != rb->view || !scene.trainCore) {
            rb->valid = 0;
            return;
        }
        kvrDestructionDrag(&rb->demolition, view->leftState == MOUSE_RELEASE);
        return;
    }
    // The mode functions look up tiles without testing them again, so both ends of the drag must
    // be on the map from here on. Before the Train Core exists there is no payer, and the tool
    // does nothing.
    if (!rcOnMap(rb->start.x, rb->start.y) || !rcOnMap(rb->cur.x, rb->cur.y) || view != rb->view || !scene.trainCore) {
        rb->valid = 0;
        return;
    }
    // Shift on release keeps the preview and drops the command.
    const bool release = state == MOUSE_RELEASE && !kvrShiftHeld();
    const bool held = state == MOUSE_HELD;
    const bool removing = rbRemoving();
    switch (mode) {
    // Signals share the path of the five track modes because a signal drag walks a line too;
    // lineMode separates them by the mode in the record.
    case RCM_MULTI: case RCM_VERT: case RCM_DIAGR: case RCM_HOR: case RCM_DIAGL: case RCM_SIGNAL:
        lineMode(rb, held, release);
        break;
    case RCM_TURNTABLE:
        if (removing)
            removeOne(rb, isTurntable, false, release);
        else
            turntableMode(rb, release);
        break;
    case RCM_STATION:
        if (removing)
            truncMode(rb, release);
        else
            stationMode(rb, release);
        break;
    case RCM_BRIDGE:
    case RCM_TUNNEL:
        if (removing)
            removeOne(rb, mode == RCM_BRIDGE ? isBridge : isTunnel, true, release);
        else
            portalMode(rb, mode == RCM_TUNNEL, pressed, release);
        break;
    case RCM_CONVERT: convertMode(rb, release); break;
    default: rb->valid = 0; break;
    }
    // Only a drag shows why it is refused where it is refused.
    if (!held) rb->previewText = nullptr;
}

namespace {

// The side a signal drag's search starts on: an arrow flat on the start
// tile from its middle towards that side (0 east, 1 north, 2 west, 3 south).
// Frame 0 points along u and frame 1 against it; u runs along x for east
// and west and along y for north and south.
void startSideArrow(int32_t x, int32_t y, int side, uint32_t argb) {
    const KVRMap* map = &scene.map;
    const Sprite* f = &spr.signalDirPreview[(side == 1 || side == 2) ? 1 : 0];
    const bool alongY = (side & 1) != 0;
    // Culling is put back only if it was on, so the caller's state survives. Depth testing is
    // switched on again in any case, and the colour goes back to white so that later textured
    // drawing is not tinted.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    texBind(f->tex);
    // The colour is packed as alpha, red, green, blue from the top byte down: 0xFF2040FF gives red
    // 0x20, green 0x40, blue 0xFF and full alpha.
    glColor4ub((GLubyte)(argb >> 16), (GLubyte)(argb >> 8), (GLubyte)argb, (GLubyte)(argb >> 24));
    glPushMatrix();
    glScalef(1, 1, 0.25f);  // heights come in quarter units
    // The tile's corners in order around its edge, as a triangle fan needs them.
    const int32_t dx[4] = {0, 1, 1, 0}, dy[4] = {0, 0, 1, 1};
    glBegin(GL_TRIANGLE_FAN);
    for (int k = 0; k < 4; k++) {
        // For north and south the two texture axes are swapped, which turns the arrow without a
        // second set of sprites. For side 1 the corners at y + 1 get the far end of u and those at
        // y get its start; frame 1 points against u and so towards smaller y, which is north.
        const float a = (float)(alongY ? dy[k] : dx[k]), b = (float)(alongY ? dx[k] : dy[k]);
        glTexCoord2f(f->u + a * f->du, f->v + b * f->dv);
        // Each corner takes its own ground height, so the arrow lies along a slope.
        glVertex3f((float)(x + dx[k]), (float)(y + dy[k]), kvrMapGetHeight(map, x + dx[k], y + dy[k]));
    }
    glEnd();
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    if (culling) glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
}

// The float forms of the render callback's two ARGB constants: orange for removal and blue for
// building. Keep them equal, or squares and track pieces will show different colours for the same
// action.
void previewColour(bool remove) {
    if (remove)
        glColor4f(1.0f, 0.5f, 0.0f, 1.0f);
    else
        glColor4f(0.125f, 0.25f, 1.0f, 1.0f);
}

}  // namespace

// Draws the preview in the world from what rbMouse left in the tool. It repeats the guards of
// rbMouse because the tool can be active with a drag point off the map, in which case there are no
// tiles to draw on.
void kvrRailBuilderRender(void* tool) {
    RailBuilder* rb = static_cast<RailBuilder*>(tool);
    if (!rb->active || !scene.map.heights) return;
    const uint32_t mode = scene.railSettings.mode;
    if (mode == RCM_DESTROY) {
        if (rb->view && scene.trainCore) kvrDestructionRender(&rb->demolition);
        return;
    }
    const KVRCursor a = rb->start, c = rb->cur;
    if (!rcOnMap(a.x, a.y) || !rcOnMap(c.x, c.y) || !rb->view || !scene.trainCore) return;
    const bool remove = rbRemoving();
    const RailConstructionSettings& s = scene.railSettings;
    const uint32_t REMOVE_ARGB = 0xFFFF8000u, BUILD_ARGB = 0xFF2040FFu;
    switch (mode) {
    case RCM_SIGNAL:
        if (kvrOptions.signalPathfinding) {
            kvrPaintPreviewSquare(c.x, c.y, !rb->valid ? 0xFFFF0000u : remove ? REMOVE_ARGB : BUILD_ARGB);
            // A negative side means that the start does not point to a side, so no arrow is drawn.
            const int side = rbSignalDirection(a);
            if (side >= 0) startSideArrow(a.x, a.y, side, argbAdd(remove ? REMOVE_ARGB : BUILD_ARGB, 0x404040u));
            return;
        }
        // Without pathfinding a single signal is a plain square. A longer drag falls through to
        // the track case, since lineMode has filled the same two layers for it.
        if (a.x == c.x && a.y == c.y) {
            kvrPaintPreviewSquare(c.x, c.y, remove ? REMOVE_ARGB : BUILD_ARGB);
            return;
        }
        [[fallthrough]];
    case RCM_MULTI: case RCM_VERT: case RCM_DIAGR: case RCM_HOR: case RCM_DIAGL: {
        // The tile layers were created as one chunk by one, so a single drawn flag covers them.
        // Both layers are drawn without depth testing, the refused one second and in red, so it
        // shows on top.
        const uint8_t drawn = CHUNK_DRAWN;
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        previewColour(remove);
        if (a.x == c.x && a.y == c.y) {
            // Before a drag: where the line would start, even where no piece shows.
            texBind(mode == RCM_MULTI ? &tex.multiTrackCursor : &tex.trackCursor);
            glPushMatrix();
            glScalef(1, 1, 0.25f);  // heights come in quarter units
            kvrMapDrawTile(&scene.map, c.x, c.y);
            glPopMatrix();
        }
        kvrTileLayersRenderBackInColour(&rb->accepted, 0, 0, 1, 1, &drawn);
        glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
        kvrTileLayersRenderBackInColour(&rb->refused, 0, 0, 1, 1, &drawn);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        glColor4f(1, 1, 1, 1);
        return;
    }
    case RCM_TURNTABLE:
        if (remove) {
            kvrPaintPreviewRect(c.x, c.y, c.x, c.y, REMOVE_ARGB);
        } else {
            const KVRRect r{c.x, c.y, 1, 1};
            structureBuildScan(&r, (int)(s.turntableDir & 3), SBT_TURNTABLE, nullptr, true);
        }
        return;
    case RCM_STATION:
        if (remove) {
            kvrPaintPreviewRect(a.x, a.y, c.x, c.y, REMOVE_ARGB);
        } else {
            // The target is looked up again for this frame. Only a station is passed on as
            // something to join; an industry target becomes null here and is shown by the
            // connection line in rbPaint.
            const KVRStructure* t = rbStationTarget(rb);
            const KVRRect r = rbStationRect(a, s.length, (s.yAligned & 0xFF) != 0);
            structureBuildScan(&r, (s.yAligned & 0xFF) ? 1 : 0, SBT_TRAIN_STATION,
                               rcIsStation(t) ? reinterpret_cast<const KVRTrainStation*>(t) : nullptr, true);
        }
        return;
    case RCM_BRIDGE:
        if (remove)
            kvrPaintPreviewRect(c.x, c.y, c.x, c.y, REMOVE_ARGB);
        else
            kvrPaintPreviewRect(rb->span.p0.col, rb->span.p0.row, rb->span.p1.col, rb->span.p1.row,
                                rb->spanResult == RBP_NO_DRAG ? 0xFF808080u
                                : rb->spanResult == 0         ? BUILD_ARGB
                                                              : 0xFFFF0000u);
        return;
    case RCM_TUNNEL:
        if (remove) {
            kvrPaintPreviewRect(c.x, c.y, c.x, c.y, REMOVE_ARGB);
        } else {
            // The near end is shown for each result, but the far end only for results 0 to 2. For
            // other codes the span's second end is left undrawn.
            const uint32_t colour = rb->spanResult == 0 ? BUILD_ARGB : 0xFFFF0000u;
            kvrPaintPreviewSquare(rb->span.p0.col, rb->span.p0.row, colour);
            if (rb->spanResult >= 0 && rb->spanResult <= 2)
                kvrPaintPreviewSquare(rb->span.p1.col, rb->span.p1.row, colour);
        }
        return;
    case RCM_CONVERT:
        kvrPaintPreviewRect(a.x, a.y, c.x, c.y, kvrCtrlHeld() ? 0xFF000000u : 0xFF808080u);
        return;
    default: return;
    }
}

// Draws the flat part over the view: the connection of a new station, the price with its rail kind
// icon, and the refusal text. It keeps the same guards as the render callback, so text and world
// preview appear and vanish together.
void rbPaint(void* tool) {
    RailBuilder* rb = static_cast<RailBuilder*>(tool);
    if (!rb->active) return;
    const uint32_t mode = scene.railSettings.mode;
    if (mode == RCM_DESTROY) {
        if (rb->view && scene.trainCore) kvrDestructionPaint(&rb->demolition);
        return;
    }
    const KVRCursor a = rb->start, c = rb->cur;
    if (!rcOnMap(a.x, a.y) || !rcOnMap(c.x, c.y) || !rb->view || !scene.trainCore) return;
    // Signals show no price or refusal text here, and a bridge shows none until its drag has
    // begun.
    if (mode == RCM_SIGNAL || (mode == RCM_BRIDGE && rb->spanResult == RBP_NO_DRAG)) return;
    if (mode == RCM_CONVERT && convertIdle()) return;
    const RailConstructionSettings& s = scene.railSettings;
    const bool remove = rbRemoving();
    if (mode == RCM_STATION && !remove) {
        if (const KVRStructure* t = rbStationTarget(rb)) {
            // The line runs from the middle of the planned footprint to the middle of the target.
            // The target's z is stored in quarter units, hence the factor of 0.25. The plug colour
            // marks a structure that can be connected; other targets get grey.
            const KVRRect r = rbStationRect(a, s.length, (s.yAligned & 0xFF) != 0);
            const float mx = r.x + r.w * 0.5f, my = r.y + r.h * 0.5f;
            const V3 from{mx, my, kvrMapHeightAt(&scene.map, V2{mx, my})};
            const V3 to{t->rect.x + t->rect.w * 0.5f, t->rect.y + t->rect.h * 0.5f, t->z * 0.25f};
            kvrPaintConnection3(from, to, (t->flags & KVR_STRUCT_CONNECTABLE) ? TS_PLUG_COLOUR : 0xFF808080u);
        }
    }
    int32_t out[4];
    kvrPaintToolCost(out, &rb->costText, rb->cost.amount, !rb->valid);
    const Sprite* icon = s.electrified && s.highSpeed ? &spr.icons.railModifiers[2]
                         : s.electrified              ? &spr.icons.railModifiers[0]
                         : s.highSpeed                ? &spr.icons.railModifiers[1]
                                                      : nullptr;
    // Placed relative to out, the position the price was painted at, so the icon keeps to the left
    // of the text as it moves.
    if (icon) paintIcon(icon, 0xFFFFFFFFu, out[0] - 14, out[1] + 2);
    if (rb->previewText) {
        // The refusal beside the tile it is about.
        const float px = rb->previewAt[0] + 0.5f, py = rb->previewAt[1] + 0.5f;
        const V4 p = kvrViewToScreen(rb->view, V4{px, py, kvrMapHeightAt(&scene.map, V2{px, py}), 1});
        // The extra 8 pixels are a margin of 4 on each side, matched by the shift of 4 before the
        // glyphs are drawn.
        const int32_t w = bmfWidth(rb->refusalText.font, rb->previewText, 0) + 8;
        const int32_t x = (int32_t)p.x - w / 2, y = (int32_t)p.y - 28;
        glPushMatrix();
        glTranslatef((float)x, (float)y, 0);
        paintSolid(w, 18, 0xD0200000u);
        // The fill leaves texturing off; the glyphs need it.
        glEnable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
        glTranslatef(4, 2, 0);
        // The text can change from one paint to the next, so the glyphs are built anew each time.
        bmfTextClear(&rb->refusalText);
        bmfTextBuild(&rb->refusalText, rb->previewText, 0, 0, 0, 0);
        bmfTextRender(&rb->refusalText);
        glPopMatrix();
    }
}

// Resets what one step leaves behind, so that rbMouse starts with empty layers and an inactive
// tool. It also follows the Ctrl key and drops the tool when its mode has become locked.
void rbStep(Disposable* tool) {
    RailBuilder* rb = reinterpret_cast<RailBuilder*>(tool);
    rb->active = 0;
    kvrTileLayersClear(&rb->accepted, 0, 0);
    kvrTileLayersClear(&rb->refused, 0, 0);
    RailConstructionSettings& s = scene.railSettings;
    // Using Ctrl once also turns the remove toggle off when it is let go.
    if (s.mode != RCM_CONVERT && s.mode != RCM_DESTROY) {
        if (kvrCtrlHeld()) {
            rb->ctrlLatch = 1;
        } else if (rb->ctrlLatch) {
            rb->ctrlLatch = 0;
            s.removeMode = 0;
        }
    }
    // Locks can change while the tool is in use, so they are tested on each step. This must stay
    // the last statement, because the tool may no longer exist after it.
    if (rcModeLocked(s.mode, scene.ss.controlLocks, s.signal2)) dispose(tool);
}

// ---- [SECTION] window and buttons ----

Window* rcWindow = nullptr;

namespace {

// A button's lock class lives in its data2 word.
uint64_t lockEnabled(const Prop* p, const void*) {
    const Button* b = static_cast<const Button*>(p->data);
    return rcButtonEnabled((uint32_t)b->data2);
}

// Describes one button of the construction window. The keys may be null, which leaves the button
// without a shortcut of its own.
struct ModeButton {
    uint32_t mode;
    const Sprite* icon;
    const VK* keys;
};

// The button reads the mode word to show whether it is chosen, but its own way of writing that
// word is replaced by rcModeButtonAction. Writing the mode directly would change the word without
// building a tool, so rbModeSelect has to do it.
IntButton* modeButtonNewL(Bar* row, const ModeButton& m) {
    IntButton* b = intButtonNewL(LOC, reinterpret_cast<int32_t*>(&scene.railSettings.mode), INT_BUTTON_SET,
                                 (int32_t)m.mode);
    Component* c = &b->button.label.component;
    barAdd(row, c, 0.0);
    // The name is more than a label: the hotkeys find the button by this same string through
    // trigger, so a different name here would leave the key without effect.
    c->disposable.name = zefStr_RailConstructionMode((int32_t)m.mode);
    c->tooltip = ptrProp(zefAttr_RailConstructionMode((int32_t)m.mode)->tooltip);
    if (m.keys) kvrKey2Component(c, m.keys);
    b->button.label.leftIcon = ptrProp(m.icon);
    b->button.action = rcModeButtonAction;
    b->button.data = m.mode;
    b->button.data2 = rcModeLockClass(m.mode);
    b->enabled = Prop{0, b, lockEnabled};
    return b;
}

uint64_t byteOn(const Prop* p, const void*) { return *static_cast<const uint8_t*>(p->data) != 0; }
void byteFlip(Button* b) {
    uint8_t* v = reinterpret_cast<uint8_t*>((uintptr_t)b->data);
    *v = !*v;
}

ToggleButton* toggleNewL(Bar* row, const char* name, uint8_t* flag, uint32_t lockClass, const Sprite* icon,
                         const char* tooltip, const VK* keys) {
    ToggleButton* b = toggleButtonNewL(LOC);
    Component* c = &b->button.label.component;
    barAdd(row, c, 0.0);
    c->disposable.name = name;
    c->tooltip = ptrProp(tooltip);
    if (keys) kvrKey2Component(c, keys);
    b->button.label.leftIcon = ptrProp(icon);
    // The same flag is reached in two ways: the action finds it through the button's data, the lit
    // state through the property. The flag must outlive the button, which holds for the scene's
    // settings passed in by rcwOpen.
    b->button.data = (uint64_t)(uintptr_t)flag;
    b->button.data2 = lockClass;
    b->on = Prop{0, flag, byteOn};
    b->toggle = byteFlip;
    b->enabled = Prop{0, b, lockEnabled};
    return b;
}

// Runs when the construction window goes, however it was closed, and takes the rail tool with it.
// The rbCurrent test keeps a tool of another kind in place. The pointer is cleared first, so code
// reached from the cancel already finds the window closed.
void rcwOnDispose(Listener*, void*, int) {
    rcWindow = nullptr;
    if (scene.railSettings.mode != RCM_NONE && rbCurrent()) rbCancel();
}

Bar* rowNewL(Window* w) {
    Bar* row = barNewLH(LOC);
    barAdd(&w->frame, &row->component, 1.0);
    row->spacing = 2;
    return row;
}

}  // namespace

void rcModeButtonAction(Button* b) {
    const uint32_t mode = (uint32_t)b->data;
    // The lock is asked again here, so the action obeys it no matter how it was called.
    if (!rcButtonEnabled((uint32_t)b->data2)) return;
    if (scene.railSettings.mode == mode) {
        rbCancel();
        return;
    }
    rbModeSelect(mode);
    RailBuilder* rb = rbCurrent();
    // Only the modes with an options window have one to place; for the others options stays null.
    // It is anchored to the pressed button so that it opens beside it.
    if (rb && rb->options) windowSetAnchor(rb->options, &b->label.component);
}

// Opens at most one construction window. Until the contents are complete it is covered by the
// exception handler, and rcWindow is set only after that, so a failed build leaves no pointer to a
// half-made window. Without an anchor the window keeps its default place.
void rcwOpen(Component* anchor) {
    if (rcWindow || !scene.desktop) return;
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "railConstructionWindow";
        windowSetTitle(w, "Railroad Construction");
        Bar* row1 = rowNewL(w);
        const ModeButton first[5] = {{RCM_MULTI, &spr.icons.rails[0], kvrKeys.Rail_Build},
                                     {RCM_VERT, &spr.icons.rails[1], kvrKeys.Rail_Build_Vertical},
                                     {RCM_DIAGR, &spr.icons.rails[2], kvrKeys.Rail_Build_Right},
                                     {RCM_HOR, &spr.icons.rails[3], kvrKeys.Rail_Build_Horizontal},
                                     {RCM_DIAGL, &spr.icons.rails[4], kvrKeys.Rail_Build_Left}};
        for (const ModeButton& m : first) modeButtonNewL(row1, m);
        RailConstructionSettings& s = scene.railSettings;
        Bar* row2 = rowNewL(w);
        modeButtonNewL(row2, {RCM_DESTROY, &spr.icons.demolition[0], kvrKeys.Rail_Destroy});
        toggleNewL(row2, "RemoveToggleButton", &s.removeMode, 6, &spr.icons.railModifiers[0],
                   "Remove infrastructure instead of building.\nHolding Ctrl with other tools will have the same "
                   "effect as enabling this toggle.",
                   nullptr);
        toggleNewL(row2, "ElectrifiedToggleButton", &s.electrified, 7, &spr.icons.electric[0],
                   "Build electrified railroad tracks, needed for trains with electric engines",
                   kvrKeys.Rail_Toggle_Electrified);
        toggleNewL(row2, "HighSpeedToggleButton", &s.highSpeed, 7, &spr.icons.hsr[0],
                   "Build high-speed railroad tracks, needed for trains to move faster than 40 m/s.\nHigh-speed "
                   "rail gives +5 m/s engine top speed boost.\nHigh-speed train stations have +50% "
                   "loading/unloading speed.",
                   kvrKeys.Rail_Toggle_High_Speed);
        modeButtonNewL(row2, {RCM_CONVERT, &spr.icons.convertRail[0], kvrKeys.Rail_Toggle_Upgrade});
        Bar* row3 = rowNewL(w);
        const ModeButton third[5] = {{RCM_BRIDGE, &spr.icons.bridge[0], kvrKeys.Rail_Build_Bridge},
                                     {RCM_TUNNEL, &spr.icons.tunnel[0], kvrKeys.Rail_Build_Tunnel},
                                     {RCM_STATION, &spr.icons.trainStation[0], nullptr},
                                     {RCM_TURNTABLE, &spr.icons.turntable[0], nullptr},
                                     {RCM_SIGNAL, &spr.icons.signals[0], nullptr}};
        for (const ModeButton& m : third) modeButtonNewL(row3, m);
        listenerAdd(&w->component.disposable.listeners, nullptr, rcwOnDispose, nullptr, nullptr, 0, 0);
    } END_TRY
    rcWindow = w;
    desktopAdd(scene.desktop, w);
    if (anchor) {
        windowSetAnchor(w, anchor);
        w->anchorAlign = 1.0f;
    }
}

namespace {

uint64_t spacingValue(const Prop*, const void*) { return scene.railSettings.signalSpacing; }

// One action serves both buttons: data is 1 for plus and 0 for minus. A step at either limit does
// nothing, so the spacing stays within its two bounds.
void spacingStep(Button* b) {
    uint32_t& v = scene.railSettings.signalSpacing;
    if (b->data && v < RCS_SPACING_MAX) v++;
    if (!b->data && v > RCS_SPACING_MIN) v--;
}

uint64_t pathfindingOn(const Prop*, const void*) { return kvrOptions.signalPathfinding != 0; }
void pathfindingFlip(Button*) { kvrOptions.signalPathfinding = !kvrOptions.signalPathfinding; }

// Makes a button that writes its fixed value straight into a 32-bit setting and shows as chosen
// while the setting equals it. Name, icon, text, tooltip and keys may each be null and are then
// left unset. Buttons with text are added with weight 1 and icon buttons with 0.
IntButton* setButtonNewL(Bar* row, int32_t* target, int32_t value, const char* name, const Sprite* icon,
                         const char* text, const char* tooltip, const VK* keys, uint32_t lockClass) {
    IntButton* b = intButtonNewL(LOC, target, INT_BUTTON_SET, value);
    Component* c = &b->button.label.component;
    barAdd(row, c, text ? 1.0 : 0.0);
    if (name) c->disposable.name = name;
    if (tooltip) c->tooltip = ptrProp(tooltip);
    if (keys) kvrKey2Component(c, keys);
    if (icon) b->button.label.leftIcon = ptrProp(icon);
    if (text) b->button.label.text = ptrProp(text);
    b->button.data2 = lockClass;
    b->enabled = Prop{0, b, lockEnabled};
    return b;
}

// Corrects the chosen kind before the buttons exist, so they show an allowed one from the start.
// If both kinds are locked, the first test wins and the one-way kind is set.
void fillSignals(Window* w) {
    RailConstructionSettings& s = scene.railSettings;
    // A locked kind gives way to the other.
    if (scene.ss.controlLocks & RC_LOCK_TWO_WAY)
        s.signal2 = 0;
    else if (scene.ss.controlLocks & RC_LOCK_ONE_WAY)
        s.signal2 = 1;
    Bar* row1 = rowNewL(w);
    // signal2 is a byte: the set buttons work on a 32-bit shadow of it.
    static const char* const NAMES[2] = {"Signal1ToggleButton", "Signal2ToggleButton"};
    static const char* const TIPS[2] = {"Add one-way signals (cannot be passed from the back side) to tracks",
                                        "Add back-traversable signals (can be passed from the back side) to tracks"};
    const VK* keys[2] = {kvrKeys.Rail_Build_Signal_One_Way, kvrKeys.Rail_Build_Signal_Back_Traversable};
    for (uint32_t k = 0; k < 2; k++) {
        ToggleButton* b = toggleButtonNewL(LOC);
        Component* c = &b->button.label.component;
        barAdd(row1, c, 0.0);
        c->disposable.name = NAMES[k];
        c->tooltip = ptrProp(TIPS[k]);
        kvrKey2Component(c, keys[k]);
        b->button.label.leftIcon = ptrProp(&spr.icons.signals[1 + k]);
        b->button.data = k;
        // Class 3 is the one-way button and class 4 the back-traversable one; lockEnabled reads
        // this word to grey out each separately.
        b->button.data2 = 3 + k;
        // The two toggles act as a pair of choices: each is lit while signal2 equals its own k,
        // and pressing it writes k. Pressing the lit one therefore leaves it lit, and one of them
        // stays chosen.
        b->on = Prop{k, nullptr, [](const Prop* p, const void*) -> uint64_t {
                         return scene.railSettings.signal2 == p->value;
                     }};
        b->toggle = [](Button* bb) { scene.railSettings.signal2 = (uint8_t)bb->data; };
        b->enabled = Prop{0, b, lockEnabled};
    }
    ToggleButton* pf = toggleButtonNewL(LOC);
    Component* pc = &pf->button.label.component;
    barAdd(row1, pc, 0.0);
    pc->disposable.name = "SignalPathfindingToggleButton";
    pc->tooltip = ptrProp("Toggle whether to follow train tracks when dragging");
    kvrKey2Component(pc, kvrKeys.Rail_Build_Signal_Pathfinding);
    // The icon is looked up on each use instead of being fixed, so it changes with the option even
    // when the hotkey flips it.
    pf->button.label.leftIcon = Prop{0, nullptr, [](const Prop*, const void*) -> uint64_t {
                                         return (uint64_t)(uintptr_t)&spr.icons
                                             .signalPathfinding[kvrOptions.signalPathfinding ? 1 : 0];
                                     }};
    pf->on = Prop{0, nullptr, pathfindingOn};
    pf->toggle = pathfindingFlip;
    pf->button.data2 = 2;
    pf->enabled = Prop{0, pf, lockEnabled};
    Bar* row2 = rowNewL(w);
    for (uint32_t up = 0; up < 2; up++) {
        ActionButton* b = actionButtonNewL(LOC, spacingStep);
        Component* c = &b->button.label.component;
        barAdd(row2, c, 0.0);
        c->disposable.name = up ? "SignalSpacingUp" : "SignalSpacingDown";
        b->button.label.text = ptrProp(up ? "+" : "-");
        b->button.data = up;
        // The number is added during the first pass, after the minus button, which gives the order
        // minus, number, plus in the row.
        if (!up) {
            IntLabel* l = intLabelNewLExt(LOC, "", "");
            barAdd(row2, &l->label.component, 1.0);
            l->label.component.disposable.name = "SignalSpacing";
            l->value = Prop{0, nullptr, spacingValue};
            l->label.alignX = 0.5f;
            l->label.background = solidBackground(0xFFEEEEEE);
            l->label.component.tooltip = ptrProp("Spacing when placing signals on tracks with drag and drop");
        }
    }
}

void fillTurntable(Window* w) {
    int32_t* dir = reinterpret_cast<int32_t*>(&scene.railSettings.turntableDir);
    // Listed by place on screen, row by row, and not by direction value: row 0, column 1 is index
    // 1 and sets direction 0. The same pairs of key and direction stand in rcHotkeys and must be
    // changed together.
    const struct {
        int32_t value;
        const VK* keys;
    } CELLS[4] = {{1, kvrKeys.Rail_Build_Turntable_Up_Left},
                  {0, kvrKeys.Rail_Build_Turntable_Up_Right},
                  {2, kvrKeys.Rail_Build_Turntable_Down_Left},
                  {3, kvrKeys.Rail_Build_Turntable_Down_Right}};
    for (uint32_t r = 0; r < 2; r++) {
        Bar* row = rowNewL(w);
        for (uint32_t i = 0; i < 2; i++) {
            const auto& cell = CELLS[r * 2 + i];
            setButtonNewL(row, dir, cell.value, nullptr, &spr.icons.turntable2[cell.value], nullptr,
                          "Build turntable in this direction", cell.keys, 0);
        }
    }
    Bar* row = rowNewL(w);
    ToggleButton* b = toggleButtonNewL(LOC);
    Component* c = &b->button.label.component;
    barAdd(row, c, 1.0);
    c->disposable.name = "AutoconnectToggleButton";
    b->button.label.text = ptrProp("Autoconnect");
    c->tooltip = ptrProp("Whether to automatically connect the turntable with adjacent tracks if possible");
    b->on = Prop{0, nullptr, [](const Prop*, const void*) -> uint64_t {
                     return (scene.railSettings.autoConnect & 0xFF) != 0;
                 }};
    b->toggle = [](Button*) { scene.railSettings.autoConnect ^= 1; };
}

void fillStation(Window* w) {
    Bar* row = rowNewL(w);
    int32_t* aligned = reinterpret_cast<int32_t*>(&scene.railSettings.yAligned);
    setButtonNewL(row, aligned, 0, "StationXButton", &spr.icons.trainStationX[0], nullptr, "Train platform direction",
                  kvrKeys.Rail_Build_Station_Left, 0);
    setButtonNewL(row, aligned, 1, "StationYButton", &spr.icons.trainStationY[0], nullptr, "Train platform direction",
                  kvrKeys.Rail_Build_Station_Right, 0);
    Bar* lengths = rowNewL(w);
    lengths->background = solidBackground(0xFFEEEEEE);
    Label* caption = labelNewL(LOC);
    barAdd(lengths, &caption->component, 0.0);
    caption->text = ptrProp("Length: ");
    static const char* const DIGITS[8] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    int32_t* length = reinterpret_cast<int32_t*>(&scene.railSettings.length);
    // The button for length i shows DIGITS[i - 1], so the values run from 1 to 8 and match the
    // captions.
    for (int32_t i = 1; i <= 8; i++) setButtonNewL(lengths, length, i, nullptr, nullptr, DIGITS[i - 1], nullptr, nullptr, 0);
}

// Does nothing without a desktop, which leaves options null; the tool still works with the
// settings as they are.
void buildOptionsWindow(RailBuilder* rb, uint32_t mode) {
    if (!scene.desktop) return;
    Window* w = windowNewL(LOC);
    rb->options = w;
    // Clears the tool's pointer when the window goes, so that rcModeButtonAction does not anchor a
    // window that no longer exists.
    clearOnDispose(&rb->disposable, &w->component.disposable, &rb->options, sizeof rb->options);
    // Closing either closes the other.
    bindDisposal(&w->component.disposable, &rb->disposable);
    bindDisposal(&rb->disposable, &w->component.disposable);
    desktopAdd(scene.desktop, w);
    if (mode == RCM_TURNTABLE) {
        w->component.disposable.name = "TurntableWindow";
        windowSetTitle(w, "Turntable");
        fillTurntable(w);
    } else if (mode == RCM_SIGNAL) {
        w->component.disposable.name = "SignalsWindow";
        windowSetTitle(w, "Signals");
        fillSignals(w);
    } else {
        w->component.disposable.name = "TrainStationConstructionWindow";
        windowSetTitle(w, "Train Station Construction");
        fillStation(w);
    }
}

}  // namespace

// ---- [SECTION] hotkeys and toolbar ----

namespace {

// Used as the anchor when a hotkey opens the window. Null while no toolbar button exists, and
// openWindow then opens without an anchor.
Button* rcToolbarButton = nullptr;

bool coreReady() { return scene.trainCore != nullptr; }

void openWindow() {
    if (!rcWindow) rcwOpen(rcToolbarButton ? &rcToolbarButton->label.component : nullptr);
}

// Presses a button of the open window by name, so a hotkey takes the same path as a click. Without
// a window it does nothing, as when openWindow found no desktop.
void trigger(const char* name) {
    if (rcWindow) kvrKeyTriggerNamed(&rcWindow->component, name);
}

uint64_t rcToolbarEnabled(const Prop*, const void*) {
    // The button goes grey only when all four of the lowest lock bits are set; one free kind of
    // command is enough to keep it usable.
    return coreReady() && (scene.ss.controlLocks & 0xF) != 0xF;
}

// Closing the window also ends the rail tool, through rcwOnDispose. Opening it starts the
// multi-track mode at once unless track is locked. The test for RCM_MULTI matters because
// selecting the active mode again would switch it off.
void rcToolbarAction(Button* b) {
    if (rcWindow) {
        dispose(&rcWindow->component.disposable);
        return;
    }
    rcwOpen(&b->label.component);
    if (!(scene.ss.controlLocks & RC_LOCK_TRACK) && scene.railSettings.mode != RCM_MULTI) rbModeSelect(RCM_MULTI);
}

void rcToolbarUpdate(Component* c, GuiPoint p) {
    // The running game's button: a game put aside by a load clears the
    // pointer when it goes.
    rcToolbarButton = reinterpret_cast<Button*>(c);
    // The rail hotkeys are polled from this update. When one was used, the button's own update is
    // skipped: the button carries the Rail_Build key as well and would otherwise react to the same
    // press a second time.
    if (rcHotkeys()) return;
    buttonUpdate(c, p);
}

}  // namespace

// Opens the window if needed and presses the mode's button. Unlike a click, the key does not
// switch an active mode off, because the press is skipped when the mode is already chosen.
void rcHotkeySelect(uint32_t mode, uint32_t lockBit) {
    if (!coreReady() || (scene.ss.controlLocks & lockBit)) return;
    if (scene.railSettings.mode == mode) return;
    openWindow();
    trigger(zefStr_RailConstructionMode((int32_t)mode));
}

// Handles the first matching rail key and returns true when one was pressed, even if a lock or the
// missing Train Core kept it from doing anything. The key thus counts as used and rcToolbarUpdate
// goes no further.
bool rcHotkeys(void) {
    RailConstructionSettings& s = scene.railSettings;
    const uint32_t locks = scene.ss.controlLocks;
    auto pressed = [](const VK* keys) { return kvrKeyPressedInGame(keys); };
    if (pressed(kvrKeys.Rail_Build)) {
        if (!coreReady() || (locks & RC_LOCK_TRACK)) return true;
        // Rail_Build switches on and off. Disposing the window is enough to end the tool, since
        // its listener cancels it; without a window the tool is cancelled directly.
        if (s.mode == RCM_MULTI) {
            if (rcWindow)
                dispose(&rcWindow->component.disposable);
            else
                rbCancel();
        } else {
            openWindow();
            trigger("RCM_MULTI");
        }
        return true;
    }
    const struct {
        const VK* keys;
        uint32_t mode;
    } FIXED[4] = {{kvrKeys.Rail_Build_Vertical, RCM_VERT},
                  {kvrKeys.Rail_Build_Right, RCM_DIAGR},
                  {kvrKeys.Rail_Build_Horizontal, RCM_HOR},
                  {kvrKeys.Rail_Build_Left, RCM_DIAGL}};
    for (const auto& k : FIXED)
        if (pressed(k.keys)) {
            if (coreReady() && !(locks & RC_LOCK_TRACK) && s.mode != k.mode) {
                openWindow();
                trigger(zefStr_RailConstructionMode((int32_t)k.mode));
            }
            return true;
        }
    if (pressed(kvrKeys.Rail_Destroy)) {
        if (coreReady() && !(locks & RC_LOCK_DESTROY) && s.mode != RCM_DESTROY) {
            openWindow();
            trigger("RCM_DESTROY");
        }
        return true;
    }
    for (uint32_t k = 0; k < 2; k++)
        if (pressed(k ? kvrKeys.Rail_Toggle_High_Speed : kvrKeys.Rail_Toggle_Electrified)) {
            if (!coreReady() || (locks & RC_LOCK_TRACK)) return true;
            openWindow();
            // The modes whose pieces can be electrified or high-speed. From a mode outside both
            // ranges the key also moves to conversion, so the flag it flips has a tool to act on.
            const bool upgradable =
                (s.mode >= RCM_MULTI && s.mode <= RCM_DIAGL) || (s.mode >= RCM_STATION && s.mode <= RCM_CONVERT);
            if (!upgradable || (locks & RC_LOCK_UPGRADES)) trigger("RCM_CONVERT");
            uint8_t& flag = k ? s.highSpeed : s.electrified;
            flag = !flag;
            return true;
        }
    if (pressed(kvrKeys.Rail_Toggle_Upgrade)) return rcHotkeySelect(RCM_CONVERT, RC_LOCK_TRACK), true;
    if (pressed(kvrKeys.Rail_Build_Bridge)) return rcHotkeySelect(RCM_BRIDGE, RC_LOCK_TRACK), true;
    if (pressed(kvrKeys.Rail_Build_Tunnel)) return rcHotkeySelect(RCM_TUNNEL, RC_LOCK_TRACK), true;
    for (uint32_t k = 0; k < 2; k++)
        if (pressed(k ? kvrKeys.Rail_Build_Station_Right : kvrKeys.Rail_Build_Station_Left)) {
            rcHotkeySelect(RCM_STATION, RC_LOCK_TRACK);
            // Written even when rcHotkeySelect returned early, so the key turns the platform
            // direction while the station tool is already active. The turntable keys below do the
            // same with their direction.
            s.yAligned = k;
            return true;
        }
    const struct {
        const VK* keys;
        uint32_t dir;
    } TABLES[4] = {{kvrKeys.Rail_Build_Turntable_Up_Left, 1},
                   {kvrKeys.Rail_Build_Turntable_Up_Right, 0},
                   {kvrKeys.Rail_Build_Turntable_Down_Left, 2},
                   {kvrKeys.Rail_Build_Turntable_Down_Right, 3}};
    for (const auto& t : TABLES)
        if (pressed(t.keys)) {
            rcHotkeySelect(RCM_TURNTABLE, RC_LOCK_TRACK);
            s.turntableDir = t.dir;
            return true;
        }
    for (uint32_t k = 0; k < 2; k++)
        if (pressed(k ? kvrKeys.Rail_Build_Signal_Back_Traversable : kvrKeys.Rail_Build_Signal_One_Way)) {
            rcHotkeySelect(RCM_SIGNAL, k ? RC_LOCK_TWO_WAY : RC_LOCK_ONE_WAY);
            // Written after the selection because building the signals window can itself set
            // signal2 to suit the locks.
            s.signal2 = (uint8_t)k;
            return true;
        }
    if (pressed(kvrKeys.Rail_Build_Signal_Pathfinding)) {
        // Refused only when both signal kinds are locked; with one of them free, the drag option
        // still has a use.
        if (!coreReady() || (locks & (RC_LOCK_ONE_WAY | RC_LOCK_TWO_WAY)) == (RC_LOCK_ONE_WAY | RC_LOCK_TWO_WAY))
            return true;
        if (s.mode != RCM_SIGNAL) {
            openWindow();
            trigger("RCM_SIGNAL");
        }
        kvrOptions.signalPathfinding = !kvrOptions.signalPathfinding;
        return true;
    }
    return false;
}

void kvrRailConstructionBuildToolbar(Component* container) {
    ToggleButton* b = toggleButtonNewL(LOC);
    Component* c = &b->button.label.component;
    barAdd(reinterpret_cast<Bar*>(container), c, 0.0);
    c->disposable.name = "RailConstructionToggleButton";
    c->tooltip = ptrProp("Railroad Construction");
    b->button.label.leftIcon = ptrProp(&spr.icons.rails[5]);
    b->enabled = Prop{0, nullptr, rcToolbarEnabled};
    // Lit exactly while a construction window exists, so the button is right however the window
    // was opened or closed.
    b->on = nonNullPtrProp(reinterpret_cast<void**>(&rcWindow));
    b->toggle = rcToolbarAction;
    kvrKey2Component(c, kvrKeys.Rail_Build);
    // Replaces the standard update, which rcToolbarUpdate calls itself when no rail key was
    // pressed. Without this line the rail hotkeys would not be polled from here.
    c->update = rcToolbarUpdate;
    rcToolbarButton = &b->button;
    // The button can go before this module does, so the pointer is cleared with it and openWindow
    // does not use a dead anchor.
    clearOnDispose(nullptr, &c->disposable, &rcToolbarButton, sizeof rcToolbarButton);
}
