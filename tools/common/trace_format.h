// The trace that zv3trace.dll writes and zv3verify --replay reads, defined
// once for both: header-only and freestanding.
//
// A trace is UTF-8 text, a line each, every line ending in "\n".  A run of
// the shim (one process) appends its header, then a line for each call:
//   # zv3trace format 3
//   # shim: zv3trace.dll VERSION
//   # traced: PATH, SIZE bytes, SHA-256 HEX, version VERSION
//   # process: PATH, pid N
//   # separator: "S"              the time separator the traced library read
//   # windows: ...; processor: ...; x87: ...
//   # exports: all | TAG TAG ... [; not exports, ignored: NAME ...]
//   # limit: N MB for this run's lines (ZV3TRACE_MAX_MB)
//   t=THREAD TAG cw=XXXX w=XXXXXXXX,XXXXXXXX,... RESULT flags=XX
//   t=THREAD TAG cw=XXXX w=... trap=CODE at=+OFFSET flags=XX
//   t=THREAD TAG cw=XXXX w=... RESULT pending=CODE at=+OFFSET flags=XX
// RESULT is real=HEX16 (DECIMAL), real=none (st(0) held no binary64),
// int32=HEX8 (DECIMAL), int64=HEX16 (DECIMAL) or text="TEXT", where TEXT
// keeps printable ASCII other than " and \ and writes any other character
// as \uXXXX.  The hex is exact; the decimal (the fewest digits that read
// back as the value, DIGITSeEXPONENT) is for reading.  flags are the
// x87 exception flags the call raised (at most 3F).  A trap is an outcome
// of its own (common/call_outcome.h): "trap=CODE" in place of the result
// when the exception CODE (8 hex digits, C000008E for an x87 zero divide)
// was taken inside the call, which never returned to the shim; flags are
// then those of the x87 at the trap.  "pending=CODE" after the result when
// the call returned with an unmasked exception flag set: the host's next
// waiting x87 instruction takes the trap CODE.  Either way "at=+OFFSET"
// says where the instruction that raised it lies in the traced library
// ("at=ADDRESS", without the "+", when it lies outside).  A
// "# cut:" line ends the run's lines when they reached the limit or the
// file could take no more, and says which; "# error:" lines say why the
// shim could not work.  Any other line that begins with "#" is a comment.
// Every line the shim writes is exactly as above: one way to write each
// value, nothing more.
//
// Format 2 has no traps: a call that trapped inside is missing, and one
// that left a trap pending recorded what st(0) held.  Format 1 has the
// lines of 2 without "# exports:" and "# limit:" (and wrote a subnormal's
// decimal wrongly; its hex was right).
#pragma once

#include "values/x87_setting.h"

namespace trace_format {

inline constexpr int version = 3;
inline constexpr int first_with_traps = 3;
inline constexpr int oldest_read = 1;

inline constexpr char comment = '#';
inline constexpr char format_key[] = "# zv3trace format ";
inline constexpr char shim_key[] = "# shim: ";
inline constexpr char traced_key[] = "# traced: ";
inline constexpr char process_key[] = "# process: ";
inline constexpr char separator_key[] = "# separator: ";
inline constexpr char system_key[] = "# windows: ";
inline constexpr char exports_key[] = "# exports: ";
inline constexpr char limit_key[] = "# limit: ";
inline constexpr char cut_key[] = "# cut: ";
inline constexpr char error_key[] = "# error: ";

// A call line's fields, in this order, one space between each: the
// thread (decimal), the tag, the control word, the words, the result
// (a number's decimal follows it in parentheses) and the flags, each hex
// number in upper case with exactly the digits given here.
inline constexpr char field_separator = ' ';
inline constexpr char thread_field[] = "t=";
inline constexpr char cw_field[] = "cw=";
inline constexpr int cw_digits = 4;
inline constexpr char words_field[] = "w=";
inline constexpr char word_separator = ',';
inline constexpr int word_digits = 8;
inline constexpr char flags_field[] = "flags=";
inline constexpr int flags_digits = 2;
inline constexpr unsigned flags_most = zv3::flag::all;
inline constexpr char no_binary64[] = "none";

// A trap: where the exception was taken, its code and address.
enum class Trap { none, inside, pending };
inline constexpr char trap_field[] = "trap=";
inline constexpr char pending_field[] = "pending=";
inline constexpr char at_field[] = "at=";
inline constexpr char offset_mark = '+';
inline constexpr int code_digits = 8;
inline constexpr int address_digits = 8;

// A text result's characters between double quotes: printable ASCII other
// than " and \ as it is, any other character as \u and four hex digits.
inline constexpr char quote = '"';
inline constexpr char escape[] = "\\u";
inline constexpr int escape_digits = 4;
inline constexpr bool written_as_is(unsigned c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// The result kinds, in the order of the export table's result types (and
// of the reference's model::Kind, which tools/verify/replay.cpp checks).
enum class Result { real, int32, int64, text };
inline constexpr const char* result_names[] = {"real", "int32", "int64", "text"};
// Hex digits of a number result (a real's bits or an integer).
inline constexpr int result_digits[] = {16, 8, 16, 0};
// Characters of a text result recorded at most.
inline constexpr int text_limit = 256;

}  // namespace trace_format
