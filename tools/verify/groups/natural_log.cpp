// natural-log: the natural logarithm under every setting, precision 24
// included: the operands whose logarithm lies nearest a midpoint judged
// exactly against their MPFR results, and random operands across all
// binades and next to 1 judged exactly where the reference is certain,
// within its proven error elsewhere; the group's line says how many of
// each.
#include "verify/group.h"

#include <cmath>

#include "common/names.h"
#include "values/bits.h"

namespace verify::groups {

namespace {

std::vector<uint32_t> block_of_real(uint64_t bits) {
    return {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
}

// A positive finite operand for the logarithm: half from every binade
// alike (subnormals included), half next to 1 (1 + or - up to 2^-8).
uint64_t log_operand(operands::Random& rng) {
    constexpr uint64_t one = zv3::binary64::one;
    if (rng() & 1) {
        const uint64_t x = rng() >> 1;
        return x == 0 || x >= zv3::binary64::infinity ? one + 1 : x;
    }
    const uint64_t steps = 1 + (rng() >> (12 + rng() % 52));
    return rng() & 1 ? one + steps : one - steps;
}

// 1 + or - 2^-k and their three neighbours either side, k = 1 .. 52: where
// an evaluation of ln x next to 1 changes its method.
std::vector<uint64_t> log_operands_next_to_1() {
    constexpr uint64_t one = zv3::binary64::one;
    std::vector<uint64_t> xs;
    for (int k = 1; k <= 52; ++k)
        for (uint64_t edge : {one + (uint64_t{1} << (52 - k)), one - (uint64_t{1} << (53 - k))})
            for (uint64_t x = edge - 3; x <= edge + 3; ++x)
                if (x != one) xs.push_back(x);
    return xs;
}

// An operand in the middle of each row of a 7-bit first step (mantissa
// 1 + (row + 1/2)/128) in four binades; 1 + and - j 2^-13 (each cell of a
// second step next to 1); and 1.5 2^e for every binade and the subnormal
// ones: each word of a table of constants by rows, cells and multiples of
// ln 2 decides some of these results.
std::vector<uint64_t> log_operands_across_tables() {
    std::vector<uint64_t> xs;
    for (int row = 0; row < 128; ++row)
        for (int e : {0, 1, -1000, 1000}) xs.push_back(zv3::binary64::bits_of(std::ldexp(1 + (row + 0.5) / 128, e)));
    for (int j = 1; j <= 64; ++j)
        for (int sign : {1, -1}) xs.push_back(zv3::binary64::bits_of(1 + sign * j * 0x1p-13));
    for (int e = zv3::binary64::min_subnormal_exponent + 1; e <= zv3::binary64::max_exponent; ++e) xs.push_back(zv3::binary64::bits_of(std::ldexp(1.5, e)));
    return xs;
}

}  // namespace

void natural_log(Run& run) {
    Report& report = run.report;
    const Library& lib = run.lib;
    const Options& options = run.options;
    const size_t i = index_of(names::natural_log);
    const Export& e = exports()[i];
    std::vector<std::vector<uint32_t>> hard, random;
    for (uint64_t x : model::natural_log_hard_operands()) hard.push_back(block_of_real(x));
    const size_t next_to_1 = log_operands_next_to_1().size();
    for (uint64_t x : log_operands_next_to_1()) random.push_back(block_of_real(x));
    const size_t across_tables = log_operands_across_tables().size();
    for (uint64_t x : log_operands_across_tables()) random.push_back(block_of_real(x));
    operands::Random rng(options.seed + 2);
    int certain = 0;
    for (int n = 0; n < options.size(random_blocks); ++n) random.push_back(block_of_real(log_operand(rng)));
    for (const std::vector<uint32_t>& w : random)
        certain += !model::natural_log_reference(uint64_t{w[1]} << 32 | w[0]).undecided;
    const std::string undecided = std::to_string(random.size() - certain);
    if (!run.start("a check for each setting over the " + std::to_string(hard.size()) +
                   " operands whose logarithm lies nearest a midpoint or whose fast first "
                   "approximation alone rounds wrong, judged exactly against their results from "
                   "MPFR, and one over " + std::to_string(next_to_1) + " operands next to 1 +- 2^-k, " +
                   std::to_string(across_tables) + " across rows, cells and binades and " +
                   std::to_string(random.size() - next_to_1 - across_tables) +
                   " random operands, judged exactly on the " + std::to_string(certain) +
                   " where the reference's own logarithm is certain and within its proven error (" +
                   model::natural_log_error_bound + ", either neighbour of the midpoint) on " +
                   undecided)) return;
    if (!lib.functions[i]) return;
    // Every setting, precision 24 included: the logarithm never loads its
    // operand into the x87, and hands its result back with an 80-bit load.
    for (uint16_t cw : host::all_settings) {
        if (record(report, an_export(e.name()), first_fault_of(lib, i, cw, hard))) continue;
        record(report, an_export(e.name()), first_fault_of(lib, i, cw, random));
    }
}

}  // namespace verify::groups
