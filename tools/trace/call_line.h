// A call line of the trace (common/trace_format.h), from what the call
// took and gave: written by zv3trace.dll, and written again by the replay
// from what it read, so that it reads exactly what the shim writes.
// Header-only and freestanding, like trace/text.h.
#pragma once

#include <cstdint>

#include "common/trace_format.h"
#include "common/x87_names.h"
#include "trace/text.h"

namespace trace_call {

struct Call {
    uint32_t thread = 0;
    const char* tag = "";
    uint16_t cw = 0;
    const uint32_t* words = nullptr;
    int word_count = 0;
    trace_format::Result result = trace_format::Result::real;
    bool has_value = true;  // false: st(0) held no binary64 (real=none)
    uint64_t bits = 0;      // a real's bits, an int32 (its low half) or an int64
    const wchar_t* text = nullptr;  // a text result, text_length characters
    int text_length = 0;
    uint16_t flags = 0;  // the x87 exception flags the call raised
    trace_format::Trap trap = trace_format::Trap::none;
    uint32_t trap_code = 0;         // the exception's code
    bool offset_known = false;      // the trap's address lies in the traced library
    uint32_t trap_address = 0;      // the raising instruction's offset there when known, else its address
    int version = trace_format::version;  // of the run: an older one writes no trap
};

// The code of the trap an x87 takes for the unmasked flags of its status
// word under control word cw: the lowest flag's (invalid operation first,
// a stack fault where SF is set too); 0 when no unmasked flag is set.
constexpr uint32_t trap_code_of(uint16_t status, uint16_t cw) {
    const unsigned unmasked = status & ~cw & zv3::flag::all;
    for (int bit = 0; bit < 6; ++bit)
        if (unmasked >> bit & 1)
            return bit == 0 && (status & zv3::status::stack_fault) ? x87_names::stack_fault_code : x87_names::trap_codes[bit];
    return 0;
}

// The result field: real=HEX (DECIMAL), int32=..., int64=..., text="...".
template <unsigned Capacity>
void add_result(trace_text::Text<Capacity>& line, const Call& c) {
    using trace_format::Result;
    const int kind = static_cast<int>(c.result);
    line.add(trace_format::result_names[kind]);
    line.put('=');
    const int digits = trace_format::result_digits[kind];
    switch (c.result) {
    case Result::real:
        if (!c.has_value) return line.add(trace_format::no_binary64);
        line.hex(c.bits, digits);
        line.add(" (");
        line.real(c.bits);
        line.put(')');
        return;
    case Result::int32:
        line.hex(static_cast<uint32_t>(c.bits), digits);
        line.add(" (");
        line.decimal(static_cast<int32_t>(static_cast<uint32_t>(c.bits)));
        line.put(')');
        return;
    case Result::int64:
        line.hex(c.bits, digits);
        line.add(" (");
        line.decimal(static_cast<int64_t>(c.bits));
        line.put(')');
        return;
    case Result::text:
        line.put(trace_format::quote);
        for (int n = 0; n < c.text_length && n < trace_format::text_limit; ++n) {
            const wchar_t ch = c.text[n];
            if (trace_format::written_as_is(static_cast<uint16_t>(ch))) {
                line.put(static_cast<char>(ch));
            } else {
                line.add(trace_format::escape);
                line.hex(static_cast<uint16_t>(ch), trace_format::escape_digits);
            }
        }
        line.put(trace_format::quote);
        return;
    }
}

template <unsigned Capacity>
void write(trace_text::Text<Capacity>& line, const Call& c) {
    namespace format = trace_format;
    line.add(format::thread_field);
    line.unsigned_decimal(c.thread);
    line.put(format::field_separator);
    line.add(c.tag);
    line.put(format::field_separator);
    line.add(format::cw_field);
    line.hex(c.cw, format::cw_digits);
    line.put(format::field_separator);
    line.add(format::words_field);
    for (int k = 0; k < c.word_count; ++k) {
        if (k) line.put(format::word_separator);
        line.hex(c.words[k], format::word_digits);
    }
    line.put(format::field_separator);
    if (c.trap == format::Trap::inside) {
        line.add(format::trap_field);
        line.hex(c.trap_code, format::code_digits);
    } else {
        add_result(line, c);
        if (c.trap == format::Trap::pending) {
            line.put(format::field_separator);
            line.add(format::pending_field);
            line.hex(c.trap_code, format::code_digits);
        }
    }
    if (c.trap != format::Trap::none) {
        line.put(format::field_separator);
        line.add(format::at_field);
        if (c.offset_known) line.put(format::offset_mark);
        line.hex(c.trap_address, format::address_digits);
    }
    line.put(format::field_separator);
    line.add(format::flags_field);
    line.hex(c.flags, format::flags_digits);
}

}  // namespace trace_call
