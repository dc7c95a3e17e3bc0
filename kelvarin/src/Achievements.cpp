/*
 * Records earned achievements, either in two bit sets saved to a file or through Steam, and draws
 * a badge for one of them. Each store function tests steamActive first, so the bit sets are used
 * only without Steam, and only once kvrAchievementsInit has set storesLive. Earning sets bits and
 * may save at once; loading and saving pass both sets through the same pair of read and write
 * functions in the same order. A badge keeps only its value, mode, animation phases and title
 * layout, and asks the stores again for its colour and tooltip, so a new achievement shows without
 * rebuilding it.
 */
#include "Achievements.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>

#include "Exception.h"
#include "GL/Texture.h"
#include "KVRIO.h"
#include "Memory.h"
#include "SteamAPI.h"
#include "Struts.h"
#include "UserFile.h"
#include "gui/GUI.h"
#include "gui/PaintUtil.h"
#include "math/Color.h"
#include "math/Math.h"

namespace {

constexpr const char ACHIEVEMENTS_FILE[] = "achievements.dat";

// Set 0: earned at all; set 1: earned in challenge mode. Live between
// kvrAchievementsInit and kvrAchievementsUninit, and only without Steam.
BitSet stores[2];
bool storesLive;

// The range check comes first because a value above INT32_MAX would turn negative in the cast.
// Everything here that looks up a row or touches a bit for a caller's value relies on this test.
bool known(uint32_t value) { return value <= INT32_MAX && zefIndex_KVRAchievement((int32_t)value) >= 0; }

// The Steam name of value in set: "<identifier>_<set>".
void steamName(char (&buffer)[64], uint32_t value, int set) {
    // Both callers have checked known before, so there is an identifier to format. A name longer
    // than 63 characters would be cut.
    snprintf(buffer, sizeof buffer, "%s_%i", zefStr_KVRAchievement((int32_t)value), set);
}

// Adapter with the void pointer signature that FINALLY calls.
void bitSetUninitV(void* set) { bitSetUninit((BitSet*)set); }

// Clearing the flag first makes a repeated call do nothing, and Earn, Has and Save treat the
// stores as gone from then on.
void freeStores(void) {
    if (!storesLive) return;
    storesLive = false;
    bitSetUninit(&stores[0]);
    bitSetUninit(&stores[1]);
}

void readFile(InputStream* in, void*) {
    uint32_t version = kvrIOReadU(in);
    if (version != KVR_ACHIEVEMENTS_VERSION) {
        // A newer build's file: aside, so that the next save does not destroy it.
        userFileKeepNewer(ACHIEVEMENTS_FILE, version);
        THROW(EXC_FORMAT, "Unsupported version %u", version);
    }
    // Read straight into the live stores, in the order writeFile uses. A fault in the second set
    // therefore leaves the first one loaded.
    kvrAchievementsRead(&stores[0], in);
    kvrAchievementsRead(&stores[1], in);
}

void writeFile(OutputStream* out, void*) {
    kvrIOWriteU(out, KVR_ACHIEVEMENTS_VERSION);
    kvrAchievementsWrite(&stores[0], out);
    kvrAchievementsWrite(&stores[1], out);
}

}  // namespace

bool kvrAchievementEarn(bool challenge, uint32_t value, bool save) {
    if (!known(value)) return false;
    if (steamActive) {
        void* stats = steamAPI.SteamUserStats_v013();
        if (!stats) return false;
        char name[64];
        steamName(name, value, 0);
        steamAPI.ISteamUserStats_SetAchievement(stats, name);
        if (challenge) {
            steamName(name, value, 1);
            steamAPI.ISteamUserStats_SetAchievement(stats, name);
        }
        // Nothing stored here: callers log nothing.
        return false;
    }
    if (!storesLive) return false;
    // Only the set asked for is tested. An achievement already earned normally can still be newly
    // earned in challenge mode and returns true; the reverse finds bit set 0 already held and
    // returns false.
    if (bitSetGet(&stores[challenge ? 1 : 0], value)) return false;
    // A challenge win counts for both sets, so set 0 also holds what is earned here in set 1.
    if (challenge) bitSetSet(&stores[1], value, true);
    bitSetSet(&stores[0], value, true);
    if (save) kvrAchievementsSave();
    return true;
}

bool kvrAchievementHas(int set, uint32_t value) {
    if ((set != 0 && set != 1) || !known(value)) return false;
    if (steamActive) {
        void* stats = steamAPI.SteamUserStats_v013();
        if (!stats) return false;
        char name[64];
        steamName(name, value, set);
        bool achieved = false;
        // A failed call counts as not earned, whatever was written to achieved.
        if (!steamAPI.ISteamUserStats_GetAchievement(stats, name, &achieved)) return false;
        return achieved;
    }
    return storesLive && bitSetGet(&stores[set], value);
}

void kvrAchievementsInit(void) {
    if (steamActive) return;
    // A second start-up begins afresh.
    freeStores();
    // Outside the TRY, as there is nothing to release yet. If the second set then fails, the first
    // is freed and storesLive stays false, so no later call touches a half-built pair.
    bitSetInit(&stores[0], KVR_ACHIEVEMENT_WORDS);
    TRY {
        FINALLY(EXC_ANY, bitSetUninitV, &stores[0]);
        bitSetInit(&stores[1], KVR_ACHIEVEMENT_WORDS);
    } END_TRY
    storesLive = true;
    // No file yet: no achievements yet. Whatever was read before a fault stays.
    userFileRead(ACHIEVEMENTS_FILE, readFile, nullptr, "Failed to read achievements file\n");
}

void kvrAchievementsUninit(void) { freeStores(); }

void kvrAchievementsSave(void) {
    if (steamActive || !storesLive) return;
    // On failure the old file stays whole, the bits stay in the stores.
    userFileSave(ACHIEVEMENTS_FILE, 0644, writeFile, nullptr, "Failed to write achievements file\n");
}

void kvrAchievementsWrite(const BitSet* set, OutputStream* out) {
    // Counted over the achievements themselves, so that a stray bit cannot
    // make the count disagree with the identifiers that follow.
    const ZefEnum& e = ZEF_TYPE_KVRAchievement;
    uint32_t count = 0;
    // The same test as in the loop below, so count and names match: with bits 3 and 40 set, the
    // count is 1 and one name follows.
    for (uint32_t i = 0; i < e.valueCount; i++) count += bitSetGet(set, (size_t)e.values[i]->value);
    kvrIOWriteU(out, count);
    for (uint32_t i = 0; i < e.valueCount; i++)
        if (bitSetGet(set, (size_t)e.values[i]->value)) kvrIOWriteStr(out, e.values[i]->name);
}

void kvrAchievementsRead(BitSet* set, InputStream* in) {
    // Every identifier takes at least its four length bytes.
    uint32_t count = kvrIOReadCount(in, "Achievements", 4);
    for (uint32_t i = 0; i < count; i++) {
        char* name = kvrIOReadStr(in);
        // 0 means no such identifier, which works because the values start at 1. The name is
        // needed for the message, so it is freed only afterwards. A repeated identifier just sets
        // the same bit again.
        int32_t value = zefOrd_KVRAchievement(name);
        if (value == 0) lfprintln(LOC, stderr, "Unknown achievement %s", name);
        ofree(LOC, name);
        if (value != 0) bitSetSet(set, (size_t)value, true);
    }
    fflush(stderr);
}

// ---- [SECTION] badge ----

namespace {

// ICON_X is the centre line of the icons, not their left edge.
constexpr int32_t BADGE_W = 176, BADGE_H = 48, FRAME = 8, ICON_X = 20;
constexpr uint32_t PLATE_CENTRE = 0xff1f2224, PLATE_CORNER = 0xff3e454e;

// Also runs when achievementBadgeInit fails half-way, hence the check that the title exists. The
// cast needs the disposable to sit at the very start of the badge.
void badgeDispose(Disposable* d) {
    AchievementBadge* b = reinterpret_cast<AchievementBadge*>(d);
    if (b->titleReady) dispose(&b->title.disposable);
    b->titleReady = false;
}

AchievementBadge* badgeOf(Component* c) { return reinterpret_cast<AchievementBadge*>(c); }

// OpenGL never hands out texture name 0, so it marks a texture that is not there.
bool loaded(const Tex* t) { return t->glName != 0; }

// The colour goes first: glVertex takes whatever colour is current at that moment. The same holds
// for the texture coordinates in texVertex.
void vertex(uint32_t colour, int32_t x, int32_t y) {
    paintColor(colour);
    glVertex2i(x, y);
}

void texVertex(double u, double v, int32_t x, int32_t y) {
    glTexCoord2d(u, v);
    glVertex2i(x, y);
}

// The frame: four trapezoids, the pattern's u running on from p1 round the
// outside by a sixteenth of the length, the inside half a period behind, so
// that the stripes lean.
void paintFrame(double p1, int32_t w, int32_t h) {
    // At 176 x 48 the sides advance u by 11, 3, 11 and 3, so a4 is a0 + 28. Being a whole number,
    // it lets a repeating pattern meet itself at the top left corner; a size whose w + h is not a
    // multiple of 8 would show a seam there.
    const double a0 = p1, a1 = a0 + w / 16.0, a2 = a1 + h / 16.0, a3 = a2 + w / 16.0, a4 = a3 + h / 16.0;
    const int32_t f = FRAME;
    glBegin(GL_QUADS);
    texVertex(a0, 0, 0, 0), texVertex(a1, 0, w, 0), texVertex(a1 + 0.5, 1, w - f, f), texVertex(a0 + 0.5, 1, f, f);
    texVertex(a1, 0, w, 0), texVertex(a2, 0, w, h), texVertex(a2 + 0.5, 1, w - f, h - f),
        texVertex(a1 + 0.5, 1, w - f, f);
    texVertex(a2, 0, w, h), texVertex(a3, 0, 0, h), texVertex(a3 + 0.5, 1, f, h - f),
        texVertex(a2 + 0.5, 1, w - f, h - f);
    texVertex(a3, 0, 0, h), texVertex(a4, 0, 0, 0), texVertex(a4 + 0.5, 1, f, f), texVertex(a3 + 0.5, 1, f, h - f);
    glEnd();
    glCheckError(LOC, "glEnd()");
}

void paintCentred(const Sprite* s, int32_t h) {
    // A 24 x 24 icon on a badge 48 high lands at x = 20 - 12 = 8, just inside the frame, and y =
    // 12. A null sprite draws nothing.
    if (s) paintIcon(s, 0xFFFFFFFF, ICON_X - (int32_t)s->width / 2, (h - (int32_t)s->height) / 2);
}

}  // namespace

void achievementBadgeInit(AchievementBadge* badge, uint32_t value, int32_t mode) {
    componentInit(&badge->component, badgeDispose, componentSelfAt, achievementBadgeUpdate, achievementBadgePaint);
    badge->component.disposable.name = "AchievementBadge";
    badge->component.sizeHint = valueProp(propPackSize(BADGE_W, BADGE_H));
    badge->component.tooltipQuery = achievementBadgeTooltipQuery;
    badge->value = value;
    badge->mode = mode;
    // Each badge starts at its own point of the animation.
    badge->p1 = dNoiseI((int32_t)(value + 7777)) * 0.5 + 0.5;
    // Noise from -1 to 1 is spread over 0 to 3 here, and over 0 to 1 for p1, matching the ranges
    // in which the update wraps them.
    badge->p2 = dNoiseI((int32_t)(value + 9999)) * 1.5 + 1.5;
    // Must be set before the TRY, because the dispose function reads it if the font layout fails.
    // It turns true only once there is a title to free. A value of no achievement gets an empty
    // title.
    badge->titleReady = false;
    badge->tooltip[0] = 0;
    TRY {
        FINALLY(EXC_ANY, disposeV, &badge->component.disposable);
        bmfTextInit(&badge->title, guiRoot.font);
        badge->titleReady = true;
        const ZefEnumValue_KVRAchievement* a = known(value) ? zefAttr_KVRAchievement((int32_t)value) : nullptr;
        bmfTextBuild(&badge->title, a ? a->title : "", 0, 0, 0.5f, 0.5f);
    } END_TRY
}

uint32_t achievementBadgeColour(const AchievementBadge* badge) {
    if (badge->mode == 1) return KVR_BADGE_GOLD;
    if (badge->mode == 2) return KVR_BADGE_SILVER;
    // Challenge mode is asked first, since such an achievement is normally in set 0 as well and
    // would otherwise show silver.
    if (kvrAchievementHas(1, badge->value)) return KVR_BADGE_GOLD;
    if (kvrAchievementHas(0, badge->value)) return KVR_BADGE_SILVER;
    return KVR_BADGE_GREY;
}

void achievementBadgeUpdate(Component* c, GuiPoint) {
    AchievementBadge* b = badgeOf(c);
    // The steps count updates, not elapsed time: the frame pattern repeats after about 147
    // updates, the shine after about 813.
    b->p1 = fmod(b->p1 + 0.006802721, 1);
    b->p2 = fmod(b->p2 + 0.003690037, 3);
}

void achievementBadgePaint(Component* c) {
    AchievementBadge* b = badgeOf(c);
    const int32_t w = c->w, h = c->h;
    const uint32_t colour = achievementBadgeColour(b);

    // The plate is plain colour, so texturing is off for it. Drawing order is stacking order:
    // plate, shine, frame, icons, title.
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_FAN);
    vertex(PLATE_CENTRE, w / 2, h / 2);
    vertex(PLATE_CORNER, 0, 0), vertex(PLATE_CORNER, w, 0), vertex(PLATE_CORNER, w, h);
    vertex(PLATE_CORNER, 0, h), vertex(PLATE_CORNER, 0, 0);
    glEnd();
    glCheckError(LOC, "glEnd()");

    glEnable(GL_TEXTURE_2D);
    // Stays current for both the shine and the frame, as neither sets a colour of its own.
    paintColor(colour);
    if (loaded(&tex.achievementShine)) {
        texBind(&tex.achievementShine);
        glBegin(GL_QUADS);
        // The badge shows a window one texture wide that slides along with p2.
        texVertex(b->p2 - 1, 1, 0, 0), texVertex(b->p2, 1, w, 0), texVertex(b->p2, 0, w, h);
        texVertex(b->p2 - 1, 0, 0, h);
        glEnd();
        glCheckError(LOC, "glEnd()");
    }
    if (loaded(&tex.achievementBorder)) {
        texBind(&tex.achievementBorder);
        paintFrame(b->p1, w, h);
    }

    const ZefEnumValue_KVRAchievement* a = known(b->value) ? zefAttr_KVRAchievement((int32_t)b->value) : nullptr;
    if (a) {
        // The symbol must come second, as it lies on top of the frame icon.
        paintCentred(a->frameIcon, h);
        paintCentred(a->symbolIcon, h);
    }
    if (b->titleReady) {
        glEnable(GL_TEXTURE_2D);
        // Halfway between the badge colour and white, so gold 0xffe6c835 becomes roughly
        // 0xfff2e39a.
        paintColor(argbMix(colour, 0xFFFFFFFF, 0.5f));
        glPushMatrix();
        // The title was built centred on both axes, so its origin goes to the middle of the badge.
        glTranslatef((float)(w / 2), (float)(h / 2), 0);
        bmfTextRender(&b->title);
        glPopMatrix();
        glCheckError(LOC, "glPopMatrix()");
    }
}

void achievementBadgeTooltipQuery(TooltipQuery* out, Component* c) {
    AchievementBadge* b = badgeOf(c);
    componentTooltipQuery(out, c);
    const ZefEnumValue_KVRAchievement* a = known(b->value) ? zefAttr_KVRAchievement((int32_t)b->value) : nullptr;
    const char* description = a ? a->description : "";
    if (b->mode != 0) {
        out->text = description;
        return;
    }
    const char* format = kvrAchievementHas(1, b->value)   ? "Earned in Challenge Mode:\n%s"
                         : kvrAchievementHas(0, b->value) ? "Earned outside of Challenge Mode:\n%s"
                                                          : "Not earned yet:\n%s";
    // The text is built inside the badge, so out->text is valid only while the badge lives and
    // until the next query overwrites it. A description too long for the buffer is cut.
    snprintf(b->tooltip, sizeof b->tooltip, format, description);
    out->text = b->tooltip;
}
