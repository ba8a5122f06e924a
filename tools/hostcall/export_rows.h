// The export table as host-side programs see it: each export's tag, block
// size, who removes the block and its result type, without the bodies.
#pragma once

namespace host {

struct ExportRow {
    const char* tag;
    int words;
    bool caller_removes;
    const char* result;  // "real", "int32", "int64" or "text"
};

#define ZV3_CALLER_REMOVES_stdcall false
#define ZV3_CALLER_REMOVES_cdecl true
#define ZV3_EXPORT(tag, words, convention, result, returns) \
    {#tag, words, ZV3_CALLER_REMOVES_##convention, #result},
inline constexpr ExportRow export_rows[] = {
#include "frame/exports.tbl"
};
#undef ZV3_EXPORT
#undef ZV3_CALLER_REMOVES_stdcall
#undef ZV3_CALLER_REMOVES_cdecl

}  // namespace host
