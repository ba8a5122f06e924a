// The export table as host-side programs see it: each export's tag, block
// size, who removes the block, its result type, the operands it reads and
// the text of what it returns.  The operands are the table's own column,
// read here once for every program (zv3call, zv3bench, the native checks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/call_outcome.h"

namespace host {

struct ExportRow {
    const char* tag;
    int words;
    bool caller_removes;
    const char* result;   // "real", "int32", "int64" or "text"
    const char* reads;    // the operands, for example "(D0 I2)"
    const char* returns;  // for example "round_to_places(D(0), I(2))"
};

#define ZV3_CALLER_REMOVES_stdcall false
#define ZV3_CALLER_REMOVES_cdecl true
#define ZV3_EXPORT(tag, words, convention, result, reads, returns) \
    {#tag, words, ZV3_CALLER_REMOVES_##convention, #result, #reads, #returns},
inline constexpr ExportRow export_rows[] = {
#include "frame/exports.tbl"
};
#undef ZV3_CALLER_REMOVES_stdcall
#undef ZV3_CALLER_REMOVES_cdecl

// An operand a row reads: its type (D, I or L) and first word.
struct RowOperand {
    char type;
    int word;
};

// The operands of a reads column, "(D0 I2)": how many, and the n-th.
constexpr int operand_count(const char* reads) {
    int n = 0;
    for (const char* p = reads; *p; ++p) n += *p == 'D' || *p == 'I' || *p == 'L';
    return n;
}
constexpr RowOperand operand_at(const char* reads, int n) {
    const char* p = reads;
    for (int seen = -1;; ++p)
        if ((*p == 'D' || *p == 'I' || *p == 'L') && ++seen == n) break;
    RowOperand o{*p, 0};
    while (*++p >= '0' && *p <= '9') o.word = 10 * o.word + (*p - '0');
    return o;
}

// The operands a reads column names, in its order.
inline std::vector<RowOperand> operands_in(const char* reads) {
    std::vector<RowOperand> operands;
    for (int n = 0; n < operand_count(reads); ++n) operands.push_back(operand_at(reads, n));
    return operands;
}
inline std::vector<RowOperand> operands_of(const ExportRow& row) { return operands_in(row.reads); }

// The words where a row's reals start (bit k for Dk), as a host's
// prototype declares them.
constexpr uint32_t real_words(const ExportRow& row) {
    uint32_t mask = 0;
    for (int n = 0; n < operand_count(row.reads); ++n)
        if (operand_at(row.reads, n).type == 'D') mask |= uint32_t{1} << operand_at(row.reads, n).word;
    return mask;
}

// A row's result type.
inline outcome::Result result_type(const ExportRow& row) {
    const std::string type = row.result;
    return type == "real" ? outcome::Result::real : type == "int32" ? outcome::Result::int32
         : type == "int64" ? outcome::Result::int64 : outcome::Result::text;
}

// What a row returns in the contract's notation, each of its operands
// D(k) written Dk: "round_to_places(D0, I2)".
inline std::string rule(const ExportRow& row) {
    std::string s = row.returns;
    for (const RowOperand& o : operands_of(row)) {
        const std::string spelled = std::string(1, o.type) + "(" + std::to_string(o.word) + ")";
        for (size_t at = s.find(spelled); at != std::string::npos; at = s.find(spelled, at))
            s.replace(at, spelled.size(), spelled.substr(0, 1) + std::to_string(o.word));
    }
    return s;
}

}  // namespace host
