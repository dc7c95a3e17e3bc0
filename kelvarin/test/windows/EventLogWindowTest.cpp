// The event log window: where it scrolls when opened (240 - 22 k), the
// highlight, the cause buttons of each subject kind and what they do, the
// list following the log while open, and the window as the player sees it.
#include <stdarg.h>

#include "EventLog.h"
#include "WindowsFixture.h"
#include "gui/Scroll.h"
#include "tool/EventLogTools.h"

using namespace windowstest;

namespace {

KVREventLogEntry* logWith(uint32_t quality, uint32_t kind, const KVREventSubject* subject, const char* format,
                          ...) {
    va_list args;
    va_start(args, format);
    KVREventLogEntry* e = kvrEventLogVA(&scene.eventLog, quality, kind, subject, format, args);
    va_end(args);
    return e;
}

class EventLogWindow : public WindowsGame {
protected:
    // The small game's one entry and n - 1 more.
    void entries(size_t n) {
        while (scene.eventLog.entries.count < n)
            kvrEventLogF(&scene.eventLog, KVREVQ_NEUTRAL, "Event number %zu", scene.eventLog.entries.count);
    }
    KVREventLogEntry* entry(size_t i) { return static_cast<KVREventLogEntry*>(scene.eventLog.entries.slots[i].v); }
    int32_t offset() { return kvrEventLogPane()->view.content->y; }
    size_t rows() { return barCount(kvrEventLogList()) / 2; }
    Bar* row(size_t i) { return reinterpret_cast<Bar*>(barGet(kvrEventLogList(), 2 * i)); }
};

TEST_F(EventLogWindow, EntryOffsetIsTheLowestRowOfTheView) {
    startSmall();
    struct Case {
        uint32_t k;
        int32_t offset;
    } cases[] = {{0, 240}, {1, 218}, {3, 174}, {10, 20}, {11, -2}, {20, -200}};
    for (const Case& c : cases) EXPECT_EQ(evlEntryOffset(c.k), c.offset) << c.k;
}

TEST_F(EventLogWindow, OpensAtTheEndOrAtTheEntryWithItsHighlight) {
    startSmall();
    entries(3);
    // From the toolbar: no highlight, scrolled to the end of three entries.
    trigger("EventLogToggle");
    ASSERT_NE(kvrEventLogWindow(), nullptr);
    EXPECT_EQ(named("EventLogWindow"), &kvrEventLogWindow()->component);
    EXPECT_EQ(rows(), 3u);
    EXPECT_EQ(kvrEventLogHighlighted(), nullptr);
    EXPECT_EQ(offset(), 174);
    frame();  // a list shorter than the view shows from its top
    EXPECT_EQ(offset(), 0);
    trigger("EventLogToggle");
    EXPECT_EQ(kvrEventLogWindow(), nullptr);
    EXPECT_EQ(kvrEventLogList(), nullptr);
    EXPECT_EQ(kvrEventLogPane(), nullptr);

    // Twenty entries opened at the fifteenth: its row is the lowest visible one.
    entries(20);
    kvrEventLogShow(entry(14));
    EXPECT_EQ(kvrEventLogHighlighted(), entry(14));
    EXPECT_EQ(offset(), 240 - 22 * 15);
    frame();
    EXPECT_EQ(kvrEventLogPane()->view.component.h, 240);
    EXPECT_EQ(offset(), -90);
    const Rect view = rectOf(&kvrEventLogPane()->view.component);
    const Rect lowest = rectOf(&row(14)->component);
    EXPECT_EQ(lowest.y + lowest.h + EVL_SEPARATOR_HEIGHT, view.y + view.h);
    // While open, another entry raises the window and scrolls to it.
    kvrEventLogShow(entry(12));
    EXPECT_EQ(kvrEventLogHighlighted(), entry(12));
    EXPECT_EQ(offset(), 240 - 22 * 13);
    EXPECT_EQ(rows(), 20u);
    // An entry that is not in the log: the end, but it is remembered as highlighted.
    KVREventLogEntry stranger{};
    kvrEventLogShow(&stranger);
    EXPECT_EQ(kvrEventLogHighlighted(), &stranger);
    EXPECT_EQ(offset(), 240 - 22 * 20);
    dispose(&kvrEventLogWindow()->component.disposable);
    EXPECT_EQ(kvrEventLogHighlighted(), nullptr);
}

TEST_F(EventLogWindow, CauseButtonsByKindAndWhatTheyOpen) {
    startSmall();
    static const KVRStandInKind PLAIN = {1, 1, 0, "Plain Shed", "kvrTrainCoreRead"};
    KVRStructure* shed = kvrStructureNewL(LOC, &PLAIN, 3, 3);
    Train* train = smallgame::addTrain();
    KVREventSubject rect{}, building{}, plain{}, trainSubject{};
    rect.rect = {2, 3, 4, 5};
    building.object = &scene.townHall->disposable;
    plain.object = &shed->disposable;
    trainSubject.object = &train->disposable;
    logWith(KVREVQ_ATTENTION, KVR_EVENT_SUBJECT_RECT, &rect, "Area");
    logWith(KVREVQ_STUCK, KVR_EVENT_SUBJECT_TRAIN, &trainSubject, "Train");
    logWith(KVREVQ_GOOD, KVR_EVENT_SUBJECT_BUILDING, &building, "Town");
    KVREventLogEntry* shedEntry = logWith(KVREVQ_GOOD, KVR_EVENT_SUBJECT_BUILDING, &plain, "Shed");
    kvrEventLogShow(nullptr);
    ASSERT_EQ(rows(), 5u);
    struct Case {
        size_t row;
        std::vector<std::string> tooltips;
    } cases[] = {
        {0, {}},
        {1, {"Go to the location of the cause of this event"}},
        {2, {"Open the window for the train that caused this event", "Go to the location of the cause of this event"}},
        {3, {"Open the window for the building that caused this event", "Go to the location of the cause of this event"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Bar* r = row(c.row);
        ASSERT_EQ(barCount(r), 1 + c.tooltips.size());
        EXPECT_EQ(textOf(barGet(r, 0)), std::string(entry(c.row)->text));
        for (size_t i = 0; i < c.tooltips.size(); i++) {
            Component* b = barGet(r, 1 + i);
            EXPECT_EQ(propReadPtr<const char>(&b->tooltip, b), c.tooltips[i]);
        }
    }
    // The town hall's button opens its window as a click on the hall would.
    KVRIndustry* town = scene.townHall->industry;
    EXPECT_FALSE(town->window);
    evlOpenCause(entry(3));
    EXPECT_TRUE(town->window && disposableIsLive(&town->window->disposable));
    evlOpenCause(shedEntry);
    EXPECT_STREQ(scene.errors.message, "The building that caused this event is not selectable");
    dispose(&shed->disposable);
    evlOpenCause(shedEntry);
    EXPECT_STREQ(scene.errors.message, "The building that caused this event no longer exists");
    dispose(&train->disposable);
    evlOpenCause(entry(2));
    EXPECT_STREQ(scene.errors.message, "The train that caused this event no longer exists");
    // The go-to button moves the camera to the rectangle's centre.
    Button* go = reinterpret_cast<Button*>(barGet(row(1), 1));
    go->action(go);
    EXPECT_FLOAT_EQ(scene.camera.view.target.value.x, 4.0f);
    EXPECT_FLOAT_EQ(scene.camera.view.target.value.y, 5.5f);
}

TEST_F(EventLogWindow, NewEntriesAppendAndKeepTheEndInViewOnlyWhenItShowed) {
    startSmall();
    entries(20);
    kvrEventLogShow(nullptr);
    frame();
    EXPECT_EQ(offset(), 240 - 22 * 20);
    entries(22);
    frame();
    EXPECT_EQ(rows(), 22u);
    EXPECT_EQ(offset(), 240 - 22 * 22);
    EXPECT_EQ(textOf(barGet(row(21), 0)), "Event number 21");
    // Scrolled up, the view stays where it is.
    kvrEventLogPane()->view.content->y = -22;
    frame();
    entries(25);
    frame();
    EXPECT_EQ(rows(), 25u);
    EXPECT_EQ(offset(), -22);
    // Closed, the log grows without it; opened again it holds every entry.
    trigger("EventLogToggle");
    entries(27);
    frame();
    trigger("EventLogToggle");
    EXPECT_EQ(rows(), 27u);
}

TEST_F(EventLogWindow, ThePlayerSeesTheRowsAndTheHighlight) {
    startSmall();
    KVREventSubject rect{}, building{};
    rect.rect = {2, 3, 4, 5};
    building.object = &scene.townHall->disposable;
    logWith(KVREVQ_ATTENTION, KVR_EVENT_SUBJECT_RECT, &rect, "Iron ore deposit found");
    KVREventLogEntry* town = logWith(KVREVQ_GOOD, KVR_EVENT_SUBJECT_BUILDING, &building, "A house was built");
    kvrEventLogF(&scene.eventLog, KVREVQ_NEWS, "A new cycle has begun");
    kvrEventLogShow(town);
    frame();
    windowtest::Shot shot = scenetest::paintedFrame();
    windowtest::saveShot(shot, "event-log.png");
    // The highlighted row is drawn in the pressed-button grey, the others in the label grey.
    const Rect lit = rectOf(barGet(row(2), 0));
    const Rect plain = rectOf(barGet(row(1), 0));
    EXPECT_EQ(lit.h, EVL_ROW_HEIGHT);
    EXPECT_TRUE(windowtest::near(shot.at(lit.x + lit.w - 4, lit.y + 2), 0xEEEEEE));
    EXPECT_TRUE(windowtest::near(shot.at(plain.x + plain.w - 4, plain.y + 2), 0xCCCCCC));
    // Dark text in every row.
    for (size_t i = 0; i < 3; i++) {
        const Rect t = rectOf(barGet(row(i), 0));
        int dark = 0;
        for (int y = t.y; y < t.y + t.h; y++)
            for (int x = t.x + 20; x < t.x + t.w / 2; x++) dark += windowtest::near(shot.at(x, y), 0x000000, 60);
        EXPECT_GT(dark, 20) << i;
    }
}

}  // namespace
