/*
 * Formats game events into single heap blocks, keeps them in a growing list and slides them one
 * after another through a status bar component. kvrEventLogVA and kvrEventLogLoad both hand an
 * entry to the list first and only then watch its subject. The tick and the paint share progress,
 * readPos, text, textWidth and icon: the tick starts a show, advances it and steps readPos on when
 * it ends, while the paint only turns progress into a position. Clicks and the hotkey lead from
 * the entry on show to the log window or to the camera.
 */
#include "EventLog.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "ErrorMessage.h"
#include "Exception.h"
#include "KVRIO.h"
#include "KVRKeys.h"
#include "Memory.h"
#include "Scene.h"
#include "gui/CardStack.h"
#include "gui/GUI.h"
#include "gui/PaintUtil.h"
#include "res/Fonts.h"
#include "tool/EventLogTools.h"
#include "vehicles/Train.h"

namespace {

constexpr const char TICKER_TOOLTIP[] =
    "Left click to open last shown event in event log, or right click to go to its location";

KVREventLogEntry* entryAt(const KVREventLog* log, size_t i) {
    return static_cast<KVREventLogEntry*>(log->entries.slots[i].v);
}

// The subject pointer of kinds 2 and 3 is zeroed when its object goes; the
// registration drops if the log goes first.
void watchSubject(KVREventLog* log, KVREventLogEntry* e) {
    // The kind has to be tested before the pointer, because the union lays the rectangle's
    // coordinates over the same bytes and a rectangle would otherwise be read as an object's
    // address.
    if ((e->subjectKind == KVR_EVENT_SUBJECT_TRAIN || e->subjectKind == KVR_EVENT_SUBJECT_BUILDING) &&
        e->subject.object)
        clearOnDispose(&log->disposable, e->subject.object, &e->subject.object, sizeof e->subject.object);
}

// textBytes must include the closing zero: "Hello" needs 6, which makes a block of 30 bytes with
// the 24-byte header. The fields are not set here, so the caller has to fill each of them.
KVREventLogEntry* entryNewL(Location loc, size_t textBytes) {
    void* block = omalloc(loc, sizeof(KVREventLogEntry) + textBytes);
    if (!block) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    return static_cast<KVREventLogEntry*>(block);
}

// The log owns the entry once it is in the list; if the list cannot grow,
// the entry is freed.
void entryAddL(KVREventLog* log, KVREventLogEntry* e) {
    TRY {
        aListAdd(&log->entries, ASlot{e});
    } CATCH(EXC_ANY) {
        ofree(LOC, e);
        // The caller must not carry on with the freed entry, so the error goes on up.
        RETHROW();
    } END_TRY
}

// Right click or the hotkey: the entry on show, else the last one.
KVREventLogEntry* currentOrLast(const KVREventLog* log) {
    // readPos moves on only when a show ends, so during a show it is the index of the sliding
    // entry. With 5 entries and readPos 5 the ticker has caught up and entry 4 is returned; an
    // empty log gives null.
    if (log->readPos < log->entries.count) return entryAt(log, log->readPos);
    return log->entries.count ? entryAt(log, log->entries.count - 1) : nullptr;
}

// Moves the camera to the entry's subject: a train's head where it stands
// now (a little above the rails), a building's middle, a rectangle's centre
// on the ground.
void goTo(const KVREventLogEntry* e) {
    // A reference into the scene's camera, so each assignment below moves the view at once. An
    // entry without a subject matches no branch and leaves the camera where it is.
    V3& target = scene.camera.view.target.value;
    if (e->subjectKind == KVR_EVENT_SUBJECT_TRAIN) {
        const Train* t = (const Train*)e->subject.object;
        // watchSubject had this pointer zeroed when the train was disposed, so null here means
        // gone and the camera stays put.
        if (!t) {
            errorMessageShow("The train that caused this event no longer exists");
            return;
        }
        float p[3];
        trainPositionAt(p, t, t->position);
        target = V3{p[0], p[1], p[2] + 0.25f};
    } else if (e->subjectKind == KVR_EVENT_SUBJECT_BUILDING) {
        const KVRStructure* s = (const KVRStructure*)e->subject.object;
        if (!s) {
            errorMessageShow("The building that caused this event no longer exists");
            return;
        }
        // Structure heights count in quarters of a world unit: a z of 8 gives 2.0. A rectangle at
        // x 10 with width 4 gives the middle 12.
        target = V3{s->rect.x + s->rect.w * 0.5f, s->rect.y + s->rect.h * 0.5f, s->z * 0.25f};
    } else if (e->subjectKind == KVR_EVENT_SUBJECT_RECT) {
        const auto& r = e->subject.rect;
        V2 centre{r.x + r.width * 0.5f, r.y + r.height * 0.5f};
        // Without a height table there is no ground to sample, so the target falls back to height
        // 0.
        target = V3{centre.x, centre.y, scene.map.heights ? kvrMapHeightAt(&scene.map, centre) : 0};
    }
}

}  // namespace

void kvrEventLogGoTo(const KVREventLogEntry* entry) { goTo(entry); }

// The quality is the index, so the rows must keep the order of the KVREVQ values, and a new
// quality needs its row here as well as a higher count. The table holds addresses of catalogue
// slots, not their contents, so whether a sound is loaded is checked at the time of playing.
const KVREventQualityLook* kvrEventQualityLook(uint32_t quality) {
    static const KVREventQualityLook LOOKS[KVR_EVENT_QUALITY_COUNT] = {
        {&sounds.ev_bad, &spr.icons.reputation[1]},     {&sounds.ev_neutral, &spr.icons.scales[0]},
        {&sounds.ev_minor, &spr.icons.harvest[0]},      {&sounds.ev_minor, &spr.icons.status[1]},
        {&sounds.ev_minor, &spr.icons.reputation[0]},   {&sounds.ev_stuck, &spr.icons.status[7]},
        {&sounds.ev_angry, &spr.icons.anger[0]},        {nullptr, &spr.icons.discard[0]},
        {&sounds.ev_victory, &spr.icons.status[4]},     {&sounds.ev_gameover, &spr.icons.death[0]},
        {&sounds.ev_attn, &spr.icons.status[5]},        {&sounds.ev_reminder, &spr.icons.go[0]},
        {&sounds.ev_achievement, &spr.icons.achievementGet[0]}, {&sounds.ev_wakeup, &spr.icons.alarmBell[0]},
        {&sounds.ev_fail, &spr.icons.reputation[2]},    {&sounds.ev_news, &spr.icons.paper[0]},
        {&sounds.ev_disconnect, &spr.icons.disconnect[0]}, {&sounds.ev_catastrophic, &spr.icons.death[0]},
    };
    return quality < KVR_EVENT_QUALITY_COUNT ? &LOOKS[quality] : nullptr;
}

// ---- [SECTION] life ----

void kvrEventLogInit(KVREventLog* log, Component* statusStack) {
    memset(log, 0, sizeof *log);
    disposableInitL(LOC, &log->disposable, kvrEventLogDispose);
    log->disposable.name = "EventLog";
    aListInit(&log->entries, 64);
    // Idle from the start. With the 0 left by the memset the tick would believe a show was
    // running, count it out without any text and step past the first entry unseen.
    log->progress = 1.0f;
    Component* t = static_cast<Component*>(ocallocL(LOC, sizeof(Component)));
    componentInit(t, nullptr, componentSelfAt, kvrEventLogTick, tevlPaint);
    t->disposable.selfBlock = t;
    t->disposable.name = "EventTicker";
    // The tick and the paint receive only the component and find their log through this pointer.
    t->userData = log;
    t->tooltip = ptrProp(TICKER_TOOLTIP);
    kvrKey2Component(t, kvrKeys.Camera_Go_To_Last_Event);
    log->ticker = t;
    bindDisposal(&log->disposable, &t->disposable);
    bmfTextInit(&log->text, &fonts.ubuntu12);
    bindDisposal(&log->disposable, &log->text.disposable);
    if (statusStack) cardStackAdd(reinterpret_cast<CardStack*>(statusStack), t);
}

void kvrEventLogDispose(Disposable* d) {
    // The cast relies on disposable being the first member of KVREventLog.
    KVREventLog* log = reinterpret_cast<KVREventLog*>(d);
    // Entries go before the list, whose slots are the only way to reach them.
    for (size_t i = 0; i < log->entries.count; i++) ofree(LOC, entryAt(log, i));
    aListUninit(&log->entries);
}

// Formats twice: a first pass without a buffer measures the text, the second writes it into a
// block of exactly that size. "Train 7" measures 7, so n is 8 with the closing zero. The subject
// is copied into the entry, so the caller's may be a temporary. The returned entry stays the log's
// property.
KVREventLogEntry* kvrEventLogVA(KVREventLog* log, uint32_t quality, uint32_t subjectKind,
                                const KVREventSubject* subject, const char* format, va_list args) {
    va_list copy;
    // Measuring uses up an argument list, so it works on a copy and leaves args fresh for the
    // second pass.
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, format, copy) + 1;
    va_end(copy);
    KVREventLogEntry* e = entryNewL(LOC, (size_t)n);
    e->quality = quality;
    e->subjectKind = subjectKind;
    if (subject) e->subject = *subject;
    else memset(&e->subject, 0, sizeof e->subject);
    vsnprintf(e->text, (size_t)n, format, args);
    entryAddL(log, e);
    // Only after the add: had the list failed to grow, the entry would be freed while the
    // registration still pointed into it.
    watchSubject(log, e);
    return e;
}

KVREventLogEntry* kvrEventLogF(KVREventLog* log, uint32_t quality, const char* format, ...) {
    va_list args;
    va_start(args, format);
    KVREventLogEntry* e = kvrEventLogVA(log, quality, KVR_EVENT_SUBJECT_NONE, nullptr, format, args);
    va_end(args);
    return e;
}

KVREventLogEntry* kvrEventLogAt(KVREventLog* log, uint32_t quality, const KVREventSubject* rect, const char* format, ...) {
    va_list args;
    va_start(args, format);
    KVREventLogEntry* e = kvrEventLogVA(log, quality, KVR_EVENT_SUBJECT_RECT, rect, format, args);
    va_end(args);
    return e;
}

// ---- [SECTION] section ----

void kvrEventLogSave(const KVREventLog* log, OutputStream* out, KVREventIndexOf structureIndex,
                     const void* structures, KVREventIndexOf trainIndex, const void* trains) {
    kvrIOWriteU(out, KVR_EVENT_LOG_VERSION);
    // Saving the read position keeps entries that were already shown from sliding past again after
    // a load.
    kvrIOWriteU(out, log->readPos);
    kvrIOWriteU(out, (uint32_t)log->entries.count);
    for (size_t i = 0; i < log->entries.count; i++) {
        const KVREventLogEntry* e = entryAt(log, i);
        kvrIOWriteStr(out, e->text);
        kvrIOWriteU(out, e->quality);
        uint32_t kind = e->subjectKind;
        int64_t index = -1;
        if (kind == KVR_EVENT_SUBJECT_TRAIN || kind == KVR_EVENT_SUBJECT_BUILDING) {
            // A subject that has gone, or is not in the saved lists, has no index.
            KVREventIndexOf indexOf = kind == KVR_EVENT_SUBJECT_TRAIN ? trainIndex : structureIndex;
            const void* context = kind == KVR_EVENT_SUBJECT_TRAIN ? trains : structures;
            if (e->subject.object && indexOf) index = indexOf(context, e->subject.object);
            // Writing kind 0 keeps the text of an entry whose subject cannot be named, and no
            // index follows it. The upper limit is what fits in the 32 bits written.
            if (index < 0 || index > 0xFFFFFFFFll) kind = KVR_EVENT_SUBJECT_NONE;
        }
        kvrIOWriteU(out, kind);
        if (kind == KVR_EVENT_SUBJECT_TRAIN || kind == KVR_EVENT_SUBJECT_BUILDING) {
            kvrIOWriteU(out, (uint32_t)index);
        } else if (kind == KVR_EVENT_SUBJECT_RECT) {
            kvrIOWriteI(out, e->subject.rect.x);
            kvrIOWriteI(out, e->subject.rect.y);
            kvrIOWriteI(out, e->subject.rect.width);
            kvrIOWriteI(out, e->subject.rect.height);
        }
    }
}

// Reads the fields in the order kvrEventLogSave writes them. A throw halfway leaves the entries
// read so far in the log, which frees them when it is disposed.
void kvrEventLogLoad(KVREventLog* log, InputStream* in, const AList* structures, const AList* trains) {
    const uint32_t version = kvrIOReadU(in);
    if (version != KVR_EVENT_LOG_VERSION) THROW(EXC_FORMAT, "Unsupported event log version %u", version);
    log->readPos = kvrIOReadU(in);
    // Each entry holds at least its length, quality and kind.
    const uint32_t count = kvrIOReadCount(in, "Event log", 12);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t length = kvrIOReadCount(in, "Event text", 1);
        KVREventLogEntry* e = entryNewL(LOC, (size_t)length + 1);
        memset(e, 0, sizeof *e);
        // The memset covers just the 24-byte header; the text behind it needs its own end.
        e->text[0] = 0;
        // Added before its contents are read, so that a fault in the stream finds the entry
        // already owned by the log and nothing leaks.
        entryAddL(log, e);
        kvrIOReadStrN(in, length, e->text);
        const uint32_t quality = kvrIOReadU(in);
        if (quality >= KVR_EVENT_QUALITY_COUNT) THROW(EXC_FORMAT, "Bad event quality %u", quality);
        e->quality = quality;
        const uint32_t kind = kvrIOReadU(in);
        if (kind > KVR_EVENT_SUBJECT_BUILDING) THROW(EXC_FORMAT, "Bad event subject kind %u", kind);
        if (kind == KVR_EVENT_SUBJECT_TRAIN) {
            e->subject.object = static_cast<Disposable*>(kvrIOTrainGet(trains, kvrIOReadU(in)));
        } else if (kind == KVR_EVENT_SUBJECT_BUILDING) {
            e->subject.object = static_cast<Disposable*>(kvrIOStructureGet(structures, kvrIOReadU(in)));
        } else if (kind == KVR_EVENT_SUBJECT_RECT) {
            e->subject.rect.x = kvrIOReadI(in);
            e->subject.rect.y = kvrIOReadI(in);
            e->subject.rect.width = kvrIOReadI(in);
            e->subject.rect.height = kvrIOReadI(in);
        }
        // Set last: if a lookup above throws, the entry is left with kind 0.
        e->subjectKind = kind;
        watchSubject(log, e);
    }
}

// ---- [SECTION] ticker ----

void kvrEventLogTick(Component* ticker, GuiPoint) {
    KVREventLog* log = static_cast<KVREventLog*>(ticker->userData);
    // A new show starts only when the previous one has run out, so entries never overlap.
    if (log->progress >= 1.0f && log->readPos < log->entries.count) {
        const KVREventLogEntry* e = entryAt(log, log->readPos);
        const KVREventQualityLook* look = kvrEventQualityLook(e->quality);
        if (e->quality == KVREVQ_SILENT) {
            // Silent entries are passed over one per tick, without sound or slide, but stay in the
            // log.
            log->readPos++;
        } else {
            if (look && look->sound && look->sound->data) soundPlay(look->sound);
            // From its left end, centred on the ticker's middle line: the icon
            // stands left of it and the text stays inside the bar.
            bmfTextBuild(&log->text, e->text, 0, 0, 0.0f, 0.5f);
            log->progress = 0.0f;
            log->textWidth = bmfWidth(log->text.font, e->text, 0);
            log->icon = look ? look->icon : nullptr;
        }
    }
    if (log->progress < 1.0f) {
        // A backlog shortens every show: the step grows with the unseen entries.
        log->progress += (float)((double)(log->entries.count - log->readPos) / 300.0);
        if (log->progress >= 1.0f) {
            bmfTextClear(&log->text);
            log->readPos++;
        }
    }
    if (guiMouseState(ticker, 0) == MOUSE_RELEASE) {
        kvrEventLogShow(currentOrLast(log));
    } else if (guiMouseState(ticker, 1) == MOUSE_RELEASE || kvrKeyPressedInGame(kvrKeys.Camera_Go_To_Last_Event)) {
        if (KVREventLogEntry* e = currentOrLast(log)) goTo(e);
    }
}

// The slide rushes in, rests and rushes out. At p 0.05 the sine is 0.707, s is 0.293 and the
// result about 0.457; p 0.95 mirrors it at about 0.543. At 0.1 and 0.9 s reaches 0, so the pieces
// join without a jump.
double kvrEventLogEase(double p) {
    if (p < 0.1) {
        const double s = 1.0 - sin(5.0 * M_PI * p);
        return 0.5 - s * s * 0.5;
    }
    if (p < 0.9) return 0.5;
    const double s = 1.0 - sin(5.0 * M_PI * (1.0 - p));
    return 0.5 + s * s * 0.5;
}

void tevlPaint(Component* ticker) {
    KVREventLog* log = static_cast<KVREventLog*>(ticker->userData);
    if (log->progress >= 1.0f) return;
    const float p = log->progress;
    paintColor(guiRoot.style->colors[GUI_STYLE_BUTTON_TEXT]);
    const double e = kvrEventLogEase(p);
    // Adds a steady drift of 200 pixels to the eased slide. With a ticker 400 wide and a text of
    // 185, x is 500 at p 0, beyond the right edge, 100 at p 0.5, where icon and text together are
    // about centred, and -300 at p 1. The text's right end then lies 115 pixels left of the
    // ticker, whatever the widths. The 15 makes room for the icon.
    const int x = (int)((float)(ticker->w + 100) - 200.0f * p - (float)(int)((ticker->w + log->textWidth + 15) * e));
    glPushMatrix();
    glTranslatef((float)x, (float)(int)(ticker->h / 2), 0.0f);
    // The glyphs need texturing, which a fill painted before the ticker
    // (the world view, the bar's background) may have left off: their quads
    // would show as solid boxes in the text colour.
    glEnable(GL_TEXTURE_2D);
    bmfTextRender(&log->text);
    // The icon ends 3 pixels before the text, centred on the same line.
    if (log->icon) paintIcon(log->icon, 0xFFFFFFFF, -(int32_t)log->icon->width - 3, -(int32_t)log->icon->height / 2);
    glPopMatrix();
}
