#include "verify/replay.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>
#include <unordered_set>

#include "common/trace_format.h"
#include "hostcall/hostcall.h"
#include "program/program.h"
#include "trace/call_line.h"
#include "reference/model.h"
#include "verify/outcome.h"

namespace verify {
namespace {

namespace format = trace_format;

// Lines of a trace a message quotes at most: the first few.
constexpr size_t unreadable_shown = 12;
// Bytes of a line the reader takes: the shim writes none longer.
constexpr size_t longest_line = 1 << 17;

static_assert(int(model::Kind::real) == int(format::Result::real) &&
                  int(model::Kind::int32) == int(format::Result::int32) &&
                  int(model::Kind::int64) == int(format::Result::int64) &&
                  int(model::Kind::text) == int(format::Result::text),
              "a trace's result kinds are the reference's, in the same order");

std::string hex4(uint16_t v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", v);
    return s;
}

std::string hex8(uint32_t v) {
    char s[12];
    std::snprintf(s, sizeof s, "%08X", v);
    return s;
}

bool starts_with(std::string_view s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// What a message quotes of the trace: at most a few hundred characters.
std::string quoted(std::string_view s) {
    constexpr size_t most = 200;
    if (s.size() <= most) return std::string(s);
    size_t n = most;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // a whole UTF-8 character
    return std::string(s.substr(0, n)) + "... (" + std::to_string(s.size()) + " bytes in all)";
}

bool hex_number(std::string_view s, size_t digits, uint64_t* value) {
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
bool quoted_text(std::string_view s, std::wstring* text) {
    if (s.size() < 2 || s.front() != format::quote || s.back() != format::quote) return false;
    const size_t escape_size = std::strlen(format::escape), escaped_size = escape_size + format::escape_digits;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] != format::escape[0]) {
            *text += static_cast<wchar_t>(static_cast<unsigned char>(s[i]));
            continue;
        }
        uint64_t c;
        if (i + escaped_size > s.size() - 1 || s.compare(i, escape_size, format::escape) != 0 ||
            !hex_number(s.substr(i + escape_size, format::escape_digits), format::escape_digits, &c))
            return false;
        *text += static_cast<wchar_t>(c);
        i += escaped_size - 1;
    }
    return true;
}

// The fields of a call line, one space between each; a text result's
// field runs to its closing quote (the shim writes every quote inside as
// an escape).  False when a text's quote is not followed by a space.
bool split_fields(std::string_view line, std::vector<std::string_view>* fields) {
    const std::string text_result = std::string(format::result_names[int(format::Result::text)]) + "=\"";
    size_t at = 0;
    for (;;) {
        size_t end;
        if (line.compare(at, text_result.size(), text_result) == 0) {
            end = line.find(format::quote, at + text_result.size());
            if (end == std::string_view::npos) return false;
            ++end;
            if (end < line.size() && line[end] != format::field_separator) return false;
        } else {
            end = line.find(format::field_separator, at);
            if (end == std::string_view::npos) end = line.size();
        }
        fields->push_back(line.substr(at, end - at));
        if (end >= line.size()) return true;
        at = end + 1;
    }
}

// One call line of a run of format version: exactly as the shim writes it
// (trace/call_line.h).  Empty when it was read, else what is wrong with it.
std::string read_call(std::string_view line, int version, TracedCall* call) {
    std::vector<std::string_view> fields;
    const bool split = split_fields(line, &fields);
    if (!split || fields.size() < 6 || !starts_with(fields[0], format::thread_field))
        return "not a call line (t=THREAD TAG cw=XXXX w=... RESULT flags=XX)";
    size_t f = 0;
    const std::string_view thread = fields[f++].substr(std::strlen(format::thread_field));
    uint64_t number = 0;
    bool decimal = !thread.empty() && thread.size() <= 10 && (thread[0] != '0' || thread.size() == 1);
    for (char c : thread) decimal &= c >= '0' && c <= '9', number = number * 10 + static_cast<unsigned>(c - '0');
    if (!decimal || number > 0xFFFFFFFFu) return "the thread is not a decimal number of 32 bits: t=" + quoted(thread);
    call->thread = static_cast<uint32_t>(number);
    const auto& exports = model::exports();
    call->row = exports.size();
    for (size_t i = 0; i < exports.size(); ++i)
        if (exports[i].tag == fields[f]) call->row = i;
    if (call->row == exports.size()) return "no export has the tag " + quoted(fields[f]);
    ++f;
    const model::Export& e = exports[call->row];
    uint64_t v;
    if (!starts_with(fields[f], format::cw_field) ||
        !hex_number(fields[f].substr(std::strlen(format::cw_field)), format::cw_digits, &v))
        return "no control word (cw=XXXX): " + quoted(fields[f]);
    call->cw = static_cast<uint16_t>(v);
    ++f;
    if (!starts_with(fields[f], format::words_field)) return "no words (w=...): " + quoted(fields[f]);
    const std::string_view words = fields[f++].substr(std::strlen(format::words_field));
    const size_t digits = format::word_digits;
    for (size_t p = 0; p < words.size(); p += digits + 1) {
        if (!hex_number(words.substr(p, digits), digits, &v) ||
            (p + digits < words.size() && (words[p + digits] != format::word_separator || p + digits + 1 == words.size())))
            return "malformed words: w=" + quoted(words);
        call->words.push_back(static_cast<uint32_t>(v));
    }
    if (static_cast<int>(call->words.size()) != e.words)
        return std::to_string(call->words.size()) + " words, but " + e.tag + " takes " + std::to_string(e.words);
    const int k = static_cast<int>(e.kind);
    std::string_view decimal_field;
    if (version >= format::first_with_traps && starts_with(fields[f], format::trap_field)) {
        if (!hex_number(fields[f].substr(std::strlen(format::trap_field)), format::code_digits, &v))
            return "malformed trap (trap=CODE): " + quoted(fields[f]);
        call->trap = format::Trap::inside;
        call->trap_code = static_cast<uint32_t>(v);
        call->has_value = false;
        ++f;
    } else {
        const std::string_view result = fields[f++];
        const size_t equals = result.find('=');
        const std::string_view kind = result.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : result.substr(equals + 1);
        const char* want = format::result_names[k];
        if (kind != want) return "a " + quoted(kind) + " result, but " + e.tag + " returns " + want;
        if (e.kind == model::Kind::text) {
            if (!quoted_text(value, &call->text)) return "malformed text: " + quoted(value);
        } else if (e.kind == model::Kind::real && value == format::no_binary64) {
            call->has_value = false;
        } else if (!hex_number(value, static_cast<size_t>(format::result_digits[k]), &call->bits)) {
            return "malformed result: " + quoted(result);
        } else {
            if (f >= fields.size() || fields[f].size() < 2 || fields[f].front() != '(' || fields[f].back() != ')')
                return "no decimal after the result " + quoted(result) + " (the shim writes " + want + "=HEX (DECIMAL))";
            decimal_field = fields[f++];
            if (e.kind == model::Kind::int32)
                call->bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(call->bits)));
        }
        if (version >= format::first_with_traps && f < fields.size() && starts_with(fields[f], format::pending_field)) {
            if (!hex_number(fields[f].substr(std::strlen(format::pending_field)), format::code_digits, &v))
                return "malformed pending trap (pending=CODE): " + quoted(fields[f]);
            call->trap = format::Trap::pending;
            call->trap_code = static_cast<uint32_t>(v);
            ++f;
        }
    }
    if (call->trap != format::Trap::none) {
        std::string_view at = f < fields.size() ? fields[f] : std::string_view();
        if (!starts_with(at, format::at_field)) return "a trap without its place (at=+OFFSET): " + quoted(at);
        at.remove_prefix(std::strlen(format::at_field));
        call->offset_known = !at.empty() && at[0] == format::offset_mark;
        if (call->offset_known) at.remove_prefix(1);
        if (!hex_number(at, format::address_digits, &v)) return "malformed trap place: at=" + quoted(at);
        call->trap_address = static_cast<uint32_t>(v);
        ++f;
    }
    if (f >= fields.size() || !starts_with(fields[f], format::flags_field) ||
        !hex_number(fields[f].substr(std::strlen(format::flags_field)), format::flags_digits, &v))
        return "no flags (flags=XX) where they end the line: " + (f < fields.size() ? quoted(fields[f]) : "nothing");
    if (v > format::flags_most)
        return "flags=" + quoted(fields[f].substr(std::strlen(format::flags_field))) + ": the x87 has no such flag (the "
               "shim writes at most " + hex4(format::flags_most).substr(2) + ")";
    call->flags = static_cast<uint16_t>(v);
    if (++f != fields.size()) return "more after the flags: " + quoted(fields[f]);
    // The line the shim writes for what was read: any other way of writing
    // it (a decimal that is not the hex's, an escape of a plain character)
    // is no line of the shim's.  Format 1 wrote some decimals wrongly.
    trace_call::Call written;
    written.thread = call->thread;
    written.tag = e.tag.c_str();
    written.cw = call->cw;
    written.words = call->words.data();
    written.word_count = static_cast<int>(call->words.size());
    written.result = static_cast<format::Result>(k);
    written.has_value = call->has_value;
    written.bits = call->bits;
    written.text = call->text.c_str();
    written.text_length = static_cast<int>(call->text.size());
    written.flags = call->flags;
    written.trap = call->trap;
    written.trap_code = call->trap_code;
    written.offset_known = call->offset_known;
    written.trap_address = call->trap_address;
    trace_text::Line again;
    trace_call::write(again, written);
    std::string_view rewritten(again.text(), again.length());
    if (rewritten == line) return {};
    if (!decimal_field.empty()) {
        trace_text::Line hex_decimal;
        trace_call::add_result(hex_decimal, written);
        const std::string_view whole(hex_decimal.text(), hex_decimal.length());
        const std::string_view want = whole.substr(whole.find(' ') + 1);
        if (want != decimal_field) {
            if (version < 2 && e.kind == model::Kind::real) return {};
            return "the decimal " + quoted(decimal_field) + " is not the result's: " +
                   std::string(whole.substr(0, whole.find(' '))) + " is " + std::string(want);
        }
    }
    return "not as zv3trace.dll writes this call: " + quoted(line) + " where it writes " + quoted(rewritten);
}

// The trace's bytes as UTF-8 lines, read a chunk at a time: a byte-order
// mark is dropped and UTF-16 converted; zeros at the start of a line (a
// run of the shim that never unloaded left them) are no part of it; a
// line longer than longest_line keeps only its start.
class LineReader {
public:
    explicit LineReader(HANDLE file) : file_(file) {}

    // The next line without its "\n" (and "\r"): false at the end.
    // *complete: it ended with "\n"; *length: its length in the file.
    bool next(std::string* line, bool* complete, uint64_t* length) {
        line->clear();
        *length = 0;
        bool started = false;  // past the zeros at its start
        for (;;) {
            if (at_ == text_.size() && !fill()) {
                *complete = false;
                return *length > 0;
            }
            const size_t end = text_.find('\n', at_);
            size_t stop = end == std::string::npos ? text_.size() : end;
            size_t from = at_;
            if (!started) {
                while (from < stop && text_[from] == '\0') ++from;
                started = from < stop;
            }
            *length += stop - at_;
            if (line->size() < longest_line) line->append(text_, from, std::min(stop - from, longest_line - line->size()));
            at_ = stop;
            if (end != std::string::npos) {
                ++at_;
                *complete = true;
                ++*length;
                if (!line->empty() && line->back() == '\r' && *length <= longest_line) line->pop_back();
                return true;
            }
        }
    }
    const std::string& encoding() const { return encoding_; }

private:
    // The next chunk of the file as UTF-8 in text_; false at its end.
    bool fill() {
        text_.clear();
        at_ = 0;
        while (text_.empty()) {
            DWORD got = 0;
            if (!ReadFile(file_, chunk_, sizeof chunk_, &got, nullptr) || got == 0) return false;
            std::string_view bytes(chunk_, got);
            if (first_) {
                first_ = false;
                auto starts = [&](const char* mark) { return bytes.compare(0, std::strlen(mark), mark) == 0; };
                if (starts("\xEF\xBB\xBF")) {
                    encoding_ = "UTF-8 with a byte-order mark";
                    bytes.remove_prefix(3);
                } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
                    utf16_ = true;
                    big_endian_ = bytes[0] == '\xFE';
                    encoding_ = big_endian_ ? "UTF-16 big-endian, read as such" : "UTF-16 (little-endian), read as such";
                    bytes.remove_prefix(2);
                } else if (bytes.size() >= 2 && (bytes[0] == '\0') != (bytes[1] == '\0')) {
                    // UTF-16 without a mark: its first character, "#", has a
                    // zero byte after it (little-endian) or before it.
                    utf16_ = true;
                    big_endian_ = bytes[0] == '\0';
                    encoding_ = std::string(big_endian_ ? "UTF-16 big-endian" : "UTF-16 (little-endian)") +
                                " without a byte-order mark, read as such";
                }
            }
            if (!utf16_) {
                text_.assign(bytes);
                continue;
            }
            // UTF-16 units, an odd byte and a lone leading surrogate kept
            // for the next chunk.
            carry_.append(bytes);
            std::wstring units;
            size_t i = 0;
            for (; i + 1 < carry_.size(); i += 2) {
                const unsigned char a = static_cast<unsigned char>(carry_[i]), b = static_cast<unsigned char>(carry_[i + 1]);
                units += static_cast<wchar_t>(big_endian_ ? a << 8 | b : b << 8 | a);
            }
            carry_.erase(0, i);
            if (!units.empty() && units.back() >= 0xD800 && units.back() < 0xDC00) {
                const wchar_t high = units.back();
                units.pop_back();
                const char a = static_cast<char>(big_endian_ ? high >> 8 : high & 0xFF);
                const char b = static_cast<char>(big_endian_ ? high & 0xFF : high >> 8);
                carry_.insert(0, 1, b);
                carry_.insert(0, 1, a);
            }
            text_ = program::utf8(units);
        }
        return true;
    }

    HANDLE file_;
    char chunk_[1 << 20];
    std::string text_;
    size_t at_ = 0;
    bool first_ = true, utf16_ = false, big_endian_ = false;
    std::string carry_;
    std::string encoding_;
};

// "format 2" from a format line's value; 0 if it is no number.
int format_version(const std::string& line) {
    const std::string value = line.substr(std::strlen(format::format_key));
    if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos) return 0;
    int version = 0;
    for (char digit : value) version = version * 10 + (digit - '0');
    return version;
}

// What a host passed, and what the traced library gave back: equal, and
// hashed, on those fields.
bool same_call(const TracedCall& a, const TracedCall& b) {
    return a.row == b.row && a.cw == b.cw && a.separator == b.separator && a.words == b.words;
}
bool call_before(const TracedCall& a, const TracedCall& b) {
    return std::tie(a.row, a.cw, a.separator, a.words) < std::tie(b.row, b.cw, b.separator, b.words);
}
bool same_record(const TracedCall& a, const TracedCall& b) {
    return same_call(a, b) && a.has_value == b.has_value && a.bits == b.bits && a.text == b.text &&
           a.flags == b.flags && a.trap == b.trap && a.trap_code == b.trap_code &&
           a.offset_known == b.offset_known && a.trap_address == b.trap_address;
}
size_t record_hash(const TracedCall& c) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(c.row);
    mix(c.cw);
    mix(c.separator);
    for (uint32_t w : c.words) mix(w);
    mix(c.has_value);
    mix(c.bits);
    for (wchar_t ch : c.text) mix(static_cast<uint64_t>(ch));
    mix(c.flags);
    mix(static_cast<uint64_t>(c.trap) << 32 | c.trap_code);
    mix(uint64_t{c.trap_address} << 1 | c.offset_known);
    return static_cast<size_t>(h ^ h >> 32);
}

constexpr size_t conflict_lines_shown = 5;
constexpr size_t cut_reasons_shown = 4;

std::string not_a_trace(const std::string& path) {
    std::string key = format::format_key;
    key.pop_back();  // its closing space
    return path + " is not a zv3trace file: it has no '" + key + "' line";
}

}  // namespace

bool read_trace(const std::string& path, Trace* trace, std::string* error) {
    const HANDLE file = CreateFileW(program::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot read the trace " + path + ": " + host::windows_error_text(GetLastError(), path);
        return false;
    }
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{file};
    auto reader = std::make_unique<LineReader>(file);
    std::deque<TracedCall>& calls = trace->calls;
    const auto hash = [&](uint32_t i) { return record_hash(calls[i]); };
    const auto equal = [&](uint32_t a, uint32_t b) { return same_record(calls[a], calls[b]); };
    std::unordered_set<uint32_t, decltype(hash), decltype(equal)> records(1024, hash, equal);
    std::unordered_set<uint32_t> threads;
    bool any_format_line = false;
    int version = 0;  // of the run under way; 0 before the first format line
    uint32_t separator = 0;
    trace->separators = {L":"};
    std::string shim;
    // A line that could not be read waits for the next: when that starts a
    // run, the run before ended inside it.
    UnreadableLine waiting;
    auto add_unreadable = [&](UnreadableLine u) {
        ++trace->unreadable_lines;
        if (trace->unreadable.size() < unreadable_shown) trace->unreadable.push_back(std::move(u));
    };
    std::string line;
    bool complete = false;
    uint64_t length = 0;
    for (int number = 1; reader->next(&line, &complete, &length); ++number) {
        const bool starts_run = starts_with(line, format::format_key);
        if (waiting.line) {
            if (starts_run) waiting.why = "cut short: the run that wrote it ended inside this line (" + waiting.why + ")";
            add_unreadable(std::move(waiting));
            waiting = {};
        }
        if (line.empty()) continue;
        if (length > longest_line) {
            line.resize(std::min<size_t>(line.size(), 80));
            add_unreadable({number, "a line of " + std::to_string(length) + " bytes, longer than any the shim writes (" +
                                        std::to_string(longest_line) + " at most), beginning \"" + line + "\""});
            continue;
        }
        const std::string where = path + " line " + std::to_string(number) + ": ";
        if (line[0] == format::comment) {
            if (starts_run) {
                any_format_line = true;
                version = format_version(line);
                if (version < format::oldest_read || version > format::version) {
                    *error = where + "trace format \"" + quoted(line.substr(std::strlen(format::format_key))) +
                             "\"; this zv3verify reads formats " + std::to_string(format::oldest_read) + " to " +
                             std::to_string(format::version) +
                             " (replay the trace with the zv3verify of the package whose zv3trace.dll wrote it)";
                    return false;
                }
                separator = 0;
            } else if (starts_with(line, format::shim_key)) {
                shim = line.substr(std::strlen(format::shim_key));
            } else if (starts_with(line, format::traced_key)) {
                const std::string recorded = quoted(shim) + ", format " + std::to_string(version) + ", traced " +
                                             quoted(line.substr(std::strlen(format::traced_key)));
                if (std::find(trace->recorded.begin(), trace->recorded.end(), recorded) == trace->recorded.end())
                    trace->recorded.push_back(recorded);
            } else if (starts_with(line, format::separator_key) && line.size() >= std::strlen(format::separator_key) + 2 &&
                       line.back() == '"') {
                const size_t from = std::strlen(format::separator_key) + 1;
                const std::wstring s = program::wide(line.substr(from, line.size() - from - 1));
                const auto known = std::find(trace->separators.begin(), trace->separators.end(), s);
                separator = static_cast<uint32_t>(known - trace->separators.begin());
                if (known == trace->separators.end()) trace->separators.push_back(s);
            } else if (starts_with(line, format::cut_key)) {
                trace->cut = true;
                const std::string reason = quoted(line.substr(std::strlen(format::cut_key)));
                if (trace->cut_reasons.size() < cut_reasons_shown &&
                    std::find(trace->cut_reasons.begin(), trace->cut_reasons.end(), reason) == trace->cut_reasons.end())
                    trace->cut_reasons.push_back(reason);
            } else if (starts_with(line, format::exports_key)) {
                trace->recorded_no_export |= line.compare(std::strlen(format::exports_key), 4, "none") == 0;
            }
            continue;
        }
        if (version == 0) {
            *error = any_format_line ? not_a_trace(path)
                                     : where + "a call before any \"" + std::string(format::format_key) +
                                           "N\" line: the start of this run's trace is missing";
            // A file with no format line at all is no trace: look on for one.
            if (any_format_line) return false;
            std::string rest;
            bool more_complete = false;
            uint64_t more = 0;
            bool found = false;
            while (!found && reader->next(&rest, &more_complete, &more)) found = starts_with(rest, format::format_key);
            if (!found) *error = not_a_trace(path);
            return false;
        }
        TracedCall call;
        call.line = number;
        call.count = 1;
        call.separator = separator;
        call.version = version;
        const std::string wrong = read_call(line, version, &call);
        if (!wrong.empty()) {
            if (!complete) waiting = {number, "truncated: the trace ends inside this line"};
            else waiting = {number, wrong};
            continue;
        }
        ++trace->call_lines;
        threads.insert(call.thread);
        calls.push_back(std::move(call));
        const auto inserted = records.insert(static_cast<uint32_t>(calls.size() - 1));
        if (!inserted.second) {
            ++calls[*inserted.first].count;
            calls.pop_back();
        }
    }
    if (waiting.line) add_unreadable(std::move(waiting));
    if (!any_format_line) {
        *error = not_a_trace(path);
        return false;
    }
    trace->encoding = reader->encoding();
    trace->threads = threads.size();
    // One call with several outcomes: each record names the others.
    std::vector<uint32_t> order(calls.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return call_before(calls[a], calls[b]); });
    for (size_t i = 0; i < order.size();) {
        size_t j = i + 1;
        while (j < order.size() && same_call(calls[order[i]], calls[order[j]])) ++j;
        ++trace->distinct_calls;
        if (j - i > 1) {
            Conflict conflict;
            conflict.records.assign(order.begin() + i, order.begin() + j);
            std::sort(conflict.records.begin(), conflict.records.end());  // calls are in the order of their lines
            for (size_t k = 0; k < conflict.records.size() && k < conflict_lines_shown; ++k)
                conflict.first_lines.push_back(calls[conflict.records[k]].line);
            for (size_t k = i; k < j; ++k) calls[order[k]].conflict = static_cast<uint32_t>(trace->conflicts.size());
            trace->conflicts.push_back(std::move(conflict));
        }
        i = j;
    }
    return true;
}

std::vector<std::string> describe(const Trace& trace) {
    std::set<size_t> rows;
    std::set<uint16_t> settings;
    std::set<uint32_t> separators;
    uint64_t traps = 0;
    for (const TracedCall& c : trace.calls) {
        rows.insert(c.row);
        settings.insert(c.cw);
        separators.insert(c.separator);
        if (c.trap != format::Trap::none) traps += c.count;
    }
    std::string cws;
    for (uint16_t cw : settings) cws += (cws.empty() ? "" : ", ") + hex4(cw);
    std::vector<std::string> lines = {
        "trace:     " + program::counted(static_cast<long long>(trace.call_lines), "call") + ", " +
        std::to_string(trace.distinct_calls) + " distinct, of " + std::to_string(rows.size()) + " of the " +
        std::to_string(model::exports().size()) + " exports, on " +
        program::counted(static_cast<long long>(trace.threads), "thread") +
        (traps ? ", " + program::counted(static_cast<long long>(traps), "trap") : "") +
        (trace.cut ? " (the trace was cut)" : "")};
    for (const std::string& r : trace.cut_reasons) lines.push_back("cut:       " + r);
    for (const std::string& r : trace.recorded) lines.push_back("recorded:  " + r);
    if (!trace.encoding.empty()) lines.push_back("encoding:  " + trace.encoding);
    lines.push_back("settings:  x87 control words " + (cws.empty() ? std::string("none") : cws));
    const std::wstring& here = model::regional_time_separator();
    for (uint32_t i : separators) {
        const std::wstring& s = trace.separators[i];
        lines.push_back("separator: \"" + quoted(program::utf8(s)) + "\" (recorded in the trace)" +
                        (s == here ? ""
                                   : "; this machine's is \"" + program::utf8(here) +
                                         "\", so the DLL's time texts are judged here and compared with the trace "
                                         "as they would read with the recorded one"));
    }
    if (trace.unreadable_lines > 0) {
        lines.push_back("unreadable: " + program::counted(static_cast<long long>(trace.unreadable_lines), "line") +
                        " of the trace skipped:");
        for (const UnreadableLine& u : trace.unreadable)
            lines.push_back("           line " + std::to_string(u.line) + ": " + u.why);
        if (trace.unreadable_lines > trace.unreadable.size())
            lines.push_back("           ... and " + std::to_string(trace.unreadable_lines - trace.unreadable.size()) +
                            " more");
    }
    return lines;
}

namespace {

// A recorded trap as messages name it: "x87 zero divide (0xC000008E),
// raised at +0x0000123F in the traced library, taken inside the call".
std::string trap_words(format::Trap trap, uint32_t code, bool offset_known, uint32_t address) {
    if (trap == format::Trap::none) return "no trap";
    const std::string s = host::exception_name(code);
    const std::string raised = std::string(", raised at ") + (offset_known ? "+0x" : "0x") + hex8(address) +
                               (offset_known ? " in the traced library" : " outside the traced library");
    if (trap == format::Trap::pending)
        return s + raised + ", left pending at the return (the host's next x87 instruction takes it)";
    return s + raised + ", taken inside the call";
}

}  // namespace

void check_replay(Report& report, const Library& lib, const Trace& trace) {
    report.group("replay", "a check for each distinct call the trace recorded, with all its recorded outcomes");
    const std::wstring here = model::regional_time_separator();
    const bool traps_here = host::x87_traps_unmasked();
    for (size_t index = 0; index < trace.calls.size(); ++index) {
        const TracedCall& c = trace.calls[index];
        // The records of this one call: itself, or every outcome a conflict
        // holds, judged together under the first.
        std::vector<uint32_t> alone{static_cast<uint32_t>(index)};
        const std::vector<uint32_t>* records = &alone;
        std::string conflict;
        if (c.conflict != TracedCall::no_conflict) {
            const Conflict& k = trace.conflicts[c.conflict];
            if (k.records.front() != index) continue;
            records = &k.records;
            std::vector<std::string> numbers;
            for (int line : k.first_lines) numbers.push_back(std::to_string(line));
            conflict = "; " + std::to_string(k.records.size()) + " different outcomes were recorded for this one call (" +
                       (k.records.size() > k.first_lines.size() ? "the first at lines " : "at lines ") +
                       program::listed(numbers) + ")";
        }
        const model::Export& e = model::exports()[c.row];
        const std::wstring& separator = trace.separators[c.separator];
        // Under an unmasked setting the call is replayed masked: a trap
        // would end it, and the trace recorded what came back.
        const uint16_t cw = static_cast<uint16_t>(c.cw | zv3::flag::all);
        const std::string where = "line " + std::to_string(c.line) + ": " + judge::call_heading(e, c.cw, c.words);
        if (!lib.functions[c.row]) {
            report.fail(an_export(e.name()), where + ": not exported");
            continue;
        }
        const std::string not_here = judge::not_judgeable_here(e, cw);
        if (!not_here.empty()) {
            report.skip("the replay", e.name(), cw, not_here);
            continue;
        }
        bool any_trap = false;
        for (uint32_t r : *records) any_trap |= trace.calls[r].trap != format::Trap::none;
        const uint32_t rule_trap = trace_call::trap_code_of(judge::reference_flags(e, c.words, cw), c.cw);
        // What this DLL gives, against the rules (empty when it keeps
        // them), and in words; and whether a record holds just that.
        std::string rules, gives;
        std::function<bool(const TracedCall&)> matches;
        std::function<std::string(const TracedCall&)> recorded;
        if (any_trap || rule_trap) {
            // A trap recorded, or one the rules take under the recorded
            // setting: this DLL under that setting, against the rules and
            // against the trace.
            if (!any_trap && c.version < format::first_with_traps) {
                report.skip("the replay's traps", e.name(), c.cw,
                            "recorded in trace format " + std::to_string(c.version) +
                                ", which writes no traps: under this setting the rules take " +
                                host::exception_name(rule_trap) +
                                ", and what the trace holds for it is not the call's outcome");
                continue;
            }
            if (!traps_here) {
                report.skip("the replay's traps", e.name(), c.cw, host::x87_never_traps_reason);
                continue;
            }
            const host::CallOutcome o = host::call_outcome(lib.functions[c.row], c.words, c.cw);
            const outcome::Trap& t = o.call.trap;
            const format::Trap place = !t.trapped() ? format::Trap::none : t.inside ? format::Trap::inside : format::Trap::pending;
            gives = t.trapped() ? host::describe_trap(t) : "no trap";
            // The masked call against the rules, the trap against the
            // masked call, and the trap's code against the rules' flags.
            if (o.masked.abandoned) {
                report.fail(an_export(e.name()), where + ": " + host::exception_name(o.masked.exception) + " inside the export");
                continue;
            }
            rules = judge::check_call(e, c.words, cw, o.masked.record);
            if (rules.empty()) rules = judge::trap_fault(e, c.words, c.cw, o, lib.module);
            if (rules.empty() && t.code != rule_trap)
                rules = judge::call_heading(e, c.cw, c.words) + ": " + gives + ", but the rules take " +
                        (rule_trap ? host::exception_name(rule_trap) : std::string("no trap")) + " under this setting";
            const uint32_t code = t.code;
            matches = [place, code](const TracedCall& r) { return r.trap == place && r.trap_code == code; };
            recorded = [](const TracedCall& r) {
                return trap_words(r.trap, r.trap_code, r.offset_known, r.trap_address);
            };
        } else {
            const host::GuardedCall g = host::call_guarded(lib.functions[c.row], c.words, cw);
            if (g.exception) {
                report.fail(an_export(e.name()), where + ": " + host::exception_name(g.exception) + " inside the export");
                continue;
            }
            judge::Outcome got = judge::outcome(e.kind, g.record);
            if (!got.valid) got.bits = 0;
            const uint16_t got_flags = g.record.flags_raised() & model::judged_flags;
            rules = judge::check_call(e, c.words, cw, g.record);
            // A text the DLL gave by the rules with this machine's separator
            // reads, with the recorded one, as the rules say it then reads.
            const bool separator_put_back = rules.empty() && e.kind == model::Kind::text && separator != here;
            if (separator_put_back) {
                model::use_time_separator(separator);
                got.text = judge::reference(e, c.words, cw).text;
                model::use_time_separator(here);
            }
            gives = judge::describe(e.kind, got) + (separator_put_back ? " with the recorded separator" : "") +
                    " (flags " + hex4(got_flags) + ")";
            const auto outcome_of = [](const TracedCall& r) {
                judge::Outcome o;
                o.valid = r.has_value;
                o.bits = r.has_value ? r.bits : 0;
                o.text = r.text;
                return o;
            };
            matches = [=](const TracedCall& r) {
                return r.trap == format::Trap::none && outcome_of(r) == got &&
                       (r.flags & model::judged_flags) == got_flags;
            };
            recorded = [&e, outcome_of](const TracedCall& r) {
                if (r.trap != format::Trap::none) return trap_words(r.trap, r.trap_code, r.offset_known, r.trap_address);
                return judge::describe(e.kind, outcome_of(r)) + " (flags " + hex4(r.flags & model::judged_flags) + ")";
            };
        }
        // The first record that differs from this DLL, and how many do.
        const TracedCall* first_other = nullptr;
        size_t others = 0;
        for (uint32_t r : *records)
            if (!matches(trace.calls[r])) {
                if (!first_other) first_other = &trace.calls[r];
                ++others;
            }
        const TracedCall& shown = first_other ? *first_other : c;
        const std::string trace_said = (records->size() > 1 ? "line " + std::to_string(shown.line) + " of the trace recorded "
                                                            : std::string("the trace recorded ")) +
                                       recorded(shown);
        if (!rules.empty()) {
            report.fail(an_export(e.name()), "line " + std::to_string(c.line) + ": " + rules + "; " + trace_said + conflict);
        } else if (first_other) {
            report.fail(traced_library(e.name()),
                        where + ": this DLL keeps the rules and gives " + gives + "; " + trace_said +
                            ": the traced library gave something else" +
                            (records->size() > 1 ? " (" + std::to_string(others) + " of the outcomes differ)" : "") +
                            conflict);
        } else {
            report.pass();
        }
    }
}

}  // namespace verify
