// Painting under a real window (run under xvfb-run): the scissor of the clip
// stack read back from OpenGL, and a whole tree painted through guiPaint in
// the generated fonts, saved as gui-paint.png beside the test program and
// checked by its pixels.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssetCatalogues.h"
#include "GL/Texture.h"
#include "gui/Bar.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/PaintUtil.h"
#include "gui/Separator.h"
#include "res/Fonts.h"
#include "res/Textures.h"

#include "WindowTest.h"

namespace {

using namespace windowtest;

constexpr int W = 320, H = 240;

class Painting : public AssetWindowTest<W, H> {
protected:
    void SetUp() override {
        DEBUG_GL_RUNTIME_FLAG = 1;
        guiInit(1.0, &fonts.ubuntu12, &fonts.ubuntu12S);
        startFrame(W, H, 0, 0, 0);
    }
    void TearDown() override { dispose(&guiRoot.disposable); }
};

std::vector<GLint> scissorBox() {
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    return std::vector<GLint>(box, box + 4);
}

}  // namespace

TEST_F(Painting, ClipStackScissors) {
    const struct {
        double scale;
        int32_t x, y, w, h;
        std::vector<GLint> want;
    } cases[] = {
        {1.0, 10, 10, 50, 50, {10, 180, 50, 50}},
        {2.0, 3, 5, 7, 9, {6, 212, 14, 18}},
        {1.5, 3, 5, 7, 9, {4, 219, 12, 14}},  // rounded outward
    };
    for (const auto& k : cases) {
        guiRoot.uiScale = k.scale;
        guiResize(nullptr, W, H);
        guiRoot.paint = PaintState{0, 0, 0, 0, guiRoot.width, guiRoot.height};
        glScissor(0, 0, W, H);
        PaintState outer = paintPush(k.x, k.y, k.w, k.h);
        EXPECT_EQ(scissorBox(), k.want) << k.scale;
        // Wholly outside the clip: an empty scissor, and the parent's back after.
        PaintState inner = paintPush(100, 100, 20, 20);
        EXPECT_EQ(guiRoot.paint.clipWidth, 0);
        EXPECT_EQ(guiRoot.paint.offsetX, k.x + 100);
        EXPECT_EQ(scissorBox(), (std::vector<GLint>{0, H, 0, 0})) << k.scale;
        paintPop(inner);
        EXPECT_EQ(scissorBox(), k.want) << k.scale;
        EXPECT_EQ(guiRoot.paint.offsetX, k.x);
        paintPop(outer);
        EXPECT_EQ(scissorBox(), (std::vector<GLint>{0, 0, W, H}));
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Everything such a child draws would be scissored away, so it is not painted
// at all; a child with one pixel in view still is.
TEST_F(Painting, ChildrenWhollyOutsideTheClipAreSkipped) {
    guiRoot.uiScale = 1.0;
    guiResize(nullptr, W, H);
    guiRoot.paint = PaintState{0, 0, 0, 0, guiRoot.width, guiRoot.height};
    const struct {
        int32_t x, y, w, h;
        bool hidden;
    } cases[] = {
        {0, 0, 10, 10, false},   {49, 49, 1, 1, false},  {50, 0, 10, 10, true},
        {0, 50, 10, 10, true},   {-5, 0, 5, 10, true},   {-5, 0, 6, 10, false},
        {0, -5, 10, 5, true},    {10, 10, 0, 10, true},  {10, 10, 10, 0, true},
        {-100, -100, 300, 300, false},
        {2147483600, 0, 100, 10, true},  // beyond the clip without wrapping into it
    };
    struct Kids {
        Component* c[sizeof cases / sizeof cases[0]];
    } kids{};
    static std::vector<Component*> painted;
    painted.clear();
    const ContainerAccess access{
        [](Component* k) { return sizeof(Kids::c) / sizeof(Kids::c[0]) + 0 * (size_t)k; },
        [](Component* k, size_t i) { return static_cast<Kids*>(k->userData)->c[i]; },
    };
    Filler* parent = fillerNewL(LOC);
    parent->component.userData = &kids;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        Filler* f = fillerNewL(LOC);
        Component* c = &f->component;
        c->x = cases[i].x;
        c->y = cases[i].y;
        c->w = cases[i].w;
        c->h = cases[i].h;
        c->paint = [](Component* k) { painted.push_back(k); };
        kids.c[i] = c;
    }
    PaintState outer = paintPush(10, 10, 50, 50);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const auto& k = cases[i];
        EXPECT_EQ(paintHidden(k.x, k.y, k.w, k.h), k.hidden) << i;
    }
    containerPaintChildren(&parent->component, &access);
    paintPop(outer);
    std::vector<Component*> want;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        if (!cases[i].hidden) want.push_back(kids.c[i]);
    EXPECT_EQ(painted, want);
    // Inside a clip that is already empty nothing shows.
    PaintState gone = paintPush(400, 400, 10, 10);
    EXPECT_TRUE(paintHidden(0, 0, 10, 10));
    paintPop(gone);
    for (Component* c : kids.c) dispose(&c->disposable);
    dispose(&parent->component.disposable);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Painting, TreeThroughGuiPaint) {
    testing::internal::CaptureStderr();
    Bar* root = barNewLV(LOC);
    root->background = solidBackground(0xFFD8D8D8);
    root->insets = GuiInsets{8, 8, 8, 8};
    root->spacing = 6;
    Label* title = labelNewL(LOC);
    title->text = ptrProp("Kelvarin trains");
    title->leftIcon = ptrProp(&spr.icons.alarmBell[0]);
    title->leftIconGap = 4;
    title->alignX = 0;
    barAdd(root, &title->component, 0);
    barAdd(root, &separatorNewLH(LOC, 0xFF808080)->component, 0);
    Label* hover = labelNewL(LOC);
    hover->text = ptrProp("Hover over me");
    hover->component.tooltip = ptrProp("A pale yellow tooltip");
    hover->background = solidBackground(0xFFFFFFFF);
    barAdd(root, &hover->component, 0);
    Filler* gap = fillerNewL(LOC);  // room for the tooltip
    gap->component.sizeHint.value = propPackSize(0, 20);
    barAdd(root, &gap->component, 0);
    LinearGrid* grid = linearGridNewL(LOC, 3, 0);
    grid->hgap = 10;
    std::vector<IntLabel*> numbers;
    for (int i = 1; i <= 6; i++) {
        IntLabel* n = intLabelNewL(LOC, " t");
        n->value = intProp(i * 111);
        linearGridAdd(grid, &n->label.component);
        numbers.push_back(n);
    }
    barAdd(root, &grid->component, 0);
    ProgressLabel* progress = progressLabelNewL(LOC, "%");
    progress->intLabel.value = intProp(50);
    progress->intLabel.label.component.sizeHint.value = propPackSize(0, 24);
    barAdd(root, &progress->intLabel.label.component, 1);

    guiResize(&root->component, W, H);
    barLayout(root);
    const Component* h = &hover->component;
    guiMouseUpdate(&root->component, h->x + h->w / 2, h->y + h->h / 2);
    ASSERT_EQ(guiRoot.hovered, h);
    const Shot shot = paintShot(&root->component, W, H);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    saveShot(shot, "gui-paint.png");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the OpenGL check printed nothing

    // The engraved separator: the darker half on top.
    const Component* sep = barGet(root, 1);
    EXPECT_TRUE(near(shot.at(sep->x + 5, sep->y), 0x606060, 2));
    EXPECT_TRUE(near(shot.at(sep->x + 5, sep->y + 1), 0xA0A0A0, 2));
    // The progress bar: fill colour left of its edge, empty colour right.
    const Component* p = &progress->intLabel.label.component;
    ASSERT_GE(p->h, 24);
    const int py = p->y + 3, edge = p->x + p->w / 2;
    EXPECT_TRUE(near(shot.at(p->x + 3, py), 0x808080)) << (int)shot.at(p->x + 3, py).r;
    EXPECT_TRUE(near(shot.at(edge - 3, py), 0x808080));
    EXPECT_TRUE(near(shot.at(edge + 3, py), 0xFFFFFF));
    EXPECT_TRUE(near(shot.at(p->x + p->w - 3, py), 0xFFFFFF));
    // Text in the label colour inside each label.
    EXPECT_GT(shot.count(&title->component, 0x000000, 60), 20);
    EXPECT_GT(shot.count(h, 0x000000, 60), 20);
    for (IntLabel* n : numbers) EXPECT_GT(shot.count(&n->label.component, 0x000000, 60), 5);
    EXPECT_GT(shot.count(p, 0x000000, 60), 5);
    // The icon left of the title's text, in its own colours (not the background).
    const int iconX = title->component.x + 4, iconY = title->component.y + title->component.h / 2;
    EXPECT_FALSE(near(shot.at(iconX, iconY), 0xD8D8D8, 2));
    // The tooltip box right under the hovered label: pale yellow.
    int yellow = 0;
    for (int y = h->y + h->h; y < h->y + h->h + 14 && y < H; y++)
        for (int x = h->x; x < h->x + h->w; x++) yellow += near(shot.at(x, y), 0xFFFFBF, 3);
    EXPECT_GT(yellow, 200);
    dispose(&root->component.disposable);
}

// The bar's edge for values far beyond max or below 0: all filled or all
// empty, never wrapped round in 32 bits.
TEST_F(Painting, ProgressBarOfHugeValuesDoesNotWrap) {
    const struct Case {
        int32_t value, max;
        bool filled;
    } cases[] = {
        {INT32_MAX, 1, true}, {-INT32_MAX, 1, false}, {INT32_MIN, 1, false}, {INT32_MAX, 3, true},
        {-INT32_MAX, 7, false}, {150, 100, true}, {-5, 100, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.value << " of " << k.max);
        Bar* root = barNewLV(LOC);
        root->background = solidBackground(0xFF000000);
        root->insets = GuiInsets{10, 10, 10, 10};
        ProgressLabel* p = progressLabelNewL(LOC, "");
        p->intLabel.value = intProp(k.value);
        p->max = intProp(k.max);
        p->intLabel.label.text = ptrProp(nullptr);  // the bar alone
        p->intLabel.label.component.sizeHint.value = propPackSize(200, 20);
        barAdd(root, &p->intLabel.label.component, 0);
        guiResize(&root->component, W, H);
        barLayout(root);
        const Shot shot = paintShot(&root->component, W, H);
        const Component* c = &p->intLabel.label.component;
        ASSERT_GE(c->w, 200);
        const uint32_t want = k.filled ? 0x808080 : 0xFFFFFF;
        for (int x : {c->x + 1, c->x + c->w / 2, c->x + c->w - 2})
            EXPECT_TRUE(near(shot.at(x, c->y + 2), want)) << x << ": " << (int)shot.at(x, c->y + 2).r;
        EXPECT_TRUE(near(shot.at(c->x - 2, c->y + 2), 0x000000));
        dispose(&root->component.disposable);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The bar's text in each side's colour: wholly on the empty side, wholly on
// the filled side, and split by the edge, where each side shows its part.
TEST_F(Painting, ProgressTextTakesTheColoursOfTheSideItLiesOn) {
    constexpr uint32_t FILL = 0x0000FF, EMPTY = 0xFFFFFF, FILL_TEXT = 0xFFFF00, EMPTY_TEXT = 0xFF0000;
    const struct Case {
        int32_t value;
        bool onFill, onEmpty;
    } cases[] = {{5, false, true}, {95, true, false}, {50, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.value << "%");
        startFrame(W, H, 0, 0, 0);
        Bar* root = barNewLV(LOC);
        root->background = solidBackground(0xFF000000);
        root->insets = GuiInsets{10, 10, 10, 10};
        ProgressLabel* p = progressLabelNewL(LOC, "%");
        p->intLabel.value = intProp(k.value);
        p->fillColour = valueProp(0xFF000000 | FILL);
        p->emptyColour = valueProp(0xFF000000 | EMPTY);
        p->intLabel.label.textColour = valueProp(0xFF000000 | FILL_TEXT);
        p->emptyTextColour = valueProp(0xFF000000 | EMPTY_TEXT);
        p->intLabel.label.component.sizeHint.value = propPackSize(200, 24);
        barAdd(root, &p->intLabel.label.component, 0);
        guiResize(&root->component, W, H);
        barLayout(root);
        const Shot shot = paintShot(&root->component, W, H);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        const Component* c = &p->intLabel.label.component;
        const GuiPoint o = componentToGUI(const_cast<Component*>(c), GuiPoint{0, 0});
        const int edge = o.x + (int)progressLabelFill(p);
        const int fillText = shot.count(o.x, o.y, edge, o.y + c->h, FILL_TEXT, 40);
        const int emptyText = shot.count(edge, o.y, o.x + c->w, o.y + c->h, EMPTY_TEXT, 40);
        EXPECT_EQ(fillText > 5, k.onFill) << fillText;
        EXPECT_EQ(emptyText > 5, k.onEmpty) << emptyText;
        // Neither colour strays onto the other side, nor out of the bar.
        EXPECT_EQ(shot.count(edge, o.y, o.x + c->w, o.y + c->h, FILL_TEXT, 40), 0);
        EXPECT_EQ(shot.count(o.x, o.y, edge, o.y + c->h, EMPTY_TEXT, 40), 0);
        EXPECT_EQ(shot.count(0, 0, W, H, FILL_TEXT, 40) + shot.count(0, 0, W, H, EMPTY_TEXT, 40), fillText + emptyText);
        EXPECT_TRUE(near(shot.at(o.x + 2, o.y + 2), FILL));
        EXPECT_TRUE(near(shot.at(o.x + c->w - 2, o.y + 2), EMPTY));
        dispose(&root->component.disposable);
    }
}

// The bevelled border without fill leaves its inside alone; a separator of
// height 3 splits at 1.
TEST_F(Painting, BordersAndSeparatorBands) {
    Filler* root = fillerNewL(LOC);
    root->paintCallback = [](Filler*, void*) {
        paintBorder(40, 40, 0xFF808080, 4, false, false);
        glTranslatef(0, 50, 0);
        paintBorder(40, 40, 0xFF808080, 4, true, true);
        glTranslatef(50, 0, 0);
        paintSeparatorH(40, 3, 0xFF808080, false);
        glTranslatef(0, -50, 0);
        paintSolid(0, 10, 0xFFFF0000);  // a size of 0 shows nothing
    };
    guiResize(&root->component, W, H);
    const Shot shot = paintShot(&root->component, W, H);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const struct {
        int x, y;
        uint32_t rgb;
    } probes[] = {
        {20, 1, 0xA0A0A0},   // unpressed: lit top
        {1, 20, 0xA0A0A0},   // and left
        {20, 38, 0x606060},  // dark bottom
        {38, 20, 0x606060},  // and right
        {20, 20, 0x000000},  // inside untouched
        {20, 51, 0x606060},  // pressed: dark top
        {20, 88, 0xA0A0A0},  // lit bottom
        {20, 70, 0x808080},  // filled inside
        {60, 50, 0xA0A0A0},  // separator: one unit light
        {60, 51, 0x606060},  // then two dark
        {60, 52, 0x606060},
        {60, 53, 0x000000},
        {50, 5, 0x000000},   // the empty solid
    };
    for (const auto& p : probes) {
        const Pixel px = shot.at(p.x, p.y);
        EXPECT_TRUE(near(px, p.rgb, 2)) << p.x << "," << p.y << ": " << (int)px.r << " " << (int)px.g << " " << (int)px.b;
    }
    dispose(&root->component.disposable);
}

namespace {

// A background drawn straight through GL, not through the paint primitives.
void greenDirectBackground(Component* c, uint64_t) {
    glDisable(GL_TEXTURE_2D);
    glColor4ub(0, 255, 0, 255);
    glBegin(GL_QUADS);
    glVertex2i(0, 0);
    glVertex2i(c->w, 0);
    glVertex2i(c->w, c->h);
    glVertex2i(0, c->h);
    glEnd();
}

}  // namespace

// The pass holds fills, borders, icons and text back to draw them together:
// siblings that overlap still paint in their order, each covering the fill
// and the text of the one before, whether it is held or drawn directly.
TEST_F(Painting, OverlappingSiblingsCoverWhatWasPaintedBefore) {
    Bar* root = barNewLV(LOC);
    root->spacing = -10;  // each child covers the last ten rows of the one before
    const struct {
        Background background;
        uint32_t rgb;  // what shows where the child lies uncovered and has no text
    } kinds[] = {
        {solidBackground(0xFFFF0000), 0xFF0000},
        {solidBackground(0xFF0000FF), 0x0000FF},
        {Background{0, greenDirectBackground}, 0x00FF00},
        {solidBackground(0xFFFFFFFF), 0xFFFFFF},
    };
    std::vector<Label*> labels;
    for (const auto& k : kinds) {
        Label* l = labelNewL(LOC);
        l->text = ptrProp("Covered text and icon");
        l->leftIcon = ptrProp(&spr.icons.alarmBell[0]);
        l->alignY = 1;  // text and icon in the rows the next child covers
        l->background = k.background;
        l->component.sizeHint.value = propPackSize(0, 30);
        barAdd(root, &l->component, 0);
        labels.push_back(l);
    }
    guiResize(&root->component, W, H);
    const Shot shot = paintShot(&root->component, W, H);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    saveShot(shot, "gui-overlap.png");
    for (size_t i = 1; i < labels.size(); i++) {
        const Component* c = &labels[i]->component;
        const Component* before = &labels[i - 1]->component;
        ASSERT_EQ(c->y, before->y + before->h - 10) << i;
        // The covered rows show this child's own fill alone.
        const int rows = 10 * c->w;
        EXPECT_EQ(shot.count(c->x, c->y, c->x + c->w, c->y + 10, kinds[i].rgb, 2), rows) << i;
    }
    // The last child's text and icon show: what was covered was there.
    const Component* last = &labels.back()->component;
    EXPECT_LT(shot.count(last, kinds[labels.size() - 1].rgb, 2), last->w * last->h - 40);
    dispose(&root->component.disposable);
}

namespace {

// A quad straight through GL over the rectangle (x0, y0)-(x1, y1).
void directQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r, uint8_t g, uint8_t b) {
    glDisable(GL_TEXTURE_2D);
    glColor4ub(r, g, b, 255);
    glBegin(GL_QUADS);
    glVertex2i(x0, y0);
    glVertex2i(x1, y0);
    glVertex2i(x1, y1);
    glVertex2i(x0, y1);
    glEnd();
}

}  // namespace

// Containers that draw nothing by their own means leave GL alone; what draws
// straight through GL inside them still lands in its own place and clip, and
// a parent drawing by its own means after its children draws in its own clip.
TEST_F(Painting, DirectDrawingInsideContainersThatLeaveGLAlone) {
    // root: a children loop over one column, then a blue quad over its lower part.
    static Component* column;
    Filler* root = fillerNewL(LOC);
    root->paintCallback = [](Filler* f, void*) {
        const ContainerAccess one{[](Component*) { return (size_t)1; }, [](Component*, size_t) { return column; }};
        containerPaintChildren(&f->component, &one);
        directQuad(0, 150, W, H, 0, 0, 255);
    };
    // column (no background) > row (a solid background) > a leaf drawing green
    // far beyond its rectangle, and a label beside it.
    Bar* col = barNewLV(LOC);
    col->insets = GuiInsets{7, 5, 0, 0};
    col->alignY = 0;
    Bar* row = barNewLH(LOC);
    row->alignX = 0;
    row->background = solidBackground(0xFFFF0000);
    row->insets = GuiInsets{3, 4, 3, 4};
    Filler* leaf = fillerNewL(LOC);
    leaf->component.sizeHint.value = propPackSize(30, 20);
    leaf->paintCallback = [](Filler* f, void*) { directQuad(-50, -50, f->component.w + 50, f->component.h + 50, 0, 255, 0); };
    barAdd(row, &leaf->component, 0);
    Label* text = labelNewL(LOC);
    text->text = ptrProp("Beside");
    barAdd(row, &text->component, 0);
    barAdd(col, &row->component, 0);
    column = &col->component;
    col->component.x = 20, col->component.y = 30, col->component.w = 120, col->component.h = 100;
    root->component.userData = col;
    containerAttach(&root->component, &col->component, [](Listener*, void*, int) {});
    guiResize(&root->component, W, H);
    GLint before = 0, after = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &before);
    const Shot shot = paintShot(&root->component, W, H);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(after, before);
    const Component* l = &leaf->component;
    const GuiPoint at = componentToGUI(&leaf->component, GuiPoint{0, 0});
    ASSERT_EQ(at.x, 20 + 7 + 3);
    ASSERT_EQ(at.y, 30 + 5 + 4);
    // Green exactly over the leaf: placed through both containers, cut by its clip.
    EXPECT_EQ(shot.count(&leaf->component, 0x00FF00, 2), l->w * l->h);
    EXPECT_EQ(shot.count(0, 0, W, H, 0x00FF00, 2), l->w * l->h);
    EXPECT_GT(shot.count(&row->component, 0xFF0000, 2), 0);
    EXPECT_GT(shot.count(&text->component, 0x000000, 60), 5);
    // The root's own quad after its children, in the root's clip.
    EXPECT_EQ(shot.count(0, 150, W, H, 0x0000FF, 2), W * (H - 150));
    dispose(&root->component.disposable);
}

// A label narrower than its text: the text cannot be held (it runs out of
// its clip) while the fill can; what shows of the text lies over the fill.
TEST_F(Painting, TextWiderThanItsLabelShowsOverItsFill) {
    Bar* root = barNewLH(LOC);
    root->background = solidBackground(0xFF000080);
    Label* l = labelNewL(LOC);
    l->text = ptrProp("A text far wider than the label that shows it");
    l->alignX = 0;
    l->background = solidBackground(0xFFFFFFFF);
    barAdd(root, &l->component, 1.0);
    Filler* rest = fillerNewL(LOC);
    rest->component.sizeHint.value = propPackSize(W - 60, 0);
    barAdd(root, &rest->component, 0);
    guiResize(&root->component, W, H);
    const Shot shot = paintShot(&root->component, W, H);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const Component* c = &l->component;
    ASSERT_EQ(c->w, 60);
    EXPECT_GT(shot.count(c, 0xFFFFFF, 2), c->w * c->h / 2);  // the fill
    EXPECT_GT(shot.count(c, 0x000000, 60), 20);             // the text over it
    dispose(&root->component.disposable);
}
