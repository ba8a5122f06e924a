#include "verify/replay.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "hostcall/hostcall.h"
#include "program/program.h"
#include "reference/model.h"
#include "reference/outcome.h"

namespace verify {
namespace {

bool hex_number(const std::string& s, size_t digits, uint64_t* value) {
    if (s.size() != digits) return false;
    *value = 0;
    for (char c : s) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        *value = *value << 4 | static_cast<unsigned>(d);
    }
    return true;
}

// The text of text="...", with \uXXXX escapes undone.
bool quoted_text(const std::string& s, std::wstring* text) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] != '\\') {
            *text += static_cast<wchar_t>(static_cast<unsigned char>(s[i]));
            continue;
        }
        uint64_t c;
        if (i + 6 > s.size() - 1 || s[i + 1] != 'u' || !hex_number(s.substr(i + 2, 4), 4, &c)) return false;
        *text += static_cast<wchar_t>(c);
        i += 5;
    }
    return true;
}

// One call line: t=THREAD TAG cw=XXXX w=W,W,... RESULT flags=XX.
std::string read_call(const std::string& line, TracedCall* call) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (line.compare(at, 6, "text=\"") == 0) end = line.rfind("\" flags=") + 1;  // a text may hold spaces
        if (end == std::string::npos || end < at) end = line.size();
        fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    // A decimal in parentheses follows a number.
    if (fields.size() == 7 && fields[5].size() > 2 && fields[5].front() == '(') fields.erase(fields.begin() + 5);
    if (fields.size() != 6) return "not a call line (t=THREAD TAG cw=XXXX w=... RESULT flags=XX)";
    if (fields[0].compare(0, 2, "t=") != 0) return "no thread (t=...)";
    call->thread = static_cast<uint32_t>(std::strtoul(fields[0].c_str() + 2, nullptr, 10));
    const auto& exports = model::exports();
    call->row = exports.size();
    for (size_t i = 0; i < exports.size(); ++i)
        if (exports[i].tag == fields[1]) call->row = i;
    if (call->row == exports.size()) return "no export has the tag " + fields[1];
    uint64_t v;
    if (fields[2].compare(0, 3, "cw=") != 0 || !hex_number(fields[2].substr(3), 4, &v)) return "no control word (cw=XXXX)";
    call->cw = static_cast<uint16_t>(v);
    if (fields[3].compare(0, 2, "w=") != 0) return "no words (w=...)";
    const std::string words = fields[3].substr(2);
    for (size_t p = 0; p < words.size(); p += 9) {
        if (!hex_number(words.substr(p, 8), 8, &v) || (p + 8 < words.size() && words[p + 8] != ',')) return "malformed words";
        call->words.push_back(static_cast<uint32_t>(v));
    }
    const model::Export& e = exports[call->row];
    if (static_cast<int>(call->words.size()) != e.words)
        return std::to_string(call->words.size()) + " words, but " + e.tag + " takes " + std::to_string(e.words);
    const std::string& result = fields[4];
    const size_t equals = result.find('=');
    const std::string kind = result.substr(0, equals), value = equals == std::string::npos ? "" : result.substr(equals + 1);
    const char* want = e.kind == model::Kind::real ? "real" : e.kind == model::Kind::int32 ? "int32"
                       : e.kind == model::Kind::int64 ? "int64" : "text";
    if (kind != want) return "a " + kind + " result, but " + e.tag + " returns " + want;
    if (e.kind == model::Kind::text) {
        if (!quoted_text(value, &call->text)) return "malformed text";
    } else if (e.kind == model::Kind::real && value == "none") {
        call->has_value = false;
    } else if (!hex_number(value, e.kind == model::Kind::int32 ? 8 : 16, &call->bits)) {
        return "malformed result";
    } else if (e.kind == model::Kind::int32) {
        call->bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(call->bits)));
    }
    if (fields[5].compare(0, 6, "flags=") != 0 || !hex_number(fields[5].substr(6), 2, &v)) return "no flags (flags=XX)";
    call->flags = static_cast<uint16_t>(v);
    return {};
}

std::string hex4(uint16_t v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", v);
    return s;
}

}  // namespace

bool read_trace(const std::string& path, Trace* trace, std::string* error) {
    const HANDLE file = CreateFileW(program::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot read the trace " + path + ": " + host::windows_error_text(GetLastError(), path);
        return false;
    }
    std::string text;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(file);
    bool separator_seen = false;
    size_t at = 0;
    for (int number = 1; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '#') {
            const std::string separator = "# separator: \"";
            if (!separator_seen && line.compare(0, separator.size(), separator) == 0 && line.back() == '"') {
                trace->separator = program::wide(line.substr(separator.size(), line.size() - separator.size() - 1));
                separator_seen = true;
            }
            if (line.compare(0, 6, "# cut:") == 0) trace->cut = true;
            continue;
        }
        TracedCall call;
        call.line = number;
        const std::string wrong = read_call(line, &call);
        if (!wrong.empty()) {
            *error = path + " line " + std::to_string(number) + ": " + wrong;
            return false;
        }
        trace->calls.push_back(std::move(call));
    }
    return true;
}

std::vector<std::string> describe(const Trace& trace) {
    std::set<std::tuple<size_t, uint16_t, std::vector<uint32_t>>> distinct;
    std::set<size_t> rows;
    std::set<uint16_t> settings;
    std::set<uint32_t> threads;
    for (const TracedCall& c : trace.calls) {
        distinct.insert({c.row, c.cw, c.words});
        rows.insert(c.row);
        settings.insert(c.cw);
        threads.insert(c.thread);
    }
    std::string cws;
    for (uint16_t cw : settings) cws += (cws.empty() ? "" : ", ") + hex4(cw);
    return {"trace:     " + std::to_string(trace.calls.size()) + " calls, " + std::to_string(distinct.size()) +
                " distinct, of " + std::to_string(rows.size()) + " of the " + std::to_string(model::exports().size()) +
                " exports, on " + std::to_string(threads.size()) + " threads" + (trace.cut ? " (the trace was cut)" : ""),
            "settings:  x87 control words " + (cws.empty() ? std::string("none") : cws),
            "separator: \"" + program::utf8(trace.separator) + "\" (recorded in the trace)"};
}

void check_replay(Report& report, const Library& lib, const Trace& trace) {
    report.group("replay", "a check for each distinct call of the trace");
    model::use_time_separator(trace.separator);
    std::set<std::tuple<size_t, uint16_t, std::vector<uint32_t>>> done;
    for (const TracedCall& c : trace.calls) {
        if (!done.insert({c.row, c.cw, c.words}).second) continue;
        const model::Export& e = model::exports()[c.row];
        // Under an unmasked setting the call is replayed masked: a trap
        // would end it, and the trace recorded what came back.
        const uint16_t cw = static_cast<uint16_t>(c.cw | 0x3F);
        const std::string where = "line " + std::to_string(c.line) + ": " + judge::call_heading(e, c.cw, c.words);
        if (!lib.functions[c.row]) {
            report.fail(e.name(), where + ": not exported");
            continue;
        }
        if (!x87::loads_exactly(cw)) {
            report.skip("replay under " + host::setting(cw), host::x87_loads_inexactly_reason(cw));
            continue;
        }
        const host::GuardedCall g = host::call_guarded(lib.functions[c.row], c.words, cw);
        if (g.exception) {
            report.fail(e.name(), where + ": " + host::exception_name(g.exception) + " inside the export");
            continue;
        }
        judge::Outcome recorded;
        recorded.valid = c.has_value;
        recorded.bits = c.has_value ? c.bits : 0;
        recorded.text = c.text;
        judge::Outcome got = judge::outcome(e.kind, g.record);
        if (!got.valid) got.bits = 0;
        const uint16_t got_flags = g.record.flags_raised() & model::judged_flags;
        const uint16_t recorded_flags = c.flags & model::judged_flags;
        const std::string rules = judge::check_call(e, c.words, cw, g.record);
        if (!(got == recorded) || got_flags != recorded_flags) {
            report.fail(e.name(), where + ": the DLL gave " + judge::describe(e.kind, got) + " (flags " +
                                      hex4(got_flags) + "), the trace recorded " + judge::describe(e.kind, recorded) +
                                      " (flags " + hex4(recorded_flags) + ")" +
                                      (rules.empty() ? "; the DLL keeps the rules" : "; the rules: " + rules));
        } else if (!rules.empty()) {
            report.fail(e.name(), where + ": the DLL gave what the trace recorded, but the traced library differs "
                                          "from the rules: " + rules);
        } else {
            report.pass();
        }
    }
}

}  // namespace verify
