// Component: the head of every widget. A Disposable with a rectangle in its
// parent's coordinates (GUI units), a parent and the slots that make the
// widget what it is: hit test, per-frame update, paint, tree search and
// tooltip. A widget's init calls componentInit with its own slots and then
// overwrites more; there is no class hierarchy.
//
// Containers share one protocol for their children (containerAttach,
// containerUpdateChildren and the remover rules below): a child added to k
// has k as parent, leaves k's list through k's remover when it is disposed on
// its own, and is disposed with k.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Disposable.h"
#include "Memory.h"
#include "Zef.h"
#include "gui/Prop.h"

struct Component;

struct GuiPoint {
    int32_t x, y;
};

// What a component's tooltip slot answers: the text (null for none), the
// anchor in the component's coordinates and the fractions of the tooltip's
// width and height that lie left of and above the anchor.
struct TooltipQuery {
    const char* text;
    GuiPoint anchor;
    float alignX, alignY;
};

// Empty margins inside a container's or label's rectangle.
struct GuiInsets {
    int32_t left, top, right, bottom;
};

typedef bool (*ComponentPredicate)(Component* c, const void* arg);

enum : uint32_t {
    COMPONENT_WINDOW = 0x1,
    COMPONENT_DESKTOP = 0x2,
    COMPONENT_BUTTON = 0x4,  // the record begins with a Button (buttonInit sets it)
};

ZEF_NEWL struct Component {
    Disposable disposable;  // its name is the component's name, for searches
    uint32_t flags;         // COMPONENT_WINDOW, COMPONENT_DESKTOP, COMPONENT_BUTTON
    Component* parent;
    int32_t x, y, w, h;  // in the parent's coordinates
    Prop sizeHint;       // preferred size, packed w low, h high (propPackSize)
    // The component that takes the mouse at p (c's coordinates), or null.
    Component* (*childAt)(Component* c, GuiPoint p);
    void (*update)(Component* c, GuiPoint p);
    void* userData;  // free for the owner
    Component* (*find)(Component* c, ComponentPredicate predicate, const void* arg);
    void (*paint)(Component* c);  // in c's own coordinates
    Prop tooltip;                 // the text, read with c as context
    void (*tooltipQuery)(TooltipQuery* out, Component* c);
};

// ---- [SECTION] the base ----

// Initialises c's Disposable with dispose and the defaults: no flags, no
// parent, empty rectangle and size hint, find componentFindSelf, no tooltip,
// tooltipQuery componentTooltipQuery. On c's disposal the GUI root forgets it.
void componentInit(Component* c, void (*dispose)(Disposable*), Component* (*childAt)(Component*, GuiPoint),
                   void (*update)(Component*, GuiPoint), void (*paint)(Component*));

Component* componentSelfAt(Component* c, GuiPoint p);  // a leaf that takes the mouse
Component* componentNoneAt(Component* c, GuiPoint p);  // the mouse passes through
void componentNoUpdate(Component* c, GuiPoint p);
void componentNoPaint(Component* c);
Component* componentFindSelf(Component* c, ComponentPredicate predicate, const void* arg);
// The tooltip Prop's text, hanging centred below the component.
void componentTooltipQuery(TooltipQuery* out, Component* c);
// find predicate: the Disposable's name equals arg (a char*).
bool componentNameIs(Component* c, const void* name);

// The preferred size as a pair.
GuiPoint componentSizeHint(Component* c);

// ---- [SECTION] coordinates ----

// Adds the positions of c and of every ancestor.
GuiPoint componentToGUI(Component* c, GuiPoint p);
GuiPoint componentFromGUI(Component* c, GuiPoint p);
// From descendant's coordinates to ancestor's; code 1 "src must be a
// descendant of dst" when it is not below ancestor.
GuiPoint componentFromDescendant(Component* ancestor, Component* descendant, GuiPoint p);
// The other way; code 1 "dst must be a descendant of src".
GuiPoint componentToDescendant(Component* ancestor, Component* descendant, GuiPoint p);
// a is b or one of b's ancestors.
bool componentIsAncestor(Component* a, Component* b);
// The first of c and its ancestors that is a Window, or null.
Component* componentWindow(Component* c);

// ---- [SECTION] the container protocol ----

// Listener callback that disposes the listener's target.
void disposeTargetListener(Listener* key, void* source, int argument);

// The stop mark a disposed container leaves in its running update loop.
constexpr ptrdiff_t CONTAINER_STOP = -1;

// The code of a remover that cannot find the disposed child (shared with the
// audio library's errors).
constexpr uint32_t EXC_MISSING_CHILD = EXC_AUDIO;

// Code 1 "Cannot add component to itself" at loc when child is k.
void containerCheckAddL(Location loc, Component* k, Component* child);
// Links an added child: parent, the remover on the child (data k, target k,
// so it drops if k goes first) and the child's disposal with k's.
void containerAttach(Component* k, Component* child, ListenerCallback remover);

// The update loop: children in list order through an index published in
// *iteration, so that removers can keep it right and a disposed container
// can stop it (CONTAINER_STOP). get answers the child at an index.
struct ContainerAccess {
    size_t (*count)(Component* k);
    Component* (*get)(Component* k, size_t index);
};
void containerUpdateChildren(Component* k, ptrdiff_t** iteration, const ContainerAccess* access, GuiPoint p);
// A remover's bookkeeping after entry i left: a running loop past i steps back.
void containerRemoved(ptrdiff_t* iteration, size_t i);
// The children every container has taken in and let go so far. A frame
// whose update changed it holds components that no layout has placed yet:
// the paint places them, else the next frame's update.
uint64_t containerChanges(void);
// The dispose slot's part: stops a running loop.
void containerStop(ptrdiff_t* iteration);
// Paints each child inside paintPush and paintPop; children paintHidden
// answers true for are skipped.
void containerPaintChildren(Component* k, const ContainerAccess* access);
// Find: k, else each child's find in order.
Component* containerFind(Component* k, const ContainerAccess* access, ComponentPredicate predicate, const void* arg);
// The hit test: the first child whose rectangle holds p answers with its
// childAt; when it answers null or none holds p, k if opaque, else null.
Component* containerChildAt(Component* k, const ContainerAccess* access, GuiPoint p, bool opaque);
// A remover's search: child's index in k's list, or code EXC_MISSING_CHILD
// "Missing child" at loc.
size_t containerIndexOfL(Location loc, Component* k, const ContainerAccess* access, Component* child);

// Scratch space of n elements for one layout pass, zeroed: on the stack up to
// N elements, allocated beyond (freed when the scope ends, a throw included).
template <class T, size_t N>
struct LayoutScratch {
    T local[N];
    T* data;
    explicit LayoutScratch(size_t n) : local{}, data(local) {
        if (n > N) data = static_cast<T*>(ocallocL(LOC, n * sizeof(T)));
    }
    ~LayoutScratch() {
        if (data != local) ofree(LOC, data);
    }
    LayoutScratch(const LayoutScratch&) = delete;
    LayoutScratch& operator=(const LayoutScratch&) = delete;
    T& operator[](size_t i) { return data[i]; }
};
