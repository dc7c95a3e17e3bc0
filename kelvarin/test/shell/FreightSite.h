// The new game of a first freight run, made by the game's own code: the
// ready-made Start Game of a seed, on whose ground the search finds a site
// for the Train Core, a straight of track out of one of its gates, an Ore
// Mine beside the straight and a Steel Mill, which takes the mine's ore,
// beside it farther out, each with a station's four tiles on the straight.
// A generated map puts its few ore deposits on hills, where the mine, a
// platform beside it and a straight to a mill rarely all fit: the game is
// given an ore deposit under the mine's site, its camera over the site, and
// saved before the core is placed. Made apart from the runs because the
// game's headers and the X11 headers of a run cannot share a file.
#pragma once

#include <stdint.h>

struct FreightSite {
    int32_t core[2];                   // the core's first tile (4 x 4)
    int32_t mine[2], mill[2];          // the industries' first tiles (4 x 4)
    int32_t start[2], step[2];         // the straight's first tile and the step outwards
    int32_t length;                    // tiles of the straight
    int32_t mineStation, millStation;  // where along it each platform begins
    // A straight out of the core's opposite gate (start - 5 * step, the
    // other way) to a platform in station range of the Export Dock: the
    // core's platform its first four tiles, the dock's its last four; 0
    // tiles when not looked for.
    int32_t exportLength;
};

// The straight to the Export Dock as a site of its own: its platforms
// stand as the mine's and the mill's (the core's first, the dock's last).
inline FreightSite freightSiteExportLine(const FreightSite& s) {
    FreightSite e = s;
    e.start[0] = s.start[0] - 5 * s.step[0], e.start[1] = s.start[1] - 5 * s.step[1];
    e.step[0] = -s.step[0], e.step[1] = -s.step[1];
    e.length = s.exportLength;
    e.mineStation = 0, e.millStation = s.exportLength - 4;
    return e;
}

// The game of the seed with the site nearest the middle of the map, saved
// by the scene's save as "saves/<name>.sav" in userDir. Runs the start-up's
// table loads: call it in a process of its own. 0 when saved; 2 no world,
// 3 no site, 4 the mine refused on its deposit.
int freightSiteMake(const char* userDir, uint64_t seed, const char* name, FreightSite* out);
struct KVRGameConf;
// The site nearest the middle of the new world of the setup, its mine on
// one of the world's own ore deposits, the core within a straight of the
// Export Dock (exportLength), and the first tiles of count 4 x 4
// footprints where a Goods Factory may stand apart from it (the nearest to
// it first, -1 where there are fewer); nothing saved. 0 when found; 2 no
// world, 3 no site. In a process of its own, as above.
int freightSiteFind(const char* userDir, const KVRGameConf& conf, FreightSite* out, int32_t factories[][2],
                    int count);
// The world digest of the world freightSiteFind made, as the log of a new
// game prints it.
uint64_t freightSiteWorldDigest();
// The site as one line of numbers, and back; false when the line is short.
void freightSiteWrite(const FreightSite& s, const char* path);
bool freightSiteRead(FreightSite* s, const char* path);
