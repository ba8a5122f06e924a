// zv3call: call one export of zv3.dll the way a host does and show what
// came back: the result, whether the stack came back balanced, and the x87
// exception flags the call raised.  Run zv3call --help for the forms of the
// arguments, the options and the exit codes.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/names.h"
#include "common/tag_distance.h"
#include "hostcall/export_rows.h"
#include "hostcall/hostcall.h"
#include "program/options.h"
#include "program/program.h"

namespace {

using host::export_rows;
using host::ExportRow;
using program::fail;

// Exit codes.
constexpr int call_sound = 0;       // the call came back with a result and a balanced stack
constexpr int call_unsound = 1;     // no result, an unbalanced stack, a changed control word or an exception
constexpr int usage_error = 2;      // nothing was called
constexpr int library_missing = 3;  // the DLL could not be loaded or lacks the export
constexpr int call_trapped = 4;     // an x87 exception the control word unmasks trapped; the masked run was sound

const char usage[] =
    "usage: zv3call [OPTION]... TAG-or-NAME [ARG]...\n"
    "       zv3call --list [TAG-or-NAME]\n"
    "\n"
    "Calls one export of zv3.dll the way a host does and prints the result,\n"
    "whether the stack came back balanced, and the x87 flags the call raised.\n"
    "Name the export by its tag (II111iiIiI), its full name\n"
    "(Vorbask_A07E3B6D_8_II111iiIiI) or its decorated name from zv3.def\n"
    "(Vorbask_A07E3B6D_8_II111iiIiI@24). Tags are case-sensitive: for a name\n"
    "that matches none, zv3call suggests a tag that differs in a few places.\n"
    "\n"
    "Each ARG fills the next words of the argument block, from w0; words left\n"
    "over are zero. zv3call shows which words each value filled and what the\n"
    "export reads from them, and warns of a value in a word it ignores:\n"
    "  d:REAL   a binary64, two words (d:1.005, d:-0.0, d:inf, d:nan, d:snan, and\n"
    "           a NaN with a payload: d:nan:0x123, d:-snan:0x5); a value beyond\n"
    "           the binary64 range, or so small that it rounds to 0, is refused\n"
    "  i:INT32  a 32-bit integer, one word: -2147483648 to 2147483647, or hex\n"
    "           0x0 to 0xFFFFFFFF (i:0x10, i:-0x10)\n"
    "  l:INT64  a 64-bit integer, two words, low half first (decimal or 0x hex)\n"
    "  w:WORD   a raw 32-bit word, decimal or 0x hex (w:0xFFFFFFFE)\n"
    "\n"
    "Options may come anywhere on the line, as --option=VALUE or --option VALUE\n"
    "(or /option:VALUE), each once:\n"
    "  --precision=24|53|64   x87 precision for the call (default 53, as a\n"
    "                         Windows thread starts; 24 as Direct3D 9 sets it)\n"
    "  --rounding=nearest|down|up|zero   x87 rounding direction (default nearest)\n"
    "  --cw=HEX               the whole x87 control word instead of those two\n"
    "                         (--cw=067F; --cw=1332 unmasks invalid, zero divide\n"
    "                         and overflow)\n"
    "  --dll=PATH             load this zv3.dll (or the zv3.dll in this folder)\n"
    "                         instead of the one beside zv3call\n"
    "  --list [NAME]          list every export (or the one named): name, words,\n"
    "                         who removes them, result type and what it returns\n"
    "  --version              the version of zv3call\n"
    "  -h, --help             this text (also /? and -?)\n"
    "\n"
    "Where this x87 does not honour the setting asked for (an emulated x87 that\n"
    "rounds binary64 loads at precision 24, or never traps), zv3call says so;\n"
    "zv3.dll serves its computed exports in software under such a setting.\n"
    "\n"
    "Under a control word that unmasks an exception (--cw=1332), a call that\n"
    "raises it traps: zv3call shows the trap (its code, the instruction that\n"
    "raised it and its offset in zv3.dll, and whether it was taken inside the\n"
    "call or left pending at the return), then what the same call gives with\n"
    "every exception masked.\n"
    "\n"
    "Exit codes: 0 the call came back sound; 1 it did not (no result, an\n"
    "unbalanced stack, a changed control word, or an exception other than an\n"
    "x87 trap inside the call); 2 a usage error, nothing called; 3 no export\n"
    "has that name, or the DLL could not be loaded or does not export it; 4 the\n"
    "call trapped, and with every exception masked it came back sound.\n";

// The tag of a name: the name itself, or the part after the prefix, with a
// decoration from zv3.def (a leading _ or a trailing @N) taken off.
std::string tag_of(std::string name) {
    if (name.size() > 1 && name[0] == '_') name.erase(0, 1);
    const size_t at = name.rfind('@');
    if (at != std::string::npos && at + 1 < name.size() &&
        name.find_first_not_of("0123456789", at + 1) == std::string::npos)
        name.erase(at);
    const std::string prefix = names::prefix;
    return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}

const ExportRow* find_row(const std::string& name) {
    const std::string tag = tag_of(name);
    for (const ExportRow& row : export_rows)
        if (tag == row.tag) return &row;
    return nullptr;
}

// The @N of a decorated name, where it gives one that is not the row's
// block size in bytes: the name belongs to no export.
bool decoration_fits(const std::string& name, const ExportRow& row) {
    const size_t at = name.rfind('@');
    if (at == std::string::npos || name.find_first_not_of("0123456789", at + 1) != std::string::npos) return true;
    return name.substr(at + 1) == std::to_string(4 * row.words);
}

// The export a name that matches none most nearly names, if it differs in
// no more than three places (a case difference counting half); else null.
const ExportRow* closest_row(const std::string& name) {
    const std::string tag = tag_of(name);
    const int i = tag_distance::nearest(tag.data(), tag.data() + tag.size(), static_cast<int>(std::size(export_rows)),
                                        [](int k) { return export_rows[k].tag; });
    return i < 0 ? nullptr : &export_rows[i];
}

// A NaN written as [-]nan or [-]snan, optionally :PAYLOAD (hex or
// decimal): its bits in *bits; false when text is no NaN of that form.
bool nan_bits(const std::string& arg, const char* text, uint64_t* bits) {
    const bool negative = *text == '-';
    if (negative) ++text;
    const bool signalling = std::strncmp(text, "snan", 4) == 0;
    if (!signalling && std::strncmp(text, "nan", 3) != 0) return false;
    text += signalling ? 4 : 3;
    // A signalling NaN needs a payload bit set (by default the one below the
    // quiet bit, as compilers write it); the quiet bit is the top one.
    uint64_t payload = signalling ? zv3::binary64::quiet_bit >> 1 : 0;
    if (*text == ':') {
        char* end = nullptr;
        errno = 0;
        payload = std::strtoull(text + 1, &end, 0);
        if (*end != '\0' || end == text + 1 || text[1] == '-' || errno == ERANGE || payload >= zv3::binary64::quiet_bit ||
            (signalling && payload == 0))
            fail(usage_error, arg + ": a NaN's payload is " + (signalling ? "1" : "0") +
                                  " to 0x7FFFFFFFFFFFF (51 bits; the quiet bit is set by nan, clear by snan)");
    } else if (*text != '\0') {
        return false;
    }
    namespace binary64 = zv3::binary64;
    *bits = (negative ? binary64::sign_bit : 0) | binary64::infinity | (signalling ? 0 : binary64::quiet_bit) | payload;
    return true;
}

// Whether a decimal or hexadecimal real's significand has a digit other
// than 0: such a number is not zero, even where it rounds to zero.
bool nonzero_significand(const char* text) {
    const bool hex = std::strstr(text, "0x") || std::strstr(text, "0X");
    for (const char* p = text + (hex ? 2 : 0); *p; ++p) {
        if (hex ? (*p == 'p' || *p == 'P') : (*p == 'e' || *p == 'E')) break;
        if (std::isxdigit(static_cast<unsigned char>(*p)) && *p != '0' && (hex || std::isdigit(static_cast<unsigned char>(*p))))
            return true;
    }
    return false;
}

// A whole number in decimal or, after 0x (and an optional sign), hex; no
// octal.  False when malformed; *out_of_range when beyond 64 bits.
bool whole_number(const char* text, long long* value, unsigned long long* magnitude, bool* hex, bool* out_of_range) {
    const bool negative = *text == '-';
    const char* digits = text + (negative || *text == '+');
    *hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    char* end = nullptr;
    errno = 0;
    *magnitude = std::strtoull(*hex ? digits + 2 : digits, &end, *hex ? 16 : 10);
    if (*end != '\0' || end == (*hex ? digits + 2 : digits) || !std::isxdigit(static_cast<unsigned char>(*(*hex ? digits + 2 : digits))))
        return false;
    *out_of_range = errno == ERANGE;
    *value = negative ? static_cast<long long>(0 - *magnitude) : static_cast<long long>(*magnitude);
    return true;
}

// Appends the words of one typed argument; on a malformed one, says why.
void append_argument(const std::string& arg, std::vector<uint32_t>& words) {
    const char* const forms = " (expected d:REAL, i:INT32, l:INT64 or w:WORD; see --help)";
    if (arg.size() < 3 || arg[1] != ':') fail(usage_error, "malformed argument " + arg + forms);
    const char* text = arg.c_str() + 2;
    char* end = nullptr;
    errno = 0;
    auto out_of_range = [&](const char* range) { fail(usage_error, arg + ": out of range for " + range); };
    switch (arg[0]) {
    case 'd': {
        uint64_t bits;
        if (!nan_bits(arg, text, &bits)) {
            const double d = std::strtod(text, &end);
            if (*end != '\0' || end == text) fail(usage_error, "malformed argument " + arg + forms);
            if (std::isinf(d) && errno == ERANGE)
                fail(usage_error, arg + ": beyond the binary64 range (its largest value is 1.7976931348623157e308); "
                                        "write d:inf or d:-inf for an infinity");
            if (d == 0 && nonzero_significand(text))
                fail(usage_error, arg + ": below the binary64 range, it would round to 0 (the smallest binary64 "
                                        "above 0 is 4.9406564584124654e-324); write d:0 or d:-0 for a zero");
            bits = zv3::binary64::bits_of(d);
        }
        words.push_back(static_cast<uint32_t>(bits));
        words.push_back(static_cast<uint32_t>(bits >> 32));
        return;
    }
    case 'i': {
        long long v;
        unsigned long long magnitude;
        bool hex, too_large;
        if (!whole_number(text, &v, &magnitude, &hex, &too_large)) fail(usage_error, "malformed argument " + arg + forms);
        // In hex a 32-bit pattern up to 0xFFFFFFFF is the integer with those bits.
        const bool fits = !too_large && (*text == '-' ? magnitude <= 0x80000000ull
                                                      : magnitude <= (hex ? 0xFFFFFFFFull : 0x7FFFFFFFull));
        if (!fits) out_of_range("a 32-bit integer (-2147483648 to 2147483647, or 0x0 to 0xFFFFFFFF)");
        words.push_back(static_cast<uint32_t>(v));
        return;
    }
    case 'l': {
        long long v;
        unsigned long long magnitude;
        bool hex, too_large;
        if (!whole_number(text, &v, &magnitude, &hex, &too_large)) fail(usage_error, "malformed argument " + arg + forms);
        const bool fits = !too_large && (*text == '-' ? magnitude <= 0x8000000000000000ull
                                                      : hex || magnitude <= 0x7FFFFFFFFFFFFFFFull);
        if (!fits) out_of_range("a 64-bit integer");
        words.push_back(static_cast<uint32_t>(static_cast<uint64_t>(v)));
        words.push_back(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
        return;
    }
    case 'w': {
        if (*text == '-' || *text == '+') fail(usage_error, "malformed argument " + arg + " (a word is 0 to 0xFFFFFFFF)");
        const unsigned long long v = std::strtoull(text, &end, 0);
        if (*end != '\0' || end == text) fail(usage_error, "malformed argument " + arg + forms);
        if (errno == ERANGE || v > UINT32_MAX) out_of_range("a 32-bit word (0 to 0xFFFFFFFF)");
        words.push_back(static_cast<uint32_t>(v));
        return;
    }
    default:
        fail(usage_error, "malformed argument " + arg + forms);
    }
}

// Lists the rows, or the one row only.
void list_exports(const ExportRow* only) {
    std::printf("%-29s %5s  %-7s  %-6s %s\n", "name", "words", "removes", "result", "returns");
    for (const ExportRow& row : export_rows)
        if (only == nullptr || only == &row)
            std::printf("%s%s %5d  %-7s  %-6s %s\n", names::prefix, row.tag, row.words,
                        row.caller_removes ? "caller" : "callee", row.result, host::rule(row).c_str());
}

// The operand a row reads at word k (its first word, or the second of a
// real or 64-bit integer); type 0 where the row ignores k.
host::RowOperand use_of_word(const ExportRow& row, int k) {
    for (const host::RowOperand& operand : host::operands_of(row)) {
        const int span = operand.type == 'I' ? 1 : 2;
        if (k >= operand.word && k < operand.word + span) return operand;
    }
    return {0, 0};
}

// One line a word of the block: what the export reads from it, or that it
// ignores it.  Warns of a value in an ignored word, which most often means
// an argument meant for a later word.
void show_block(const ExportRow& row, const std::vector<uint32_t>& words) {
    std::printf("block: %d word%s\n", row.words, row.words == 1 ? "" : "s");
    std::vector<int> ignored_but_set;
    for (int k = 0; k < row.words; ++k) {
        const host::RowOperand use = use_of_word(row, k);
        char line[160];
        if (use.type == 0) {
            std::snprintf(line, sizeof line, "  w%-2d = 0x%08lX  ignored by this export", k,
                          static_cast<unsigned long>(words[k]));
            if (words[k] != 0) ignored_but_set.push_back(k);
        } else if (use.word != k) {
            std::snprintf(line, sizeof line, "  w%-2d = 0x%08lX  (high half of %c%d)", k,
                          static_cast<unsigned long>(words[k]), use.type, use.word);
        } else {
            const uint64_t value = use.type == 'I' ? words[k] : uint64_t{words[k]} | uint64_t{words[k + 1]} << 32;
            const std::string shown = use.type == 'D'   ? host::show_real(value)
                                      : use.type == 'L' ? host::show_int64(value)
                                                        : host::show_int32(static_cast<uint32_t>(value));
            std::snprintf(line, sizeof line, "  w%-2d = 0x%08lX  %c%d = %s", k, static_cast<unsigned long>(words[k]),
                          use.type, k, shown.c_str());
        }
        std::printf("%s\n", line);
    }
    for (int k : ignored_but_set)
        std::printf("warning: w%d holds 0x%08lX, but %s ignores w%d: an argument meant for a word it reads? "
                    "(w:0 fills a word to skip it)\n",
                    k, static_cast<unsigned long>(words[k]), row.tag, k);
}

// Notes on a setting this x87 cannot honour, as the library and the tests
// probe it.
void note_unhonoured_setting(const ExportRow& row, uint16_t cw) {
    if (std::strcmp(row.result, "real") == 0 && !x87::honours(cw))
        std::printf("note: this x87 does not honour %s (an emulated x87); zv3.dll serves its computed exports "
                    "in software there, exactly as a hardware x87 would; a real it hands back unchanged may "
                    "still be rounded by this x87's binary64 load\n",
                    host::setting_name(cw).c_str());
    if ((cw & zv3::control::masks) != zv3::control::masks && !host::x87_traps_unmasked())
        std::printf("note: control word %04X unmasks exceptions, but %s: no trap is reported here\n", cw,
                    host::x87_never_traps_reason);
}

int call_export(const ExportRow& row, const std::vector<uint32_t>& words, uint16_t cw, const std::string& named) {
    const std::string dll = host::dll_in(named);
    const HMODULE library = host::load_library(dll);
    if (library == nullptr)
        fail(library_missing, "cannot load " + program::shown(dll) + ": " +
                                  host::windows_error_text(GetLastError(), program::shown(dll)));
    const std::string name = std::string(names::prefix) + row.tag;
    const FARPROC fn = GetProcAddress(library, name.c_str());
    if (fn == nullptr) fail(library_missing, program::shown(dll) + " does not export " + name);

    const host::CallOutcome o = host::call_outcome(fn, words, cw);
    const bool caller_removes = row.caller_removes;
    std::printf("%s  (%d word%s, %s removes, %s, x87 control word %04X)\n", name.c_str(), row.words,
                row.words == 1 ? "" : "s", caller_removes ? "caller" : "callee", row.result, cw);
    std::printf("returns: %s\n", host::rule(row).c_str());
    show_block(row, words);
    note_unhonoured_setting(row, cw);
    if (o.trapped()) {
        // The trap is the call's outcome: what the registers held after it
        // is nothing the export produced.  Its masked run says what the
        // trap stood in for.
        std::printf("trap: %s\n", host::describe_trap(o.call.trap).c_str());
        std::printf("with every exception masked (x87 control word %04X), the same call gives:\n",
                    o.masked.record.cw_set);
    }
    const host::GuardedCall& g = o.trapped() ? o.masked : o.call;
    if (g.abandoned) {
        std::printf("exception: %s inside the export; the call was abandoned\n",
                    host::exception_name(g.exception).c_str());
        return call_unsound;
    }
    const host::CallRecord& r = g.record;
    const outcome::Result type = host::result_type(row);
    const host::Value value = host::read_value(type, r);
    bool ok = true;
    if (type == outcome::Result::real && r.x87_pushed() != 1) {
        std::printf("result: missing (%d values left on the x87 stack)\n", r.x87_pushed());
        ok = false;
    } else if (!value.valid) {
        std::printf("result: st(0) does not hold a binary64\n");
        ok = false;
    } else if (type == outcome::Result::text) {
        std::printf("result: \"%s\"\n", program::shown(program::utf8(value.text)).c_str());
    } else {
        std::printf("result: %s\n", type == outcome::Result::real    ? host::show_real(value.bits).c_str()
                                    : type == outcome::Result::int64 ? host::show_int64(value.bits).c_str()
                                                                      : host::show_int32(static_cast<uint32_t>(value.bits)).c_str());
    }

    const int expected_change = caller_removes ? -4 * row.words : 0;
    if (r.stack_change() == expected_change) {
        std::printf("stack: balanced (%s removed %d bytes)\n", caller_removes ? "caller" : "callee", 4 * row.words);
    } else {
        std::printf("stack: UNBALANCED (esp moved by %d bytes, expected %d)\n", r.stack_change(), expected_change);
        ok = false;
    }
    if (!r.control_word_kept()) {
        std::printf("x87 control word changed to %04X\n", r.cw_after);
        ok = false;
    }
    std::printf("x87 flags raised: %s\n", host::flag_list(r.flags_raised()).c_str());
    if (!ok) return call_unsound;
    return o.trapped() ? call_trapped : call_sound;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    program::start_output();
    program::name_program("zv3call");
    const std::vector<std::string> args = program::arguments(argc, argv);
    // The call runs at 53-bit precision and to nearest, as a Windows thread
    // starts, with the other bits of this thread's control word, unless
    // asked otherwise.
    uint16_t cw = zv3::with_rounding(zv3::with_precision(x87::control_word(), zv3::double_precision),
                                     zv3::Rounding::to_nearest);
    const program::CommandLine line(args,
                                    {{"--precision", "24, 53 or 64"},
                                     {"--rounding", "nearest, down, up or zero"},
                                     {"--cw", "a control word in hex (--cw=027F)"},
                                     {"--dll", "a path"},
                                     {"--list", nullptr}},
                                    usage_error);
    if (line.asks_for_help()) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (line.asks_for_version()) {
        std::printf("zv3call %s\n", program::version_and_revision().c_str());
        return 0;
    }
    const char* const whole_word = "--cw gives the whole control word, precision and rounding included; give one or the other";
    line.refuse_together("--cw", "--precision", whole_word);
    line.refuse_together("--cw", "--rounding", whole_word);
    if (line.has("--precision")) {
        const std::string value = line.value("--precision");
        const zv3::Precision precisions[] = {zv3::single_precision, zv3::double_precision, zv3::extended_precision};
        bool known = false;
        for (zv3::Precision p : precisions)
            if (value == std::to_string(p)) {
                cw = zv3::with_precision(cw, p);
                known = true;
            }
        if (!known) fail(usage_error, "--precision needs 24, 53 or 64, not '" + value + "'");
    }
    if (line.has("--rounding")) {
        const std::string value = line.value("--rounding");
        using zv3::Rounding;
        const struct {
            const char* word;
            Rounding rounding;
        } roundings[] = {{"nearest", Rounding::to_nearest}, {"down", Rounding::down}, {"up", Rounding::up},
                         {"zero", Rounding::towards_zero}};
        bool known = false;
        for (const auto& r : roundings)
            if (value == r.word) {
                cw = zv3::with_rounding(cw, r.rounding);
                known = true;
            }
        if (!known) fail(usage_error, "--rounding needs nearest, down, up or zero, not '" + value + "'");
    }
    if (line.has("--cw")) cw = static_cast<uint16_t>(line.hex_number("--cw", 0xFFFF));
    const std::string dll = line.has("--dll") ? line.value("--dll") : host::library_path();
    const bool list = line.has("--list");
    const std::vector<std::string>& operands = line.operands();  // the export's name, then its arguments
    if (operands.empty() && !list) {
        std::fputs(usage, stderr);
        return usage_error;
    }
    const ExportRow* row = operands.empty() ? nullptr : find_row(operands[0]);
    if (!operands.empty() && (row == nullptr || !decoration_fits(operands[0], *row))) {
        const ExportRow* closest = row ? row : closest_row(operands[0]);
        std::string hint = "tags are case-sensitive; try --list";
        if (row) hint = std::string(row->tag) + " takes " + std::to_string(4 * row->words) + " bytes, so its name ends @" +
                        std::to_string(4 * row->words);
        else if (closest) hint = "tags are case-sensitive; the closest is " + std::string(closest->tag) + "; try --list";
        fail(library_missing, "no export named " + operands[0] + " (" + hint + ")");
    }
    if (list) {
        if (operands.size() > 1) fail(usage_error, "--list takes at most one name");
        list_exports(row);
        return 0;
    }

    std::vector<uint32_t> words;
    for (size_t k = 1; k < operands.size(); ++k) append_argument(operands[k], words);
    if (static_cast<int>(words.size()) > row->words)
        fail(usage_error, "the arguments fill " + std::to_string(words.size()) + " words, but " + row->tag +
                              " takes " + std::to_string(row->words));
    words.resize(row->words, 0);
    return call_export(*row, words, cw, dll);
}
