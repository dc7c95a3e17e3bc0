// What the paint pass holds back besides text: the primitives' shapes, drawn
// with the held text by paintTextFlush in the order they were painted, and
// the GL state of a leaf component that may need none.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Background;
struct Component;

// A vertex of a held shape: position in the current component's
// coordinates, texture coordinates, colour as glColor4f takes it.
struct PaintVertex {
    float x, y, s, t;
    float rgba[4];
};

// Bracket a component's paint that draws only through the paint primitives
// (or draws nothing over what they painted): inside, they hold their shapes
// where they may, and flush what is held before drawing directly.
bool paintShapesBegin(void);
void paintShapesEnd(bool was);
// Whether the primitives hold shapes now.
bool paintShapesHolding(void);
// Takes a shape (GL_QUADS, or a GL_TRIANGLE_STRIP of an even count) of the
// texture's GL name (0: untextured) into the held shapes, GL left as it is;
// false (nothing taken) when it must be drawn now.
bool paintShapeHold(uint32_t glName, uint32_t mode, const PaintVertex* v, size_t n);

// Before the paintPush of a child whose paint holds what it draws or calls
// paintEnsureGL before drawing by its own means: the push leaves GL's matrix
// and scissor alone until paintEnsureGL asks for them.
void paintDeferNext(void);
// Whether the component is a label (or a progress bar) whose paint holds
// what it draws where it may and sets GL through paintEnsureGL where it
// does not.
bool labelPaintHolds(const Component* c);
// Whether a background slot draws only through the paint primitives (or is
// empty): they hold its shapes where they may and set GL where they do not.
bool paintBackgroundHolds(void (*paint)(Component*, uint64_t));
// A container's background, its shapes held where they may be.
void paintBackgroundOf(Component* c, const Background* b);
// Whether the component's paint slot ends with a loop over its children
// (paintChildrenBegin .. paintChildrenEnd) and draws nothing after it: its
// painter calls paintEndsWithChildren after pushing it.
bool paintEndsWithLoop(const Component* c);
// Before drawing through GL directly: the current component's matrix and
// scissor set, as paintPush sets them.
void paintEnsureGL(void);
