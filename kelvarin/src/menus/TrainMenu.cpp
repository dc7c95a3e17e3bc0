/*
 * Builds the menu screen, runs its frames and draws the scene behind it. trainMenuInit lays out
 * the stack and, outside a game, installs trainMenuRun, which on each frame resizes the GUI, moves
 * the camera, updates the controls and then paints; the backdrop and the title are component slots
 * fed by state the earlier steps left in the record. Pages and dialogs hang on the menu through
 * disposal links that also clear its pointers. A control's action may dispose the whole screen in
 * mid-frame, which trainMenuDispose reports to trainMenuRun through disposedFlag.
 */
#include "menus/TrainMenu.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "GL/Texture.h"
#include "Memory.h"
#include "Observation.h"
#include "Options.h"
#include "RunHandler.h"
#include "Struts.h"
#include "glfw2.h"
#include "gui/GUI.h"
#include "gui/GuiNames.h"
#include "gui/MessageBox.h"
#include "gui/PaintUtil.h"
#include "gui/Scroll.h"
#include "gui/Window.h"
#include "math/Color.h"
#include "menus/MainMenu.h"
#include "res/ModelLoad.h"
#include "tk/Input.h"
#include "tk/RateLimiter.h"

namespace {

void playLoaded(Sound* sound) {
    if (sound->data) soundPlay(sound);
}

// rand() in 0 … 1: its low 15 bits over 32767, the range the camera's
// numbers are made for whatever the C library's RAND_MAX.
double rand01() { return (double)(rand() & 0x7FFF) / 32767.0; }

float length4(V4 v) { return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w); }

// The pressed bit is cleared before the action runs, so a control updated later in the frame does
// not see the key. Nothing touches c or b after the action, because it may have disposed them. The
// cast relies on a Button starting with its Component. A button without an action still takes the
// key.
void keyButtonUpdate(Component* c, GuiPoint p, VK key) {
    if (vkState[key] & INPUT_PRESSED) {
        vkState[key] &= (uint8_t)~INPUT_PRESSED;
        Button* b = reinterpret_cast<Button*>(c);
        if (b->action) b->action(b);
        return;
    }
    buttonUpdate(c, p);
}

// What trainMenuRunFinally gets after a throw. The byte is reached through its own pointer, not
// through menu, which may be gone by the time the byte is set.
struct RunFrame {
    TrainMenu* menu;
    uint8_t* disposed;
};

// The update threw: unhook the frame's byte unless the screen is gone.
void trainMenuRunFinally(void* arg) {
    auto* f = static_cast<RunFrame*>(arg);
    if (!*f->disposed) f->menu->disposedFlag = nullptr;
}

// The first menu frame comes before the start-up has built every model.
void drawModel(Model* model) {
    if (!model->mesh) return;
    modelBuild(model);
    modelVBODrawAll(model);
}

}  // namespace

void (*trainMenuPlay)(Sound* sound) = playLoaded;

void trainMenuClick(void) { trainMenuPlay(&sounds.enterMenu); }

// The division truncates, and 12 is the floor for narrow stacks: 1920 gives (3840 - 2560) / 5 =
// 256, while 1280 gives 0 and so 12.
int32_t trainMenuMarginWidth(int32_t w) {
    const int32_t m = (2 * w - 2560) / 5;
    return m > 12 ? m : 12;
}

// Reads the stack's current width at each call, so the margin follows the window size without
// being set again.
uint64_t trainMenuMarginHint(const Prop* p, const void*) {
    auto* menu = static_cast<const TrainMenu*>(p->data);
    return propPackSize(trainMenuMarginWidth(menu->stack.component.w), 0);
}

// Disposal is set up as the record is made, before anything that can throw, so the FINALLY can
// take down a half-built menu. The parts are members of the record, and props and user data keep
// its address, so it must stay where it was allocated.
TrainMenu* trainMenuInit(uint8_t inGame) {
    auto* menu = zefNewL<TrainMenu>(LOC, [](TrainMenu* m) {
        disposableInitL(LOC, &m->disposable, trainMenuDispose);
        m->disposable.name = "trainMenu";
    });
    menu->inGame = inGame;
    TRY {
        FINALLY(EXC_ANY, disposeV, &menu->disposable);
        TrainMenu* m = menu;
        cardStackInit(&m->stack);
        bindDisposal(&m->disposable, &m->stack.component.disposable);
        m->stack.background = Background{(uint64_t)(uintptr_t)m, trainMenuBG};
        barInit(&m->pageRow, 0);
        barInit(&m->pageColumn, 1);
        m->pageColumn.fill = 1;
        desktopInit(&m->dialogs);
        if (inGame) {
            cardStackAdd(&m->stack, &m->pageRow.component);
            barAdd(&m->pageRow, &m->pageColumn.component, 1.0);
            m->pageRow.fill = 1;
            // The caller shows the dialogs over the game GUI.
            bindDisposal(&m->disposable, &m->dialogs.component.disposable);
        } else {
            intLabelInitExt(&m->versionLabel, "Client Version ", "");
            Label* v = &m->versionLabel.label;
            cardStackAdd(&m->stack, &v->component);
            m->versionLabel.value = intProp(TRAIN_MENU_VERSION);
            v->insetLeft = 8;
            v->insetBottom = 4;
            v->textColour = valueProp(0xFFFFFFFF);
            v->alignX = 0;
            v->alignY = 1;
            cardStackAdd(&m->stack, &m->pageRow.component);
            m->pageRow.insets = GuiInsets{0, 32, 0, 16};
            m->pageRow.alignY = 0.5f;
            // This filler has the weight and the right margin has none, so spare width collects on
            // the left and the page column stands near the right edge.
            fillerInit(&m->leftMargin);
            barAdd(&m->pageRow, &m->leftMargin.component, 1.0);
            barAdd(&m->pageRow, &m->pageColumn.component, 0.0);
            fillerInit(&m->rightMargin);
            m->rightMargin.component.sizeHint = Prop{0, m, trainMenuMarginHint};
            barAdd(&m->pageRow, &m->rightMargin.component, 0.0);
            componentInit(&m->title, nullptr, componentNoneAt, titleUpdate, titlePaint);
            m->title.disposable.name = "trainMenuTitle";
            m->title.sizeHint = valueProp(propPackSize(TRAIN_MENU_TITLE_W, TRAIN_MENU_TITLE_H));
            m->title.userData = m;
            barAdd(&m->pageColumn, &m->title, 0.0);
            cardStackAdd(&m->stack, &m->dialogs.component);
        }
        trainMenuCameraSeed(m);
        if (!inGame) setRunHandler(&m->disposable, trainMenuRun, nullptr, m);
    } END_TRY
    return menu;
}

// The old page must go before the new pointer is stored: its clearOnDispose hook nulls menu->page,
// and in the other order it would wipe out the new page. For the same reason page must be a fresh
// component, since passing the current one would dispose it and then add it again. A page disposed
// by other means leaves the field null.
void trainMenuSetPage(TrainMenu* menu, Component* page, uint8_t fill) {
    if (menu->page) dispose(&menu->page->disposable);
    barAdd(&menu->pageColumn, page, 1.0);
    menu->page = page;
    clearOnDispose(&menu->disposable, &page->disposable, &menu->page, sizeof menu->page);
    menu->pageRow.fill = fill;
}

// Keeps the order of trainMenuSetPage. The owner is chosen at the moment of the call: with no page
// up, the dialog is bound to the menu and survives later page changes, so a dialog that should go
// with its page has to be set after that page.
void trainMenuSetDialog(TrainMenu* menu, Component* dialog) {
    if (menu->dialog) dispose(&menu->dialog->disposable);
    bindDisposal(menu->page ? &menu->page->disposable : &menu->disposable, &dialog->disposable);
    menu->dialog = dialog;
    clearOnDispose(&menu->disposable, &dialog->disposable, &menu->dialog, sizeof menu->dialog);
}

Button* trainMenuButton(ButtonAction action, Prop icon) {
    ActionButton* b = actionButtonNewL(LOC, action);
    Label* l = &b->button.label;
    l->font = &fonts.ubuntu16;
    l->insetLeft = l->insetRight = 8;
    l->leftIcon = icon;
    l->rightIcon = icon;
    l->leftIconGap = l->rightIconGap = -1;
    return &b->button;
}

// The button's data holds the menu as an integer and is read first, because either branch can take
// away the page the button sits on. Nothing may use button or menu after that call.
void trainMenuBack(Button* button) {
    trainMenuClick();
    auto* menu = reinterpret_cast<TrainMenu*>(button->data);
    if (menu->inGame) dispose(&menu->disposable);
    else mainMenuInit(menu);
}

// The page is handed to the menu while still empty, so from then on the menu's disposal covers it.
// The scroll pane has the weight and Back has none, which keeps Back visible below however long
// the returned column grows.
Bar* trainMenuListPage(TrainMenu* menu, const char* name, const char* backName) {
    Bar* page = barNewLV(LOC);
    trainMenuSetPage(menu, &page->component, 1);
    page->component.disposable.name = name;
    page->background = solidBackground(argbMix(guiRoot.style->colors[GUI_STYLE_LABEL_BG], 0x00000000, 0.5f));
    page->insets = GuiInsets{8, 8, 8, 8};
    page->spacing = 8;
    Bar* inner = barNewLV(LOC);
    inner->background = solidBackground(0x40000000);
    inner->insets = GuiInsets{16, 16, 16, 16};
    inner->spacing = 16;
    inner->alignY = 0;
    inner->fill = 1;
    ScrollPane* pane = scrollPaneNewL(LOC, &inner->component, SCROLL_PANE_VERTICAL);
    barAdd(page, &pane->component, 1.0);
    Button* back = trainMenuButton(trainMenuBack, ptrProp(&spr.icons.backArrow[0]));
    barAdd(page, &back->label.component, 0.0);
    back->label.component.disposable.name = backName;
    back->label.text = ptrProp("Back");
    // trainMenuBack takes the menu from here, so this must be set before the button can be
    // clicked.
    back->data = (uint64_t)(uintptr_t)menu;
    back->label.component.update = escapeButtonUpdate;
    return inner;
}

void enterButtonUpdate(Component* c, GuiPoint p) { keyButtonUpdate(c, p, VK_ENTER); }
void escapeButtonUpdate(Component* c, GuiPoint p) { keyButtonUpdate(c, p, VK_ESC); }

void trainMenuErrorBox(TrainMenu* menu) {
    // The text as standard error got it, without its last line break; the
    // box borrows it, so it goes with the window.
    char* printed = nullptr;
    // printed and size are valid only once the stream is flushed or closed, hence the fclose
    // before strlen. If the stream cannot be opened, printed stays null and the box shows an empty
    // text.
    size_t size = 0;
    if (FILE* f = open_memstream(&printed, &size)) {
        exceptionFilePrint(f);
        fclose(f);
    }
    size_t n = printed ? strlen(printed) : 0;
    while (n && printed[n - 1] == '\n') n--;
    // The extra byte is never written here: the terminator comes from the allocation's zero fill.
    // printed belongs to the C library's heap and goes back through free, while this copy is
    // passed on to the window, or to deferredDel if building the box throws.
    char* text = static_cast<char*>(ocallocL(LOC, n + 1));
    if (n) memcpy(text, printed, n);
    free(printed);
    MessageBox box{};
    TRY {
        const GuiStyleScope scope(&guiStyleRed);
        FINALLY(EXC_ANY, deferredDel, text);
        box = messageBox(&menu->dialogs, "Error", text, "OK", messageBoxClose, nullptr, nullptr);
    } END_TRY
    delOnDispose(&box.window->component.disposable, text);
    // Disposes an earlier dialog as well, so repeated errors do not pile up boxes.
    trainMenuSetDialog(menu, &box.window->component);
}

void trainMenuRun(void* context) {
    auto* menu = static_cast<TrainMenu*>(context);
    int width = 0, height = 0;
    glfwGetWindowSize(&width, &height);
    glViewport(0, 0, width, height);
    guiResize(&menu->stack.component, width, height);
    glLineWidth((float)guiRoot.uiScale);
    menu->frameCount++;
    // Off for counts 0 to 29 of every 60 and on for 30 to 59.
    guiRoot.caretOn = menu->frameCount % 60 >= 30;
    trainMenuCameraTarget(menu);
    trainMenuCameraGlide(menu);
    trainMenuMatrices(menu, width, height);
    int mouseX = 0, mouseY = 0;
    glfwGetMousePos(&mouseX, &mouseY);
    // In fullscreen the pointer is held to 0 .. width - 1 and 0 .. height - 1, so a control at the
    // edge still gets it. In a window the raw position is kept, and a pointer outside stays
    // outside.
    if (kvrOptions.fullscreen) {
        mouseX = mouseX < 0 ? 0 : mouseX >= width ? width - 1 : mouseX;
        mouseY = mouseY < 0 ? 0 : mouseY >= height ? height - 1 : mouseY;
    }
    // A page action may dispose the screen inside the update (a game
    // started, the program quits): then only this byte is ours to read.
    uint8_t disposed = 0;
    // Taken before the update and compared after it, so a container change made by the update
    // forces a draw even on a frame that would otherwise be skipped.
    const uint64_t changes = containerChanges();
    RunFrame frame{menu, &disposed};
    TRY {
        FINALLY(EXC_ANY, trainMenuRunFinally, &frame);
        menu->disposedFlag = &disposed;
        guiMouseUpdate(&menu->stack.component, mouseX, mouseY);
    } END_TRY
    if (disposed) return;
    // The byte lives on this function's stack, so the pointer must be dropped before returning; a
    // later dispose would write through it.
    menu->disposedFlag = nullptr;
    // A page or dialog the update opened is laid out by the paint: that
    // frame draws, so the names list it writes has the page where it stays.
    const bool drawn = kvrFrameDraws() || containerChanges() != changes;
    if (drawn) guiPaint(&menu->stack.component);
    guiNamesWrite(&menu->stack.component);
    // Paces skipped frames too. The swap happens only after a paint, since otherwise the back
    // buffer holds no new picture.
    rateLimiterRun();
    if (drawn) kvrSwapBuffers();
}

// The cast relies on disposable being the first member. The flag is set here, while the record can
// still be read; outside trainMenuRun's update it is null and there is nobody to tell.
void trainMenuDispose(Disposable* d) {
    auto* menu = reinterpret_cast<TrainMenu*>(d);
    if (menu->disposedFlag) *menu->disposedFlag = 1;
    lfprintln(LOC, stdout, "Menu screen closed after %u frames", menu->frameCount);
}

// ---- [SECTION] the backdrop ----

void trainMenuCameraSeed(TrainMenu* menu) {
    // Both x values fall in -3.25 .. -1.25, the range later targets use too.
    const float x0 = (float)(rand01() * 2 - 3.25), x1 = (float)(rand01() * 2 - 3.25);
    menu->cameraPos = V4{x0, 7.5f, 2.0f, 1.0f};
    menu->cameraTarget = V4{x1, 7.5f, 0.5f, 1.0f};
    menu->cameraVel = V4{0, 0, 0, 0};
    menu->targetCountdown = 300;
}

// The call that finds zero draws the target and a new count of 60 to 119; the following calls only
// count down. x falls in -3.25 .. -1.25 and the height in 0.35 .. 1.0, above the glide's floor of
// 0.15.
void trainMenuCameraTarget(TrainMenu* menu) {
    if (menu->targetCountdown == 0) {
        const float x = (float)(rand01() * 2 - 3.25);
        const float z = (float)(rand01() * 0.65 + 0.35);
        menu->cameraTarget = V4{x, 7.5f, z, 1.0f};
        menu->targetCountdown = rand() % 60 + 60;
    } else {
        menu->targetCountdown--;
    }
}

// Speeds are in units per frame, and the acceleration has length 1e-5 towards the target unless an
// axis brakes. The w parts of position and target are both 1, so w gets no speed and stays 1.
void trainMenuCameraGlide(TrainMenu* menu) {
    V4& pos = menu->cameraPos;
    V4& vel = menu->cameraVel;
    const V4& target = menu->cameraTarget;
    // What would be left to travel after one more frame at the present speed.
    float d[4] = {target.x - pos.x - vel.x, target.y - pos.y - vel.y, target.z - pos.z - vel.z,
                  target.w - pos.w - vel.w};
    const float L = length4(V4{d[0], d[1], d[2], d[3]});
    float a[4] = {0, 0, 0, 0};
    // Close and slow enough: snap to the target, so the camera rests instead of trembling around
    // it. The other branch needs L above 1e-6 because it divides by it.
    if (L < 1e-5f && length4(vel) < 1e-5f) {
        vel = V4{0, 0, 0, 0};
        pos = target;
    } else if (L > 1e-6f) {
        const float v[4] = {vel.x, vel.y, vel.z, vel.w};
        for (int i = 0; i < 4; i++) a[i] = d[i] * (1e-5f / L);
        // Brake on an axis the camera would overshoot at its speed.
        for (int i = 0; i < 3; i++) {
            if (v[i] == 0) continue;
            // Frames needed to stop exactly at the target under even braking, where the mean speed
            // is v / 2. v / r is then the braking required: with v = 0.001 and d = 0.05, r is 100
            // and v / r is 1e-5, so the axis brakes; with d = 0.1 it is 5e-6 and the pull goes on.
            // A negative r means the axis moves away from the target.
            const float r = 2 * d[i] / v[i];
            if (r > 0 && fabsf(v[i] / r) >= 9e-6f) {
                // Capped at the speed itself, so that braking stops the axis but does not reverse
                // it.
                const float m = fabsf(v[i]) < 1e-5f ? fabsf(v[i]) : 1e-5f;
                a[i] = v[i] > 0 ? -m : m;
            }
        }
    }
    vel = V4{vel.x + a[0], vel.y + a[1], vel.z + a[2], vel.w + a[3]};
    pos = V4{pos.x + vel.x, pos.y + vel.y, pos.z + vel.z, pos.w + vel.w};
    if (pos.z < 0.15f) pos.z = 0.15f;
}

void trainMenuMatrices(TrainMenu* menu, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;  // a minimised window
    const V4& p = menu->cameraPos;
    m4LoadLookAt(&menu->view, V3{p.x, p.y, p.z}, V3{0, 0, 1.25f}, V3{0, 0, 1});
    // The sideways offset depends only on the window's shape: for 1920 by 1080 it is 0.75 * 1080 /
    // 1920 - 1, about -0.58.
    m4LoadTranslation(&menu->projection, 0.75f * (float)h / (float)w - 1, 0, 0);
    m4Perspective(&menu->projection, 25, (float)w / (float)h, 0.1f, 32);
}

namespace {

// One of the backdrop's two lights: no constant term but 1, no quadratic
// one, the same colour for diffuse and specular.
void backdropLight(GLenum light, const float position[4], float linear, const float colour[4]) {
    glEnable(light);
    glLightfv(light, GL_POSITION, position);
    glLightf(light, GL_CONSTANT_ATTENUATION, 1);
    glLightf(light, GL_LINEAR_ATTENUATION, linear);
    glLightf(light, GL_QUADRATIC_ATTENUATION, 0);
    glLightfv(light, GL_DIFFUSE, colour);
    glLightfv(light, GL_SPECULAR, colour);
}

// Two round glows at fixed points of the room, drawn as flat fans in GUI coordinates. The points
// go through the same view and projection as the models, so the glows stay in place as the camera
// moves. For h = 1080 the radii are 270 and 540.
void paintGlows(const TrainMenu* menu, int32_t w, int32_t h) {
    const V4 points[2] = {{0, 2.01f, 1.61153f, 1}, {0, 2.01f, 1.82753f, 1}};
    for (int i = 0; i < 2; i++) {
        const V4 c = m4MulVec(m4MulVec(points[i], &menu->view), &menu->projection);
        if (c.w == 0) continue;
        // From -1 .. 1 to GUI coordinates, with y turned over because the GUI counts downwards:
        // (-1, 1) becomes (0, 0) and (0, 0) the middle.
        const float sx = (c.x / c.w * 0.5f + 0.5f) * (float)w, sy = (c.y / c.w * -0.5f + 0.5f) * (float)h;
        const float r = (float)h * (0.25f + 0.25f * (float)i), b = 0.2f + 0.1f * (float)i;
        glBegin(GL_TRIANGLE_FAN);
        glColor4f(b, 0.9f * b, 0.8f * b, 0);
        glVertex2f(sx, sy);
        glColor4f(0, 0, 0, 0);
        // 18 steps of 20 degrees; the nineteenth point repeats the first and closes the circle.
        for (int k = 0; k <= 18; k++) {
            const double t = k * 20.0 * M_PI / 180.0;
            glVertex2f(sx + r * (float)cos(t), sy + r * (float)sin(t));
        }
        glEnd();
    }
}

}  // namespace

void trainMenuBG(Component* stack, uint64_t data) {
    auto* menu = reinterpret_cast<TrainMenu*>(data);
    const int32_t w = stack->w, h = stack->h;
    if (menu->inGame) {
        glDisable(GL_TEXTURE_2D);
        glColor4f(0, 0, 0, 0.75f);
        glBegin(GL_TRIANGLE_STRIP);
        glVertex2i(0, 0);
        glVertex2i(0, h);
        glVertex2i(w, 0);
        glVertex2i(w, h);
        glEnd();
        glCheckError(LOC, "glEnd()");
        return;
    }
    const uint32_t clear = TRAIN_MENU_CLEAR;
    glClearColor(((clear >> 16) & 0xFF) / 255.0f, ((clear >> 8) & 0xFF) / 255.0f, (clear & 0xFF) / 255.0f,
                 ((clear >> 24) & 0xFF) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    // GL_LIGHTING is already on at this point, so the matching pop brings it back on, and it has
    // to be disabled by hand afterwards.
    glPushAttrib(GL_LIGHTING_BIT);
    glEnable(GL_NORMALIZE);
    glEnable(GL_COLOR_MATERIAL);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(menu->projection.m);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(menu->view.m);
    const float ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // A directional white sun, and a grey point lamp that fades with distance.
    const float sun[4] = {0.42632809f, 0.81299770f, 0.39658424f, 0};
    const float white[4] = {1, 1, 1, 1};
    // OpenGL transforms a light's position by the modelview matrix of the moment, so the lights
    // are set after the view is loaded; earlier, they would not be fixed in the room. The last
    // component, 0, makes this one a direction.
    backdropLight(GL_LIGHT0, sun, 0, white);
    const float lamp[4] = {-4, -1, 1, 1};
    const float half[4] = {0.5f, 0.5f, 0.5f, 1};
    // With a linear term of 1 the lamp fades as 1 / (1 + distance): a quarter is left 3 units
    // away.
    backdropLight(GL_LIGHT1, lamp, 1, half);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
    // Nearly the clear colour, whose channels are 64 / 255, so distant surfaces melt into the
    // background. The fog runs from 4 to 22 and is half thick at 13.
    const float fog[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogfv(GL_FOG_COLOR, fog);
    glFogf(GL_FOG_START, 4);
    glFogf(GL_FOG_END, 22);
    glColor4f(1, 1, 1, 1);
    drawModel(&models.geep.geep);
    drawModel(&models.geep.room);
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glCheckError(LOC, "glDisable(%d)", GL_TEXTURE_2D);
    // Needs the GUI's matrices back and depth test, lighting and fog off, as the fans are given in
    // GUI coordinates.
    paintGlows(menu, w, h);
    glCheckError(LOC, "glEnd()");
}

// One cycle takes 600 updates: 150 gives 0.25, and 600 starts again at 0. The remainder is taken
// on the integer, so the offset stays exact however large the count grows.
float trainMenuShineOffset(uint64_t titleFrames) { return (float)(titleFrames % 600) / 600.0f; }

void titleUpdate(Component* title, GuiPoint) { static_cast<TrainMenu*>(title->userData)->titleFrames++; }

void titlePaint(Component* title) {
    auto* menu = static_cast<TrainMenu*>(title->userData);
    const float w = (float)title->w;
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.logoShine);
    paintColor(0xFF3C64AC);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // 24 units a model unit, y downwards, the right edge at the component's.
    const float place[16] = {24, 0, 0, 0, 0, -24, 0, 0, 0, 0, 1, 0, w - TRAIN_MENU_TITLE_W, 0, 0, 1};
    glMultMatrixf(place);
    glMatrixMode(GL_TEXTURE);
    glScalef(1, 1, 1);
    // Moves the texture, not the logo. The texture matrix is not pushed, so the glLoadIdentity
    // below is what undoes this shift and the further half cycle.
    glTranslatef(trainMenuShineOffset(menu->titleFrames), 0, 0);
    drawModel(&models.logo);
    // A faint wireframe over it, the shine half a cycle apart.
    glPolygonMode(GL_FRONT, GL_LINE);
    glColor4f(0.5f, 0.5f, 0.5f, 0.125f);
    glTranslatef(-0.5f, 0, 0);
    drawModel(&models.logo);
    glLoadIdentity();
    // The mode must be modelview again before the pop, or the texture stack would be popped
    // instead.
    glMatrixMode(GL_MODELVIEW);
    glPolygonMode(GL_FRONT, GL_FILL);
    glPopMatrix();
    // The model leaves culling on; the GUI draws both windings.
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glCheckError(LOC, "glPopMatrix()");
}
