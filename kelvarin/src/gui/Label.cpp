/*
 * Measures, places and paints labels, and builds the integer and progress kinds on top of them.
 * Layout asks labelPreferredSize for the size and painting goes through labelPlace; both validate
 * the same text state with the same settings, so a layout made for measuring serves painting too.
 * An integer label plugs in as a text getter that formats its value into a buffer when the text is
 * read. A progress label replaces the background and paint slots: the bar comes first, then text
 * and icons for each side of its edge in that side's colours.
 */
#include "gui/Label.h"

#include <GL/gl.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "GL/Texture.h"
#include "Memory.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "gui/PaintHold.h"
#include "gui/Window.h"

// ---- [SECTION] Label ----

namespace {

// Room an icon takes along the text's axis (Label's gap rule).
int32_t iconRoom(const Sprite* s, int32_t gap) {
    if (!s) return 0;
    // A 16 wide icon takes 20 units both with gap 4 and with gap -5, since -(-5) - 1 is 4; -1 is
    // the pinned form of no space at all.
    return gap >= 0 ? s->width + gap : s->width + (-gap - 1);
}

const Sprite* iconOf(Label* label, Prop* icon) {
    const Sprite* s = propReadPtr<const Sprite>(icon, label);
    return s;
}

}  // namespace

void labelInit(Label* label) {
    memset(label, 0, sizeof *label);
    componentInit(&label->component, labelDispose, componentSelfAt, componentNoUpdate, labelPaintHeld);
    // The getter's data is the label's own address, so an initialised label must stay where it is
    // in memory. The value 0 means no minimum size yet.
    label->component.sizeHint = Prop{0, label, labelPreferredSize};
    label->leftIconColour = valueProp(0xFFFFFFFF);
    label->rightIconColour = valueProp(0xFFFFFFFF);
    label->font = guiRoot.font;
    // The colour is copied from the style that is current now, so a GuiStyleScope around the
    // construction decides it; a style set later does not change this label.
    label->textColour = valueProp(guiRoot.style ? guiRoot.style->colors[GUI_STYLE_LABEL_TEXT] : 0xFF000000);
    label->alignX = label->alignY = 0.5f;
}

void labelDispose(Disposable* d) { textStateDestroy(&reinterpret_cast<Label*>(d)->textState); }

// Widths add up along the line while the height is that of the tallest part. A 16 wide icon with
// gap 2, a text of 60 and insets of 4 on both sides give 16 + 2 + 60 + 8 = 86.
uint64_t labelPreferredSize(const Prop* p, const void*) {
    Label* label = static_cast<Label*>(p->data);
    int32_t w = 0, h = 0;
    if (const Sprite* s = iconOf(label, &label->leftIcon)) {
        w += iconRoom(s, label->leftIconGap);
        h = s->height;
    }
    const char* t = propReadPtr<const char>(&label->text, label);
    if (t && label->font) {
        // Layouts ask for the size every frame: the text state measures only
        // when the text or its settings changed, and paint reuses its layout.
        TextState* ts = &label->textState;
        textStateValidate(ts, label->font, t, label->lineHeight, label->wrapWidth, label->alignX, label->alignY);
        w += ts->width;
        if (ts->height > h) h = ts->height;
    }
    if (const Sprite* s = iconOf(label, &label->rightIcon)) {
        w += iconRoom(s, label->rightIconGap);
        if (s->height > h) h = s->height;
    }
    // The minimum is compared after the insets are added, so it bounds the whole label and not
    // just its content.
    const int32_t mw = propSizeW(p->value), mh = propSizeH(p->value);
    w += label->insetLeft + label->insetRight;
    h += label->insetTop + label->insetBottom;
    return propPackSize(w > mw ? w : mw, h > mh ? h : mh);
}

// Pinned icons are placed first and cut their room off the inner area; what travels together
// (icons with a gap of 0 or more, and the text) is then aligned as one block in what is left. With
// an inner width of 100, a left icon of 16 with gap 4, a text of 40 and alignX 0.5, the content is
// 60: the icon goes to x 20 and the text block to 40.
void labelPlace(Label* label, LabelPlacement* out) {
    const Component& k = label->component;
    int32_t innerW = k.w - label->insetLeft - label->insetRight;
    const int32_t innerH = k.h - label->insetTop - label->insetBottom;
    int32_t left = label->insetLeft;
    const int32_t top = label->insetTop;
    const float ax = label->alignX, ay = label->alignY;
    const char* t = propReadPtr<const char>(&label->text, label);
    if (!label->font) t = nullptr;
    int32_t tw = 0, th = 0;
    if (t) {
        textStateValidate(&label->textState, label->font, t, label->lineHeight, label->wrapWidth, ax, ay);
        tw = label->textState.width;
        th = label->textState.height;
    }
    int32_t content = tw;
    const Sprite* ls = iconOf(label, &label->leftIcon);
    const Sprite* rs = iconOf(label, &label->rightIcon);
    const int32_t lg = label->leftIconGap, rg = label->rightIconGap;
    auto iconY = [&](const Sprite* s) { return (int32_t)((float)(innerH - s->height) * ay + top); };
    *out = LabelPlacement{ls, rs, {0, 0}, {0, 0}, {0, 0}, {0, 0}, t};
    if (ls) {
        if (lg >= 0) {
            content += ls->width + lg;
        } else {
            // The icon takes the edge before left moves past it. left grows by as much as innerW
            // shrinks, so left + innerW remains the right edge, which the pinned right icon below
            // relies on.
            out->leftIconAt = GuiPoint{left, iconY(ls)};
            left += ls->width - lg - 1;
            innerW -= ls->width - lg - 1;
        }
    }
    if (rs) {
        if (rg >= 0) {
            content += rs->width + rg;
        } else {
            out->rightIconAt = GuiPoint{left + innerW - rs->width, iconY(rs)};
            innerW -= rs->width - rg - 1;
        }
    }
    // Content wider than the inner area makes the difference negative, and the overflow is shared
    // by the same fraction: 60 units in 50 at alignX 0.5 start 5 units before left.
    int32_t x = (int32_t)((float)(innerW - content) * ax + left);
    if (ls && lg >= 0) {
        out->leftIconAt = GuiPoint{x, iconY(ls)};
        x += ls->width + lg;
    }
    if (t) {
        // The anchor is the point the text is aligned around, not its corner. With an inner height
        // of 30, a text 10 high, alignY 0.5 and no top inset, the anchor's y is 15 and the block's
        // top is 10.
        out->textAnchor = GuiPoint{(int32_t)((float)tw * ax + x), (int32_t)((float)innerH * ay + top)};
        // The layout starts each line and the block by the same fractions.
        out->textBlock = GuiPoint{out->textAnchor.x - (int32_t)((float)tw * ax),
                                  out->textAnchor.y - (int32_t)((float)th * ay)};
        x += tw;
    }
    if (rs && rg >= 0) out->rightIconAt = GuiPoint{x + rg, iconY(rs)};
}

namespace {

// Draws the icons before the text because held text is painted later, and nothing in the same
// component may draw over it. When paintTextHold takes the text there is nothing left to do;
// otherwise it is drawn at once under a translation to the anchor.
void renderFront(Label* label, uint32_t leftColour, uint32_t rightColour, uint32_t textColour, bool mayHold) {
    LabelPlacement at;
    labelPlace(label, &at);
    if (at.leftIcon) paintIcon(at.leftIcon, leftColour, at.leftIconAt.x, at.leftIconAt.y);
    if (at.rightIcon) paintIcon(at.rightIcon, rightColour, at.rightIconAt.x, at.rightIconAt.y);
    if (at.text && mayHold && paintTextHold(&label->textState.layout, at.textAnchor.x, at.textAnchor.y, textColour))
        return;
    if (at.text) {
        paintEnsureGL();
        glEnable(GL_TEXTURE_2D);
        paintColor(textColour);
        glPushMatrix();
        glTranslatef((float)at.textAnchor.x, (float)at.textAnchor.y, 0);
        bmfTextRender(&label->textState.layout);
        glPopMatrix();
        glCheckError(LOC, "glPopMatrix()");
    }
}

}  // namespace

// Text is never held here: callers may draw on top afterwards, or have set a scissor, as
// progressFront does, that will be gone by the time held text is drawn.
void labelRenderFront(Label* label, uint32_t leftColour, uint32_t rightColour, uint32_t textColour) {
    renderFront(label, leftColour, rightColour, textColour, false);
}

void labelPaint(Component* c) {
    Label* label = reinterpret_cast<Label*>(c);
    if (label->background.paint) label->background.paint(c, label->background.data);
    labelRenderFront(label, propReadColour(&label->leftIconColour, label),
                     propReadColour(&label->rightIconColour, label), propReadColour(&label->textColour, label));
}

// Backgrounds that draw only through the paint primitives, their modelview
// left as the paint pass set it: their shapes may be held.
bool paintBackgroundHolds(void (*paint)(Component*, uint64_t)) {
    // No background at all counts as yes. A function that is not in this list counts as no and is
    // painted outside the shapes bracket, so add a new background here only if it keeps to the
    // rule above.
    return !paint || paint == solidBackgroundPaint || paint == tiledBackgroundPaint || paint == buttonBackground ||
           paint == windowResizerBackground || paint == windowLabelBackground || paint == progressBarBG;
}

void paintBackgroundOf(Component* c, const Background* b) {
    if (!b->paint) return;
    if (!paintBackgroundHolds(b->paint)) {
        b->paint(c, b->data);
        return;
    }
    // The handler ends the bracket when the background throws; the call after END_TRY ends it on
    // the normal way out. Both need the value that paintShapesBegin returned.
    const bool was = paintShapesBegin();
    TRY {
        FINALLY(EXC_ANY, [](void* w) { paintShapesEnd(*static_cast<bool*>(w)); }, &was);
        b->paint(c, b->data);
    } END_TRY
    paintShapesEnd(was);
}

// The paint slot is tested first because it proves that c is a Label. The cast then also holds for
// a progress label, whose first member leads down to its Label.
bool labelPaintHolds(const Component* c) {
    return (c->paint == labelPaintHeld || c->paint == progressBarPaint) &&
           paintBackgroundHolds(reinterpret_cast<const Label*>(c)->background.paint);
}

void labelPaintHeld(Component* c) {
    Label* label = reinterpret_cast<Label*>(c);
    const bool shapes = paintBackgroundHolds(label->background.paint);
    // With a background that cannot be held no bracket is begun, and was stays false for both
    // calls of paintShapesEnd.
    const bool was = shapes ? paintShapesBegin() : false;
    TRY {
        FINALLY(EXC_ANY, [](void* w) { paintShapesEnd(*static_cast<bool*>(w)); }, &was);
        if (label->background.paint) label->background.paint(c, label->background.data);
        renderFront(label, propReadColour(&label->leftIconColour, label),
                    propReadColour(&label->rightIconColour, label), propReadColour(&label->textColour, label), true);
    } END_TRY
    paintShapesEnd(was);
}

// ---- [SECTION] integer labels ----

namespace {

template <class L>
void freeBuffer(Listener* key, void*, int) {
    // The listener carries the label as its data. The buffer is null here when its allocation
    // failed and integerInit disposes the half-built label.
    L* label = static_cast<L*>(key->data);
    if (label->buffer) ofree(LOC, label->buffer);
    label->buffer = nullptr;
}

void intLabelDispose(Listener* key, void* source, int argument) { freeBuffer<IntLabel>(key, source, argument); }
void intLabel64Dispose(Listener* key, void* source, int argument) {
    freeBuffer<IntLabel64>(key, source, argument);
}

// The shared init of both integer labels; the allocation failure is thrown
// at loc after the half-built label has been disposed.
template <class L>
void integerInit(Location loc, L* label, uint64_t bufferSize, ListenerCallback freeing, PropGetter text) {
    labelInit(&label->label);
    // The listener is added before the buffer is allocated, so from then on disposing the label
    // also frees the buffer. A size of 0 still allocates one byte, which the terminator written
    // below needs.
    TRY {
        FINALLY(EXC_ANY, disposeV, &label->label.component.disposable);
        listenerAdd(&label->label.component.disposable.listeners, nullptr, freeing, label, nullptr, 0, 0);
        label->buffer = static_cast<char*>(omalloc(loc, bufferSize ? bufferSize : 1));
        if (!label->buffer) exceptionThrow(loc, 0, EXC_OUT_OF_MEMORY, 0, "Out of memory");
    } END_TRY
    label->buffer[0] = 0;
    label->bufferSize = bufferSize;
    label->zeroText = nullptr;
    label->value = Prop{0, nullptr, nullptr};
    label->prefix = "";
    label->suffix = "";
    label->label.text = Prop{0, label, text};
}

// The result points into the label's own buffer, so the next read of the text overwrites it. The
// zero text is checked before the buffer size and therefore shows even with a size of 0. Prefix,
// number and suffix that do not fit are cut off by snprintf, which can happen when a longer prefix
// or suffix is set after the init.
template <class L, class V>
uint64_t integerText(const Prop* p, const char* format) {
    L* label = static_cast<L*>(p->data);
    const V v = (V)propRead(&label->value, label);
    if (v == 0 && label->zeroText) return (uintptr_t)label->zeroText;
    if (label->bufferSize == 0) return (uintptr_t) "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(label->buffer, label->bufferSize, format, label->prefix, v, label->suffix);
#pragma GCC diagnostic pop
    return (uintptr_t)label->buffer;
}

// A buffer for the prefix, the suffix and the digits of the widest value
// (sign included).
template <class L>
void integerInitExt(L* label, void (*init0)(L*, uint64_t), uint64_t digits, const char* prefix, const char* suffix) {
    // init0 sets both texts to empty strings, so they are stored only after it.
    init0(label, strlen(prefix) + strlen(suffix) + digits);
    label->prefix = prefix;
    label->suffix = suffix;
}

}  // namespace

void intLabelInit0(IntLabel* label, uint64_t bufferSize) {
    integerInit(LOC, label, bufferSize, intLabelDispose, intLabelText);
}
void intLabelInit(IntLabel* label, const char* suffix) { intLabelInitExt(label, "", suffix); }
void intLabelInitExt(IntLabel* label, const char* prefix, const char* suffix) {
    // The longest 32-bit number, -2147483648, has 11 characters; the twelfth byte is for the
    // terminator.
    integerInitExt(label, intLabelInit0, 12, prefix, suffix);
}

void intLabel64Init0(IntLabel64* label, uint64_t bufferSize) {
    integerInit(LOC, label, bufferSize, intLabel64Dispose, intLabel64Text);
}
void intLabel64Init(IntLabel64* label, const char* suffix) { intLabel64InitExt(label, "", suffix); }
void intLabel64InitExt(IntLabel64* label, const char* prefix, const char* suffix) {
    integerInitExt(label, intLabel64Init0, 20, prefix, suffix);
}

uint64_t intLabelText(const Prop* p, const void*) { return integerText<IntLabel, int32_t>(p, "%s%i%s"); }
// For values that are meant unsigned: the bits 0xFFFFFFFF read 4294967295 here and -1 through
// intLabelText. To use it, put it in place of the getter in the label's text Prop.
uint64_t intLabelTextU(const Prop* p, const void*) { return integerText<IntLabel, uint32_t>(p, "%s%u%s"); }
uint64_t intLabel64Text(const Prop* p, const void*) {
    return integerText<IntLabel64, long long>(p, "%s%lli%s");
}
uint64_t intLabel64TextU(const Prop* p, const void*) {
    return integerText<IntLabel64, unsigned long long>(p, "%s%llu%s");
}

// ---- [SECTION] progress labels ----

void progressLabelInit0(ProgressLabel* label, uint64_t bufferSize) {
    intLabelInit0(&label->intLabel, bufferSize);
    Label& l = label->intLabel.label;
    // Unlike a plain label, which falls back to black text, the bar takes its colours from the
    // default table when no style is current.
    const GuiStyle* style = guiRoot.style ? guiRoot.style : &guiDefaultStyle;
    label->fillColour = valueProp(style->colors[GUI_STYLE_BUTTON]);
    label->emptyColour = valueProp(style->colors[GUI_STYLE_LABEL_BG]);
    label->emptyTextColour = valueProp(style->colors[GUI_STYLE_LABEL_TEXT]);
    label->emptyLeftIconColour = refProp(&l.leftIconColour);
    label->emptyRightIconColour = refProp(&l.rightIconColour);
    label->max = intProp(100);
    l.text = Prop{0, &label->intLabel, intLabelText};
    l.background = Background{0, progressBarBG};
    l.component.paint = progressBarPaint;
}
void progressLabelInit(ProgressLabel* label, const char* suffix) {
    progressLabelInit0(label, strlen(suffix) + 12);
    label->intLabel.suffix = suffix;
}
void progressLabelInitExt(ProgressLabel* label, const char* prefix, const char* suffix) {
    progressLabelInit0(label, strlen(prefix) + strlen(suffix) + 12);
    label->intLabel.prefix = prefix;
    label->intLabel.suffix = suffix;
}

int64_t progressLabelFill(ProgressLabel* label) {
    const int32_t w = label->intLabel.label.component.w;
    const int32_t v = propReadInt32(&label->intLabel.value, label);
    const int32_t m = propReadInt32(&label->max, label);
    // The product is formed in 64 bits, so it cannot overflow before the division. With a width of
    // 200 and a maximum of 100, the value 30 fills 60, 150 gives 300 and -10 gives -20; callers
    // limit the result themselves.
    return m <= 0 ? w : (int64_t)v * w / m;
}

namespace {

// The bar's edge for drawing: the fill kept within the label and the clip
// (what lies beyond both is scissored away), so a large or negative value
// never wraps in the 32-bit vertex.
int32_t drawnFill(ProgressLabel* label) {
    const PaintState& ps = guiRoot.paint;
    const int64_t w = label->intLabel.label.component.w;
    // The clip is in root coordinates and is moved into the label's own here. With offsetX 50,
    // clipX 40 and clipWidth 300 it runs from -10 to 290; for a label 200 wide the edge may then
    // lie between -10 and 290, so a fill of 300 is drawn as 290.
    const int64_t clipLeft = (int64_t)ps.clipX - ps.offsetX, clipRight = clipLeft + ps.clipWidth;
    const int64_t lo = clipLeft < 0 ? clipLeft : 0, hi = clipRight > w ? clipRight : w;
    const int64_t fw = progressLabelFill(label);
    return (int32_t)(fw < lo ? lo : fw > hi ? hi : fw);
}

}  // namespace

void progressBarBG(Component* c, uint64_t) {
    ProgressLabel* label = reinterpret_cast<ProgressLabel*>(c);
    const int32_t fw = drawnFill(label);
    // Each entry holds two corners, not a corner and a size: a fill of 60 in a width of 200 gives
    // x from 0 to 60 and from 60 to 200.
    const int32_t rects[2][4] = {{0, 0, fw, c->h}, {fw, 0, c->w, c->h}};
    const uint32_t colours[2] = {propReadColour(&label->fillColour, label), propReadColour(&label->emptyColour, label)};
    paintRects(rects, colours, 2);
}

namespace {

// a / b to the nearest integer, halves away from zero.
int32_t roundedDiv(int64_t a, int64_t b) {
    // Integer division drops the fraction, so half the divisor is added first, with everything
    // doubled to keep that half whole: 7 / 2 becomes (14 + 2) / 4 = 4. A negative value is rounded
    // by its magnitude, so -7 / 2 gives -4. b must not be 0.
    if (b < 0) a = -a, b = -b;
    return (int32_t)(a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b)));
}

}  // namespace

void progressLabelScissors(ProgressLabel* label, int32_t filled[4], int32_t empty[4]) {
    const int64_t pw = guiRoot.pixelWidth, ph = guiRoot.pixelHeight, gw = guiRoot.width, gh = guiRoot.height;
    const PaintState& ps = guiRoot.paint;
    const int64_t cx = ps.clipX, cy = ps.clipY, cw = ps.clipWidth, ch = ps.clipHeight;
    // Both boxes start at zero, so an early return or a side that is left out has a width of 0,
    // which progressFront skips.
    for (int i = 0; i < 4; i++) filled[i] = empty[i] = 0;
    // An empty clip shows nothing: no side may reach outside it.
    if (gw <= 0 || gh <= 0 || cw <= 0 || ch <= 0) return;
    // The bar's edge in root coordinates. With the offset and clip at x 50, a clip width of 200, a
    // fill of 60 and two pixels per unit, the edge is at 110: the filled box starts at pixel 100
    // and is 120 wide, the empty one starts at 220 and is 280 wide.
    int64_t split = ps.offsetX + progressLabelFill(label);
    if (split < cx) split = cx;
    if (split > cx + cw - 1) split = cx + cw - 1;
    // GL counts scissor rows from the bottom, so y comes from the clip's lower edge. For a GUI 300
    // high in 600 pixels, a clip at y 20 with height 30 gives 600 - 100 = 500 and a height of 60.
    const int32_t y = (int32_t)(ph - roundedDiv((cy + ch) * ph, gh)), h = roundedDiv(ch * ph, gh);
    if (split - cx > 0) {
        filled[0] = roundedDiv(cx * pw, gw);
        filled[1] = y;
        filled[2] = roundedDiv((split - cx) * pw, gw);
        filled[3] = h;
    }
    if (cx + cw - split > 0) {
        empty[0] = roundedDiv(split * pw, gw);
        empty[1] = y;
        empty[2] = roundedDiv((cx + cw - split) * pw, gw);
        empty[3] = h;
    }
}

namespace {

// The text and icons over the bar, each side in its own colours and scissor;
// text alone is held where it lies wholly on one side (the other shows none
// of it).
void progressFront(ProgressLabel* label) {
    Label* l = &label->intLabel.label;
    int32_t filled[4], empty[4];
    progressLabelScissors(label, filled, empty);
    const int32_t* boxes[2] = {filled, empty};
    const uint32_t colours[2][3] = {
        {propReadColour(&l->leftIconColour, l), propReadColour(&l->rightIconColour, l),
         propReadColour(&l->textColour, l)},
        {propReadColour(&label->emptyLeftIconColour, l), propReadColour(&label->emptyRightIconColour, l),
         propReadColour(&label->emptyTextColour, l)},
    };
    LabelPlacement at;
    // Besides the positions, this brings the text layout up to date, which paintTextHoldIn below
    // takes as it is.
    labelPlace(l, &at);
    const bool textAlone = !at.leftIcon && !at.rightIcon;
    for (int side = 0; side < 2; side++) {
        const int32_t* b = boxes[side];
        if (b[2] <= 0) continue;
        // Both 1 (held) and -1 (no text in this box) finish the side; only 0 goes on to draw now.
        // With an icon present the text is not held, and both sides draw the whole front.
        if (textAlone && (!at.text || paintTextHoldIn(&l->textState.layout, at.textAnchor.x, at.textAnchor.y,
                                                      colours[side][2], b) != 0))
            continue;
        paintEnsureGL();
        // The scissor cuts the front at the bar's edge, so a letter that straddles it shows one
        // colour on each side. The old scissor must come back before the next side and whatever is
        // painted after the label.
        glPushAttrib(GL_SCISSOR_BIT);
        glScissor(b[0], b[1], b[2], b[3]);
        labelRenderFront(l, colours[side][0], colours[side][1], colours[side][2]);
        glPopAttrib();
        glCheckError(LOC, "glPopAttrib()");
    }
}

}  // namespace

// Works like labelPaintHeld, but leaves the front to progressFront. The background slot is read
// here too, so a bar with another background still gets its text split at the fill's edge.
void progressBarPaint(Component* c) {
    if (guiRoot.width == 0 || guiRoot.height <= 0) return;
    ProgressLabel* label = reinterpret_cast<ProgressLabel*>(c);
    Label* l = &label->intLabel.label;
    const bool shapes = paintBackgroundHolds(l->background.paint);
    const bool was = shapes ? paintShapesBegin() : false;
    TRY {
        FINALLY(EXC_ANY, [](void* w) { paintShapesEnd(*static_cast<bool*>(w)); }, &was);
        if (l->background.paint) l->background.paint(c, l->background.data);
        progressFront(label);
    } END_TRY
    paintShapesEnd(was);
}
