// The custom game page: the settings grid over the setup record's bytes
// (every slider and toggle, the 38-step stash scale both ways, the deposit
// blocks, the seed window, the pause mode), the seven preset rows with the
// two built-in setups byte for byte, saving and loading a preset, refused
// files that leave the setup as it was, a refused setup that never
// replaces the last used file, Start making the world that sceneInit makes
// from the same bytes, a preset map too large to preview, and the preview:
// its colour ramp and when it is made again.
#include <gtest/gtest.h>
#include <math.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SceneFixture.h"
#include "WorldFixture.h"
#include "gui/Desktop.h"
#include "gui/LinearGrid.h"
#include "gui/Scroll.h"
#include "gui/Window.h"
#include "menus/CustomGameMenu.h"
#include "menus/MainMenu.h"
#include "menus/Uint64Input.h"

namespace scenetest {
namespace {

// A file that cannot be opened gives an empty string, just as an empty file does, so a test that
// compares two reads must first know that there was something to read.
std::string readBytes(const std::string& path) {
    std::stringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    // The result is ignored because the folder may already exist from an earlier write in the same
    // test.
    mkdir("conf", 0755);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and the page can read it straight after.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A preset file of the given version holding the record as the game writes it.
std::string presetFile(const KVRGameConf& c, uint32_t version = KVR_GAME_CONF_VERSION) {
    // The record goes through the game's own writer to a scratch file and back, so the bytes have
    // the real layout. The writer must accept records that the loader refuses, because the tests
    // for refused files build theirs here.
    mkdir("conf", 0755);
    kvrGameConfSave(&c, "conf/scratch.dat");
    std::string s = readBytes("conf/scratch.dat");
    remove("conf/scratch.dat");
    // The version is the first four bytes of the file in the machine's own byte order. Patching it
    // after the save leaves the body as the current version writes it.
    memcpy(&s[0], &version, 4);
    return s;
}

// The comparison covers padding as well as fields, so both records need defined bytes throughout,
// for example from a whole-record copy or from cgmBuiltIn.
bool sameBytes(const KVRGameConf& a, const KVRGameConf& b) { return memcmp(&a, &b, sizeof a) == 0; }

// A valid setup with a value of its own in every field the file keeps.
KVRGameConf distinctSetup() {
    // Starting from a built-in setup gives defined values to the fields that are not assigned
    // below.
    KVRGameConf c = cgmBuiltIn(CGM_PRESET_NORMAL, 0x123456789ABCull);
    c.width = 96, c.height = 160, c.biomeSize = 64;
    c.mountainAmount = 7, c.oceanAmount = 9, c.archipelagoAmount = 11, c.plainsAmount = 13;
    c.noiseWidth = 12, c.mountainHeight = 28, c.roughness = 5;
    // The four types get the pairs 1 and 7, 2 and 6, 3 and 5, 4 and 4, so a block that is read
    // from the wrong place shows up.
    for (int t = 0; t < 4; t++) c.deposits[t] = {(uint8_t)(t + 1), (uint8_t)(7 - t)};
    c.mandatoryContracts = 1, c.maxStigma = 44, c.victoryConditions = 0, c.housingTarget = 0;
    c.netZeroPledge = 1, c.limitedTerm = 1, c.victoryPickCycle = 17, c.housingFromCycle = 8;
    c.housingFirstTarget = 33, c.housingIncrement = 27, c.netZeroLimit = 2300000, c.endCycle = 41;
    c.reputation = 245, c.startingBonus = 0, c.gameOverOnMaxStigma = 0, c.contractlessExports = 0;
    c.startingCards = 0, c.pauseMode = KVR_PAUSE_MODE_NO_ACTIONS, c.victoryDifficulty = 730;
    c.biasValue = 450, c.placementBias = 0;
    // The amounts rise with k, from 3000 at k = 0 to 288000 at k = 15. No two entries are equal,
    // so a swapped or shifted stash cannot compare equal.
    for (int k = 0; k < 16; k++) c.startingStash.amount[k] = 1000 * (k + 1) * (k + 3);
    return c;
}

// The engine allocator, watched: the largest block asked for, and a
// refusal of anything past the limit (as a machine without the memory would).
size_t largestBlock = 0;
// At SIZE_MAX nothing is refused and the watcher only measures. A test that lowers the limit must
// put it back, since it outlives the test.
size_t blockLimit = SIZE_MAX;
void* (*plainMalloc)(Location, size_t) = nullptr;
// Stands in for omalloc while a test watches. plainMalloc must hold the real allocator before the
// swap, because permitted requests are passed on through it.
void* watchedMalloc(Location loc, size_t size) {
    // The size is recorded before the limit is checked, so a refused request still counts towards
    // the largest block.
    largestBlock = std::max(largestBlock, size);
    return size > blockLimit ? nullptr : plainMalloc(loc, size);
}

// Opens the custom game page in a real train menu and drives it by component name. The page's
// files live in conf under the working directory, which is removed before and after each test, and
// the global input, sound hook and style are put back at the end.
class CustomGame : public SceneGame {
protected:
    // Set by open, and needed by run, named and all the helpers built on them. A test that
    // disposes the menu or starts a game clears it.
    TrainMenu* menu = nullptr;
    void (*savedPlay)(Sound*) = nullptr;
    void SetUp() override {
        SceneGame::SetUp();
        savedPlay = trainMenuPlay;
        // Button actions may play sounds through this hook, so it is replaced by one that does
        // nothing and restored in TearDown.
        trainMenuPlay = [](Sound*) {};
        ASSERT_EQ(system("rm -rf conf"), 0);
    }
    void TearDown() override {
        // Mouse, keys and the GUI style are process-wide, so a button left held or the page's
        // green style would otherwise reach the next test.
        mbState[0] = 0;
        memset(vkState, 0, sizeof vkState);
        glfwSetMousePos(0, 0);
        trainMenuPlay = savedPlay;
        guiRoot.style = &guiDefaultStyle;
        SceneGame::TearDown();
        ASSERT_EQ(system("rm -rf conf"), 0);
    }
    // Files that the page should find at opening must be written before this call. One frame is
    // run so that the tests start on a page that has been through the menu's loop.
    void open() {
        menu = trainMenuInit(0);
        customGameMenuInit(menu);
        run();
    }
    void run() {
        // Overwriting the next time drops the deadline left by the frame before. NaN compares
        // false with any time, so it does not act as a deadline itself.
        rateLimiter.next = NAN;
        trainMenuRun(menu);
    }
    CustomGameMenuState* state() { return cgmStateOf(menu); }
    // The search covers the menu's whole stack, so the controls of an open window, such as
    // cgmSeedOK, are found the same way as those of the page. The result is null when nothing has
    // the name.
    Component* named(const char* name) {
        Component* root = &menu->stack.component;
        return root->find(root, componentNameIs, name);
    }
    // The cast checks nothing: the name must belong to a button, and a component that was not
    // found stays null.
    Button* button(const char* name) { return reinterpret_cast<Button*>(named(name)); }
    Scroller* slider(const char* name) { return reinterpret_cast<Scroller*>(named(name)); }
    // Calls the action directly, without the mouse and without looking at whether the button is
    // enabled. The assertion leaves only this helper when the name is missing, so the calling test
    // goes on.
    void act(const char* name) {
        Button* b = button(name);
        ASSERT_NE(b, nullptr) << name;
        b->action(b);
    }
    static std::string labelText(Component* c) {
        if (!c) return "(none)";
        Label* l = reinterpret_cast<Label*>(c);
        // The text is read through its property at the moment of the call, so a label bound to the
        // setup shows a byte that was changed just before, with no frame in between.
        const char* t = propReadPtr<const char>(&l->text, l);
        return t ? t : "";
    }
    // A missing component yields a text that names it, so the comparison fails with a useful
    // message instead of a null access.
    std::string text(const char* name) {
        Component* c = named(name);
        return c ? labelText(c) : "(no " + std::string(name) + ")";
    }
    // A component without a tooltip and a missing component both give an empty string.
    std::string tooltip(const char* name) {
        Component* c = named(name);
        const char* t = c ? propReadPtr<const char>(&c->tooltip, c) : nullptr;
        return t ? t : "";
    }
    void closeDialog() {
        if (menu->dialog) dispose(&menu->dialog->disposable);
    }
    // Unlike text and tooltip, this has no check for a missing component, so the name must exist.
    bool enabled(const char* name) { return propRead(&reinterpret_cast<ActionButton*>(named(name))->enabled) != 0; }
    // The error box's text, or "<none>".
    std::string errorText() {
        if (!menu->dialog) return "<none>";
        // The dialog may be another window, such as the seed window, so the title is checked
        // before the content is taken for a message.
        Window* w = reinterpret_cast<Window*>(menu->dialog);
        if (!w->title.text.value || strcmp((const char*)w->title.text.value, "Error") != 0) return "<not an error>";
        // The message is the second child of the window's frame, so a change to the layout of the
        // error box must be followed here.
        return labelText(static_cast<const BarChild*>(w->frame.children.data)[1].child);
    }
};

// ---- the settings ----

TEST_F(CustomGame, TheGridHoldsTheRowsOfTheSetupInTheirOrder) {
    // Reads the first cell of each three-cell row and compares the whole column at once, so a
    // missing, extra or moved row fails. Names that occur twice, such as Ore among the deposits
    // and in the loadout, are told apart by their place.
    open();
    EXPECT_EQ(guiRoot.style, &guiStyleGreen);
    LinearGrid* grid = reinterpret_cast<LinearGrid*>(named("cgmSettings"));
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->children.count % 3, 0u);
    // "-" a separator row, "" the second row of a deposit block.
    const std::vector<std::string> expected = {
        "Landscape Settings", "Seed", "-", "Map Width", "Map Height", "Biome Size", "-", "Mountain Amount",
        "Ocean Amount", "Archipelago Amount", "Plains Amount", "-", "Mountain Height", "Noise Width", "Roughness",
        "-", "Placement Bias", "Bias value", "-", "Deposits", "Ore", "", "-", "Minerals", "", "-", "Crude Oil", "",
        "-", "Geothermal Energy", "", "-", "Starting Loadout", "Reputation", "Ore", "Metal", "Minerals", "Glass",
        "Logs", "Lumber", "Produce", "Food", "Crude Oil", "Fuel", "Semiconductors", "Cement", "Explosives", "Goods",
        "Waste", "Plastics", "Starting Cards", "Starting Bonus", "-", "Commitments", "Export Contracts",
        "Contractless Exports", "-", "Limited Term", "End Cycle", "-", "Housing Target", "From Cycle",
        "First Target", "Increment", "-", "Net Zero Pledge", "Limit", "-", "Victory Conditions",
        "Pick 1 Before Cycle", "Victory Difficulty %", "-", "Game Over on Max Stigma", "Maximum Stigma", "-",
        "Timekeeping Mode"};
    std::vector<std::string> rows;
    for (size_t i = 0; i < grid->children.count; i += 3) {
        Component* c = static_cast<Component*>(grid->children.slots[i].v);
        const char* name = c->disposable.name;
        // Separators and fillers are recognised by component name before labelText is called,
        // because that function casts whatever it gets to a label.
        if (!strcmp(name, "Separator")) rows.push_back("-");
        else if (!strcmp(name, "Filler")) rows.push_back("");
        else rows.push_back(labelText(c));
    }
    EXPECT_EQ(rows, expected);
}

// Moves each slider to its lowest, middle and highest position and compares the entire record with
// one built by hand. The table gives the byte offset and width of the field, the step, and the
// range in positions rather than in stored values.
TEST_F(CustomGame, EachSliderStoresItsPositionTimesItsStepInItsOwnBytes) {
    open();
    struct Row {
        const char* name;
        size_t offset, bytes;
        int32_t step, lo, hi;
    } rows[] = {
        {"cgmMapWidth", 8, 2, 32, 2, 16},        {"cgmMapHeight", 10, 2, 32, 2, 16},
        {"cgmBiomeSize", 12, 4, 32, 1, 32},      {"cgmMountainAmount", 16, 1, 1, 0, 255},
        {"cgmOceanAmount", 17, 1, 1, 0, 255},    {"cgmArchipelagoAmount", 18, 1, 1, 0, 255},
        {"cgmPlainsAmount", 19, 1, 1, 1, 255},   {"cgmMountainHeight", 22, 1, 4, 1, 16},
        {"cgmNoiseWidth", 20, 2, 4, 1, 16},      {"cgmRoughness", 23, 1, 1, 1, 32},
        {"cgmBiasValue", 80, 4, 10, 0, 100},     {"cgmDepositMin0", 24, 1, 1, 0, 8},
        {"cgmDepositMax0", 25, 1, 1, 0, 8},      {"cgmDepositMin3", 30, 1, 1, 0, 8},
        {"cgmDepositMax3", 31, 1, 1, 0, 8},      {"cgmReputation", 50, 2, 5, 0, 100},
        {"cgmEndCycle", 48, 2, 1, 2, 60},        {"cgmHousingFromCycle", 39, 1, 1, 2, 10},
        {"cgmHousingFirstTarget", 40, 2, 3, 1, 300}, {"cgmHousingIncrement", 42, 2, 3, 1, 300},
        {"cgmNetZeroLimit", 44, 4, 100000, 1, 100}, {"cgmVictoryPickCycle", 38, 1, 1, 1, 30},
        {"cgmVictoryDifficulty", 78, 2, 10, 1, 100}, {"cgmMaxStigma", 33, 1, 1, 1, 100},
    };
    KVRGameConf* setup = cgmSetup();
    for (const Row& r : rows) {
        Scroller* s = slider(r.name);
        ASSERT_NE(s, nullptr) << r.name;
        EXPECT_EQ(propReadInt32(&s->min, s), r.lo) << r.name;
        EXPECT_EQ(propReadInt32(&s->max, s), r.hi) << r.name;
        // The thumb follows from the range: 2 to 16 gives 16 / 5 = 3, and 0 to 255 gives 257 / 5 =
        // 51.
        const int32_t thumb = strncmp(r.name, "cgmDeposit", 10) == 0 ? 2 : (r.hi - r.lo + 2) / 5;
        EXPECT_EQ(propReadInt32(&s->page, s), thumb) << r.name;
        for (int32_t p : {r.lo, (r.lo + r.hi) / 2, r.hi}) {
            // Every other byte of the record stays as it was.
            memset(setup, 0x5A, sizeof *setup);
            KVRGameConf expected = *setup;
            const uint32_t stored = (uint32_t)(p * r.step);
            // Copies the low bytes of the value, which relies on a little-endian machine. The map
            // width at position 16 is 512, or 0x0200, so its two bytes become 00 and 02.
            memcpy(reinterpret_cast<uint8_t*>(&expected) + r.offset, &stored, r.bytes);
            // Called through the slider's own function pointer, which writes to the record at
            // once, so no frame is needed before the comparison.
            s->setPosition(s, p);
            EXPECT_TRUE(sameBytes(*setup, expected)) << r.name << " at " << p;
            EXPECT_EQ(propReadInt32(&s->position, s), p) << r.name << " at " << p;
        }
    }
    // The value labels show what the record holds, not the thumb.
    *setup = cgmBuiltIn(CGM_PRESET_NORMAL, 1);
    // A width of 100 is not a multiple of 32: the label must show 100 while the thumb stands at
    // 100 / 32 = 3. Moving the thumb to 5 then stores 5 * 32 = 160.
    setup->width = 100;
    EXPECT_EQ(text("cgmMapWidthValue"), "100");
    EXPECT_EQ(propReadInt32(&slider("cgmMapWidth")->position, slider("cgmMapWidth")), 3);
    slider("cgmMapWidth")->setPosition(slider("cgmMapWidth"), 5);
    EXPECT_EQ(setup->width, 160);
    EXPECT_EQ(text("cgmMapWidthValue"), "160");
    setup->biasValue = 250;
    EXPECT_EQ(text("cgmBiasValueValue"), "250");
    EXPECT_EQ(text("cgmNetZeroLimitValue"), "5000") << "the limit shows displayed units";
}

TEST_F(CustomGame, TheStashSlidersFollowTheThirtyEightStepScaleBothWays) {
    // The scale has nine steps to each power of ten: 1 to 9 count thousands, 10 to 18 ten
    // thousands, 19 to 27 hundred thousands, 28 to 36 millions, and 37 is ten million. Position 18
    // is thus 9 * 10000 = 90000. The table holds the ends of each stretch, where a step off by one
    // would show.
    struct Step {
        int32_t position, amount;
    } steps[] = {{0, 0},         {1, 1000},       {9, 9000},       {10, 10000},    {18, 90000},
                 {19, 100000},   {27, 900000},    {28, 1000000},   {36, 9000000},  {37, 10000000}};
    for (const Step& s : steps) {
        EXPECT_EQ(cgmAmountOfPosition(s.position), s.amount) << s.position;
        EXPECT_EQ(cgmPositionOfAmount(s.amount), s.position) << s.amount;
    }
    // Amounts between two steps take the lower one.
    struct Between {
        // 15000 lies between position 10 (10000) and position 11 (20000) and gives 10. An amount
        // above the top of the scale stays at 37.
        int32_t amount, position;
    } between[] = {{999, 0}, {15000, 10}, {99999, 18}, {150000, 19}, {9999999, 36}, {10000001, 37}};
    for (const Between& b : between) EXPECT_EQ(cgmPositionOfAmount(b.amount), b.position) << b.amount;
    open();
    KVRGameConf* setup = cgmSetup();
    Scroller* metal = slider("cgmMetal");
    ASSERT_NE(metal, nullptr);
    EXPECT_EQ(propReadInt32(&metal->max, metal), 37);
    EXPECT_EQ(propReadInt32(&metal->page, metal), 7);
    struct Shown {
        // The label divides the amount by 1000 and drops decimals as it grows: 1000 shows as
        // 1.000, 10000 as 10.00 and 10000000 as 10000.
        int32_t position;
        const char* text;
    } shown[] = {{1, "1.000"}, {10, "10.00"}, {37, "10000"}};
    for (const Shown& s : shown) {
        metal->setPosition(metal, s.position);
        EXPECT_EQ(setup->startingStash.amount[1], cgmAmountOfPosition(s.position));
        EXPECT_EQ(text("cgmMetalValue"), s.text) << s.position;
    }
    // The amount is written directly, as a loaded file may hold it. Reading the slider's position
    // must not write back the 10000 that position 10 stands for.
    setup->startingStash.amount[15] = 15000;
    Scroller* plastics = slider("cgmPlastics");
    EXPECT_EQ(propReadInt32(&plastics->position, plastics), 10);
    EXPECT_EQ(setup->startingStash.amount[15], 15000) << "the thumb does not round the amount";
}

TEST_F(CustomGame, ADepositBlockShowsTheMaximumAsTheMinimumPlusTheExtra) {
    open();
    KVRGameConf* setup = cgmSetup();
    // The second number is an extra on top of the minimum, so 3 and 0 read as "Max 3". With the
    // minimum at 5 and the extra at 8 the label reaches 13, beyond either slider's own range.
    setup->deposits[2] = {3, 0};
    EXPECT_EQ(text("cgmDepositMin2Value"), "Min 3");
    EXPECT_EQ(text("cgmDepositMax2Value"), "Max 3");
    slider("cgmDepositMin2")->setPosition(slider("cgmDepositMin2"), 5);
    EXPECT_EQ(text("cgmDepositMax2Value"), "Max 5");
    EXPECT_EQ(setup->deposits[2].depositMax, 0) << "the extra byte is its own";
    slider("cgmDepositMax2")->setPosition(slider("cgmDepositMax2"), 8);
    EXPECT_EQ(text("cgmDepositMax2Value"), "Max 13");
}

// Each toggle is taken from off to on and back through its action, while the label, the pressed
// state and the rest of the record are watched.
TEST_F(CustomGame, TogglesFlipTheirByteAndTheirTextsFollowIt) {
    open();
    struct Toggle {
        const char* name;
        size_t offset;
        const char* off;
        const char* on;
    } toggles[] = {
        {"cgmPlacementBias", 84, "Placement Bias Off", "Placement Bias On"},
        {"cgmStartingCards", 73, "Start without cards", "Start with 3x Any Industry"},
        {"cgmStartingBonus", 52, "Start without bonus", "Start with Resource Aid"},
        {"cgmExportContracts", 32, "Optional Contracts", "Mandatory Contracts"},
        {"cgmContractlessExports", 72, "Disallowed", "Allowed"},
        {"cgmLimitedTerm", 37, "No Limited Term", "Limited Term"},
        {"cgmHousingTarget", 35, "No Housing Target", "Housing Target"},
        {"cgmNetZeroPledge", 36, "No Net Zero Pledge", "Net Zero Pledge"},
        {"cgmVictoryConditions", 34, "No Victory Conditions", "Victory Conditions"},
        {"cgmGameOverOnMaxStigma", 54, "No Game Over", "Game Over"},
    };
    KVRGameConf* setup = cgmSetup();
    uint8_t* bytes = reinterpret_cast<uint8_t*>(setup);
    for (const Toggle& t : toggles) {
        Button* b = button(t.name);
        ASSERT_NE(b, nullptr) << t.name;
        // The byte is cleared first because several of these settings are on in the built-in
        // setups, and the sequence below starts from off.
        bytes[t.offset] = 0;
        EXPECT_EQ(text(t.name), t.off) << t.name;
        EXPECT_FALSE(b->pressed(b)) << t.name;
        // Taken after the byte was cleared, so that a copy of the toggled record with that one
        // byte cleared again must equal it.
        const KVRGameConf before = *setup;
        act(t.name);
        EXPECT_EQ(bytes[t.offset], 1) << t.name;
        EXPECT_EQ(text(t.name), t.on) << t.name;
        EXPECT_TRUE(b->pressed(b)) << t.name;
        KVRGameConf only = *setup;
        reinterpret_cast<uint8_t*>(&only)[t.offset] = 0;
        EXPECT_TRUE(sameBytes(only, before)) << t.name << " touched another byte";
        act(t.name);
        EXPECT_EQ(bytes[t.offset], 0) << t.name;
        // A file may hold another non-zero value: on in words, not pressed.
        bytes[t.offset] = 2;
        EXPECT_EQ(text(t.name), t.on) << t.name;
        EXPECT_FALSE(b->pressed(b)) << t.name;
    }
}

TEST_F(CustomGame, ThePauseModeButtonCyclesItsThreeTexts) {
    open();
    cgmSetup()->pauseMode = KVR_PAUSE_MODE_NO_ACTIONS;
    const char* texts[] = {"No actions while paused", "Allow actions while paused", "Pause with cooldown",
                           "No actions while paused"};
    // Four texts are read but the button is pressed three times, so the last text checks that the
    // cycle has come round to its start.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(text("cgmPauseMode"), texts[i]) << i;
        if (i < 3) act("cgmPauseMode");
    }
    EXPECT_EQ(cgmSetup()->pauseMode, KVR_PAUSE_MODE_NO_ACTIONS);
}

TEST_F(CustomGame, TheSeedWindowEditsTheSeedAndClosesByItsButtonOKOrEnter) {
    open();
    KVRGameConf* setup = cgmSetup();
    setup->seed = 0xABCDEF012345ull;
    // The seed was written directly and not by a control, so a frame is run before the button's
    // text is read.
    run();
    EXPECT_EQ(text("cgmSeed"), "0xABCDEF012345");
    // Open, then closed by the seed button again.
    act("cgmSeed");
    ASSERT_NE(state()->seedInput, nullptr);
    ASSERT_NE(menu->dialog, nullptr);
    EXPECT_STREQ(menu->dialog->disposable.name, "cgmSeedWindow");
    // Twelve hexadecimal digits of four bits each make the 48 bits a seed may have.
    EXPECT_EQ(state()->seedInput->digits, 12);
    // The input edits the setup's seed in place, so each digit takes effect at once and closing
    // the window has nothing left to store.
    EXPECT_EQ(state()->seedInput->value, &setup->seed);
    EXPECT_EQ(keyboardFocus, &state()->seedInput->bar.component);
    Button* seed = button("cgmSeed");
    EXPECT_TRUE(seed->pressed(seed));
    EXPECT_EQ(state()->seedInput->keypad.children.count, 20u) << "the fifth row under the digits";
    act("cgmSeed");
    EXPECT_EQ(state()->seedInput, nullptr);
    EXPECT_EQ(menu->dialog, nullptr);
    EXPECT_FALSE(seed->pressed(seed));
    // The cursor keys, a typed digit, the die, then Enter.
    act("cgmSeed");
    // This pointer belongs to the window opened just above and must not be used once that window
    // has closed.
    Uint64Input* in = state()->seedInput;
    act("cgmSeedRight");
    act("cgmSeedRight");
    EXPECT_EQ(in->cursor, 2u);
    act("cgmSeedLeft");
    EXPECT_EQ(in->cursor, 1u);
    // The cursor counts digits from the left, starting at 0. At 1 it stands on the B of
    // ABCDEF012345, so putting 7 there gives A7CDEF012345.
    uint64InputPut(in, 0x7);
    EXPECT_EQ(setup->seed, 0xA7CDEF012345ull);
    run();
    EXPECT_EQ(text("cgmSeed"), "0xA7CDEF012345");
    act("cgmSeedRandom");
    EXPECT_NE(setup->seed, 0xA7CDEF012345ull);
    EXPECT_LT(setup->seed, 1ull << 48);
    char shown[32];
    // The precision of 12 keeps leading zeros, which a random seed can have and the button shows
    // as well.
    snprintf(shown, sizeof shown, "0x%.12llX", (unsigned long long)setup->seed);
    EXPECT_EQ(text("cgmSeed"), shown);
    vkState[VK_ENTER] = INPUT_PRESSED | INPUT_HELD;
    run();
    // The page clears the pressed bit when it handles the key, so nothing that looks at the keys
    // later in the frame acts on the same press.
    EXPECT_EQ(vkState[VK_ENTER] & INPUT_PRESSED, 0) << "Enter is taken";
    vkState[VK_ENTER] = 0;
    EXPECT_EQ(state()->seedInput, nullptr);
    EXPECT_EQ(menu->dialog, nullptr);
    // OK closes it too.
    act("cgmSeed");
    act("cgmSeedOK");
    EXPECT_EQ(menu->dialog, nullptr);
    EXPECT_EQ(state()->seedInput, nullptr);
}

// ---- presets ----

TEST_F(CustomGame, ThePresetRowsLoadWhatExistsAndSaveOnlyTheFileRows) {
    // SetUp removed the conf folder, so no file row has anything to load here and the two built-in
    // rows alone can be loaded.
    open();
    const char* rows[] = {"Last Used", "Normal", "Challenge", "User A", "User B", "User C", "User D"};
    LinearGrid* grid = reinterpret_cast<LinearGrid*>(named("cgmPresets"));
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->children.count, 21u);
    for (int i = 0; i < 7; i++) {
        // Each row takes three cells, so the label of row i is child 3 * i.
        EXPECT_EQ(labelText(static_cast<Component*>(grid->children.slots[i * 3].v)), rows[i]);
        const std::string load = "cgmLoad" + std::to_string(i), save = "cgmSave" + std::to_string(i);
        const bool builtIn = i == 1 || i == 2;
        EXPECT_EQ(enabled(load.c_str()), builtIn) << load;
        EXPECT_EQ(tooltip(load.c_str()), builtIn ? "Load this preset" : "Nothing is saved in this preset") << load;
        EXPECT_EQ(enabled(save.c_str()), !builtIn) << save;
        EXPECT_EQ(tooltip(save.c_str()), builtIn ? "This preset cannot be overwritten" : "Overwrite this preset");
    }
    // A click on a dimmed Save does nothing.
    const KVRGameConf before = *cgmSetup();
    mbState[0] = 0;
    // This click goes through the mouse because act would call the action whatever the enabled
    // state is. A press and a release in separate frames at the middle of the button make one full
    // click.
    Component* c = named("cgmSave1");
    const GuiPoint at = componentToGUI(c, GuiPoint{c->w / 2, c->h / 2});
    glfwSetMousePos(at.x, at.y);
    mbState[0] = INPUT_PRESSED | INPUT_HELD;
    run();
    mbState[0] = INPUT_RELEASED;
    run();
    mbState[0] = 0;
    EXPECT_TRUE(sameBytes(*cgmSetup(), before));
    EXPECT_EQ(menu->dialog, nullptr);
}

TEST_F(CustomGame, TheBuiltInSetupsAreTheirTablesByteForByte) {
    // Offset, size, Normal, Challenge.
    struct Field {
        // Each entry places a value at a byte offset with its size. The stash begins at byte 88
        // with four bytes per resource, so metal, entry 1, lies at byte 92.
        size_t offset, size;
        uint32_t normal, challenge;
    } fields[] = {
        {8, 2, 128, 128},  {10, 2, 128, 128}, {12, 4, 256, 256}, {16, 1, 100, 100}, {17, 1, 0, 0},
        {18, 1, 10, 10},   {19, 1, 100, 100}, {20, 2, 32, 32},   {22, 1, 48, 48},   {23, 1, 3, 3},
        {24, 1, 1, 1},     {25, 1, 2, 2},     {26, 1, 1, 1},     {27, 1, 2, 2},     {28, 1, 0, 0},
        {29, 1, 2, 2},     {30, 1, 0, 0},     {31, 1, 2, 2},     {32, 1, 0, 1},     {33, 1, 8, 5},
        {34, 1, 1, 1},     {35, 1, 1, 1},     {36, 1, 0, 1},     {37, 1, 0, 1},     {38, 1, 9, 9},
        {39, 1, 6, 5},     {40, 2, 3, 3},     {42, 2, 6, 9},     {44, 4, 5000000, 5000000},
        {48, 2, 15, 15},   {50, 2, 100, 100}, {52, 1, 1, 1},     {53, 1, 2, 2},     {54, 1, 1, 1},
        {55, 1, 1, 1},     {72, 1, 1, 1},     {73, 1, 1, 1},     {74, 1, 1, 1},     {75, 1, 1, 1},
        {76, 1, 1, 2},     {77, 1, 0, 0},     {78, 2, 100, 100}, {80, 4, 200, 200}, {84, 1, 1, 1},
        // The stash: metal, glass, lumber, food, fuel, explosives.
        {88 + 4 * 1, 4, 5000000, 5000000},  {88 + 4 * 3, 4, 100000, 100000},  {88 + 4 * 5, 4, 5000000, 5000000},
        {88 + 4 * 7, 4, 200000, 200000},    {88 + 4 * 9, 4, 5000000, 5000000}, {88 + 4 * 12, 4, 100000, 100000},
    };
    for (uint32_t slot : {CGM_PRESET_NORMAL, CGM_PRESET_CHALLENGE}) {
        // The array starts as zeros, so each byte the table does not name, padding and the other
        // stash entries included, is required to be zero.
        uint8_t expected[sizeof(KVRGameConf)] = {};
        for (const Field& f : fields) {
            const uint32_t v = slot == CGM_PRESET_NORMAL ? f.normal : f.challenge;
            memcpy(expected + f.offset, &v, f.size);
        }
        const uint64_t seed = 0x0000BEEF1234ull;
        memcpy(expected, &seed, 8);
        const KVRGameConf c = cgmBuiltIn(slot, seed);
        for (size_t i = 0; i < sizeof c; i++)
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(&c)[i], expected[i]) << "slot " << slot << " byte " << i;
    }
    // Loaded twice: a fresh seed each time, every other byte the same.
    open();
    act("cgmLoad1");
    KVRGameConf first = *cgmSetup();
    act("cgmLoad1");
    KVRGameConf second = *cgmSetup();
    EXPECT_NE(first.seed, second.seed);
    // With the seeds made equal, one comparison of the whole record covers everything else.
    second.seed = first.seed;
    EXPECT_TRUE(sameBytes(first, second));
    EXPECT_TRUE(sameBytes(first, cgmBuiltIn(CGM_PRESET_NORMAL, first.seed)));
}

TEST_F(CustomGame, ASavedPresetLoadsBackEveryByteAsACustomGame) {
    open();
    // With no folder yet, the first save has to make it as well as the file.
    ASSERT_FALSE(fileExists("conf"));
    KVRGameConf setup = distinctSetup();
    // The file is saved from a challenge setup, but loading it must give the custom mode. That is
    // why the expected record is changed before the comparison further down.
    setup.gameMode = KVR_GAME_MODE_CHALLENGE;
    *cgmSetup() = setup;
    act("cgmSave4");
    EXPECT_EQ(menu->dialog, nullptr) << errorText();
    EXPECT_TRUE(fileExists("conf/user1.dat"));
    EXPECT_TRUE(enabled("cgmLoad4"));
    EXPECT_EQ(tooltip("cgmLoad4"), "Load this preset");
    // Loading the Normal setup in between changes the record, so the check after cgmLoad4 cannot
    // pass by finding the old bytes still in place.
    act("cgmLoad1");
    EXPECT_FALSE(sameBytes(*cgmSetup(), setup));
    act("cgmLoad4");
    EXPECT_EQ(menu->dialog, nullptr) << errorText();
    setup.gameMode = KVR_GAME_MODE_CUSTOM;
    EXPECT_TRUE(sameBytes(*cgmSetup(), setup));
    // A new page sees the file, and Last Used once it is written.
    act("cgmSave0");
    // Going back to the main menu and opening the page again makes it look for the files afresh,
    // instead of relying on flags set by the saves.
    mainMenuInit(menu);
    customGameMenuInit(menu);
    EXPECT_TRUE(enabled("cgmLoad4"));
    EXPECT_TRUE(enabled("cgmLoad0"));
    EXPECT_FALSE(enabled("cgmLoad3"));
    EXPECT_TRUE(sameBytes(*cgmSetup(), setup)) << "the page opens on the last used setup";
}

// Each case puts a damaged file in row 5 and loads it over a known setup. The error must reach
// both the log and the error box, and the setup must not change by a byte.
TEST_F(CustomGame, ARefusedPresetShowsWhyAndKeepsTheSetupAsItWas) {
    KVRGameConf wide = distinctSetup();
    wide.width = 0;
    KVRGameConf zero = distinctSetup();
    // Each amount may be zero by itself, as the sliders for three of them allow. It is the sum of
    // zero that is refused.
    zero.mountainAmount = zero.oceanAmount = zero.archipelagoAmount = zero.plainsAmount = 0;
    const std::string good = presetFile(distinctSetup());
    struct Bad {
        const char* what;
        std::string bytes;
        const char* message;
    } bad[] = {
        {"a newer version", presetFile(distinctSetup(), 5), "Unsupported version 5"},
        {"an empty file", "", "The file is empty"},
        {"a cut head", good.substr(0, 40), "Unexpected end of stream"},
        {"a cut stash", good.substr(0, good.size() - 3), "Unexpected end of stream"},
        {"a map width of 0", presetFile(wide), "Illegal map width 0"},
        {"no biome at all", presetFile(zero), "Sum of biome probabilities is zero"},
    };
    open();
    for (const Bad& b : bad) {
        writeBytes("conf/user2.dat", b.bytes);
        // The page was opened before this file was written, so its flag for row 5 is set by hand.
        state()->presetExists[CGM_PRESET_USER_A + 2] = 1;
        // The Challenge setup differs from distinctSetup in many fields, so a load that copied
        // even the first part of a file before failing would be noticed.
        const KVRGameConf before = cgmBuiltIn(CGM_PRESET_CHALLENGE, 0x4242);
        *cgmSetup() = before;
        // The box of the case before must go first, or errorText could read its message in place
        // of the new one.
        closeDialog();
        testing::internal::CaptureStderr();
        act("cgmLoad5");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Failed to load custom game config"), std::string::npos) << b.what << ": " << err;
        EXPECT_NE(errorText().find(b.message), std::string::npos) << b.what << ": " << errorText();
        EXPECT_TRUE(sameBytes(*cgmSetup(), before)) << b.what << " changed the setup";
    }
    // A pause mode no button can name is taken as the last one.
    KVRGameConf odd = distinctSetup();
    // Unlike the cases above, this value is not refused: 7 is brought down to the cooldown mode,
    // so the button always has a text for it.
    odd.pauseMode = 7;
    writeBytes("conf/user2.dat", presetFile(odd));
    closeDialog();
    act("cgmLoad5");
    EXPECT_EQ(errorText(), "<none>");
    EXPECT_EQ(cgmSetup()->pauseMode, KVR_PAUSE_MODE_COOLDOWN);
    run();
    EXPECT_EQ(text("cgmPauseMode"), "Pause with cooldown");
}

TEST_F(CustomGame, ABrokenLastUsedFileOpensThePageOnTheNormalSetup) {
    KVRGameConf odd = distinctSetup();
    odd.pauseMode = 200;
    struct Case {
        const char* what;
        std::string bytes;
        // The two flags are separate: a missing file gives the Normal setup without a report, a
        // refused one gives it with a report, and an odd pause mode is mended without either.
        bool reported;
        bool normal;
    } cases[] = {
        {"no file", "", false, true},
        {"a newer version", presetFile(distinctSetup(), 5), true, true},
        {"an odd pause mode", presetFile(odd), false, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(system("rm -rf conf"), 0);
        if (strcmp(c.what, "no file")) writeBytes("conf/lastUsed.dat", c.bytes);
        testing::internal::CaptureStderr();
        // The menu is made here instead of by open, so that the captured text covers just the
        // making of the page and not a frame.
        TrainMenu* m = trainMenuInit(0);
        customGameMenuInit(m);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("Failed to load last used game config") != std::string::npos, c.reported)
            << c.what << ": " << err;
        // The page picks its own seed for the Normal setup, so the expected record borrows it and
        // the comparison is about the other bytes.
        KVRGameConf normal = cgmBuiltIn(CGM_PRESET_NORMAL, cgmSetup()->seed);
        EXPECT_EQ(sameBytes(*cgmSetup(), normal), c.normal) << c.what;
        EXPECT_LE(cgmSetup()->pauseMode, KVR_PAUSE_MODE_COOLDOWN) << c.what;
        EXPECT_EQ(cgmSetup()->gameMode, KVR_GAME_MODE_CUSTOM) << c.what;
        menu = m;
        run();
        dispose(&m->disposable);
        menu = nullptr;
        // The disposed menu must not stay behind as the running handler when the next case begins.
        runHandler = KVRRunHandler{};
    }
}

TEST_F(CustomGame, ARefusedSetupWritesNoFileAndStartsNoGame) {
    open();
    const KVRGameConf lastGood = distinctSetup();
    *cgmSetup() = lastGood;
    // Row 0 is stored as lastUsed.dat and row 3 as user0.dat. Both are filled with a good setup
    // first, so that an overwrite by the refused one can be seen.
    act("cgmSave0");
    act("cgmSave3");
    const std::string lastUsed = readBytes("conf/lastUsed.dat"), userA = readBytes("conf/user0.dat");
    // readBytes gives an empty string for a missing file, so without this check two missing files
    // would compare as unchanged.
    ASSERT_FALSE(lastUsed.empty());
    // No slider makes this, but a setup that the game refuses never reaches the disk.
    cgmSetup()->victoryDifficulty = 0;
    testing::internal::CaptureStderr();
    act("cgmStart");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(errorText().find("Illegal commitment value(s)"), std::string::npos) << errorText() << err;
    EXPECT_EQ(readBytes("conf/lastUsed.dat"), lastUsed);
    // The handler and the scene are checked as well as the message, because a refusal after the
    // switch to the game would leave the player without the page.
    EXPECT_EQ(runHandler.run, trainMenuRun) << "the player stays on the page";
    EXPECT_NE(state(), nullptr);
    EXPECT_FALSE(disposableIsLive(&scene.disposable));
    closeDialog();
    testing::internal::CaptureStderr();
    act("cgmSave3");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(errorText().find("Illegal commitment value(s)"), std::string::npos) << errorText() << err;
    EXPECT_EQ(readBytes("conf/user0.dat"), userA);
    // A folder where the file should be: the write fails, the flag stays.
    ASSERT_EQ(mkdir("conf/user3.dat", 0755), 0);
    *cgmSetup() = lastGood;
    closeDialog();
    testing::internal::CaptureStderr();
    act("cgmSave6");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to write custom game config"), std::string::npos) << err;
    EXPECT_NE(errorText(), "<none>");
    // The failed write must not mark row 6 as filled, or its Load button would offer a preset that
    // cannot be read.
    EXPECT_FALSE(enabled("cgmLoad6"));
}

// Starts a game from the page, digests the world, then makes a second world directly from the same
// setup and expects the same digest. A third world with another setup shows that equal digests
// mean something.
TEST_F(CustomGame, StartMakesTheWorldThatTheSameSetupMakesAndKeepsItAsLastUsed) {
    open();
    KVRGameConf setup = cgmBuiltIn(CGM_PRESET_NORMAL, 0x00C0FFEE1234ull);
    setup.width = 96;
    setup.height = 64;
    setup.oceanAmount = 60;
    setup.reputation = 35;
    setup.pauseMode = KVR_PAUSE_MODE_NO_ACTIONS;
    setup.startingStash.amount[4] = 7000;
    *cgmSetup() = setup;
    testing::internal::CaptureStdout();
    act("cgmStart");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(runHandler.run, sceneRun) << out;
    EXPECT_NE(out.find("New game: seed 828927513140, 96 x 64, game mode 2"), std::string::npos) << out;
    // The scene now runs in place of the menu, so the fixture lets go of its pointer.
    menu = nullptr;
    // The digest is taken right after the start, before any frame can move the world on from the
    // state that sceneInit makes.
    const uint64_t started = worldfixture::worldDigest();
    EXPECT_EQ(scene.map.width, 95u) << "96 points across, 95 tiles";
    EXPECT_EQ(scene.ss.gameMode, KVR_GAME_MODE_CUSTOM);
    EXPECT_EQ(scene.ss.pauseMode, KVR_PAUSE_MODE_NO_ACTIONS);
    EXPECT_EQ(scene.ss.reputation, 35);
    EXPECT_EQ(scene.coreIndustry->stock.amount[4], 7000);
    // The file holds the bytes the game started from.
    KVRGameConf stored;
    InputStream in = fileInputStream("conf/lastUsed.dat");
    kvrGameConfLoad(&stored, &in);
    inputStreamCloseForceL(&in, LOC);
    EXPECT_TRUE(sameBytes(stored, setup));
    // There is one global scene, so the started game has to be disposed and its handler cleared
    // before another is made in it.
    dispose(&scene.disposable);
    runHandler = KVRRunHandler{};
    testing::internal::CaptureStdout();
    sceneInit(&setup);
    const uint64_t direct = worldfixture::worldDigest();
    dispose(&scene.disposable);
    runHandler = KVRRunHandler{};
    // Another ocean amount makes another world: the digest sees the setup.
    setup.oceanAmount = 0;
    sceneInit(&setup);
    const uint64_t other = worldfixture::worldDigest();
    // Ends the capture begun before the second world and drops its text. The comparisons wait
    // until after this, when their own output is no longer captured.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(started, direct);
    EXPECT_NE(started, other);
}

// ---- the preview ----

TEST_F(CustomGame, ThePreviewRampRunsFromBlueWaterThroughBlackWhiteAndMagentaToRed) {
    struct Ramp {
        // The fixed points are 10, 52, 136 and 256, with straight lines between them. Height 31
        // lies halfway from black to white, 94 halfway from white to magenta and 196 halfway from
        // magenta to red. Height 255 still has 1 / 120 of blue, about 0.008, which the tolerance
        // accepts as 0.01. Below 10 the colour is constant.
        uint8_t height;
        float r, g, b;
    } ramp[] = {
        {0, 0, 0.5f, 1},  {9, 0, 0.5f, 1},   {10, 0, 0, 0},   {31, 0.5f, 0.5f, 0.5f}, {52, 1, 1, 1},
        {94, 1, 0.5f, 1}, {136, 1, 0, 1},    {196, 1, 0, 0.5f}, {255, 1, 0, 0.01f},
    };
    for (const Ramp& r : ramp) {
        float rgb[3];
        cgmPreviewColour(r.height, rgb);
        EXPECT_NEAR(rgb[0], r.r, 0.005) << (int)r.height;
        EXPECT_NEAR(rgb[1], r.g, 0.005) << (int)r.height;
        EXPECT_NEAR(rgb[2], r.b, 0.005) << (int)r.height;
    }
}

TEST_F(CustomGame, ThePreviewIsMadeAgainOnlyForTerrainChangesAndNotWhileTheMouseIsHeld) {
    open();
    CustomGameMenuState* s = state();
    ASSERT_NE(s, nullptr);
    // The counter rises with each preview made, so the test can tell a new preview from an old one
    // that looks the same.
    EXPECT_EQ(s->previewBuilds, 1u);
    EXPECT_TRUE(s->previewShown);
    Component* preview = named("cgmPreview");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(componentSizeHint(preview).x, 128);
    auto frames = [&](int n) {
        for (int i = 0; i < n; i++) run();
    };
    frames(60);
    // Settings the preview does not show never make it again.
    cgmSetup()->reputation = 5;
    cgmSetup()->startingStash.amount[3] = 9000;
    cgmSetup()->biasValue = 10;
    cgmSetup()->placementBias ^= 1;
    cgmSetup()->deposits[0].depositMin = 4;
    cgmSetup()->pauseMode = 0;
    // With a check every 60 frames, 130 frames hold at least two of them, so a change that wrongly
    // counted as terrain would have been picked up.
    frames(130);
    EXPECT_EQ(s->previewBuilds, 1u);
    // A wider map while the button is held: nothing until it is let go.
    mbState[0] = INPUT_HELD;
    slider("cgmMapWidth")->setPosition(slider("cgmMapWidth"), 5);
    frames(130);
    EXPECT_EQ(s->previewBuilds, 1u);
    mbState[0] = 0;
    // The loop stops at the very frame that makes the preview. The count of 59 frames and then one
    // more further down starts from that frame.
    int waited = 0;
    while (s->previewBuilds == 1 && waited < 60) frames(1), waited++;
    EXPECT_EQ(s->previewBuilds, 2u) << "within 60 frames of the release";
    EXPECT_EQ(componentSizeHint(preview).x, 160);
    EXPECT_EQ(componentSizeHint(preview).y, 128);
    // A check comes once every 60 frames.
    cgmSetup()->seed ^= 1;
    frames(59);
    EXPECT_EQ(s->previewBuilds, 2u);
    frames(1);
    EXPECT_EQ(s->previewBuilds, 3u);
    // One terrain byte is changed per interval, so each must cause a build of its own: 3 becomes 4
    // and then 5.
    for (uint8_t* b : {&cgmSetup()->oceanAmount, &cgmSetup()->roughness}) {
        *b += 1;
        frames(60);
    }
    EXPECT_EQ(s->previewBuilds, 5u);
}

TEST_F(CustomGame, APresetMapBeyondTheSlidersOpensThePageWithoutAHugePreview) {
    KVRGameConf big = distinctSetup();
    // At 16384 points a side the map has about 268 million points, so even one byte for each would
    // need 256 MiB.
    big.width = big.height = KVR_GAME_CONF_MAP_MAX;
    writeBytes("conf/lastUsed.dat", presetFile(big));
    // The real allocator is saved before the swap, since watchedMalloc calls it through this
    // pointer.
    plainMalloc = omalloc;
    largestBlock = 0;
    // Blocks above 64 MiB are refused while the page opens. The check below is stricter and wants
    // no request of 16 MiB or more, refused or not.
    blockLimit = 64u << 20;
    omalloc = watchedMalloc;
    bool opened = false;
    // An exception from a refused block is caught here so that the lines after it can put the
    // allocator back. The assertion comes after that, because it leaves the test at once.
    TRY {
        open();
        opened = true;
    } CATCH(EXC_ANY) {
        exceptionPrint();
    } END_TRY
    omalloc = plainMalloc;
    blockLimit = SIZE_MAX;
    ASSERT_TRUE(opened);
    EXPECT_LT(largestBlock, (size_t)(16u << 20));
    EXPECT_EQ(cgmSetup()->width, KVR_GAME_CONF_MAP_MAX) << "the setup is the file's";
    EXPECT_FALSE(state()->previewShown);
    EXPECT_EQ(text("cgmPreviewNote"), "No preview for maps larger than 512 x 512.");
    EXPECT_EQ(text("cgmMapWidthValue"), "16384");
    // Back within the sliders' range the preview comes back.
    slider("cgmMapWidth")->setPosition(slider("cgmMapWidth"), 4);
    slider("cgmMapHeight")->setPosition(slider("cgmMapHeight"), 4);
    // A check comes every 60 frames, so 61 are enough to reach one wherever the interval stood
    // when the sliders moved.
    for (int i = 0; i < 61; i++) run();
    EXPECT_TRUE(state()->previewShown);
    EXPECT_EQ(text("cgmPreviewNote"), "");
}

// Start takes only the map sizes the page's sliders make: a preset beyond
// them is refused with the reason before any world is allocated, and the
// last used file keeps the setup it had.
TEST_F(CustomGame, StartRefusesAMapLargerThanTheSlidersMake) {
    open();
    *cgmSetup() = distinctSetup();
    act("cgmSave0");
    const std::string lastUsed = readBytes("conf/lastUsed.dat");
    // The cases are a width one slider step over the limit, a height one point over it, and both
    // sides at the largest size a file may have. Each side is therefore also tested by itself.
    const struct {
        uint32_t width, height;
    } TOO_LARGE[] = {
        {CGM_MAP_MAX + CGM_MAP_STEP, 64},
        {64, CGM_MAP_MAX + 1},
        {KVR_GAME_CONF_MAP_MAX, KVR_GAME_CONF_MAP_MAX},
    };
    for (const auto& c : TOO_LARGE) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        cgmSetup()->width = (uint16_t)c.width;
        cgmSetup()->height = (uint16_t)c.height;
        plainMalloc = omalloc;
        // The largest block is measured afresh for each case. The limit stays at SIZE_MAX, so a
        // large request would succeed here and be caught by its size.
        largestBlock = 0;
        omalloc = watchedMalloc;
        testing::internal::CaptureStderr();
        act("cgmStart");
        testing::internal::GetCapturedStderr();
        omalloc = plainMalloc;
        // Less than 1 MiB in the largest block shows that the refusal comes before any world is
        // allocated.
        EXPECT_LT(largestBlock, (size_t)(1u << 20));
        EXPECT_NE(errorText().find("The map is too large: " + std::to_string(c.width) + " x " +
                                   std::to_string(c.height) + " points; a custom game has at most 512 x 512."),
                  std::string::npos)
            << errorText();
        EXPECT_EQ(runHandler.run, trainMenuRun) << "the player stays on the page";
        EXPECT_FALSE(disposableIsLive(&scene.disposable));
        EXPECT_EQ(readBytes("conf/lastUsed.dat"), lastUsed);
        // The next case must read its own message, with its own sizes, and not the box left open
        // by this one.
        closeDialog();
    }
}

}  // namespace
}  // namespace scenetest
