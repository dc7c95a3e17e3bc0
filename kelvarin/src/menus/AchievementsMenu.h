// The achievements page ("Progress" on the main menu): every achievement as
// a badge, earned or not, in three category grids of three columns.
#pragma once

#include <stdint.h>

struct Bar;
struct Sprite;
struct TrainMenu;

// Makes guiStyleTeal current and puts the page into the menu screen,
// replacing its page. The badges read the stores as they are now.
void achievementsMenuInit(TrainMenu* menu);
// A category: its heading in ubuntu16 with the icon on the left, then a grid
// (named "amCategory<key>") of the badges of every achievement whose
// category is key, in declaration order.
void addCategory(Bar* bar, uint32_t key, const char* heading, const Sprite* icon);
