// The station window, the connection commands and the Reconnect tool: the
// captions and figures the window reads every frame, the records its
// buttons issue, the handlers on every machine and on the issuer's, and the
// tool driven by view mouse states.
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "KVRIO.h"
#include "KVRNet.h"
#include "StationFixture.h"
#include "Views.h"
#include "gui/Button.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "structures/Sawmill.h"

using namespace stationtest;

namespace {

int errorSounds;
// startStation puts this in place of errorMessageManager.play, so a test counts error sounds
// through errorSounds; which sound was asked for is ignored.
void countError(Sound*) { errorSounds++; }

// The text is read through its property, so a bound label gives its current value. The cast checks
// nothing: c must point to a Label, and a null from child() must be ruled out first. A label
// without text reads as an empty string.
std::string textOf(Component* c) {
    Label* l = reinterpret_cast<Label*>(c);
    const char* t = propReadPtr<const char>(&l->text, l);
    return t ? t : "";
}

// Runs a command record as a message from a slot: the local one, or in a
// networked game another player's.
template <class T>
void run(const ZefRecord* d, const T& record, bool issuer) {
    // The mode is put back at the end, so a run as another player leaves the next run in the mode
    // it started from.
    const uint8_t saved = scene.net.mode;
    if (!issuer) scene.net.mode = 2;
    // Flipping the lowest bit of the local slot gives a slot that is certain to differ from it: 0
    // becomes 1 and 1 becomes 0. The record must be of the type that d declares, since its bytes
    // are copied into the payload unchecked.
    KVRNetMessage* m = kvrNetMessageNew(d, 0, issuer ? scene.net.localSlot : (uint8_t)(scene.net.localSlot ^ 1), false, 0);
    memcpy(kvrNetPayload(m), &record, sizeof record);
    kvrNetActionRun(m);
    kvrNetMessageFree(m);
    scene.net.mode = saved;
}

}  // namespace

// Fixture with one station linked to the steel mill and a sawmill near enough to relink to. Tests
// call startStation first, then work the window through child and click, or the armed tool through
// mouse. The helpers read t, which is null until startStation has run.
class StationWindow : public StationGame {
protected:
    KVRTrainStation* t = nullptr;
    KVRStructure* saw = nullptr;
    // Also serves as the mark that the error sound was replaced: while it is null, TearDown leaves
    // the manager's function alone.
    void (*savedErrorPlay)(Sound*) = nullptr;

    void startStation() {
        start();
        saw = buildFromCard(&sawmillCard, 14, 17);
        t = station(10, 15, 3, 0, mill);
        // The old function is saved before it is overwritten, because the manager outlives the
        // test and TearDown has to hand it back.
        savedErrorPlay = errorMessageManager.play;
        errorMessageManager.play = countError;
        errorSounds = 0;
    }
    void TearDown() override {
        if (savedErrorPlay) errorMessageManager.play = savedErrorPlay;
        kvrNetLocalIssuer = true;
        StationGame::TearDown();
    }
    // Gives null both when the station has no window and when the window holds no component of
    // that name.
    Component* child(const char* name) {
        Component* w = t->window;
        return w ? w->find(w, componentNameIs, name) : nullptr;
    }
    // Calls the button's action directly, with no pointer or hit test, so a press on a disabled
    // button is refused only if the action itself refuses it. A failed assertion returns from this
    // helper alone; the calling test goes on.
    void click(const char* name) {
        Button* b = reinterpret_cast<Button*>(child(name));
        ASSERT_NE(b, nullptr) << name;
        b->action(b);
    }
    bool popupShown() { return disposableIsLive(&scene.errors.popup.component.disposable); }
    // The message is emptied along with the popup, so a text left by an earlier case cannot
    // satisfy a later comparison.
    void closePopup() {
        if (popupShown()) dispose(&scene.errors.popup.component.disposable);
        scene.errors.message[0] = 0;
    }
    // One frame of view input for the armed tool.
    void mouse(uint32_t state, int32_t col, int32_t row) {
        // Fills the view by hand and calls the station tool's input handler as found in the
        // scene's list; without such an entry nothing is called. The loop stops right after the
        // call because a release may end the tool, and the list should not be walked further after
        // that. currentView is set only for the length of the call.
        KVRView* v = &scene.camera.view;
        v->leftState = state;
        v->cursor = KVRCursor{col, row, 0x1234, 0x8000};
        scene.currentView = v;
        const PList& e = scene.viewInputList.entries;
        for (size_t i = 0; i < e.count; i++) {
            const InstanceEntry* x = static_cast<const InstanceEntry*>(e.data) + i;
            if (x->action == tsToolInput) {
                tsToolInput(x->object);
                break;
            }
        }
        scene.currentView = nullptr;
    }
};

// ---- the window ----

TEST_F(StationWindow, TheWindowReadsCaptionLengthPeakRateAndLinkEveryFrame) {
    startStation();
    // Counted before the window opens, so the checks are relative to whatever windows the desktop
    // already has.
    const size_t windows = scene.desktop->windows.count;
    t->base.select(&t->base, 0, 0);
    ASSERT_NE(t->window, nullptr);
    EXPECT_EQ(scene.desktop->windows.count, windows + 1);
    Component* w = t->window;
    EXPECT_EQ(textOf(&reinterpret_cast<Window*>(w)->title.component), t->base.disposable.name);
    IntLabel* length = reinterpret_cast<IntLabel*>(child("Length"));
    IntLabel* peak = reinterpret_cast<IntLabel*>(child("PeakRate"));
    ASSERT_NE(length, nullptr);
    ASSERT_NE(peak, nullptr);
    for (const char* name : {"LengthCaption", "ConnectedTo", "DisconnectButton", "ReconnectButton", "Locate",
                             "StationView"})
        EXPECT_NE(child(name), nullptr) << name;
    struct Row {
        uint8_t hs, el;
        const char* caption;
        int32_t peak;  // thousandths a second
        const char* peakText;
    };
    // Each row converts the same station from the state the row before left. Only high speed
    // changes the peak, from 60000 to 90000; electrification changes the caption alone. The last
    // row leaves the station electrified but not high-speed, which the loading speed check below
    // relies on.
    const Row rows[] = {
        {0, 0, "Length:", 60000, "60"},
        {1, 0, "High-Speed, Length:", 90000, "90"},
        {1, 1, "Electrified, High-Speed, Length:", 90000, "90"},
        {0, 1, "Electrified, Length:", 60000, "60"},
    };
    for (const Row& r : rows) {
        tsConvert(&t->base, 10, 15, r.hs, r.el, nullptr);
        frame();
        EXPECT_EQ(textOf(child("LengthCaption")), r.caption);
        EXPECT_EQ(propReadInt32(&peak->value, peak), r.peak) << r.caption;
        // A reverse search limited to position 0 can match only at the start, so this asks that
        // the text begins with the figure and lets a unit follow it.
        EXPECT_EQ(textOf(&peak->label.component).rfind(r.peakText, 0), 0u) << textOf(&peak->label.component);
    }
    scene.ss.trainLoadingSpeed = 1500;
    // The station is no longer high-speed here, so its base is 60000, and a loading speed of 1500
    // thousandths gives 60000 * 1500 / 1000 = 90000.
    EXPECT_EQ(tsPeakRate(t), 90000);
    EXPECT_EQ(textOf(&length->label.component), "3");
    // The station covers columns 10 to 12, so column 13 is the next tile at its end. No frame runs
    // before the label is read again: the new length shows through the property at once.
    kvrTrainStationExtend(t, 13, 15, 1);
    EXPECT_EQ(textOf(&length->label.component), "4");
    EXPECT_EQ(textOf(child("ConnectedTo")), world.steelMill->disposable.name);
    // A rename is followed by the title; an unlinked station is connected to nothing.
    kvrTrainStationUnlink(t);
    frame();
    EXPECT_EQ(textOf(&reinterpret_cast<Window*>(w)->title.component), t->base.disposable.name);
    EXPECT_EQ(textOf(child("ConnectedTo")), "Nothing");
    // Selecting again raises the same window; the locate button moves the camera.
    t->base.select(&t->base, 0, 0);
    EXPECT_EQ(t->window, w);
    click("Locate");
    // The camera goes to the middle of the lengthened station: 10 + 4 / 2 = 12 along it and 15 +
    // 0.5 across. With the earlier length of 3 the column would be 11.5.
    EXPECT_EQ(scene.camera.view.target.value.x, 12.0f);
    EXPECT_EQ(scene.camera.view.target.value.y, 15.5f);
    // The station's disposal closes its window.
    dispose(&t->base.disposable);
    frame();
    EXPECT_EQ(scene.desktop->windows.count, windows);
}

TEST_F(StationWindow, TheButtonsIssueTheirRecordsAndTheLockDisablesThem) {
    startStation();
    stationSelect(t);
    // As the queued disconnect is not run in this test, the station stays linked, and the locked
    // presses below are refused because of the lock and not for want of a link.
    scene.net.latency = 1;  // issued records wait in the queue
    click("DisconnectButton");
    ASSERT_EQ(scene.net.queue.count, 1u);
    const KVRNetMessage* m = static_cast<const KVRNetMessage*>(scene.net.queue.slots[0].v);
    EXPECT_EQ(m->declaration, &ZEF_TYPE_NetTSDisconnect);
    EXPECT_EQ(static_cast<const NetTSDisconnect*>(kvrNetPayload(m))->station, t->base.id);
    EXPECT_EQ(ZEF_TYPE_NetTSDisconnect.size, 4u);
    EXPECT_EQ(ZEF_TYPE_NetTSReconnect.size, 16u);
    // With no stream only the returned figure is checked: 22 characters of the full declaration
    // name plus 4 payload bytes, 26. The stream below carries the short name instead, without
    // "struct Net".
    EXPECT_EQ(kvrNetMessageWrite(m, nullptr), strlen("struct NetTSDisconnect") + 4);
    // The reconnect record crosses the wire at its sixteen bytes and back.
    KVRNetMessage* out = kvrNetMessageNew(&ZEF_TYPE_NetTSReconnect, 5, 3, false, 0);
    *static_cast<NetTSReconnect*>(kvrNetPayload(out)) = NetTSReconnect{0x01020304, 0x0A0B0C0D, Point{-7, 300}};
    MemoryBuffer buffer = {0, nullptr};
    OutputStream stream = memoryOutputStream(&buffer);
    kvrNetMessageWrite(out, &stream);
    // One length byte, 11 characters of name, 4 + 1 bytes of message fields and 16 of payload make
    // 33. The reading side takes the length and the name itself, then leaves the rest to
    // kvrNetMessageRead.
    EXPECT_EQ(stream.written, 1 + strlen("TSReconnect") + 4 + 1 + 16);
    InputStream in = memoryInputStream(stream.written, buffer.data);
    const uint8_t n = kvrIOReadU8(&in);
    char name[32] = {};
    inputStreamReadFullyL(&in, LOC, n, name);
    KVRNetMessage* back = kvrNetMessageRead(&in, name);
    const NetTSReconnect* got = static_cast<const NetTSReconnect*>(kvrNetPayload(back));
    // The four bytes of each id differ, so a writer and reader that disagree on byte order would
    // show here; the negative x would show a lost sign.
    EXPECT_EQ(got->station, 0x01020304u);
    EXPECT_EQ(got->target, 0x0A0B0C0Du);
    EXPECT_EQ(got->p.x, -7);
    EXPECT_EQ(got->p.y, 300);
    kvrNetMessageFree(back);
    kvrNetMessageFree(out);
    ofree(LOC, buffer.data);
    // Locked: neither button does anything.
    scene.ss.controlLocks |= TS_LOCK_CONNECTIONS;
    click("DisconnectButton");
    click("ReconnectButton");
    // Still the one record from the first press.
    EXPECT_EQ(scene.net.queue.count, 1u);
    EXPECT_EQ(t->reconnecting, 0);
    EXPECT_EQ(scene.tool, nullptr);
    scene.ss.controlLocks &= ~TS_LOCK_CONNECTIONS;
    // Reconnect arms the tool and a second press ends it.
    click("ReconnectButton");
    EXPECT_EQ(t->reconnecting, 1);
    ASSERT_NE(scene.tool, nullptr);
    EXPECT_STREQ(scene.tool->name, "Train Station Reconnect");
    EXPECT_EQ(scene.toolOwnsCursor, 1);
    ToggleButton* toggle = reinterpret_cast<ToggleButton*>(child("ReconnectButton"));
    EXPECT_EQ(propRead(&toggle->on, toggle), 1u);
    click("ReconnectButton");
    EXPECT_EQ(t->reconnecting, 0);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(propRead(&toggle->on, toggle), 0u);
    // An unlinked station's Disconnect is disabled.
    kvrTrainStationUnlink(t);
    click("DisconnectButton");
    // Neither this press nor arming and ending the tool above added a record: arming is a matter
    // of this machine alone until a release sends something.
    EXPECT_EQ(scene.net.queue.count, 1u);
    kvrNetMessageListClear(&scene.net.queue);
    scene.net.latency = 0;
}

// ---- the handlers ----

TEST_F(StationWindow, TheHandlersOnEveryMachineAndOnTheIssuers) {
    startStation();
    KVRTrainStation* farAway = station(6, 31, 2);
    // An id that no object of the test world has.
    const uint32_t NONE = 0xFFFFFF00u;
    struct Row {
        const char* what;
        bool reconnect;
        uint32_t station, target;
        bool issuer, locked;
        KVRIndustry* after;  // the station's link afterwards
        std::vector<std::string> sounds;
        const char* popup;   // null: none
        // Null means that the error output is not checked, not that it must be empty.
        const char* stderrLine;
    };
    const std::string millName = world.steelMill->disposable.name;
    // The rows keep only pointers into these strings, so both must be named and outlive the table.
    const std::string wrongD = "Train station disconnect for wrong structure type: " + millName + "\n";
    const std::string wrongR = "Train station reconnect for wrong structure type: " + millName + "\n";
    // The link changes alike whoever issued the command, while sounds and popups appear only for
    // the issuer. A lock stops a disconnect as it runs but not a reconnect. The station far away
    // starts unlinked, so its refused rows expect null where the others expect the steel mill.
    const Row rows[] = {
        {"disconnect", false, t->base.id, 0, true, false, nullptr, {"pop"}, nullptr, nullptr},
        {"disconnect elsewhere", false, t->base.id, 0, false, false, nullptr, {}, nullptr, nullptr},
        {"disconnect locked", false, t->base.id, 0, true, true, mill, {}, nullptr, nullptr},
        {"disconnect a vanished station", false, NONE, 0, true, false, mill, {}, "The structure no longer exists.",
         "Nonexistent object ID"},
        {"disconnect a vanished station elsewhere", false, NONE, 0, false, false, mill, {}, nullptr, nullptr},
        {"disconnect a factory", false, world.steelMill->id, 0, true, false, mill, {}, nullptr, wrongD.c_str()},
        {"reconnect to the sawmill", true, t->base.id, saw->id, true, false, saw->industry, {"pick"}, nullptr, nullptr},
        {"reconnect elsewhere", true, t->base.id, saw->id, false, false, saw->industry, {}, nullptr, nullptr},
        {"reconnect while locked still runs", true, t->base.id, saw->id, true, true, saw->industry, {"pick"}, nullptr,
         nullptr},
        {"reconnect to its own industry", true, t->base.id, world.steelMill->id, true, false, mill, {"pick"}, nullptr,
         nullptr},
        {"reconnect out of range", true, farAway->base.id, world.steelMill->id, true, false, nullptr, {},
         "Can only connect to a building inside a range of 2 tiles", nullptr},
        {"reconnect out of range elsewhere", true, farAway->base.id, world.steelMill->id, false, false, nullptr, {},
         nullptr, nullptr},
        {"reconnect to a station", true, t->base.id, farAway->base.id, true, false, mill, {},
         "Can only connect to a building which produces, consumes or stores resources", nullptr},
        {"reconnect a vanished target", true, t->base.id, NONE, true, false, mill, {},
         "The structure no longer exists.", nullptr},
        {"reconnect a factory", true, world.steelMill->id, saw->id, true, false, mill, {}, nullptr, wrongR.c_str()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Every row starts from the steel mill link, whatever the row before did. Sounds and popup
        // are cleared after the relinking, so nothing it causes is counted for the row.
        kvrTrainStationConnect(t, world.steelMill);
        closePopup();
        plugSounds().clear();
        errorSounds = 0;
        if (r.locked) scene.ss.controlLocks |= TS_LOCK_CONNECTIONS;
        testing::internal::CaptureStderr();
        if (r.reconnect)
            run(&ZEF_TYPE_NetTSReconnect, NetTSReconnect{r.station, r.target, Point{7, 9}}, r.issuer);
        else
            run(&ZEF_TYPE_NetTSDisconnect, NetTSDisconnect{r.station}, r.issuer);
        const std::string err = testing::internal::GetCapturedStderr();
        scene.ss.controlLocks &= ~TS_LOCK_CONNECTIONS;
        // Rows that name a factory or a vanished station look at t as well, which shows that the
        // refused command left it untouched.
        const KVRTrainStation* subject = r.station == farAway->base.id ? farAway : t;
        EXPECT_EQ(subject->base.industry, r.after);
        EXPECT_EQ(plugSounds(), r.sounds);
        EXPECT_EQ(popupShown(), r.popup != nullptr);
        EXPECT_EQ(errorSounds, r.popup ? 1 : 0);
        if (r.popup) {
            EXPECT_STREQ(scene.errors.message, r.popup);
        }
        // The error is placed at the record's own point. Rows with a vanished target, and
        // disconnects, which carry no point, are left out.
        if (r.popup && r.reconnect && r.target != NONE) {
            EXPECT_EQ(scene.errors.subjectX, 7);
            EXPECT_EQ(scene.errors.subjectY, 9);
        }
        if (r.stderrLine) {
            EXPECT_NE(err.find(r.stderrLine), std::string::npos) << err;
        }
        // The std::string makes this a comparison of characters and not of pointers. A wrong-type
        // line must be the whole output, newline included, while the nonexistent-object text need
        // only occur in it.
        if (r.stderrLine && r.stderrLine != std::string("Nonexistent object ID")) {
            EXPECT_EQ(err, r.stderrLine);
        }
    }
    // The station's name follows its link.
    kvrTrainStationConnect(t, saw);
    EXPECT_EQ(std::string(t->base.disposable.name), std::string(saw->disposable.name) + " Alpha");
}

// ---- the Reconnect tool ----

TEST_F(StationWindow, TheToolFollowsTheMouseAndSendsOnRelease) {
    startStation();
    KVRTrainStation* other = station(6, 31, 2);
    stationSelect(t);
    tsReconn(nullptr, t);
    // Points at the tool armed just now, so it is read only until the release on the sawmill ends
    // that tool.
    const KVRStationTool* tool = reinterpret_cast<const KVRStationTool*>(scene.tool);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->station, t);
    // No mouse: nothing; hover: the cursor is taken; the frame's step clears it.
    mouse(MOUSE_NONE, 11, 11);
    EXPECT_EQ(tool->cursorValid, 0);
    mouse(MOUSE_HOVER, 11, 11);
    EXPECT_EQ(tool->cursorValid, 1);
    EXPECT_EQ(tool->cursorTile[0], 11);
    EXPECT_EQ(tool->cursorTile[1], 11);
    // The cursor's last two values, 0x1234 and 0x8000, are packed into one word with the second in
    // the high half.
    EXPECT_EQ(tool->cursorExtra, 0x80001234u);
    scene.toolStep(scene.tool);
    EXPECT_EQ(tool->cursorValid, 0);
    // Releases that the tool refuses leave it armed.
    struct Refusal {
        int32_t col, row;
        const char* popup;
    };
    // The station at 6, 31 is also out of range, yet its refusal is about the kind of building, so
    // that is tested before distance. Columns -5 and 40 are refused without a popup, and unlike a
    // release on empty ground they do not disconnect the station.
    for (const Refusal& r : {Refusal{20, 24, "Can only connect to a building inside a range of 2 tiles"},
                             Refusal{6, 31, "Can only connect to a building which produces, consumes or stores resources"},
                             Refusal{-5, 3, nullptr}, Refusal{40, 3, nullptr}}) {
        closePopup();
        mouse(MOUSE_RELEASE, r.col, r.row);
        EXPECT_EQ(scene.tool, &tool->disposable) << r.col;
        EXPECT_EQ(popupShown(), r.popup != nullptr) << r.col;
        if (r.popup) {
            EXPECT_STREQ(scene.errors.message, r.popup);
            EXPECT_EQ(scene.errors.subjectX, r.col);
            EXPECT_EQ(scene.errors.subjectY, r.row);
        }
    }
    EXPECT_EQ(t->base.industry, mill);
    // A release on the sawmill links the station to it and ends the tool.
    mouse(MOUSE_RELEASE, 15, 18);
    // With no latency the record runs inside the mouse call, so the new link is there without a
    // frame.
    EXPECT_EQ(t->base.industry, saw->industry);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(t->reconnecting, 0);
    // The list is not cleared in this test, so a single entry also shows that the four refusals
    // made no plug sound.
    EXPECT_EQ(plugSounds(), std::vector<std::string>{"pick"});
    // On empty ground a linked station is disconnected...
    tsReconn(nullptr, t);
    mouse(MOUSE_RELEASE, 25, 5);
    EXPECT_EQ(t->base.industry, nullptr);
    EXPECT_EQ(scene.tool, nullptr);
    // ...and an unlinked one only ends the tool, sending nothing.
    scene.net.latency = 1;
    tsReconn(nullptr, other);
    mouse(MOUSE_RELEASE, 25, 5);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(other->reconnecting, 0);
    // With latency on, a record sent by that release would still be waiting here.
    EXPECT_EQ(scene.net.queue.count, 0u);
    // With commands waiting, a release on a building issues the record.
    tsReconn(nullptr, t);
    mouse(MOUSE_RELEASE, 12, 12);
    ASSERT_EQ(scene.net.queue.count, 1u);
    const KVRNetMessage* m = static_cast<const KVRNetMessage*>(scene.net.queue.slots[0].v);
    ASSERT_EQ(m->declaration, &ZEF_TYPE_NetTSReconnect);
    const NetTSReconnect* rec = static_cast<const NetTSReconnect*>(kvrNetPayload(m));
    EXPECT_EQ(rec->station, t->base.id);
    EXPECT_EQ(rec->target, world.steelMill->id);
    // The record carries the tile of the release, which the handler uses to place an error.
    EXPECT_EQ(rec->p.x, 12);
    EXPECT_EQ(rec->p.y, 12);
    kvrNetMessageListClear(&scene.net.queue);
    scene.net.latency = 0;
}

TEST_F(StationWindow, ClosingTheWindowOrAnotherToolEndsTheArmedTool) {
    startStation();
    stationSelect(t);
    click("ReconnectButton");
    ASSERT_NE(scene.tool, nullptr);
    dispose(&t->window->disposable);
    // Read before any frame runs: disposing the window clears the station's pointer and ends the
    // tool within the call itself.
    EXPECT_EQ(t->window, nullptr);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(t->reconnecting, 0);
    EXPECT_EQ(scene.toolOwnsCursor, 0);
    frame();
    // Another tool taking over ends it too.
    stationSelect(t);
    click("ReconnectButton");
    // A bare Disposable will do as the rival tool, since sceneSetTool takes nothing more specific.
    Disposable* other = static_cast<Disposable*>(ocallocL(LOC, sizeof(Disposable)));
    disposableInitL(LOC, other, nullptr);
    other->selfBlock = other;
    sceneSetTool(other);
    EXPECT_EQ(t->reconnecting, 0);
    EXPECT_EQ(scene.tool, other);
    // The window stayed open when its tool was replaced, so Reconnect can be pressed again below
    // without selecting the station.
    sceneSetTool(nullptr);
    // And so does the station's end, with its window.
    click("ReconnectButton");
    dispose(&t->base.disposable);
    EXPECT_EQ(scene.tool, nullptr);
    frame();
}
