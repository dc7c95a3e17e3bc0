// The score screen at the end of a game. Stand-in: it marks the screen as
// showing and puts a message box on the game's desktop; the score page
// comes with the front-end menus.
#pragma once

void scoreScreenInit(void);
