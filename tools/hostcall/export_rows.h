// The export table as host-side programs see it: each export's tag, block
// size, who removes the block, its result type and the text of what it
// returns (where D(k), I(k) and L(k) name the words it reads).
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/call_outcome.h"

namespace host {

struct ExportRow {
    const char* tag;
    int words;
    bool caller_removes;
    const char* result;   // "real", "int32", "int64" or "text"
    const char* returns;  // for example "round_to_places(D(0), I(2))"
};

#define ZV3_CALLER_REMOVES_stdcall false
#define ZV3_CALLER_REMOVES_cdecl true
#define ZV3_EXPORT(tag, words, convention, result, returns) \
    {#tag, words, ZV3_CALLER_REMOVES_##convention, #result, #returns},
inline constexpr ExportRow export_rows[] = {
#include "frame/exports.tbl"
};
#undef ZV3_CALLER_REMOVES_stdcall
#undef ZV3_CALLER_REMOVES_cdecl

// Whether p, inside a row's returns text, starts one of its operands:
// D(k), I(k) or L(k), and not the end of a longer name such as to_real(.
inline bool starts_operand(const ExportRow& row, const char* p) {
    return (*p == 'D' || *p == 'I' || *p == 'L') && p[1] == '(' && p[2] >= '0' && p[2] <= '9' &&
           (p == row.returns || !(std::isalnum(static_cast<unsigned char>(p[-1])) || p[-1] == '_'));
}

// An operand a row reads: its type (D, I or L) and first word.
struct RowOperand {
    char type;
    int word;
};

// The operands a row's returns text names, in the order it names them.
inline std::vector<RowOperand> operands_of(const ExportRow& row) {
    std::vector<RowOperand> operands;
    for (const char* p = row.returns; *p; ++p)
        if (starts_operand(row, p)) operands.push_back({*p, static_cast<int>(std::strtoul(p + 2, nullptr, 10))});
    return operands;
}

// A row's result type.
inline outcome::Result result_type(const ExportRow& row) {
    const std::string type = row.result;
    return type == "real" ? outcome::Result::real : type == "int32" ? outcome::Result::int32
         : type == "int64" ? outcome::Result::int64 : outcome::Result::text;
}

// What a row returns in the contract's notation, D(0) written D0:
// "round_to_places(D0, I2)".
inline std::string rule(const ExportRow& row) {
    std::string s;
    for (const char* p = row.returns; *p; ++p) {
        s += *p;
        if (starts_operand(row, p))
            for (p += 2; *p != ')'; ++p) s += *p;
    }
    return s;
}

}  // namespace host
