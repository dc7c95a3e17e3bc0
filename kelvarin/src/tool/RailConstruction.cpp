#include "tool/RailConstruction.h"

#include <string.h>

#include "Exception.h"
#include "KVRIO.h"
#include "Map.h"
#include "Resources.h"

void rcsInit(RailConstructionSettings* s) {
    memset(s, 0, sizeof *s);
    s->signalSpacing = 4;
    s->turntableDir = 3;
    s->autoConnect = 1;
    s->length = 4;
}

void rcsSave(const RailConstructionSettings* s, OutputStream* out) {
    kvrIOWriteU(out, RCS_VERSION);
    uint32_t words[7];
    memcpy(words, s, sizeof words);
    for (uint32_t w : words) kvrIOWriteU(out, w);
}

void rcsLoad(RailConstructionSettings* s, InputStream* in) {
    const uint32_t version = kvrIOReadU(in);
    if (version != RCS_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    uint32_t words[7];
    for (uint32_t& w : words) w = kvrIOReadU(in);
    RailConstructionSettings r;
    memcpy(&r, words, sizeof r);
    r.mode = 0;
    kvrIOValidateBool(&r.removeMode);
    kvrIOValidateBool(&r.highSpeed);
    kvrIOValidateBool(&r.electrified);
    kvrIOValidateBool(&r.signal2);
    // Only the low bytes of these two words carry the flag.
    uint8_t b = (uint8_t)r.autoConnect;
    kvrIOValidateBool(&b);
    r.autoConnect = (r.autoConnect & ~0xFFu) | b;
    b = (uint8_t)r.yAligned;
    kvrIOValidateBool(&b);
    r.yAligned = (r.yAligned & ~0xFFu) | b;
    r.signalSpacing &= 0xF;
    r.turntableDir &= 3;
    r.length &= 0xFF;
    *s = r;
}

// ---- [SECTION] rail prices ----

namespace {

constexpr uint32_t ord(uint32_t bit) { return (uint32_t)__builtin_ctz(bit); }

}  // namespace

void kvrRailCostAdd(Stash* cost, int32_t n, uint8_t highSpeed, uint8_t electrified) {
    cost->amount[ord(RES_METAL)] += n;
    if (highSpeed)
        cost->amount[ord(RES_CEMENT)] += 2 * n;
    else
        cost->amount[ord(RES_LUMBER)] += 3 * n;
    if (electrified) cost->amount[ord(RES_METAL)] += n;
}

void kvrRailCostRemove(Stash* cost, uint32_t word, int32_t n) {
    cost->amount[ord(RES_METAL)] -= (word & RAIL_ELECTRIFIED) ? 2 * n : n;
}

uint8_t kvrRailCostConvert(Stash* cost, uint32_t word, int32_t n, uint8_t highSpeed, uint8_t electrified) {
    if (highSpeed && !(word & RAIL_HIGH_SPEED)) cost->amount[ord(RES_CEMENT)] += 2 * n;
    if (!highSpeed && (word & RAIL_HIGH_SPEED)) cost->amount[ord(RES_LUMBER)] += 3 * n;
    if (electrified && !(word & RAIL_ELECTRIFIED)) cost->amount[ord(RES_METAL)] += n;
    if (!electrified && (word & RAIL_ELECTRIFIED)) cost->amount[ord(RES_METAL)] -= n;
    return electrified;
}
