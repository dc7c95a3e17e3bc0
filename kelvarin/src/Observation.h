// What the programs that play the game by its input read of it, and how
// often it draws for them. With KVR_GUI_NAMES set to a file the screens
// write the names list there (gui/GuiNames.h); this module writes what the
// game screen adds to it (the world lines) and the files beside it: the
// tiles in view, the frame count and the world digests. Each is written
// whole and only when it changes. Nothing here changes the game: the frame
// calls it after the game has done its part, and with the variable unset
// every call returns at once.
#pragma once

#include <stdint.h>

enum : uint32_t {
    SCENE_TILES_LISTED = 4096,
    SCENE_DIGEST_TICKS = 100,   // a session's digest line every this many ticks
    SCENE_DIGEST_LINES = 64,    // the latest lines the digest file keeps
};

// ---- [SECTION] frame file and test drawing ----

// With KVR_TEST_DRAW set to N > 1, the screens draw one frame in N (a
// software GL driver spends nearly all of a run drawing) and each frame for
// which a script asked: the file named by KVR_GUI_NAMES with ".draw"
// appended exists (the frame removes it). Every frame still ticks, reads its
// input and writes the names lists.
enum { KVR_TEST_DRAW_MAX = 600 };  // a picture at least every ten seconds
// Whether the frame being run draws (a frame that does not, swaps nothing:
// the input is read by inputSwap either way).
bool kvrFrameDraws(void);
// With KVR_TEST_RATE set to N (0 to KVR_TEST_RATE_MAX), the frames a second
// the game paces to, 0 for none: a run that waits on ticks (every frame is
// one) need not sleep through them. Anything else: the game's own rate.
enum { KVR_TEST_RATE_MAX = 6000 };
double kvrTestRate(double gameRate);
// With KVR_GUI_NAMES set, the file of that name with ".frame" appended holds
// "FRAMES DRAWN" after every frame (kvrFramesRun and kvrFrameDrawn,
// RunHandler.h): the frames run and the last one drawn, so that a script
// wanting a picture of the state it saw at FRAMES asks and waits for DRAWN
// to pass it.
void kvrObsFrameWrite(void);

// ---- [SECTION] game screen ----

// The game screen's names list with its world lines (the tile under the
// pointer, the structures, the town, stocks, contracts, the Train Core's
// rows, trains and their orders, a tutorial's state and the other players'
// cursors), then kvrObsTilesWrite: every frame, drawn or not.
void kvrObsGameScreenWrite(void);
// With KVR_GUI_NAMES set, writes beside that file, at a game's first frame and
// whenever it changes, the line
// "state TICKS PAUSED CYCLE SEA" and for each map tile whose centre the camera
// shows inside its view "tile X Y PX PY WORD LOW HIGH KIND": the window pixel
// of the centre on the ground, the tile word (hexadecimal), the lowest and
// highest of its corner heights and the reader of the structure on it ("-"
// for none). At most SCENE_TILES_LISTED tiles, nearest the view's middle
// first, so that a view zoomed far out costs a bounded file. SEA is the sea
// level: a corner below it is under water. Written every frame, drawn or
// not (the frame count beside it: kvrObsFrameWrite).
void kvrObsTilesWrite(void);
// With KVR_GUI_NAMES set, in a session: after each tick whose lockstep
// number (the session's timer) is a multiple of SCENE_DIGEST_TICKS, the line
// "digest TICK HASH" (hexadecimal) joins the file with ".digest" in place of
// ".tiles", which keeps the latest SCENE_DIGEST_LINES of them. HASH folds
// sceneWorldDigest with every sync check value (each category and every map
// chunk), so two machines of one session can be compared tick for tick.
// Alone, TICK is the game's tick count, a line comes at each multiple of
// SCENE_DIGEST_TICKS, and a paused game's line of the tick it stands at
// follows the world as it stands (the pause included), so that a save and
// its load can be compared.
void kvrObsDigestWrite(void);
// The digest of a digest line: FNV-1a over the world's digest and every
// sync value, each part hashed as every peer hashes it.
uint64_t kvrObsSessionDigest(void);
// The game is gone: the next game writes its files afresh, even ones equal
// to this game's.
void kvrObsGameEnded(void);
