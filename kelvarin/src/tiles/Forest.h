// Trees as tile contents: the first forest of a new map, and its life during
// a game (growth, death, seeds thrown by mature trees that take root where
// no tree crowds them). A tree tile's word is 0x88800000 | stage.
#pragma once

#include <stdint.h>

struct KVRMap;

enum : uint32_t { KVR_TREE_WORD = 0x88800000u };

// The highest stage + 1 a tree reaches on ground of density d.
constexpr uint32_t kvrTreeStageLimit(uint32_t d) { return 255 - (255 - d) * (255 - d) / 255; }

// The first trees, written straight into the tile words (no chunk is built yet).
void kvrForestPlant(KVRMap* map);
// One forest tick at the scene's tick counter.
void kvrForestStep(KVRMap* map);
// The same at tick t.
void kvrForestStepAt(KVRMap* map, uint64_t t);
void kvrForestSpreadSeed(KVRMap* map, int32_t x, int32_t y);
// Crowds the tree at (x, y): young ones die, saplings lose 8 stages. 1 when
// the tile holds a tree.
int kvrTreeCrowd(KVRMap* map, int32_t x, int32_t y);
int kvrTreeCrowdAt(KVRMap* map, int32_t x, int32_t y);
uint8_t kvrReverseByte(uint8_t b);
// The scan's 4-bit offsets from the odd and the even bits of a byte.
uint32_t kvrForestOdd(uint32_t b);
uint32_t kvrForestEven(uint32_t b);
