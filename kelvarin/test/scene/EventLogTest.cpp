// The event log: the ticker's pace and glyphs, silent entries, subjects that
// go, and the map file's event-log section with its faults.
#include "CaptureSupport.h"
#include "KVRIO.h"
#include "SceneDraw.h"
#include "SceneFixture.h"
#include "gui/Bar.h"
#include "gui/Filler.h"
#include "gui/PaintUtil.h"

using namespace scenetest;

namespace {

class EventLog : public SceneGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        startGame(true);
    }
    KVREventLog& log() { return scene.eventLog; }
    void tick() { kvrEventLogTick(log().ticker, GuiPoint{0, 0}); }
    // Ticks until the entry on show is done; returns how many it took.
    int ticksToShow() {
        const uint32_t start = log().readPos;
        int n = 0;
        while (log().readPos == start && n < 1000) {
            tick();
            n++;
        }
        return n;
    }
};

struct Obj {
    Disposable d;
};

int64_t indexIn(const void* list, const Disposable* object) {
    return aListIndexOfV(static_cast<const AList*>(list), object);
}

std::vector<uint8_t> saveLog(const KVREventLog* log, const AList* structures, const AList* trains) {
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    kvrEventLogSave(log, &out, indexIn, structures, indexIn, trains);
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(buffer.data), static_cast<uint8_t*>(buffer.data) + out.written);
    out.close(&out);
    ofree(LOC, buffer.data);
    return bytes;
}

// A fresh log (no ticker page) to read a section into.
struct LoadedLog {
    KVREventLog log;
    LoadedLog() { kvrEventLogInit(&log, nullptr); }
    ~LoadedLog() { dispose(&log.disposable); }
    Thrown load(const std::vector<uint8_t>& bytes, const AList* structures, const AList* trains) {
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        return captureThrow([&] { kvrEventLogLoad(&log, &in, structures, trains); });
    }
    KVREventLogEntry* at(size_t i) { return static_cast<KVREventLogEntry*>(log.entries.slots[i].v); }
};

void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }

KVREventLogEntry* logWith(KVREventLog* log, uint32_t quality, uint32_t kind, const KVREventSubject* subject,
                          const char* format, ...) {
    va_list args;
    va_start(args, format);
    KVREventLogEntry* e = kvrEventLogVA(log, quality, kind, subject, format, args);
    va_end(args);
    return e;
}

// Of the ink (colour far from bg) in the box [x0, x1) x [y0, y1), the share
// that lies inside a solid 3 x 3 block of ink: small glyphs are thin strokes,
// their quads drawn without the font's texture are solid boxes.
struct Ink {
    int inked, solid;
    double solidShare() const { return inked ? (double)solid / inked : 0.0; }
};

Ink inkIn(const std::vector<uint8_t>& frame, const uint8_t bg[3], int x0, int x1, int y0, int y1) {
    auto ink = [&](int x, int y) {
        const uint8_t* p = &frame[((size_t)y * scenetest::W + (size_t)x) * 4];
        return abs(p[0] - bg[0]) + abs(p[1] - bg[1]) + abs(p[2] - bg[2]) > 60;
    };
    int inked = 0, solid = 0;
    for (int y = y0 + 1; y < y1 - 1; y++)
        for (int x = x0 + 1; x < x1 - 1; x++) {
            if (!ink(x, y)) continue;
            inked++;
            bool all = true;
            for (int dy = -1; dy <= 1 && all; dy++)
                for (int dx = -1; dx <= 1 && all; dx++) all = ink(x + dx, y + dy);
            solid += all;
        }
    return Ink{inked, solid};
}

}  // namespace

// Half way through its show an entry stands in the middle of the ticker:
// its icon left of the text, the text whole inside the bar's height.
TEST_F(EventLog, TheTickerShowsItsTextBesideItsIconInsideTheBar) {
    kvrEventLogF(&log(), KVREVQ_GOOD, "Mining Survey found Minerals near the western hills!");
    scenedraw::present();
    ASSERT_LT(log().progress, 1.0f);
    // The frame's own step brings it to the middle of the show.
    log().progress = 0.5f - 1.0f / 300.0f;
    scenedraw::present();
    scenedraw::save("event-ticker");
    Component* t = log().ticker;
    const GuiPoint o = componentToGUI(t, GuiPoint{0, 0});
    ASSERT_GT(t->w, log().textWidth + 40);
    ASSERT_LE(o.y + t->h, scenetest::H);
    // Where the text starts: the paint's own placement at this point of the show.
    const int x = o.x + t->w / 2 - (log().textWidth + 15) / 2;
    const uint8_t* bg = &scenedraw::painted[((size_t)(o.y + t->h / 2) * scenetest::W + (size_t)o.x + 2) * 4];
    auto marked = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int px = x0; px < x1; px++) {
                const uint8_t* p = &scenedraw::painted[((size_t)y * scenetest::W + (size_t)px) * 4];
                n += abs(p[0] - bg[0]) + abs(p[1] - bg[1]) + abs(p[2] - bg[2]) > 60;
            }
        return n;
    };
    const int mid = o.y + t->h / 2;
    EXPECT_EQ(marked(o.x, x - 20, o.y, o.y + t->h), 0) << "text left of the icon, under it";
    EXPECT_GT(marked(x, x + log().textWidth, o.y, mid - 1), 20) << "the text's upper half";
    EXPECT_GT(marked(x, x + log().textWidth, mid + 1, o.y + t->h), 20) << "the text's lower half";
    EXPECT_EQ(marked(x + log().textWidth + 4, o.x + t->w, o.y, o.y + t->h), 0);
    EXPECT_LT(inkIn(scenedraw::painted, bg, x, x + log().textWidth, o.y, o.y + t->h).solidShare(), 0.25)
        << "glyphs, not the solid boxes of their quads";
    // The icon just left of the text, centred on the bar's middle line.
    ASSERT_NE(log().icon, nullptr);
    const int iconX = x - log().icon->width - 3, top = mid - log().icon->height / 2;
    int first = -1;
    for (int y = o.y; y < o.y + t->h && first < 0; y++)
        if (marked(iconX, x - 3, y, y + 1)) first = y;
    EXPECT_NEAR(first, top, 1) << "the icon's first row";
    EXPECT_LE(top + log().icon->height, scenetest::H);
}

namespace {

// What a component painted just before the ticker leaves GL's texturing as.
struct LeftBehind {
    const char* what;
    FillerPaint paint;
};

const LeftBehind LEFT_BEHIND[] = {
    {"texturing on", [](Filler*, void*) { glEnable(GL_TEXTURE_2D); }},
    // As the world view and a bar's own background draw when not held.
    {"a fill drawn directly", [](Filler* f, void*) { paintSolid(f->component.w, f->component.h, 0xFF4060A0); }},
    {"texturing off", [](Filler*, void*) { glDisable(GL_TEXTURE_2D); }},
};

}  // namespace

// The ticker draws the same glyphs whatever the paint before it left behind.
TEST_F(EventLog, TheTickerDrawsItsGlyphsWhateverThePaintBeforeItLeft) {
    KVREventLog own;
    kvrEventLogInit(&own, nullptr);
    kvrEventLogF(&own, KVREVQ_GOOD, "Mining Survey found Minerals near the western hills!");
    kvrEventLogTick(own.ticker, GuiPoint{0, 0});
    ASSERT_LT(own.progress, 1.0f);
    own.progress = 0.5f;
    // A status bar of the leaving component and the ticker.
    Bar* bar = barNewLH(LOC);
    Filler* before = fillerNewL(LOC);
    before->component.sizeHint.value = propPackSize(100, 0);
    barAdd(bar, &before->component, 0.0);
    barAdd(bar, own.ticker, 1.0);
    bar->component.w = guiRoot.width;
    bar->component.h = 20;
    const uint8_t bg[3] = {204, 204, 204};
    std::vector<uint8_t> first;
    for (const LeftBehind& l : LEFT_BEHIND) {
        SCOPED_TRACE(l.what);
        before->paintCallback = l.paint;
        glClearColor(bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        guiPaint(&bar->component);
        std::vector<uint8_t> frame;
        scenetest::readBackFrame(frame);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        const Component* t = own.ticker;
        ASSERT_EQ(t->x, 100);
        ASSERT_GT(t->w, own.textWidth + 40);
        const int x = t->x + t->w / 2 - (own.textWidth + 15) / 2;
        const Ink ink = inkIn(frame, bg, x, x + own.textWidth, 0, t->h);
        EXPECT_GT(ink.inked, 200) << "the text is drawn";
        EXPECT_LT(ink.solidShare(), 0.25) << "glyphs, not solid boxes";
        // The ticker's own pixels, its icon's included, row by row.
        std::vector<uint8_t> ticker;
        for (int y = 0; y < t->h; y++) {
            const uint8_t* row = &frame[((size_t)y * scenetest::W + (size_t)t->x) * 4];
            ticker.insert(ticker.end(), row, row + (size_t)t->w * 4);
        }
        if (first.empty())
            first = ticker;
        else
            EXPECT_TRUE(ticker == first) << "the ticker differs from its picture after " << LEFT_BEHIND[0].what;
    }
    dispose(&bar->component.disposable);
    dispose(&own.disposable);
}

TEST_F(EventLog, SilentEntriesCountAsShownWithoutATicker) {
    kvrEventLogF(&log(), KVREVQ_SILENT, "quiet %d", 1);
    tick();
    EXPECT_EQ(log().readPos, 1u);
    EXPECT_GE(log().progress, 1.0f);
    EXPECT_EQ(log().icon, nullptr);
    kvrEventLogF(&log(), KVREVQ_NEWS, "loud");
    tick();
    EXPECT_LT(log().progress, 1.0f);
    EXPECT_EQ(log().icon, &spr.icons.paper[0]);
}

TEST_F(EventLog, ABacklogShortensEveryShow) {
    kvrEventLogF(&log(), KVREVQ_GOOD, "one");
    const int alone = ticksToShow();
    for (int i = 0; i < 5; i++) kvrEventLogF(&log(), KVREVQ_GOOD, "backlog %d", i);
    const int firstOfFive = ticksToShow();
    // Steps of 1/300 and 5/300 (float sums may need one more).
    EXPECT_NEAR(alone, 300, 1);
    EXPECT_NEAR(firstOfFive, 60, 1);
    EXPECT_NEAR((double)alone / firstOfFive, 5.0, 0.1);
}

TEST_F(EventLog, QualitiesHaveTheirLooksAndNoneAbove17) {
    EXPECT_EQ(kvrEventQualityLook(KVREVQ_SILENT)->sound, nullptr);
    EXPECT_EQ(kvrEventQualityLook(KVREVQ_STIGMA)->sound, &sounds.ev_bad);
    EXPECT_EQ(kvrEventQualityLook(KVREVQ_CATASTROPHIC)->icon, &spr.icons.death[0]);
    EXPECT_EQ(kvrEventQualityLook(18), nullptr);
    EXPECT_STREQ(zefStr_KVREventQuality(KVREVQ_REMINDER), "KVREVQ_REMINDER");
    EXPECT_EQ(zefIndex_KVREventQuality(18), -1);
}

TEST_F(EventLog, ASubjectsDisposalZeroesItsPointerAndGoingThereSaysSo) {
    Obj train;
    disposableInitL(LOC, &train.d, nullptr);
    KVREventSubject subject = {};
    subject.object = &train.d;
    KVREventLogEntry* e = logWith(&log(), KVREVQ_STUCK, KVR_EVENT_SUBJECT_TRAIN, &subject, "Train %s is stuck", "T01");
    EXPECT_EQ(e->subject.object, &train.d);
    dispose(&train.d);
    EXPECT_EQ(e->subject.object, nullptr);
    EXPECT_STREQ(e->text, "Train T01 is stuck");
    log().readPos = 1;  // nothing on show: the last entry is the one
    // The hotkey goes to the last entry's subject.
    kvrKeys.Camera_Go_To_Last_Event[0] = VK_F9;
    press(VK_F9);
    tick();
    EXPECT_STREQ(scene.errors.message, "The train that caused this event no longer exists");
    EXPECT_TRUE(disposableIsLive(&scene.errors.popup.component.disposable));
}

TEST_F(EventLog, SectionRoundTripsEveryKindAndRefusesBadInput) {
    Obj s0, s1, t0;
    for (Obj* o : {&s0, &s1, &t0}) disposableInitL(LOC, &o->d, nullptr);
    AList structures, trains;
    aListInit(&structures, 4);
    aListInit(&trains, 4);
    aListAdd(&structures, ASlot{&s0.d});
    aListAdd(&structures, ASlot{&s1.d});
    aListAdd(&trains, ASlot{&t0.d});
    KVREventSubject rect = {};
    rect.rect = {3, -4, 5, 6};
    KVREventSubject building = {}, train = {};
    building.object = &s1.d;
    train.object = &t0.d;
    kvrEventLogF(&log(), KVREVQ_NEUTRAL, "plain");
    logWith(&log(), KVREVQ_ATTENTION, KVR_EVENT_SUBJECT_RECT, &rect, "%s", "area");
    logWith(&log(), KVREVQ_STUCK, KVR_EVENT_SUBJECT_TRAIN, &train, "%s", "train");
    logWith(&log(), KVREVQ_GOOD, KVR_EVENT_SUBJECT_BUILDING, &building, "%s", "building");
    log().readPos = 2;
    const std::vector<uint8_t> bytes = saveLog(&log(), &structures, &trains);
    {
        LoadedLog back;
        ASSERT_FALSE(back.load(bytes, &structures, &trains).thrown);
        ASSERT_EQ(back.log.entries.count, 4u);
        EXPECT_EQ(back.log.readPos, 2u);
        EXPECT_STREQ(back.at(0)->text, "plain");
        EXPECT_EQ(back.at(1)->subjectKind, 1u);
        EXPECT_EQ(back.at(1)->subject.rect.y, -4);
        EXPECT_EQ(back.at(1)->subject.rect.height, 6);
        EXPECT_EQ(back.at(2)->subject.object, &t0.d);
        EXPECT_EQ(back.at(3)->subject.object, &s1.d);
        EXPECT_EQ(back.at(3)->quality, (uint32_t)KVREVQ_GOOD);
        EXPECT_EQ(saveLog(&back.log, &structures, &trains), bytes);
        // The loaded subjects are watched too.
        dispose(&s1.d);
        EXPECT_EQ(back.at(3)->subject.object, nullptr);
    }
    // Offsets: header 12; "plain": 4 + 5, quality, kind = 17 bytes.
    const size_t second = 12 + 17, secondQuality = second + 4 + 4, secondKind = secondQuality + 4;
    const size_t third = secondKind + 4 + 16, thirdIndex = third + 4 + 5 + 8;
    const size_t fourth = thirdIndex + 4, fourthIndex = fourth + 4 + 8 + 8;
    const struct {
        size_t at;
        uint32_t value;
        const char* message;
    } cases[] = {
        {0, 1, "Unsupported event log version 1"},
        {secondQuality, 18, "Bad event quality 18"},
        {secondKind, 4, "Bad event subject kind 4"},
        {thirdIndex, 1, "Train ID out of bounds: 1/1"},
        {fourthIndex, 5, "Structure ID out of bounds: 5/2"},
    };
    for (const auto& k : cases) {
        std::vector<uint8_t> bad = bytes;
        putU32(bad, k.at, k.value);
        LoadedLog back;
        const Thrown t = back.load(bad, &structures, &trains);
        EXPECT_EQ(t.code, 0xF00u) << k.message;
        EXPECT_EQ(t.message, k.message);
    }
    {
        LoadedLog back;
        std::vector<uint8_t> shortBytes(bytes.begin(), bytes.begin() + 20);
        EXPECT_TRUE(back.load(shortBytes, &structures, &trains).thrown);
    }
    dispose(&s0.d);
    dispose(&t0.d);
    aListUninit(&structures);
    aListUninit(&trains);
}
