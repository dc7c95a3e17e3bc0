// Where deposits go: random sites under a predicate, the site tests, and a
// new game's deposit step with or without the placement bias.
#include <stdio.h>

#include "Struts.h"
#include "Map.h"
#include "MapGen.h"
#include "Scene.h"
#include "cards/Cards.h"
#include "structures/Structure.h"

namespace {

// Width and height in tiles of the structure on the type's deposit card; a card without a
// structure kind counts as 1 x 1.
void footprint(uint32_t type, int32_t* w, int32_t* h) {
    const Card* card = kvrDepositCard(type);
    *w = cardStructureKind(card) ? (int32_t)cardStructureKind(card)->width : 1;
    *h = cardStructureKind(card) ? (int32_t)cardStructureKind(card)->height : 1;
}

// Both corners are inclusive. They are clipped to the map first, so a window around a tile near
// the edge reads only existing grid cells.
bool structureIn(const KVRMap* map, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 >= (int32_t)map->width) x1 = (int32_t)map->width - 1;
    if (y1 >= (int32_t)map->height) y1 = (int32_t)map->height - 1;
    for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x <= x1; x++)
            if (map->structureGrid[y][x]) return true;
    return false;
}

}  // namespace

MapGenRandom mapGenRandomSeeded(uint64_t seed) {
    // The state is kept to 48 bits. Multiplier, increment and seed scrambling are those of
    // java.util.Random, so changing any of them changes the deposits that a given seed produces.
    return MapGenRandom{(seed & ((1ull << 48) - 1)) ^ 0x5DEECE66Dull, 0x5DEECE66Dull, 11};
}

uint64_t mapGenDraw(MapGenRandom* rng) {
    // The unsigned product may wrap at 64 bits without harm, since only its low 48 bits are kept.
    // The result is the upper 32 of those.
    rng->state = (rng->state * rng->multiplier + rng->increment) & ((1ull << 48) - 1);
    return rng->state >> 16;
}

// Tries up to 128 random tiles and adds a deposit at the first one the predicate accepts,
// returning the predicate's answer, or 0 with the list unchanged. Each try costs two draws, x
// before y, so the number of refusals shifts every later draw from the same generator.
uint8_t mapGenPlaceRandom(PList* list, uint32_t width, uint32_t height, MapGenRandom* rng, uint32_t type,
                          MapGenSitePredicate predicate, void* user) {
    int32_t fw, fh;
    footprint(type, &fw, &fh);
    // Keeps the two moduli below at 1 or more.
    if ((int64_t)width < 2 * fw - 1 || (int64_t)height < 2 * fh - 1) return 0;
    for (int i = 0; i < 128; i++) {
        // x runs from fw - 1 to width - fw, so a footprint reaching either way from x stays on the
        // map. With width 10 and fw 3 this is 2 + draw % 6, which gives 2 to 7.
        int32_t x = fw - 1 + (int32_t)(mapGenDraw(rng) % (uint64_t)(width - 2 * fw + 2));
        int32_t y = fh - 1 + (int32_t)(mapGenDraw(rng) % (uint64_t)(height - 2 * fh + 2));
        uint8_t answer = predicate(list, x, y, type, user);
        if (answer) {
            KVRDeposit d{(int16_t)x, (int16_t)y, type, 0};
            pListAddV(list, 1, &d);
            return answer;
        }
    }
    return 0;
}

// True when at least one position of the footprint that covers tile (x, y) is level enough. A 2 x
// 2 footprint is tried at four positions, with its top left tile from (x - 1, y - 1) to (x, y).
bool mapGenSiteIsFlat(const KVRMap* map, int32_t x, int32_t y, uint32_t type) {
    int32_t fw, fh;
    footprint(type, &fw, &fh);
    int32_t w = (int32_t)map->width, h = (int32_t)map->height;
    for (int32_t t = y - fh + 1; t <= y; t++)
        for (int32_t c = x - fw + 1; c <= x; c++) {
            int32_t lo = 255, hi = 0;
            // The heights belong to tile corners, so fh tiles span fh + 1 rows of them, and the
            // columns likewise.
            for (int32_t row = t; row <= t + fh; row++) {
                if (row < 1 || row > h - 1) continue;
                for (int32_t col = c; col <= c + fw; col++) {
                    if (col < 1 || col > w) continue;
                    int32_t v = map->heights[row][col];
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
            }
            // lo and hi still at their start values mean that no corner was inside the limits;
            // such a position passes.
            if (lo == 255 && hi == 0) return true;
            // The corners may differ by one step at most, and the lowest must be 10 or more: 10
            // and 11 pass, 9 and 10 do not, nor do 10 and 12.
            if (hi <= lo + 1 && lo > 9) return true;
        }
    return false;
}

// The loosest test: it looks at tile (x, y) alone, ignoring both the footprint and the industry
// distance.
uint8_t mapGenSiteFree(PList* list, int32_t x, int32_t y, uint32_t, void* user) {
    const KVRMap* map = (const KVRMap*)user;
    for (size_t i = 0; i < list->count; i++) {
        const KVRDeposit* d = pListAt<KVRDeposit>(list, i);
        if (d->x == x && d->y == y) return 0;
    }
    return kvrMapContains(map, x, y) && !map->structureGrid[y][x];
}

uint8_t mapGenSiteSpaced(PList* list, int32_t x, int32_t y, uint32_t, void* user) {
    const KVRMap* map = (const KVRMap*)user;
    int32_t r = scene.ss.industryDistance;
    for (size_t i = 0; i < list->count; i++) {
        const KVRDeposit* d = pListAt<KVRDeposit>(list, i);
        int32_t dx = d->x - x, dy = d->y - y;
        // The distance is taken per axis, so the closed area is a square. With r = 3 a deposit at
        // dx = 3, dy = 0 refuses the site and one at dx = 4 does not.
        if (dx >= -r && dx <= r && dy >= -r && dy <= r) return 0;
    }
    return !structureIn(map, x - r, y - r, x + r, y + r);
}

uint8_t mapGenSiteGood(PList* list, int32_t x, int32_t y, uint32_t type, void* user) {
    return mapGenSiteIsFlat((const KVRMap*)user, x, y, type) && mapGenSiteSpaced(list, x, y, type, user);
}

uint8_t mapGenSiteBad(PList* list, int32_t x, int32_t y, uint32_t type, void* user) {
    return !mapGenSiteIsFlat((const KVRMap*)user, x, y, type) && mapGenSiteSpaced(list, x, y, type, user);
}

// Spends one of the type's count whether or not a site was found, which is what lets the caller's
// loops end.
void sceneDepositPlaceBiased(uint32_t type, SceneDepositState* s) {
    KVRMap* map = s->map;
    // A negative bonus is paid back by 3 for each deposit sent to uneven ground, with no second
    // attempt if that fails. Starting at -4, two deposits go there (-4, -1, 2) and the next one
    // looks for level ground.
    if (s->depositBonus < 0) {
        s->depositBonus += 3;
        mapGenPlaceRandom(&map->depositList, map->width, map->height, &s->rng, type, mapGenSiteBad, map);
    } else if (!mapGenPlaceRandom(&map->depositList, map->width, map->height, &s->rng, type, mapGenSiteGood, map)) {
        // When no level, spaced site turned up, any free tile will do.
        mapGenPlaceRandom(&map->depositList, map->width, map->height, &s->rng, type, mapGenSiteFree, map);
    }
    s->counts[type]--;
}

void sceneStartBonuses(const KVRGameConf* conf, const uint8_t* bitmap, int32_t* portBonus, int32_t* depositBonus) {
    *depositBonus = 0;
    // Without the bias the port bonus comes from the seed alone, as -1, 0 or 1, and the deposit
    // bonus stays 0.
    if (!conf->placementBias) {
        *portBonus = (int32_t)(conf->seed % 3) - 1;
        return;
    }
    int64_t v = (int64_t)mapGenBadness(conf, bitmap);
    int64_t b = (int32_t)conf->biasValue;
    lfprintln(LOC, stdout, "Heightmap badness = %u", (unsigned)v);
    *portBonus = v >= b + 20 ? 1 : v <= b - 20 ? -1 : 0;
    lfprintln(LOC, stdout, "Port placement bonus =  %i", *portBonus);
    // A port bonus is set off against the deposits. With b = 100, v = 130 gives port bonus 1 and
    // deposit bonus (130 - 20 - 100) / 4 = 2, while v = 70 gives -1 and -2; the division truncates
    // towards zero.
    int64_t a = *portBonus == 1 ? -20 : *portBonus == -1 ? 20 : 0;
    *depositBonus = (int32_t)((v + a - b) / 4);
    lfprintln(LOC, stdout, "Deposit placement bonus =  %i", *depositBonus);
    fflush(stdout);
}

void sceneDepositsPlace(KVRMap* map, const KVRGameConf* conf, int32_t depositBonus) {
    SceneDepositState s{mapGenRandomSeeded(conf->seed + 8), {0, 0, 0, 0}, depositBonus, map};
    PList* list = &map->depositList;
    if (!conf->placementBias) {
        for (uint32_t type = 0; type < 4; type++) {
            // depositMax is the largest number of extras on top of depositMin, not a total: 2 and
            // 3 give 2 to 5 deposits.
            uint64_t n = conf->deposits[type].depositMin + mapGenDraw(&s.rng) % (conf->deposits[type].depositMax + 1u);
            for (uint64_t i = 0; i < n; i++)
                mapGenPlaceRandom(list, map->width, map->height, &s.rng, type, mapGenSiteSpaced, map);
        }
        return;
    }
    // Four draws shuffle the types. The minimum pass walks this order forwards and the extras pass
    // backwards, so the type served last in one comes first in the other.
    uint32_t order[4] = {0, 1, 2, 3};
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t k = (uint32_t)(mapGenDraw(&s.rng) % 4);
        uint32_t t = order[i];
        order[i] = order[k];
        order[k] = t;
    }
    auto anyLeft = [&] { return s.counts[0] || s.counts[1] || s.counts[2] || s.counts[3]; };
    // The minimum is dealt out one deposit per type and round, so the types take turns at the
    // bonus.
    for (uint32_t t = 0; t < 4; t++) s.counts[t] = conf->deposits[t].depositMin;
    while (anyLeft())
        for (uint32_t type : order)
            if (s.counts[type]) sceneDepositPlaceBiased(type, &s);
    // The extras start from whatever bonus the minimum pass left. Here a count is a number of
    // turns, and a turn may place nothing.
    for (uint32_t t = 0; t < 4; t++) s.counts[t] = conf->deposits[t].depositMax;
    while (anyLeft())
        for (int i = 3; i >= 0; i--) {
            uint32_t type = order[i];
            if (!s.counts[type]) continue;
            if (s.depositBonus > 0) {
                // The bonus is lowered before the call, which may turn it negative and so choose a
                // bad site. From 4 it goes to 1, a good site, then -1; from 1 it goes to -2, a bad
                // site that brings it back to 1, then -1.
                s.depositBonus -= 3;
                sceneDepositPlaceBiased(type, &s);
                s.depositBonus -= 2;
            } else if (s.depositBonus < 0) {
                // A negative bonus is worked off here by giving up the deposit.
                s.depositBonus += 2;
                s.counts[type]--;
            } else {
                // At zero, chance decides: raise the bonus and place nothing, place on a bad site
                // and lower the bonus, or do nothing. The turn is spent in all three cases.
                switch (mapGenDraw(&s.rng) % 3) {
                    case 0: s.depositBonus = 2; break;
                    case 1:
                        mapGenPlaceRandom(list, map->width, map->height, &s.rng, type, mapGenSiteBad, map);
                        s.depositBonus -= 2;
                        break;
                    default: break;
                }
                s.counts[type]--;
            }
        }
}
