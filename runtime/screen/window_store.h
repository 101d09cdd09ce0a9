// The window store: every window record, character and attribute plane, the
// screen ownership map and every menu's text live in one contiguous area, the
// workspace's WINDOWS table (uWBASE, MAX_WSTORE bytes). Callers hold block
// numbers, never addresses: freeing a block moves every block behind it, so
// an address from uWSlocation is good only until the next free.
//
// Layout: two tables of 410 unsigned 32-bit words (offset of each block
// number from the store's start, all bits set for a free number; length in
// bytes), then the blocks, packed without gaps from byte 3280 in the order
// they were taken. A block's length is the request rounded up to a multiple
// of 4 plus 32 spare bytes, which count against the store's size.
#pragma once

#include <cstdint>

constexpr int kWsBlocks = 410;
constexpr int kWsTables = 2 * kWsBlocks * 4;  // 3280: where the blocks begin
constexpr int kWsSpare = 32;

// Empties the store; a store smaller than its two tables ends the job (fatal
// 14).
void uWSinit();
// A block number for size bytes (contents not cleared), or -1 when the store
// is full or all 410 numbers are taken.
int uWSallocate(int size);
// Frees a block and compacts the store; a number out of range or already free
// is ignored.
void uWSdeallocate(int block);
// The block's current address, nullptr for a free or unknown number.
uint8_t* uWSlocation(int block);
// The fill point in bytes (the tables included), and the highest reached.
int uGETfree_win();
int uGETused_win();
int uGETmax_win();
// Length of a block as taken (rounded, spare bytes included), 0 when free.
int window_block_length(int block);
