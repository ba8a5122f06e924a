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

#include "hostcall/export_rows.h"
#include "hostcall/hostcall.h"

namespace {

using host::export_rows;
using host::ExportRow;

// Exit codes.
constexpr int call_sound = 0;       // the call came back with a result and a balanced stack
constexpr int call_unsound = 1;     // no result, an unbalanced stack, a changed control word or an exception
constexpr int usage_error = 2;      // nothing was called
constexpr int library_missing = 3;  // the DLL could not be loaded or lacks the export

const char usage[] =
    "usage: zv3call [OPTION]... TAG-or-NAME [ARG]...\n"
    "       zv3call --list\n"
    "\n"
    "Calls one export of zv3.dll the way a host does and prints the result,\n"
    "whether the stack came back balanced, and the x87 flags the call raised.\n"
    "Name the export by its tag (II111iiIiI) or its full name\n"
    "(Vorbask_A07E3B6D_8_II111iiIiI). Tags are case-sensitive: for a name that\n"
    "matches none, zv3call suggests the closest.\n"
    "\n"
    "Each ARG fills the next words of the argument block; words left over are zero:\n"
    "  d:REAL   a binary64, two words (d:1.005, d:-0.0, d:inf, d:nan)\n"
    "  i:INT32  a 32-bit integer, one word (-2147483648 to 2147483647)\n"
    "  l:INT64  a 64-bit integer, two words, low half first\n"
    "  w:WORD   a raw 32-bit word, decimal or 0x hex (w:0xFFFFFFFE)\n"
    "\n"
    "Options may come anywhere on the line:\n"
    "  --precision=24|53|64   x87 precision for the call (default 53, as a\n"
    "                         Windows thread starts; 24 as Direct3D 9 sets it)\n"
    "  --rounding=nearest|down|up|zero   x87 rounding direction (default nearest)\n"
    "  --cw=HEX               the whole x87 control word instead (--cw=067F;\n"
    "                         --cw=1332 unmasks invalid, zero divide and overflow)\n"
    "  --dll=PATH             load this zv3.dll instead of the one beside zv3call\n"
    "  --list                 list every export: name, words, who removes them,\n"
    "                         result type and what it returns\n"
    "  -h, --help             this text\n"
    "\n"
    "Where this x87 cannot honour the setting asked for (an emulated x87 that\n"
    "rounds binary64 loads at precision 24, or never traps), zv3call says so.\n"
    "\n"
    "Exit codes: 0 the call came back sound; 1 it did not (no result, an\n"
    "unbalanced stack, a changed control word, or an exception inside the\n"
    "call); 2 a usage error, nothing called; 3 the DLL could not be loaded or\n"
    "does not export the name.\n";

[[noreturn]] void fail(int code, const std::string& message) {
    std::fprintf(stderr, "zv3call: %s\n", message.c_str());
    std::exit(code);
}

std::string tag_of(const std::string& name) {
    const std::string prefix = host::name_prefix;
    return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}

const ExportRow* find_row(const std::string& name) {
    const std::string tag = tag_of(name);
    for (const ExportRow& row : export_rows)
        if (tag == row.tag) return &row;
    return nullptr;
}

// Edit distance between two tags, a case difference counting half, so
// that the same letters in another case come first.
int distance(const std::string& a, const std::string& b) {
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(2 * j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(2 * i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int change = a[i - 1] == b[j - 1]                                   ? 0
                               : std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                                         std::tolower(static_cast<unsigned char>(b[j - 1]))
                                   ? 1
                                   : 2;
            const int next = std::min({row[j] + 2, row[j - 1] + 2, diagonal + change});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

// The export a name that matches none most nearly names.
const ExportRow& closest_row(const std::string& name) {
    std::string tag = tag_of(name);
    if (tag.size() > 10 && ::_strnicmp(tag.c_str(), host::name_prefix, std::strlen(host::name_prefix)) == 0)
        tag = tag.substr(std::strlen(host::name_prefix));
    const ExportRow* best = &export_rows[0];
    for (const ExportRow& row : export_rows)
        if (distance(tag, row.tag) < distance(tag, best->tag)) best = &row;
    return *best;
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
        const double d = std::strtod(text, &end);
        if (*end != '\0') fail(usage_error, "malformed argument " + arg + forms);
        if (errno == ERANGE && std::isinf(d)) out_of_range("a binary64 (beyond +-1.7976931348623157e308)");
        const uint64_t bits = host::bits_of(d);
        words.push_back(static_cast<uint32_t>(bits));
        words.push_back(static_cast<uint32_t>(bits >> 32));
        return;
    }
    case 'i': {
        const long long v = std::strtoll(text, &end, 10);
        if (*end != '\0' || end == text) fail(usage_error, "malformed argument " + arg + forms);
        if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) out_of_range("a 32-bit integer (-2147483648 to 2147483647)");
        words.push_back(static_cast<uint32_t>(v));
        return;
    }
    case 'l': {
        const long long v = std::strtoll(text, &end, 10);
        if (*end != '\0' || end == text) fail(usage_error, "malformed argument " + arg + forms);
        if (errno == ERANGE) out_of_range("a 64-bit integer");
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

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
    return s;
}

void list_exports() {
    std::printf("%-29s %5s  %-7s  %-6s %s\n", "name", "words", "removes", "result", "returns");
    for (const ExportRow& row : export_rows)
        std::printf("%s%s %5d  %-7s  %-6s %s\n", host::name_prefix, row.tag, row.words,
                    row.caller_removes ? "caller" : "callee", row.result, host::rule(row).c_str());
}

// Notes on a setting this x87 cannot honour, as the tests probe it.
void note_unhonoured_setting(const ExportRow& row, uint16_t cw) {
    if (std::strcmp(row.result, "real") == 0 && !host::x87_loads_exactly(cw))
        std::printf("note: %s: results may differ from a Windows host's\n",
                    host::x87_loads_inexactly_reason(cw).c_str());
    if ((cw & 0x3F) != 0x3F && !host::x87_traps_unmasked())
        std::printf("note: control word %04X unmasks exceptions, but %s: no trap is reported here\n", cw,
                    host::x87_never_traps_reason);
}

int call_export(const ExportRow& row, const std::vector<uint32_t>& words, uint16_t cw, const std::string& dll) {
    const HMODULE library = LoadLibraryA(dll.c_str());
    if (library == nullptr) fail(library_missing, "cannot load " + dll + ": " + host::windows_error_text(GetLastError(), dll));
    const std::string name = std::string(host::name_prefix) + row.tag;
    const FARPROC fn = GetProcAddress(library, name.c_str());
    if (fn == nullptr) fail(library_missing, dll + " does not export " + name);

    const host::GuardedCall g = host::call_guarded(fn, words, cw);
    const host::CallRecord& r = g.record;
    const bool caller_removes = row.caller_removes;
    std::printf("%s  (%d word%s, %s removes, %s, x87 control word %04X)\n", name.c_str(), row.words,
                row.words == 1 ? "" : "s", caller_removes ? "caller" : "callee", row.result, cw);
    std::printf("returns: %s\n", host::rule(row).c_str());
    note_unhonoured_setting(row, cw);
    if (g.abandoned) {
        std::printf("exception: %s inside the export; the call was abandoned\n",
                    host::exception_name(g.exception).c_str());
        return call_unsound;
    }

    const std::string result = row.result;
    bool ok = true;
    if (result == "real") {
        uint64_t bits = 0;
        if (r.x87_pushed() != 1) {
            std::printf("result: missing (%d values left on the x87 stack)\n", r.x87_pushed());
            ok = false;
        } else if (!host::st0_as_binary64(r.st0, &bits)) {
            std::printf("result: st(0) does not hold a binary64\n");
            ok = false;
        } else {
            std::printf("result: %s\n", host::show_real(bits).c_str());
        }
    } else if (result == "int32") {
        std::printf("result: %s\n", host::show_int32(r.eax).c_str());
    } else if (result == "int64") {
        const uint64_t v = uint64_t{r.edx} << 32 | r.eax;
        std::printf("result: %s\n", host::show_int64(v).c_str());
    } else {
        const auto* text = reinterpret_cast<const wchar_t*>(r.eax);
        std::printf("result: \"%s\"\n", text ? utf8(text).c_str() : "(null)");
    }

    const int expected_change = caller_removes ? -4 * row.words : 0;
    if (r.stack_change() == expected_change) {
        std::printf("stack: balanced (%s removed %d bytes)\n", caller_removes ? "caller" : "callee", 4 * row.words);
    } else {
        std::printf("stack: UNBALANCED (esp moved by %d bytes, expected %d)\n", r.stack_change(), expected_change);
        ok = false;
    }
    if (r.cw_after != cw) {
        std::printf("x87 control word changed to %04X\n", r.cw_after);
        ok = false;
    }
    static const char* const flag_names[] = {"invalid", "denormal", "zero-divide", "overflow", "underflow", "inexact"};
    std::string flags;
    for (int bit = 0; bit < 6; ++bit)
        if (r.flags_raised() & (1 << bit)) flags += std::string(flags.empty() ? "" : ", ") + flag_names[bit];
    std::printf("x87 flags raised: %s\n", flags.empty() ? "none" : flags.c_str());
    if (g.exception != 0) {
        std::printf("x87 trap: %s (%d in all); the call went on with every exception masked\n",
                    host::exception_name(g.exception).c_str(), g.x87_traps);
        ok = false;
    }
    return ok ? call_sound : call_unsound;
}

}  // namespace

int main(int argc, char** argv) {
    // The call runs at 53-bit precision and to nearest, as a Windows thread
    // starts, with the other bits of this thread's control word, unless
    // asked otherwise.
    uint16_t cw = static_cast<uint16_t>((host::control_word() & ~0x0F00) | 0x0200);
    std::string dll = host::library_path();
    std::vector<std::string> operands;  // the export's name, then its arguments
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option.empty() || option[0] != '-') {
            operands.push_back(option);
        } else if (option == "--list") {
            list_exports();
            return 0;
        } else if (option == "-h" || option == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (option.rfind("--precision=", 0) == 0) {
            const std::string p = option.substr(12);
            const uint16_t bits = p == "24" ? 0x0000 : p == "53" ? 0x0200 : p == "64" ? 0x0300 : 0xFFFF;
            if (bits == 0xFFFF) fail(usage_error, "malformed " + option + " (24, 53 or 64)");
            cw = static_cast<uint16_t>((cw & ~0x0300) | bits);
        } else if (option.rfind("--rounding=", 0) == 0) {
            const std::string r = option.substr(11);
            const uint16_t bits = r == "nearest" ? 0x0000 : r == "down" ? 0x0400 : r == "up" ? 0x0800
                                : r == "zero" ? 0x0C00 : 0xFFFF;
            if (bits == 0xFFFF) fail(usage_error, "malformed " + option + " (nearest, down, up or zero)");
            cw = static_cast<uint16_t>((cw & ~0x0C00) | bits);
        } else if (option.rfind("--cw=", 0) == 0) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(option.c_str() + 5, &end, 16);
            if (*end != '\0' || end == option.c_str() + 5 || v > 0xFFFF)
                fail(usage_error, "malformed control word " + option + " (four hex digits, for example --cw=027F)");
            cw = static_cast<uint16_t>(v);
        } else if (option.rfind("--dll=", 0) == 0) {
            dll = option.substr(6);
            if (dll.empty()) fail(usage_error, "--dll= needs a path (try --help)");
        } else {
            fail(usage_error, "unknown option " + option + " (try --help)");
        }
    }
    if (operands.empty()) {
        std::fputs(usage, stderr);
        return usage_error;
    }
    const ExportRow* row = find_row(operands[0]);
    if (row == nullptr) {
        const ExportRow& closest = closest_row(operands[0]);
        fail(usage_error, "no export named " + operands[0] + " (tags are case-sensitive; the closest is " +
                              closest.tag + "; try --list)");
    }

    std::vector<uint32_t> words;
    for (size_t k = 1; k < operands.size(); ++k) append_argument(operands[k], words);
    if (static_cast<int>(words.size()) > row->words)
        fail(usage_error, "the arguments fill " + std::to_string(words.size()) + " words, but " + row->tag +
                              " takes " + std::to_string(row->words));
    words.resize(row->words, 0);
    return call_export(*row, words, cw, dll);
}
