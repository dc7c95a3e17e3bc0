// The event log: short lines of what happened in a game, each with a
// quality (its sound and icon) and optionally a subject the camera can go
// to. Each new entry shows once as a ticker sliding through the status bar;
// a backlog of unseen entries makes each show shorter. The entries travel in
// the map file as one section.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "Disposable.h"
#include "Stream.h"
#include "Zef.h"
#include "ds/AList.h"
#include "format/BMFont.h"

struct Component;
struct Sound;
struct Sprite;

// No zefErrVal attribute: an unknown name gives 0.
ZEF_ENUM typedef enum : uint32_t {
    KVREVQ_STIGMA = 0,
    KVREVQ_NEUTRAL = 1,
    KVREVQ_GOOD = 2,
    KVREVQ_CONCLUSION = 3,
    KVREVQ_REPUTATION = 4,
    KVREVQ_STUCK = 5,
    KVREVQ_ANGRY = 6,
    KVREVQ_SILENT = 7,
    KVREVQ_VICTORY = 8,
    KVREVQ_GAME_OVER = 9,
    KVREVQ_ATTENTION = 10,
    KVREVQ_REMINDER = 11,
    KVREVQ_ACHIEVEMENT = 12,
    KVREVQ_WAKEUP = 13,
    KVREVQ_FAIL = 14,
    KVREVQ_NEWS = 15,
    KVREVQ_DISCONNECT = 16,
    KVREVQ_CATASTROPHIC = 17,
} KVREventQuality;
ZEF_ENUM_INFO(KVREventQuality);

enum : uint32_t { KVR_EVENT_QUALITY_COUNT = 18 };

// What a quality sounds and looks like: the sound (null for none) and the
// icon, from the catalogues.
struct KVREventQualityLook {
    Sound* sound;
    const Sprite* icon;
};
// Null for a value above 17.
const KVREventQualityLook* kvrEventQualityLook(uint32_t quality);

enum : uint32_t {
    KVR_EVENT_SUBJECT_NONE = 0,
    KVR_EVENT_SUBJECT_RECT = 1,
    KVR_EVENT_SUBJECT_TRAIN = 2,
    KVR_EVENT_SUBJECT_BUILDING = 3,
    KVR_EVENT_LOG_VERSION = 0,
};

union KVREventSubject {
    Disposable* object;  // kinds 2 and 3; zeroed when the object is disposed
    struct {
        int32_t x, y, width, height;
    } rect;
    uint8_t bytes[16];
};
static_assert(sizeof(KVREventSubject) == 16);

// One allocation per entry, the text right after the header.
struct KVREventLogEntry {
    uint32_t quality;
    uint32_t subjectKind;
    KVREventSubject subject;
    char text[];
};
static_assert(sizeof(KVREventLogEntry) == 24);

struct KVREventLog {
    Disposable disposable;  // kvrEventLogDispose frees every entry
    AList entries;          // KVREventLogEntry*, oldest first
    uint32_t readPos;       // next entry the ticker shows
    Component* ticker;
    BmfText text;
    float progress;  // 0..1 while an entry shows, 1 or more when idle
    int32_t textWidth;
    const Sprite* icon;
};

// Shows the ticker as a page of statusStack (a CardStack).
void kvrEventLogInit(KVREventLog* log, Component* statusStack);
void kvrEventLogDispose(Disposable* d);
KVREventLogEntry* kvrEventLogVA(KVREventLog* log, uint32_t quality, uint32_t subjectKind,
                                const KVREventSubject* subject, const char* format, va_list args);
// Moves the camera to the entry's subject, or tells that it is gone.
void kvrEventLogGoTo(const KVREventLogEntry* entry);
KVREventLogEntry* kvrEventLogF(KVREventLog* log, uint32_t quality, const char* format, ...) RUXE_PRINTF(3, 4);
// The same with a map rectangle as the subject.
KVREventLogEntry* kvrEventLogAt(KVREventLog* log, uint32_t quality, const KVREventSubject* rect, const char* format,
                                ...) RUXE_PRINTF(4, 5);
// Kinds 2 and 3 are written as the object's index in the map file's lists:
// indexOf answers it, or -1 for an object not saved (written as kind 0).
typedef int64_t (*KVREventIndexOf)(const void* context, const Disposable* object);
void kvrEventLogSave(const KVREventLog* log, OutputStream* out, KVREventIndexOf structureIndex,
                     const void* structures, KVREventIndexOf trainIndex, const void* trains);
// Reads the section into an empty log. Version other than 0, a quality above
// 17 or a subject kind above 3 throw 0xF00; indices outside the lists throw
// 0xF00 "Train ID out of bounds: %zu/%zu" or "Structure ID out of bounds".
void kvrEventLogLoad(KVREventLog* log, InputStream* in, const AList* structures, const AList* trains);
// The ticker's update and paint.
void kvrEventLogTick(Component* ticker, struct GuiPoint p);
void tevlPaint(Component* ticker);
// The easing of the ticker's slide at progress p: 0 -> 0, 0.1..0.9 -> 0.5, 1 -> 1.
double kvrEventLogEase(double p);
