/*
 * Lays two components side by side in one row and forwards updates, painting, hit tests and
 * searches to them. oslLayout is the single source of the parts' rectangles: painting, hit testing
 * and updating run it first, and a width of 0 then marks a part as not shown. The pair owns its
 * parts through listeners; pairRemover clears a pointer when its part goes, which keeps a running
 * update and the later disposal from touching it.
 */
#include "ToolbarUtil.h"

#include "Exception.h"
#include "gui/GUI.h"

namespace {

// The cast holds only while component stays the first member of ToolbarPair.
ToolbarPair* pairOf(Component* c) { return reinterpret_cast<ToolbarPair*>(c); }

// Every part there is, in order (the update runs them all).
size_t partCount(Component* k) { return (pairOf(k)->partA != nullptr) + (pairOf(k)->partB != nullptr); }
Component* partAt(Component* k, size_t i) {
    ToolbarPair* pair = pairOf(k);
    // With part A gone, index 0 means part B, in step with partCount.
    return i == 0 && pair->partA ? pair->partA : pair->partB;
}
const ContainerAccess PART_ACCESS = {partCount, partAt};

bool shows(const Component* part) { return part && part->w > 0; }

int32_t preferredW(Component* part) { return part ? componentSizeHint(part).x : 0; }
int32_t preferredH(Component* part) { return part ? componentSizeHint(part).y : 0; }

void place(Component* part, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!part) return;
    part->x = x, part->y = y, part->w = w, part->h = h;
}

// Also while the pair is going: the part disposed by the pair's listeners
// is no longer the pair's to dispose.
void pairRemover(Listener* key, void* source, int) {
    ToolbarPair* pair = static_cast<ToolbarPair*>(key->data);
    // The index the part had in PART_ACCESS must be worked out before the pointers are cleared: B
    // is 1 only while A is still there.
    const size_t i = source == pair->partB && pair->partA ? 1 : 0;
    if (pair->partA == source) pair->partA = nullptr;
    else if (pair->partB == source) pair->partB = nullptr;
    else return;
    if (disposableIsLive(&pair->component.disposable)) containerRemoved(pair->iteration, i);
}

// The attached parts went with the pair's listeners; what is left is a part
// that a failed init never attached.
void pairDispose(Disposable* d) {
    ToolbarPair* pair = reinterpret_cast<ToolbarPair*>(d);
    containerStop(pair->iteration);
    if (Component* a = pair->partA) dispose(&a->disposable);
    if (Component* b = pair->partB) dispose(&b->disposable);
}

Component* pairChildAt(Component* c, GuiPoint p) {
    ToolbarPair* pair = pairOf(c);
    oslLayout(pair);
    for (Component* part : {pair->partA, pair->partB}) {
        if (!shows(part)) continue;
        const int32_t x = p.x - part->x, y = p.y - part->y;
        // The right and bottom edges are outside, so neighbouring parts never both claim a point.
        // The point is passed on relative to the part.
        if (x >= 0 && x < part->w && y >= 0 && y < part->h) return part->childAt(part, GuiPoint{x, y});
    }
    return nullptr;
}

void pairPaint(Component* c) {
    ToolbarPair* pair = pairOf(c);
    oslLayout(pair);
    for (Component* part : {pair->partA, pair->partB}) {
        if (!shows(part)) continue;
        PaintState saved = paintPush(part->x, part->y, part->w, part->h);
        part->paint(part);
        paintPop(saved);
    }
}

}  // namespace

void oslInit(ToolbarPair* pair, Component* partA, Component* partB, uint8_t fixedA) {
    // Until componentInit is through, the pair cannot dispose the parts, so this statement does it
    // on failure. Afterwards the pair's own disposal takes over, which is why both pointers are
    // stored before the attaching starts.
    TRY {
        FINALLY(EXC_ANY, disposeV, &partA->disposable);
        FINALLY(EXC_ANY, disposeV, &partB->disposable);
        componentInit(&pair->component, pairDispose, pairChildAt, oslUpdate, pairPaint);
    } END_TRY
    pair->component.sizeHint = Prop{0, pair, oslSizeHint};
    pair->component.find = oslFind;
    pair->fixedA = fixedA;
    pair->partA = partA;
    pair->partB = partB;
    TRY {
        FINALLY(EXC_ANY, disposeV, &pair->component.disposable);
        containerCheckAddL(LOC, &pair->component, partA);
        containerCheckAddL(LOC, &pair->component, partB);
        containerAttach(&pair->component, partA, pairRemover);
        containerAttach(&pair->component, partB, pairRemover);
    } END_TRY
}

ToolbarPair* toolbarPairNewL(Location loc, Component* partA, Component* partB, uint8_t fixedA) {
    return zefNewL<ToolbarPair>(loc, oslInit, partA, partB, fixedA);
}

void oslLayout(ToolbarPair* pair) {
    const int32_t a = preferredW(pair->partA), b = preferredW(pair->partB);
    const int32_t W = pair->component.w, H = pair->component.h;
    // An exact fit counts as no room. With a = 100, b = 80 and W = 300, fixedA 0 gives A 220 and B
    // 80, otherwise A gets 100 and B 200; at W = 180 the flexible part stands alone.
    if (a + b < W) {
        if (!pair->fixedA) {
            place(pair->partA, 0, 0, W - b, H);
            place(pair->partB, W - b, 0, b, H);
        } else {
            place(pair->partA, 0, 0, a, H);
            place(pair->partB, a, 0, W - a, H);
        }
        return;
    }
    // No room for both: the flexible part takes it all.
    place(pair->fixedA ? pair->partA : pair->partB, 0, 0, 0, 0);
    place(pair->fixedA ? pair->partB : pair->partA, 0, 0, W, H);
}

uint64_t oslSizeHint(const Prop* p, const void*) {
    const ToolbarPair* pair = static_cast<const ToolbarPair*>(p->data);
    const int32_t ha = preferredH(pair->partA), hb = preferredH(pair->partB);
    // The widths add up and the taller part sets the height; a part that is gone counts as 0.
    return propPackSize(preferredW(pair->partA) + preferredW(pair->partB), ha > hb ? ha : hb);
}

// The parts are searched before the pair itself, A first, so a match inside a part wins over the
// pair.
Component* oslFind(Component* c, ComponentPredicate predicate, const void* arg) {
    ToolbarPair* pair = pairOf(c);
    // Before its first layout the pair hides nothing: a hotkey or a script
    // may look for a button before the first frame.
    for (Component* part : {pair->partA, pair->partB})
        if (part && (shows(part) || pair->component.w == 0))
            if (Component* found = part->find(part, predicate, arg)) return found;
    return predicate(c, arg) ? c : nullptr;
}

void oslUpdate(Component* c, GuiPoint p) {
    ToolbarPair* pair = pairOf(c);
    oslLayout(pair);
    containerUpdateChildren(c, &pair->iteration, &PART_ACCESS, p);
}
