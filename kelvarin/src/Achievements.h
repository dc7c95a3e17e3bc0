// Achievements: the 36 achievements with their attribute rows, and the two
// stores of what the user has earned: earned at all (set 0) and earned in
// challenge mode (set 1). Without Steam they are kept in "achievements.dat"
// in the user directory; with the Steam binding in use they are the Steam
// achievements "<identifier>_0" and "<identifier>_1" and nothing is kept here.
//
// The badge (achievementBadgeNewL) shows one achievement in gold (earned in
// challenge mode), silver (earned outside it) or grey (not yet).
#pragma once

#include <stdint.h>

#include "AssetCatalogues.h"
#include "Stream.h"
#include "Zef.h"
#include "ds/BitSet.h"
#include "format/BMFont.h"
#include "gui/Component.h"

// ---- [SECTION] reflected enum ----

// Per value: the achievements menu's section (0 "Victory Conditions",
// 1 "Challenge Runs", 2 "Miscellaneous"), the title, the frame icon and the
// symbol icon drawn over it (either may be NULL), and the description.
// The identifier (the row's name) is what files and Steam store.
ZEF_ENUM typedef enum : uint32_t {
    KVR_ACHIEVEMENT_VIC_POWER = 1 ZEF_VALUES(0, "Powerhouse", &spr.icons.vicBorder[0],
        &spr.icons.electricity[0], "Win a game with \"Powerhouse\""),
    KVR_ACHIEVEMENT_VIC_TOWN_REPUTATION = 2 ZEF_VALUES(0, "Residential Region", &spr.icons.vicBorder[0],
        &spr.icons.housing[0], "Win a game with \"Residential Region\""),
    KVR_ACHIEVEMENT_VIC_REPUTATION = 3 ZEF_VALUES(0, "Fame & Fortune", &spr.icons.vicBorder[0],
        &spr.icons.reputation[0], "Win a game with \"Fame & Fortune\""),
    KVR_ACHIEVEMENT_VIC_EXPORT = 4 ZEF_VALUES(0, "Heavy Industrial", &spr.icons.vicBorder[0],
        &spr.icons.crate[0], "Win a game with \"Heavy Industrial\""),
    KVR_ACHIEVEMENT_VIC_EXPORT_METAL = 5 ZEF_VALUES(0, "The Forge", &spr.icons.vicBorder[0],
        &spr.icons.resources[1], "Win a game with \"The Forge\""),
    KVR_ACHIEVEMENT_VIC_EXPORT_LUMBER = 6 ZEF_VALUES(0, "Lumberjack", &spr.icons.vicBorder[0],
        &spr.icons.resources[5], "Win a game with \"Lumberjack\""),
    KVR_ACHIEVEMENT_VIC_EXPORT_GLASS = 7 ZEF_VALUES(0, "The Glassworks", &spr.icons.vicBorder[0],
        &spr.icons.resources[3], "Win a game with \"The Glassworks\""),
    KVR_ACHIEVEMENT_VIC_EXPORT_FOOD = 8 ZEF_VALUES(0, "The Pantry", &spr.icons.vicBorder[0],
        &spr.icons.resources[7], "Win a game with \"The Pantry\""),
    KVR_ACHIEVEMENT_VIC_EXPORT_SEMICONDUCTORS = 9 ZEF_VALUES(0, "The Laboratory", &spr.icons.vicBorder[0],
        &spr.icons.resources[10], "Win a game with \"The Laboratory\""),
    KVR_ACHIEVEMENT_VIC_EXPORT_CEMENT = 10 ZEF_VALUES(0, "Cementmonger", &spr.icons.vicBorder[0],
        &spr.icons.resources[11], "Win a game with \"Cementmonger\""),
    KVR_ACHIEVEMENT_VIC_EXPORT_EXPLOSIVES = 11 ZEF_VALUES(0, "The Armoury", &spr.icons.vicBorder[0],
        &spr.icons.resources[12], "Win a game with \"The Armoury\""),
    KVR_ACHIEVEMENT_VIC_EXPORT_PLASTICS = 12 ZEF_VALUES(0, "Plastics Complex", &spr.icons.vicBorder[0],
        &spr.icons.resources[15], "Win a game with \"Plastics Complex\""),
    KVR_ACHIEVEMENT_PREDETERMINED_VICTORY = 13 ZEF_VALUES(1, "Predetermination", &spr.icons.vicBorder[0],
        &spr.icons.victoryConditions12[0], "Win a game after activating a victory contract on cycle 0"),
    KVR_ACHIEVEMENT_NO_IMPORTS = 14 ZEF_VALUES(1, "Self-Sufficiency", &spr.icons.vicBorder[0],
        &spr.icons.imports[2], "Win a game without getting any resources from imports"),
    KVR_ACHIEVEMENT_FAST_VICTORY = 15 ZEF_VALUES(1, "Haste", &spr.icons.vicBorder[0], &spr.icons.hourglass[0],
        "Win a game before the start of cycle 12 with at least 100% Victory Difficulty"),
    KVR_ACHIEVEMENT_COMBUSTION_ONLY = 16 ZEF_VALUES(1, "Combustion Purist", &spr.icons.vicBorder[0],
        &spr.icons.miniDodo[0], "Win a game without running any electric engines"),
    KVR_ACHIEVEMENT_NO_PETROLEUM = 17 ZEF_VALUES(1, "Carbon Neutral", &spr.icons.vicBorder[0],
        &spr.icons.petroleumLimit[0], "Win a game without extracting or importing any petroleum"),
    KVR_ACHIEVEMENT_BIOFUEL = 18 ZEF_VALUES(1, "Biofuel Enthusiast", &spr.icons.vicBorder[0],
        &spr.icons.biofuel[0], "Win a game with no petroleum and no electric engines"),
    KVR_ACHIEVEMENT_ELECTRIC_ONLY = 19 ZEF_VALUES(1, "Electric Purist", &spr.icons.vicBorder[0],
        &spr.icons.miniHermes[0], "Win a game without running any combustion engines"),
    KVR_ACHIEVEMENT_NO_LANDSCAPING = 20 ZEF_VALUES(1, "Scenic Route", &spr.icons.vicBorder[0],
        &spr.icons.landscaping12[1], "Win a game without using landscaping tools"),
    KVR_ACHIEVEMENT_NO_WOOD = 21 ZEF_VALUES(1, "Timberless", &spr.icons.vicBorder[0], &spr.icons.tree[0],
        "Win a game without Logging Camps and without importing Logs or Lumber"),
    KVR_ACHIEVEMENT_NO_STIGMA = 22 ZEF_VALUES(1, "Saint", &spr.icons.vicBorder[0], &spr.icons.halo[0],
        "Win a game without ever having stigma"),
    KVR_ACHIEVEMENT_CONTROVERSIAL = 23 ZEF_VALUES(1, "Controversial", &spr.icons.vicBorder[0],
        &spr.icons.reputation[1], "Win a game with a cumulative stigma of at least 8"),
    KVR_ACHIEVEMENT_NO_REROLLS = 24 ZEF_VALUES(1, "Temporiser", &spr.icons.vicBorder[0], &spr.icons.noDice[0],
        "Win a game without rerolling contracts or rerolling the shop"),
    KVR_ACHIEVEMENT_ALL_EXPORTS = 25 ZEF_VALUES(2, "Generalist", &spr.icons.exports[0], &spr.icons.crate[0],
        "Export every single resource type and gain at least 1 reputation from each in a single game"),
    KVR_ACHIEVEMENT_EXPORT_REPEAT = 26 ZEF_VALUES(2, "Overdelivery", &spr.icons.exports[0],
        &spr.icons.repeat[0], "Increase the repeat counter for an export contract to at least 500"),
    KVR_ACHIEVEMENT_WASTE_EXPORTER = 27 ZEF_VALUES(2, "Trashlord", &spr.icons.exports[0],
        &spr.icons.resources[14], "Export at least 10000 waste in a single game"),
    KVR_ACHIEVEMENT_TIME_LIMIT = 28 ZEF_VALUES(2, "Survival", &spr.icons.unavailable[0], &spr.icons.timeUnit[0],
        "Reach a game over caused by the Limited Term contract"),
    KVR_ACHIEVEMENT_TOO_MANY_EXPORTS = 29 ZEF_VALUES(2, "Export Overload", &spr.icons.exports[0],
        &spr.icons.anyCargo[0], "Reach cycle 14 after having accepted at least 28 export contracts"),
    KVR_ACHIEVEMENT_IMPORT_COMPLETIONS = 30 ZEF_VALUES(2, "Beneficiary", &spr.icons.imports[0],
        &spr.icons.status[1], "Earn at least 75 import contract completions in a single game"),
    KVR_ACHIEVEMENT_MINED_OUT = 31 ZEF_VALUES(2, "Excavator", &spr.icons.minedOut[0], nullptr,
        "Completely mine out a deposit"),
    KVR_ACHIEVEMENT_TRAIN_DELIVER_WEIGHT = 32 ZEF_VALUES(2, "Workhorse", &spr.icons.multiCrate[0],
        &spr.icons.miniMamut[1], "Have a single train transport and deliver at least 75000 resources in its lifespan"),
    KVR_ACHIEVEMENT_HEAVY_HIGH_SPEED = 33 ZEF_VALUES(2, "Kinetic Fury", &spr.icons.multiCrate[0],
        &spr.icons.miniSpingaru[0], "Get a train weighing at least 1000 tons up to a speed of 75 m/s"),
    KVR_ACHIEVEMENT_SHOPPER = 34 ZEF_VALUES(2, "Shopper", &spr.icons.reputation16[0], &spr.icons.cards12[0],
        "Buy 60 cards from the shop in a single game"),
    KVR_ACHIEVEMENT_SNOW_TOWN = 35 ZEF_VALUES(2, "Snow Town", &spr.icons.housing[0], &spr.icons.snowflake[0],
        "Get the town up to 300 houses with the Town Hall above the snow line"),
    KVR_ACHIEVEMENT_UTOPIA = 36 ZEF_VALUES(2, "Utopia", &spr.icons.housing[0], &spr.icons.star[0],
        "Get the town up to 600 houses without ever going above 0% anger"),
} KVRAchievement;
ZEF_ENUM_INFO(KVRAchievement, uint32_t group; const char* title; const Sprite* frameIcon;
              const Sprite* symbolIcon; const char* description;);

enum : uint32_t {
    KVR_ACHIEVEMENT_COUNT = 36,
    // Words of a store: bit v is the achievement of value v.
    KVR_ACHIEVEMENT_WORDS = (KVR_ACHIEVEMENT_COUNT + 31) / 32,
    KVR_ACHIEVEMENTS_VERSION = 0,
};

// ---- [SECTION] stores ----

// Stores the achievement of value as earned (and, when challenge, as earned
// in challenge mode), then saves the file when save is set. True only when it
// was newly stored here: false when already held, for values outside 1..36,
// outside kvrAchievementsInit..kvrAchievementsUninit, and always with Steam,
// where it sets "<identifier>_0" (and "<identifier>_1" when challenge).
bool kvrAchievementEarn(bool challenge, uint32_t value, bool save);
// Whether set (0 earned at all, 1 in challenge mode) holds value; with Steam
// the achievement "<identifier>_<set>", false when the call fails. False for
// other sets and values, and without stores.
bool kvrAchievementHas(int set, uint32_t value);

// Start-up, inside the user directory: without Steam, the stores from
// "achievements.dat". A missing file is silent; another fault is reported on
// standard error ("Failed to read achievements file") and keeps what was read
// before it; a file of a newer version is kept aside first. Only running out
// of memory passes on.
void kvrAchievementsInit(void);
// Frees the stores; later calls find no achievements. Twice is harmless.
void kvrAchievementsUninit(void);
// Without Steam, writes both stores to "achievements.dat" in one step (the old
// file stays whole when that fails, which is reported on standard error).
// Nothing without stores.
void kvrAchievementsSave(void);

// One set: u32 count, then the identifiers of its achievements (u32 length and
// bytes each) in ascending value order. Bits of no achievement are not written.
void kvrAchievementsWrite(const BitSet* set, OutputStream* out);
// Reads one set into set (its bits are added). An unknown identifier is
// reported on standard error ("Unknown achievement %s") and skipped. A count
// or length beyond the bytes left throws before anything is allocated;
// what was read before a failure stays.
void kvrAchievementsRead(BitSet* set, InputStream* in);

// ---- [SECTION] badge ----

enum : uint32_t {
    KVR_BADGE_GOLD = 0xffe6c835,    // earned in challenge mode
    KVR_BADGE_SILVER = 0xffb7c3c5,  // earned outside it
    KVR_BADGE_GREY = 0xff45595c,    // not earned yet
};

// One achievement as a 176 x 48 badge: a dark plate with a moving shine, a
// frame whose pattern runs round it, the achievement's icons on the left and
// its title in the middle, all in the badge's colour. Mode 1 shows it as
// earned in challenge mode, 2 as earned outside it, 0 as the stores hold it
// (the achievements menu). A value of no achievement draws an empty badge.
ZEF_NEWL struct AchievementBadge {
    Component component;  // takes the mouse for its tooltip
    uint32_t value;
    int32_t mode;  // 0, 1 or 2
    // Phases: the frame's pattern in [0, 1), the shine's sweep in [0, 3).
    double p1, p2;
    BmfText title;    // in the GUI font, centred on both axes
    bool titleReady;  // the layout exists (the dispose slot frees it)
    char tooltip[256];
};

// Lays the title out once with guiRoot.font; the badge disposes itself when
// that fails.
void achievementBadgeInit(AchievementBadge* badge, uint32_t value, int32_t mode);
RUXE_API AchievementBadge* achievementBadgeNewL(Location loc, uint32_t value, int32_t mode);
// The colour the badge draws in now (ARGB).
uint32_t achievementBadgeColour(const AchievementBadge* badge);
void achievementBadgeUpdate(Component* c, GuiPoint p);
void achievementBadgePaint(Component* c);
// With a mode the description alone; with mode 0 it says how it stands.
void achievementBadgeTooltipQuery(TooltipQuery* out, Component* c);
