/*
 * Shows the player why an action was refused, in a single popup, and can mark the map tile
 * concerned with a pulsing cursor. The public show functions write the text into the manager's
 * buffer and end in showPopup, which replaces the popup that is still open and plays the error
 * sound. After that errorPopupUpdate closes the popup on a press outside it, and
 * errorManagerRender draws the marker at the stored tile. All of this works on the one manager in
 * the scene, so a new message overwrites the last.
 */
#include "ErrorMessage.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "Exception.h"
#include "GL/Texture.h"
#include "Scene.h"
#include "gui/GUI.h"
#include "tk/Input.h"

// The popup belongs to the game: it lives in the scene record and is
// disposed with the scene.
ErrorMessageManager& errorMessageManager = scene.errors;

void errorMessageManagerInit(ErrorMessageManager* m) {
    memset(m, 0, sizeof *m);
    disposableInitL(LOC, &m->disposable, nullptr);
    // The zeroed popup is no window yet; marked as disposed, it is skipped by the liveness test in
    // buildPopup until windowInit has run.
    m->popup.component.disposable.state = DISPOSABLE_DISPOSED;
    m->play = errorMessagePlay;
}

void errorMessagePlay(Sound* sound) {
    // A sound without data is passed over silently.
    if (sound->data) soundPlay(sound);
}

namespace {

void buildPopup(ErrorMessageManager* m, bool marked) {
    Window* popup = &m->popup;
    // The same Window storage is used again, so a popup still open has to be disposed before
    // windowInit overwrites it.
    if (disposableIsLive(&popup->component.disposable)) dispose(&popup->component.disposable);
    windowInit(popup);
    bindDisposal(&m->disposable, &popup->component.disposable);
    popup->title.font = guiRoot.font;
    windowSetTitle(popup, m->message);
    // Named so that a player's script finds the refusal.
    popup->component.disposable.name = "ErrorMessagePopup";
    popup->component.update = errorPopupUpdate;
    // The press that led to the refusal may still be held down. Outside presses do not close the
    // popup until errorPopupUpdate has seen the button up once.
    m->armed = 0;
    if (marked && m->renderList)
        instanceListAdd(m->renderList, &popup->component.disposable, errorManagerRender, 999.0,
                        INSTANCE_SEQUENCE_AUTO);
    if (Desktop* d = m->desktop) {
        desktopAdd(d, popup);
        windowPack(popup, d);
        desktopCenter(d, popup);
        desktopRaise(d, popup);
    }
}

void showPopup(ErrorMessageManager* m, bool marked) {
    // The popup is built in the default colours; the screen's own style is
    // back for the windows opened after it, also when building fails.
    {
        const GuiStyleScope scope(&guiDefaultStyle);
        buildPopup(m, marked);
    }
    if (m->play) m->play(&sounds.err_user);
}

void showV(ErrorMessageManager* m, bool marked, const char* format, va_list args) {
    // Text longer than the buffer is cut and still terminated.
    vsnprintf(m->message, sizeof m->message, format, args);
    showPopup(m, marked);
}

}  // namespace

void errorMessageShow(const char* format, ...) {
    va_list args;
    va_start(args, format);
    showV(&errorMessageManager, false, format, args);
    va_end(args);
}

void errorMessageShowAt(int32_t x, int32_t y, const char* format, ...) {
    // The tile is stored before the popup is built, because the marker reads it from the manager
    // when it is drawn.
    errorMessageManager.subjectX = x;
    errorMessageManager.subjectY = y;
    va_list args;
    va_start(args, format);
    showV(&errorMessageManager, true, format, args);
    va_end(args);
}

// Builds a sentence such as "You are lacking A, B and C to build", with amounts in thousandths
// shown as units. have may be null and then counts as an empty stash. Text that does not fit is
// cut, and out is terminated unless size is 0.
void errorMessageLackingText(char* out, size_t size, const Stash* have, const Stash* required, const char* action) {
    if (size == 0) return;
    size_t used = 0;
    auto append = [&](const char* fmt, auto... values) {
        if (used + 1 >= size) return;
        const int n = snprintf(out + used, size - used, fmt, values...);
        // snprintf returns the length it wanted, so used is held at size - 1 after a cut. With
        // size 10 the 16 characters of the opening leave used at 9, and later appends return at
        // once.
        if (n > 0) used = used + (size_t)n < size ? used + (size_t)n : size - 1;
    };
    out[0] = 0;
    append("%s", "You are lacking ");
    int32_t lacking[KVR_RESOURCE_COUNT];
    uint32_t count = 0;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        // Taken in 64 bits so that the difference cannot overflow, then capped at INT32_MAX.
        // Required 4000 with 1500 at hand gives 2500, a surplus gives 0.
        const int64_t d = (int64_t)required->amount[i] - (int64_t)(have ? have->amount[i] : 0);
        lacking[i] = d > 0 ? (int32_t)(d > INT32_MAX ? INT32_MAX : d) : 0;
        if (lacking[i] > 0) count++;
    }
    uint32_t listed = 0;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        if (lacking[i] <= 0) continue;
        // With three entries, the second is preceded by a comma and the third by " and ", as
        // listed + 1 reaches count only there.
        if (listed > 0) append("%s", listed + 1 == count ? " and " : ", ");
        append("%.*f %s", kvrAmountDecimals(lacking[i]), lacking[i] / 1000.0, kvrResourceByIndex(i)->displayName);
        listed++;
    }
    append(" to %s", action);
}

void errorMessageLacking(const int32_t* tile, const char* action, const Stash* required) {
    ErrorMessageManager* m = &errorMessageManager;
    // Written straight into the message buffer, so no format pass follows and a percent sign in
    // the action's text stays as it is.
    errorMessageLackingText(m->message, sizeof m->message, m->coreStash, required, action);
    if (tile) {
        m->subjectX = tile[0];
        m->subjectY = tile[1];
    }
    // Without a tile the old subject coordinates remain, but no marker is registered for them.
    showPopup(m, tile != nullptr);
}

void errorPopupUpdate(Component* c, GuiPoint p) {
    ErrorMessageManager* m = &errorMessageManager;
    windowUpdate(c, p);
    // windowUpdate may have disposed the popup, and the code below must not dispose it again.
    if (!disposableIsLive(&c->disposable)) return;  // its close button
    if (!(mbState[0] & INPUT_PRESSED)) {
        // p is relative to the popup, so outside means negative or at least w or h; a press inside
        // leaves it open.
        m->armed = 1;
    } else if (m->armed && (p.x < 0 || p.y < 0 || p.x >= c->w || p.y >= c->h)) {
        dispose(&c->disposable);
    }
}

bool errorMarkerTile(const ErrorMessageManager* m, const KVRMap* map, int32_t tile[2]) {
    // The subject is only a stored pair of numbers, so it is checked against the present map
    // before it is used for drawing.
    if (!map->heights || !kvrMapContains(map, m->subjectX, m->subjectY)) return false;
    tile[0] = m->subjectX;
    tile[1] = m->subjectY;
    return true;
}

void errorManagerRender(void*) {
    ErrorMessageManager* m = &errorMessageManager;
    int32_t tile[2];
    if (!errorMarkerTile(m, &scene.map, tile)) return;
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    glScalef(1, 1, 0.25f);
    const uint64_t ticks = m->ticks ? *m->ticks : 0;
    // 12 degrees a tick over 30 ticks make one full pulse: 0.5 at tick 0, nearly 1 at ticks 7 and
    // 8, nearly 0 at 22 and 23. The remainder is taken before the conversion to float, so a large
    // tick count loses no precision.
    const float a = sinf((float)(12.0 * M_PI / 180.0) * (float)(ticks % 30)) * 0.5f + 0.5f;
    glColor4f(a, 0, 0, a);
    texBind(&tex.tileCursor);
    kvrMapDrawTile(&scene.map, tile[0], tile[1]);
    glPopMatrix();
    // Depth testing was off so that terrain could not hide the marker; it is switched on again for
    // whatever is drawn next.
    glEnable(GL_DEPTH_TEST);
    glCheckError(LOC, "errorManagerRender");
}
