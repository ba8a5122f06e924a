// Argument blocks for tests: every word random, and the words an export
// reads drawn from special values (signed zeros, infinities, NaNs,
// subnormals, values near 2^52 and the binary64 limits), from ordinary
// numbers and from the edges of the x87's arithmetic.  Seeded, so every
// run draws the same blocks.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "reference/model.h"

namespace operands {

using Random = std::mt19937_64;

// A block for e: random bits everywhere, its operands drawn as above.
std::vector<uint32_t> block_for(const model::Export& e, Random& rng);

// A block for e whose operands are ordinary: reals from 0.5 to 1000, small
// positive integers, present-day times; nothing that overflows, divides by
// zero or is invalid.
std::vector<uint32_t> ordinary_block_for(const model::Export& e, Random& rng);

void put_real(std::vector<uint32_t>& w, int k, uint64_t bits);

// Every combination of a fixed special set over e's operands: each real
// from +-0, +-the smallest subnormal, the smallest normal's successor, +-1,
// 1 - 2^-52, +-2.5 (a halfway case), +-DBL_MAX, +-infinity, quiet and signalling NaNs of either sign with
// payloads, and for an export of one real also +-0.5 (at 0 places a sum
// of zero, -0 rounding down) and the reals next to DBL_MAX / 10^k for each
// scale of round-to-places (random blocks draw them too); each 32-bit integer from 0, +-1, 2, 9 and the two limits; each
// 64-bit one from 0, +-1, a present-day time and the two limits.  The words
// e ignores hold a fixed pattern.  The same blocks on every run.
std::vector<std::vector<uint32_t>> special_blocks(const model::Export& e);

// Blocks for an export whose result is worked out by arithmetic (none for
// the others) that take its steps to the edges of each precision, where a
// step's rounding rests on bits far below the kept ones: reals next to
// 2^24, 2^53 and 2^64, the smallest normals, the largest finite values and
// DBL_MAX / 10^k; pairs of reals 1 to 160 binades apart (sums that shift
// an operand 64 or 128 bits and more); pairs whose product lies just above
// a number of 24 or 53 bits, or is 2^64 - 1 or 2^64 + 1; a real next to
// such a product or its factor (a difference that cancels, a quotient
// that is nearly whole); and products and quotients next to the smallest
// normal and the smallest subnormal; and a lone real of few bits (+-0.25),
// whose steps are exact up to the last.  The other operands are mostly 1.
// The same blocks on every run.
std::vector<std::vector<uint32_t>> edge_blocks(const model::Export& e);

// Patterns for the words an export ignores, as word pairs (even, odd):
// zeros, ones, NaN patterns and an arbitrary pattern.  Whatever they hold
// must not change a result.
inline constexpr uint32_t ignored_word_fills[][2] = {
    {0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x00000000, 0x7FF80000},
    {0x00000001, 0x7FF00000}, {0xFFFFFFFF, 0xFFF7FFFF}, {0x12345678, 0x9ABCDEF0}};

}  // namespace operands
