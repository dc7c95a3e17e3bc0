// The load and save page on the front end and in the game's Save/Load
// window: the listing of "saves" (newest first, exact extension, folders and
// unusable names left out, a listing failure shown above the list), picking
// and typing a name, loading (a failed load keeps the game or the menu),
// saving with the overwrite confirmation, deleting with its confirmation,
// the names that never become paths, and the Options window's page.
#include <errno.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ErrorMessage.h"
#include "FrameShot.h"
#include "SceneFixture.h"
#include "gui/Desktop.h"
#include "gui/Window.h"
#include "menus/LoadMenu.h"
#include "menus/MainMenu.h"
#include "menus/OptionsMenu.h"
#include "scenario/Scenario.h"
#include "scenario/TutorialShared.h"
#include "tool/SystemTools.h"

namespace scenetest {
namespace {

// The bytes go out unchanged in binary mode and replace an existing file. fopen makes no folder,
// so a test that writes into "saves" calls makeSaves or saves a game first. A failing ASSERT here
// returns from this helper, not from the test that called it.
void writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Sets access and modification time together, in whole seconds. Tests use it to fix the order of
// the list, or to give a file an old stamp that a later write would change.
void setTime(const std::string& path, time_t t) {
    struct utimbuf u{t, t};
    ASSERT_EQ(utime(path.c_str(), &u), 0) << path;
}

// F_OK asks whether the path is there, so a folder counts as well as a file.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Fixture for the page in both its hosts. Tests open it with openFront or openInGame, then find
// the parts by component name and read the LoadMenu record behind them. The paths are relative to
// the working directory, and each test starts without a "saves" folder.
class LoadPage : public SceneGame {
protected:
    TrainMenu* front = nullptr;
    void (*savedPlay)(Sound*) = nullptr;
    void SetUp() override {
        SceneGame::SetUp();
        savedPlay = trainMenuPlay;
        trainMenuPlay = [](Sound*) {};
        // The two escaped files are looked for by the test of refused names, so one left by an
        // earlier run would fail it. With -f, rm also succeeds when nothing is there.
        ASSERT_EQ(system("rm -rf saves ../escaped.sav ../../escaped.sav"), 0);
    }
    void TearDown() override {
        // A menu screen still current goes in SceneGame::TearDown.
        trainMenuPlay = savedPlay;
        // The style is global and outlives the test, so it goes back to the default for the tests
        // that follow.
        guiRoot.style = &guiDefaultStyle;
        SceneGame::TearDown();
        ASSERT_EQ(system("rm -rf saves"), 0);
    }
    // EEXIST counts as success, so the helper works whether or not the folder is already there.
    // errno is read after mkdir has failed, because the || skips it on success.
    void makeSaves() { ASSERT_EQ(mkdir("saves", 0755) == 0 || errno == EEXIST, true); }
    // The name ends up in scene.saveName, which later checks compare against. A test that already
    // has a game disposes it and clears runHandler before calling this.
    void startSmall(const char* name = "fixture") {
        sceneInit0(name);
        smallgame::build(true);
        sceneStart();
    }
    // The front-end menu screen on the load page.
    void openFront() {
        // Leaves front pointing at the new menu. A test may call loadMenuInit(front) again to list
        // the folder anew, and sets front to null once a load has disposed the menu.
        front = trainMenuInit(0);
        loadMenuInit(front);
    }
    // The in-game page, through the toolbar's Save/Load window.
    TrainMenu* openInGame() {
        // saveLoadAction is a toggle: with the window open it closes it, and this helper then
        // returns null. Call it while the window is closed, and assert on the result before use.
        saveLoadAction();
        Window* w = kvrSystemSaveLoadWindow();
        if (!w) return nullptr;
        Component* page = find(&w->component, "loadMenu");
        return page ? pageMenu(page) : nullptr;
    }
    // Gives null when nothing under root has the name, which the tests also use to show that a
    // button or a label is absent.
    static Component* find(Component* root, const char* name) { return root->find(root, componentNameIs, name); }
    // The page's record, through one of its buttons.
    static LoadMenu* lmOf(Component* root) {
        // The Load button carries the page's LoadMenu in its data field, and it is there on the
        // front end and in a game, unlike Save. Null comes back when root holds no such button.
        Component* load = find(root, "lmLoad");
        return load ? reinterpret_cast<LoadMenu*>(reinterpret_cast<Button*>(load)->data) : nullptr;
    }
    // In a game the menu belongs to the window, so it is reached backwards: from the page to its
    // Load button, to the LoadMenu, and to the menu that one points at.
    static TrainMenu* pageMenu(Component* page) {
        LoadMenu* lm = lmOf(page);
        return lm ? lm->menu : nullptr;
    }
    static Component* pageOf(TrainMenu* menu) { return menu->page; }
    // Looks the record up again at each call, so it follows a page that loadMenuInit has built
    // anew. A record kept in a local variable is good only as long as its page.
    static LoadMenu* lm(TrainMenu* menu) { return lmOf(menu->page); }
    // Gives the names from the top of the list down. They are copied into strings, so the result
    // stays usable after entries are deleted or the page goes.
    static std::vector<std::string> entries(TrainMenu* menu) {
        std::vector<std::string> names;
        Bar* list = lm(menu)->list;
        for (size_t i = 0; i < barCount(list); i++) names.push_back(lmEntryName(reinterpret_cast<Button*>(barGet(list, i))));
        return names;
    }
    // Calls the button's action directly, with no mouse, layout or frame, and without asking
    // whether the button is enabled. Tests that care about the resting state read the enabled
    // property themselves.
    static void click(TrainMenu* menu, const char* name) {
        Component* c = find(&menu->stack.component, name);
        ASSERT_NE(c, nullptr) << name;
        Button* b = reinterpret_cast<Button*>(c);
        // The action can dispose the button along with its page, as Load and Back do, so nothing
        // touches b after this call.
        b->action(b);
    }
    // Searches inside the menu's current dialog, so a missing dialog fails with the button's name
    // in the message instead of following a null pointer. As in click, the action may dispose the
    // button.
    static void clickDialog(TrainMenu* menu, const char* name) {
        ASSERT_NE(menu->dialog, nullptr) << name;
        Component* c = find(menu->dialog, name);
        ASSERT_NE(c, nullptr) << name;
        Button* b = reinterpret_cast<Button*>(c);
        b->action(b);
    }
    static std::string dialogTitle(TrainMenu* menu) {
        if (!menu->dialog) return "<none>";
        Window* w = reinterpret_cast<Window*>(menu->dialog);
        return w->title.text.value ? (const char*)w->title.text.value : "";
    }
    // Keeps three outcomes apart: no dialog, a dialog whose text label is absent or empty of a
    // value, and the text itself. A comparison then fails with a readable message instead of a
    // crash.
    static std::string dialogText(TrainMenu* menu) {
        if (!menu->dialog) return "<none>";
        Label* l = reinterpret_cast<Label*>(find(menu->dialog, "lmDialogText"));
        return l && l->text.value ? (const char*)l->text.value : "<no text>";
    }
    // Replaces the whole text of the field in one call instead of sending keys. The page's name
    // follows it, which is what the buttons then work on.
    static void type(TrainMenu* menu, const char* text) { textInputLabelSet(lm(menu)->nameInput, text); }
};

// ---- listing ----

TEST_F(LoadPage, TheListShowsExactSavFilesNewestFirstAndNamesThatMayBecomePaths) {
    makeSaves();
    // b is written before a, so the expected order cannot come from the order of creation. The
    // files that must stay out keep their present time and would head the list if they were let
    // in.
    writeFile("saves/b.sav", "x");
    writeFile("saves/a.sav", "x");
    writeFile("saves/new.sav", "x");
    writeFile("saves/UPPER.SAV", "x");
    writeFile("saves/notes.txt", "x");
    writeFile("saves/.hidden.sav", "x");
    // Without its extension this name is empty, which is not a usable save name.
    writeFile("saves/.sav", "x");
    // A folder with the right extension tests the file type, and the save inside "sub" below tests
    // that the listing does not descend.
    ASSERT_EQ(mkdir("saves/folder.sav", 0755), 0);
    ASSERT_EQ(mkdir("saves/sub", 0755), 0);
    writeFile("saves/sub/deep.sav", "x");
    // a and b tie at 1000, so the name decides between them. new at 2000 comes first although it
    // is the last of the three by name.
    setTime("saves/a.sav", 1000);
    setTime("saves/b.sav", 1000);
    setTime("saves/new.sav", 2000);
    openFront();
    EXPECT_EQ(entries(front), (std::vector<std::string>{"new", "a", "b"}));
    EXPECT_EQ(find(front->page, "lmSave"), nullptr) << "no Save on the front end";
    EXPECT_STREQ(lm(front)->name, "");
    EXPECT_EQ(find(front->page, "lmListError"), nullptr);
}

TEST_F(LoadPage, NoSavesFolderIsAnEmptyListAndAFailedListingAnErrorAboveIt) {
    openFront();
    EXPECT_TRUE(entries(front).empty());
    EXPECT_EQ(find(front->page, "lmListError"), nullptr);
    // "saves" that is no folder: the listing fails with an input/output error.
    writeFile("saves", "not a folder");
    struct stat st;
    ASSERT_EQ(stat("saves", &st), 0);
    // Building the page again on the same menu repeats the listing, this time with a plain file
    // where the folder should be. The checks go through front->page afresh because the page has
    // changed.
    loadMenuInit(front);
    Component* error = find(front->page, "lmListError");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->parent, front->page) << "outside the list of entries";
    EXPECT_NE(std::string((const char*)reinterpret_cast<Label*>(error)->text.value).find("saves"), std::string::npos);
    EXPECT_TRUE(entries(front).empty());
    unlink("saves");
}

TEST_F(LoadPage, EntriesSortByTimeThenNameWithAnUnreadableTimeFirst) {
    openFront();
    LoadMenu* page = lm(front);
    // The entries are made straight from names and times, so no files are needed. They go in
    // unsorted: b and a tie at 5 and must swap, old at 1 goes last, and the entry without a
    // readable time goes ahead of them.
    addFileButton(page, "b", 5);
    addFileButton(page, "old", 1);
    addFileButton(page, "a", 5);
    addFileButton(page, "unknown", LM_TIME_UNKNOWN);
    lmSortList(page);
    EXPECT_EQ(entries(front), (std::vector<std::string>{"unknown", "a", "b", "old"}));
}

// ---- picking a name ----

TEST_F(LoadPage, AClickCopiesTheNameATypedNameSelectsAndATooLongOneClears) {
    openFront();
    LoadMenu* page = lm(front);
    Button* one = addFileButton(page, "one", 2);
    Button* two = addFileButton(page, "two", 1);
    // 300 characters do not fit the page's name, although 255 do, as the test of long names shows.
    // Picking such an entry must clear the field, since a shortened name could mean a different
    // file.
    const std::string longName(300, 'n');
    Button* tooLong = addFileButton(page, longName.c_str(), 0);
    auto on = [](Button* b) {
        ToggleButton* t = reinterpret_cast<ToggleButton*>(b);
        // The toggle state is a property, so it is read through propRead at each check and
        // reflects the name as it stands then.
        return propRead(&t->on, t);
    };
    EXPECT_FALSE(on(one));
    one->action(one);
    EXPECT_STREQ(page->name, "one");
    EXPECT_EQ(page->nameInput->cursor, 3u);
    EXPECT_TRUE(on(one));
    EXPECT_FALSE(on(two));
    type(front, "two");
    EXPECT_TRUE(on(two)) << "typing the exact name selects the entry";
    EXPECT_FALSE(on(one));
    // "tw" is the beginning of an entry's name, and selection needs the whole name to match.
    type(front, "tw");
    EXPECT_FALSE(on(two));
    tooLong->action(tooLong);
    EXPECT_STREQ(page->name, "");
    EXPECT_EQ(page->nameInput->cursor, 0u);
    // Load and Delete rest while the name is empty.
    ActionButton* load = reinterpret_cast<ActionButton*>(find(front->page, "lmLoad"));
    ActionButton* del = reinterpret_cast<ActionButton*>(find(front->page, "lmDelete"));
    EXPECT_FALSE(propRead(&load->enabled, load));
    EXPECT_FALSE(propRead(&del->enabled, del));
    type(front, "x");
    EXPECT_TRUE(propRead(&load->enabled, load));
    EXPECT_TRUE(propRead(&del->enabled, del));
    EXPECT_TRUE(page->nameInput->fileName) << "typed path characters are refused";
}

// ---- names that never become paths ----

TEST_F(LoadPage, RefusedNamesReachNoFileAndShowTheErrorBox) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"", false},         {"../../escaped", false}, {"a/b", false},      {"a\\b", false},
        {".hidden", false},  {"tab\there", false},     {"del\x7f", false},  {"line\nbreak", false},
        {"My game", true},   {"a.b", true},            {"x..y", true},      {"caf\xc3\xa9", true},
    };
    // A dot is refused at the start but allowed further in, as in "a.b" and "x..y". Control
    // characters, including 0x7f, are refused, while bytes above it pass, so the UTF-8 name is
    // valid.
    for (const Case& c : cases) EXPECT_EQ(lmNameValid(c.name), c.valid) << '"' << c.name << '"';

    startSmall();
    makeSaves();
    TrainMenu* menu = openInGame();
    ASSERT_NE(menu, nullptr);
    // As a paste that went round the input's filter would leave it.
    for (const char* name : {"../../escaped", "../escaped", "a/b", ".hidden"}) {
        SCOPED_TRACE(name);
        for (const char* button : {"lmSave", "lmLoad", "lmDelete"}) {
            SCOPED_TRACE(button);
            // Written straight into the page's buffer, and again for each button, so the check has
            // to be made by the button's own action.
            snprintf(lm(menu)->name, sizeof lm(menu)->name, "%s", name);
            click(menu, button);
            EXPECT_NE(dialogText(menu).find("Not a valid save name"), std::string::npos) << dialogText(menu);
            EXPECT_NE(dialogTitle(menu).find("Error"), std::string::npos) << dialogTitle(menu);
        }
        // With the "saves/" prefix the name "../../escaped" leads to ../escaped.sav, and without
        // the prefix to ../../escaped.sav, so both places are looked at.
        EXPECT_FALSE(exists("../escaped.sav"));
        EXPECT_FALSE(exists("../../escaped.sav"));
        EXPECT_FALSE(exists("saves/a/b.sav"));
        EXPECT_FALSE(exists("saves/.hidden.sav"));
    }
    EXPECT_TRUE(disposableIsLive(&scene.disposable));
    EXPECT_STREQ(scene.saveName, "fixture");
}

// ---- saving ----

TEST_F(LoadPage, SavingWritesTheFileAndAskedTwiceConfirmsTheOverwrite) {
    startSmall("fixture");
    TrainMenu* menu = openInGame();
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(lm(menu)->name, "fixture") << "the field starts with the game's name";
    ASSERT_NE(find(menu->page, "lmSave"), nullptr);
    EXPECT_NE(find(&kvrSystemSaveLoadWindow()->component, "WindowResizer"), nullptr);
    type(menu, "first");
    click(menu, "lmSave");
    EXPECT_EQ(menu->dialog, nullptr);
    EXPECT_TRUE(exists("saves/first.sav")) << "the first save makes the folder";
    EXPECT_EQ(entries(menu), (std::vector<std::string>{"first"}));
    EXPECT_STREQ(scene.saveName, "first");

    // Again under the same name: asked first; Cancel keeps the file.
    scene.ss.reputation = 77;
    // The old stamp makes a write visible even within the same second: the time stays 1000 after
    // Cancel and differs from it after OK.
    setTime("saves/first.sav", 1000);
    click(menu, "lmSave");
    EXPECT_EQ(dialogTitle(menu), "Overwrite Save");
    EXPECT_EQ(dialogText(menu), "This will overwrite first");
    clickDialog(menu, "lmDialogCancel");
    EXPECT_EQ(menu->dialog, nullptr);
    struct stat st;
    ASSERT_EQ(stat("saves/first.sav", &st), 0);
    EXPECT_EQ(st.st_mtime, 1000);
    click(menu, "lmSave");
    clickDialog(menu, "lmDialogOK");
    EXPECT_EQ(menu->dialog, nullptr);
    ASSERT_EQ(stat("saves/first.sav", &st), 0);
    EXPECT_NE(st.st_mtime, 1000) << "written again";
    EXPECT_EQ(entries(menu), (std::vector<std::string>{"first"})) << "no second entry";

    // A new name goes to the top (first was written in an earlier second).
    reinterpret_cast<Button*>(barGet(lm(menu)->list, 0))->data2 = 1000;
    type(menu, "second");
    click(menu, "lmSave");
    EXPECT_EQ(entries(menu), (std::vector<std::string>{"second", "first"}));
    EXPECT_STREQ(scene.saveName, "second");
}

TEST_F(LoadPage, OverwritingAnotherListedSaveMakesItTheGamesName) {
    startSmall("fixture");
    makeSaves();
    writeFile("saves/other.sav", "old");
    TrainMenu* menu = openInGame();
    ASSERT_NE(menu, nullptr);
    // The game has not been saved yet, so other is the one entry and stands at index 0. Its action
    // copies the name into the field, and Save then finds the file and asks.
    Button* other = reinterpret_cast<Button*>(barGet(lm(menu)->list, 0));
    other->action(other);
    click(menu, "lmSave");
    clickDialog(menu, "lmDialogOK");
    EXPECT_STREQ(scene.saveName, "other");
    struct stat st;
    ASSERT_EQ(stat("saves/other.sav", &st), 0);
    EXPECT_GT(st.st_size, 3) << "the game, not the old bytes";
}

TEST_F(LoadPage, AFailedSaveShowsTheSaveErrorAndKeepsTheOldFile) {
    startSmall("fixture");
    makeSaves();
    writeFile("saves/kept.sav", "old bytes");
    TrainMenu* menu = openInGame();
    ASSERT_NE(menu, nullptr);
    type(menu, "kept");
    // The hook runs in the middle of writing a save, so the failure comes after the confirmation
    // and with the write under way.
    sceneSaveMidway = [] { THROW(EXC_IO, "Disk full"); };
    testing::internal::CaptureStderr();
    click(menu, "lmSave");
    clickDialog(menu, "lmDialogOK");
    const std::string err = testing::internal::GetCapturedStderr();
    // The hook is global and would make later saves throw too, so it is cleared before the checks.
    sceneSaveMidway = nullptr;
    EXPECT_NE(err.find("Failed to save game"), std::string::npos) << err;
    EXPECT_EQ(dialogTitle(menu), "Save Error");
    // rfind with position 0 can match only at the start, so this tests that the text begins with
    // the path and a line break, with the reason after it.
    EXPECT_EQ(dialogText(menu).rfind("Failed to save saves/kept.sav\n", 0), 0u) << dialogText(menu);
    EXPECT_NE(dialogText(menu).find("Disk full"), std::string::npos) << dialogText(menu);
    FILE* f = fopen("saves/kept.sav", "rb");
    char bytes[16] = {};
    ASSERT_NE(f, nullptr);
    // "old bytes" is 9 bytes long. Asking for 16 and getting 9 shows that the file has neither
    // grown nor been cut short.
    EXPECT_EQ(fread(bytes, 1, sizeof bytes, f), 9u);
    fclose(f);
    EXPECT_STREQ(scene.saveName, "fixture");
}

// A name is saved only when "<name>.sav" and the writer's temporary beside
// it fit the file system's 255 bytes; a longer one is refused with the reason
// before anything is written, and a failed write of a long name still shows why.
TEST_F(LoadPage, ANameTooLongToWriteIsRefusedWithItsReason) {
    startSmall("fixture");
    TrainMenu* menu = openInGame();
    ASSERT_NE(menu, nullptr);
    const struct {
        size_t length;
        bool saves;
    } CASES[] = {{LM_SAVE_NAME_MAX, true}, {LM_SAVE_NAME_MAX + 1, false}, {255, false}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.length);
        const std::string name(c.length, 'n');
        type(menu, name.c_str());
        // The field must hold the full name, or a shortened one could be saved and the refusal
        // would go untested.
        ASSERT_EQ(strlen(lm(menu)->name), c.length);
        testing::internal::CaptureStderr();
        click(menu, "lmSave");
        testing::internal::GetCapturedStderr();
        const std::string path = "saves/" + name + ".sav";
        EXPECT_EQ(exists(path), c.saves);
        if (c.saves) {
            EXPECT_EQ(menu->dialog, nullptr) << dialogText(menu);
            EXPECT_STREQ(scene.saveName, name.c_str());
        } else {
            EXPECT_EQ(dialogTitle(menu), "Save Error");
            EXPECT_EQ(dialogText(menu), "The save name is too long: " + std::to_string(c.length) +
                                            " bytes, at most 247 can be saved.");
            clickDialog(menu, "lmDialogOK");
        }
    }
    // A long name whose write fails: the box ends with the system's reason.
    const std::string name(200, 'm');
    // A folder in the place of the temporary makes the write fail. The name passes the length
    // check, as 200 + 8 = 208 bytes, so the error comes from the file system.
    ASSERT_EQ(mkdir(("saves/" + name + ".sav.tmp").c_str(), 0700), 0);
    type(menu, name.c_str());
    testing::internal::CaptureStderr();
    click(menu, "lmSave");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dialogTitle(menu), "Save Error");
    const std::string text = dialogText(menu);
    EXPECT_NE(text.find("mm.sav.tmp: File exists"), std::string::npos) << text;
    rmdir(("saves/" + name + ".sav.tmp").c_str());
}

// ---- loading ----

TEST_F(LoadPage, InAGameLoadingBringsBackTheSavedTickAndAFailedLoadKeepsTheGame) {
    startSmall("fixture");
    for (int i = 0; i < 3; i++) frame();
    TrainMenu* menu = openInGame();
    ASSERT_NE(menu, nullptr);
    type(menu, "here");
    click(menu, "lmSave");
    const uint64_t savedTicks = scene.cycle.ticks;
    const std::vector<uint8_t> savedGame = smallgame::savedBytes();
    saveLoadAction();  // closed: the ticks go on
    for (int i = 0; i < 5; i++) frame();
    // The game must have moved on from the saved tick, or the load at the end could do nothing and
    // still pass.
    ASSERT_NE(scene.cycle.ticks, savedTicks);

    // A broken save: the box, and the game as it was.
    writeFile("saves/broken.sav", "KVRH");
    menu = openInGame();
    ASSERT_NE(menu, nullptr);
    // Taken with the window open and just before the failing load, so a difference afterwards can
    // come only from that load.
    std::vector<uint8_t> running = smallgame::savedBytes();
    Window* window = kvrSystemSaveLoadWindow();
    type(menu, "broken");
    testing::internal::CaptureStderr();
    click(menu, "lmLoad");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to load game"), std::string::npos) << err;
    EXPECT_EQ(kvrSystemSaveLoadWindow(), window) << "the page stays";
    EXPECT_EQ(dialogTitle(menu), "Load Error");
    EXPECT_EQ(dialogText(menu).rfind("Failed to load saves/broken.sav\nException: ", 0), 0u) << dialogText(menu);
    EXPECT_EQ(smallgame::savedBytes(), running);
    EXPECT_STREQ(scene.saveName, "here");
    // One frame shows that the kept game still runs. It may change the state, so the bytes to
    // compare with are taken again.
    frame();
    running = smallgame::savedBytes();

    // A missing one too.
    type(menu, "missing");
    testing::internal::CaptureStderr();
    click(menu, "lmLoad");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dialogTitle(menu), "Load Error");
    EXPECT_EQ(smallgame::savedBytes(), running);

    // The good one: the game of the save, and the window went with the old game.
    type(menu, "here");
    click(menu, "lmLoad");
    EXPECT_EQ(kvrSystemSaveLoadWindow(), nullptr);
    EXPECT_EQ(scene.cycle.ticks, savedTicks);
    EXPECT_EQ(smallgame::savedBytes(), savedGame);
    EXPECT_STREQ(scene.saveName, "here");
    EXPECT_EQ(runHandler.run, sceneRun);
    frame();
}

// A tutorial save whose script misses one of its pieces (a train of its
// script gone) loads like any other, in a game and on the front end: the
// tutorial runs on without it and names what it missed.
TEST_F(LoadPage, ATutorialSaveWithoutOneOfItsPiecesLoadsAndRunsOn) {
    makeSaves();
    kvrScenarioBeginOrders(KVR_SCENARIO_ORDERS, false);
    ASSERT_GT(tutTrainCount(), 0u);
    // The train goes before the save is written, so the file itself lacks a piece that the
    // tutorial's script looks for. The count taken next is what a load must give back, with no
    // train put in its place.
    dispose(&tutTrainAt(0)->disposable);
    const uint32_t trains = tutTrainCount();
    sceneSaveFileL("lost");
    dispose(&scene.disposable);
    runHandler = KVRRunHandler{};

    // A different game is running, so the load has to replace both its name and its scenario.
    startSmall("here");
    for (int i = 0; i < 3; i++) frame();
    TrainMenu* menu = openInGame();
    ASSERT_NE(menu, nullptr);
    type(menu, "lost");
    testing::internal::CaptureStderr();
    click(menu, "lmLoad");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Missing Cement Train"), std::string::npos) << err;
    ASSERT_TRUE(disposableIsLive(&scene.disposable));
    EXPECT_STREQ(scene.saveName, "lost");
    EXPECT_EQ(scene.scenario.scenario, (uint32_t)KVR_SCENARIO_ORDERS);
    EXPECT_EQ(tutTrainCount(), trains);
    EXPECT_EQ(runHandler.run, sceneRun);
    frame();
    dispose(&scene.disposable);
    runHandler = KVRRunHandler{};

    openFront();
    type(front, "lost");
    testing::internal::CaptureStderr();
    click(front, "lmLoad");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Missing Cement Train"), std::string::npos) << err;
    EXPECT_EQ(runHandler.run, sceneRun);
    ASSERT_TRUE(disposableIsLive(&scene.disposable));
    EXPECT_STREQ(scene.saveName, "lost");
    frame();
}

TEST_F(LoadPage, OnTheFrontEndLoadStartsTheGameAndAFailedLoadKeepsTheMenu) {
    startSmall("kept");
    for (int i = 0; i < 2; i++) frame();
    sceneSaveFileL("kept");
    const uint64_t ticks = scene.cycle.ticks;
    dispose(&scene.disposable);
    runHandler = KVRRunHandler{};
    writeFile("saves/broken.sav", "KVRHxxxx");
    openFront();
    mainMenuInit(front);
    click(front, "mmLoad");
    ASSERT_NE(find(front->page, "loadMenu"), nullptr) << "Load Game opens the page";
    // A search that starts at the page gives back the page itself, so the load page is the menu's
    // current page and not merely a part of it.
    ASSERT_EQ(front->page, find(front->page, "loadMenu"));
    EXPECT_EQ(entries(front).size(), 2u);
    type(front, "broken");
    testing::internal::CaptureStderr();
    click(front, "lmLoad");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dialogTitle(front), "Load Error");
    EXPECT_EQ(runHandler.run, trainMenuRun);
    EXPECT_FALSE(disposableIsLive(&scene.disposable));
    // Enter loads the named save.
    type(front, "kept");
    // The key goes through a whole run of the menu, unlike click, which calls an action directly.
    // It is cleared afterwards so that the game's first frame does not see it held.
    vkState[VK_ENTER] = INPUT_PRESSED | INPUT_HELD;
    rateLimiter.next = NAN;
    trainMenuRun(front);
    vkState[VK_ENTER] = 0;
    front = nullptr;  // disposed by the load
    EXPECT_EQ(runHandler.run, sceneRun);
    EXPECT_EQ(scene.cycle.ticks, ticks);
    EXPECT_STREQ(scene.saveName, "kept");
    frame();
}

TEST_F(LoadPage, InASessionTheGameCannotLoad) {
    startSmall();
    TrainMenu* menu = openInGame();
    ASSERT_NE(menu, nullptr);
    ActionButton* load = reinterpret_cast<ActionButton*>(find(menu->page, "lmLoad"));
    EXPECT_TRUE(propRead(&load->enabled, load));
    scene.net.mode = 1;
    // The same button is read again with no frame between: its enabled property follows the net
    // mode at the moment of reading. The mode goes back to 0 so that teardown finds no session.
    EXPECT_FALSE(propRead(&load->enabled, load));
    scene.net.mode = 0;
}

// ---- deleting ----

TEST_F(LoadPage, DeletingAsksFirstAndAMissingOrVanishedFileSaysSo) {
    makeSaves();
    writeFile("saves/gone.sav", "x");
    writeFile("saves/keep.sav", "x");
    writeFile("saves/vanish.sav", "x");
    openFront();
    type(front, "gone");
    click(front, "lmDelete");
    EXPECT_EQ(dialogTitle(front), "Delete Save");
    EXPECT_EQ(dialogText(front), "This will permanently delete gone");
    clickDialog(front, "lmDialogCancel");
    EXPECT_TRUE(exists("saves/gone.sav"));
    click(front, "lmDelete");
    clickDialog(front, "lmDialogOK");
    EXPECT_EQ(front->dialog, nullptr);
    EXPECT_FALSE(exists("saves/gone.sav"));
    std::vector<std::string> left = entries(front);
    // The three files are written one after the other and may or may not share a second, so their
    // order in the list is not fixed and the names are sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"keep", "vanish"}));

    type(front, "nothing");
    // With no such file there is nothing to confirm, so the error comes at once in place of the
    // question.
    click(front, "lmDelete");
    EXPECT_EQ(dialogTitle(front), "Delete Error");
    EXPECT_EQ(dialogText(front), "The save file does not exist: saves/nothing.sav");

    // Gone between the question and the answer: the entry goes, the error shows.
    type(front, "vanish");
    click(front, "lmDelete");
    EXPECT_EQ(dialogTitle(front), "Delete Save");
    // The file was there when Delete was clicked and is gone when OK is. The removal itself then
    // fails, and the entry must still leave the list because it no longer stands for a file.
    unlink("saves/vanish.sav");
    clickDialog(front, "lmDialogOK");
    EXPECT_EQ(dialogTitle(front), "Delete Error");
    EXPECT_EQ(dialogText(front), "Failed to delete save file saves/vanish.sav: No such file or directory");
    EXPECT_EQ(entries(front), (std::vector<std::string>{"keep"}));
}

// ---- the in-game windows ----

TEST_F(LoadPage, TheWindowsHostTheirPagesAndBackClosesThem) {
    startSmall();
    TrainMenu* menu = openInGame();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->inGame);
    EXPECT_EQ(desktopCount(scene.desktop), 1u);
    // Its dialogs show above the game.
    bool dialogsShown = false;
    // Looks for the menu's dialog layer by address among the cards of the game's GUI, where it has
    // to be for a confirmation to show over the game.
    for (size_t i = 0; i < cardStackCount(scene.gui); i++)
        dialogsShown |= cardStackGet(scene.gui, i) == &menu->dialogs.component;
    EXPECT_TRUE(dialogsShown);
    for (int i = 0; i < 2; i++) frame();
    click(menu, "lmBack");
    EXPECT_EQ(kvrSystemSaveLoadWindow(), nullptr) << "Back closes the window";
    for (size_t i = 0; i < cardStackCount(scene.gui); i++)
        EXPECT_NE(cardStackGet(scene.gui, i), &menu->dialogs.component);

    optionsAction();
    Window* options = kvrSystemOptionsWindow();
    ASSERT_NE(options, nullptr);
    EXPECT_NE(find(&options->component, "optionsMenu"), nullptr);
    // Opening Save/Load while Options is open closes Options, so the two windows do not stand side
    // by side.
    saveLoadAction();
    EXPECT_EQ(kvrSystemOptionsWindow(), nullptr);
    ASSERT_NE(kvrSystemSaveLoadWindow(), nullptr);
    EXPECT_NE(find(&kvrSystemSaveLoadWindow()->component, "loadMenu"), nullptr);
    frame();
    // Closing the window takes the menu and its page.
    saveLoadAction();
    EXPECT_EQ(kvrSystemSaveLoadWindow(), nullptr);
    frame();
}

// A click on Load inside the game's own frame: the old game, and with it
// the page whose button is being updated, goes in the middle of the GUI
// pass, and the frames after it run the loaded game.
TEST_F(LoadPage, AClickOnLoadInTheFrameReplacesTheGameUnderTheClick) {
    startSmall("fixture");
    frame();
    sceneSaveFileL("clicked");
    const uint64_t ticks = scene.cycle.ticks;
    for (int i = 0; i < 3; i++) frame();
    TrainMenu* menu = openInGame();
    ASSERT_NE(menu, nullptr);
    type(menu, "clicked");
    // Runs a frame with the window open before the button's position and size are read for the
    // click.
    frame();
    Component* load = find(menu->page, "lmLoad");
    ASSERT_NE(load, nullptr);
    // Starts at the button's centre and adds the offset of the button and of each parent up to the
    // root. A button 80 wide at x 10 in a parent at x 100 gives 40 + 10 + 100 = 150.
    int32_t x = load->w / 2, y = load->h / 2;
    for (Component* c = load; c; c = c->parent) {
        x += c->x;
        y += c->y;
    }
    glfwSetMousePos(x, y);
    // Press and release need a frame each, since the GUI reads the button state once per frame.
    // The load happens inside one of these frames, so menu and load are not used after it.
    mbState[0] = INPUT_PRESSED | INPUT_HELD;
    frame();
    mbState[0] = INPUT_RELEASED;
    frame();
    mbState[0] = 0;
    glfwSetMousePos(0, 0);
    EXPECT_EQ(kvrSystemSaveLoadWindow(), nullptr);
    EXPECT_STREQ(scene.saveName, "clicked");
    // The frame of the click ran on after the swap; the loaded game is the
    // save's, the next frame's tick aside.
    EXPECT_LE(scene.cycle.ticks, ticks + 1);
    for (int i = 0; i < 3; i++) frame();
}

// What the player sees: the window over the game with its entries, the name
// field and the buttons, and the confirmation above it.
TEST_F(LoadPage, TheWindowAndItsConfirmationAreDrawnOverTheGame) {
    startSmall("fixture");
    makeSaves();
    writeFile("saves/older.sav", "x");
    setTime("saves/older.sav", 1000);
    // The field starts with the game's name, "fixture", so with this file present a click on Save
    // asks before overwriting.
    sceneSaveFileL("fixture");
    TrainMenu* menu = openInGame();
    ASSERT_NE(menu, nullptr);
    frame();
    const windowtest::Shot page = paintedFrame();
    windowtest::saveShot(page, "loadmenu-window.png");
    click(menu, "lmSave");
    ASSERT_EQ(dialogTitle(menu), "Overwrite Save");
    frame();
    const windowtest::Shot asked = paintedFrame();
    windowtest::saveShot(asked, "loadmenu-overwrite.png");
    // The two pictures are taken from the same game with the window open, before and after the
    // question. If they were equal, the box would be hidden or not drawn.
    EXPECT_FALSE(asked == page) << "the box shows above the game";
}

}  // namespace
}  // namespace scenetest
