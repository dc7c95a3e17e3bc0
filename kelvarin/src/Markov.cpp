// Markov name chains: reading, writing and generation.
#include "Markov.h"

#include <stdio.h>
#include <string.h>

#include "KVRIO.h"
#include "Memory.h"

// ---- [SECTION] reading ----

namespace {

// Loads a syllable graph from a stream, writes it back in the same layout, and walks it at random
// to build names. The stream holds three tagged sections in fixed order: syllable texts, weighted
// continuations, then hashes of forbidden names. Continuations are stored as pointers into the
// chain's own syllable array, which the writer turns back into indices. Generation appends to a
// caller's list, backtracks on dead ends, and rejects a finished name whose hash is in the
// forbidden map.
void expectTag(InputStream* in, uint32_t expected) {
    uint32_t got = kvrIOReadU(in);
    if (got != expected) THROW(EXC_FORMAT, "Expected %#x, got %#x", expected, got);
}

}  // namespace

// Also copes with a chain whose reading stopped halfway, since markovChainInit zeroes it first.
// The cast needs the disposable at the very start of MarkovChain.
void mcDispose(Disposable* d) {
    MarkovChain* chain = reinterpret_cast<MarkovChain*>(d);
    if (chain->syllables) {
        for (uint32_t i = 0; i < chain->syllableCount; i++) {
            ofree(LOC, chain->syllables[i].text);
            ofree(LOC, chain->syllables[i].continuations);
        }
        ofree(LOC, chain->syllables);
        chain->syllables = nullptr;
    }
    chain->syllableCount = 0;
    // Buckets stay null until the forbidden section is reached, so a chain that failed earlier has
    // no map to tear down. The memset below makes a second call skip this too.
    if (chain->forbidden.buckets) lhMapUninit(&chain->forbidden);
    memset(&chain->forbidden, 0, sizeof chain->forbidden);
}

// Rethrows a short read or I/O error as EXC_IO naming the syllable; the message relies on
// syllableCount being set before the first call.
void markovChainReadSyllable(MarkovChain* chain, uint32_t index, InputStream* in) {
    TRY {
        chain->syllables[index].text = kvrIOReadStr(in);
    } CATCH(EXC_END_OF_STREAM | EXC_IO) {
        THROW_CAUSED(EXC_IO, "End of stream reading syllable %u/%u", index, chain->syllableCount);
    } END_TRY
}

// If reading throws, the finalizer disposes the half-built chain, so the caller gets the exception
// and no chain to free.
void markovChainInit(MarkovChain* chain, InputStream* in) {
    memset(chain, 0, sizeof *chain);
    disposableInitL(LOC, &chain->disposable, mcDispose);
    TRY {
        FINALLY(EXC_ANY, disposeV, chain);
        expectTag(in, MARKOV_TAG_SYLL);
        // Every syllable takes at least its 4-byte length: a count the file
        // cannot hold is refused before allocating.
        uint32_t n = kvrIOReadCount(in, "syllable count", 4);
        chain->syllables = static_cast<MarkovSyllable*>(ocallocL(LOC, (n ? n : 1) * sizeof(MarkovSyllable)));
        chain->syllableCount = n;
        for (uint32_t i = 0; i < n; i++) markovChainReadSyllable(chain, i, in);

        expectTag(in, MARKOV_TAG_CONT);
        for (uint32_t i = 0; i < n; i++) {
            MarkovSyllable* s = &chain->syllables[i];
            s->totalWeight = 0;
            uint32_t k = kvrIOReadCount(in, "continuation count", 8);
            s->continuations =
                static_cast<MarkovContinuation*>(ocallocL(LOC, (k ? k : 1) * sizeof(MarkovContinuation)));
            s->continuationCount = k;
            for (uint32_t j = 0; j < k; j++) {
                uint32_t index = kvrIOReadU(in);
                if (index >= n) {
                    // The finalizer frees the text before the message is formatted.
                    char text[EXCEPTION_MESSAGE_SIZE];
                    snprintf(text, sizeof text, "%s", s->text);
                    THROW(EXC_FORMAT, "Continuation syllable index for \"%s\" out of bounds (%u / %u)", text, index,
                          n);
                }
                // The pointer goes straight into the syllables array, so that array must keep its
                // address while the chain lives.
                s->continuations[j].next = &chain->syllables[index];
                s->continuations[j].weight = kvrIOReadU(in);
                // A total past 32 bits would make the draw skip continuations.
                if (s->totalWeight > UINT32_MAX - s->continuations[j].weight) {
                    char text[EXCEPTION_MESSAGE_SIZE];
                    snprintf(text, sizeof text, "%s", s->text);
                    THROW(EXC_FORMAT, "Continuation weights of \"%s\" exceed 32 bits", text);
                }
                s->totalWeight += s->continuations[j].weight;
            }
        }

        expectTag(in, MARKOV_TAG_FORB);
        uint32_t m = kvrIOReadCount(in, "forbidden count", 4);
        lhMapInit(&chain->forbidden, m ? m : 1, &LH_MAP_KEY_64, &LH_MAP_VAL_REF);
        for (uint32_t i = 0; i < m; i++) {
            // The 32-bit value is sign-extended to match the keys markovNameHash returns.
            int64_t key = kvrIOReadI(in);
            lhMapPut(&chain->forbidden, &key, ASlot{.i = 0});
        }
    } END_TRY
}

// ---- [SECTION] writing ----

void markovChainWrite(const MarkovChain* chain, OutputStream* out) {
    kvrIOWriteU(out, MARKOV_TAG_SYLL);
    kvrIOWriteU(out, chain->syllableCount);
    for (uint32_t i = 0; i < chain->syllableCount; i++) kvrIOWriteStr(out, chain->syllables[i].text);
    kvrIOWriteU(out, MARKOV_TAG_CONT);
    for (uint32_t i = 0; i < chain->syllableCount; i++) {
        const MarkovSyllable* s = &chain->syllables[i];
        kvrIOWriteU(out, s->continuationCount);
        for (uint32_t j = 0; j < s->continuationCount; j++) {
            // Pointer difference from the array start gives back the index that was read.
            kvrIOWriteU(out, (uint32_t)(s->continuations[j].next - chain->syllables));
            kvrIOWriteU(out, s->continuations[j].weight);
        }
    }
    kvrIOWriteU(out, MARKOV_TAG_FORB);
    kvrIOWriteU(out, (uint32_t)chain->forbidden.count);
    for (LHMapEntry* e = chain->forbidden.oldest; e; e = e->newer)
        kvrIOWriteI(out, (int32_t)*static_cast<const int64_t*>(e->key));
}

// ---- [SECTION] generation ----

int64_t markovNameHash(const char* name, size_t length) {
    uint32_t h = 7;  // wraps as the signed 32-bit hash does
    for (size_t i = 0; i < length; i++) {
        int32_t c = (int8_t)name[i];
        if (c >= 'A' && c <= 'Z') c += 32;
        h = h * 31u + (uint32_t)c;
    }
    return (int64_t)(int32_t)h;
}

namespace {

void appendSyllable(PList* list, const MarkovSyllable* from, const MarkovSyllable* next) {
    size_t len = strlen(next->text);
    size_t fromLen = strlen(from->text);
    // A capital starts the name, where the previous syllable is empty, and follows a hyphen.
    bool capital = fromLen == 0 || from->text[fromLen - 1] == '-';
    pListAddV(list, len, next->text);
    if (capital) {
        char* first = pListAt<char>(list, list->count - len);
        if (*first >= 'a' && *first <= 'z') *first = (char)(*first - 32);
    }
}

bool forbidden(const MarkovChain* chain, const PList* list, size_t start) {
    int64_t key = markovNameHash(static_cast<const char*>(list->data) + start, list->count - start);
    return lhMapContains(&chain->forbidden, &key);
}

// steps: the syllables this name may still try; 0 stops every level.
bool generate(MarkovChain* chain, MarkovRandom* g, PList* list, size_t start, MarkovSyllable* s, uint32_t depth,
              uint32_t* steps) {
    if (depth == 0) return false;
    if (s->totalWeight == 0) return false;
    size_t mark = list->count;
    // Advances only after both guards, so a refused call uses up no random number. The state keeps
    // 48 bits, and the draw takes the upper 32.
    g->state = (g->state * g->multiplier + g->increment) & ((UINT64_C(1) << 48) - 1);
    uint64_t f = (g->state >> 16) % s->totalWeight;
    uint32_t k = s->continuationCount;
    uint32_t i = 0;
    // Weighted pick: with weights 2, 3, 5 and f = 4 the sums run 2, 5, so index 1 is chosen. As f
    // is below totalWeight, the loop always breaks with i < k.
    for (uint64_t sum = 0; i < k; i++) {
        sum += s->continuations[i].weight;
        if (sum > f) break;
    }
    // Starts at the drawn continuation and wraps, trying each at most once: from 1 of 3 the order
    // is 1, 2, 0. A zero-weight continuation is never drawn, yet can be reached here as a
    // fallback.
    for (uint32_t tries = 0; tries < k && *steps > 0; tries++, i = (i + 1) % k) {
        --*steps;
        MarkovSyllable* next = s->continuations[i].next;
        // An empty text ends the name: nothing is appended and the list is checked as it stands.
        if (next->text[0]) {
            appendSyllable(list, s, next);
            if (!generate(chain, g, list, start, next, depth - 1, steps)) {
                // The deeper level cut back only to its own mark, which still includes this
                // syllable.
                pListRemoveN(list, mark, list->count - mark);
                continue;
            }
        }
        if (!forbidden(chain, list, start)) return true;
        if (list->count > mark) pListRemoveN(list, mark, list->count - mark);
    }
    return false;
}

}  // namespace

// Appends one name to the list, beginning at start, and returns true. False means depth or choices
// ran out with steps to spare, and the list is back at its former length; a spent step budget
// throws instead, so heavy backtracking cannot run on without limit.
bool markovChainGenerate(MarkovChain* chain, MarkovRandom* g, PList* list, size_t start, MarkovSyllable* s,
                         uint32_t depth) {
    uint32_t steps = MARKOV_GENERATE_STEPS;
    if (generate(chain, g, list, start, s, depth, &steps)) return true;
    // Every level that gave up cut the list back to its mark.
    if (steps == 0) THROW(EXC_FORMAT, "No name within %u syllables", (unsigned)MARKOV_GENERATE_STEPS);
    return false;
}
