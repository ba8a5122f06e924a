#include "trace/header.h"

#include "common/sha256_digest.h"
#include "common/system_facts.h"
#include "common/time_separator.h"
#include "common/trace_format.h"
#include "common/x87.h"
#include "trace/trace_file.h"
#include "trace/wide_text.h"

namespace trace_header {
namespace {

using trace_text::Line;

// "1.0.0.0" from a loaded module's version resource (read with KERNEL32
// alone), or "no version resource".
void add_version(trace_text::LongLine& line, HMODULE module) {
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    const DWORD size = found ? SizeofResource(module, found) : 0;
    for (DWORD at = 0; data && at + 52 <= size; at += 4) {
        uint32_t word[4];
        __builtin_memcpy(word, data + at, 16);
        if (word[0] != 0xFEEF04BD) continue;  // VS_FIXEDFILEINFO's signature
        const uint32_t ms = word[2], ls = word[3];
        line.unsigned_decimal(ms >> 16);
        line.put('.');
        line.unsigned_decimal(ms & 0xFFFF);
        line.put('.');
        line.unsigned_decimal(ls >> 16);
        line.put('.');
        line.unsigned_decimal(ls & 0xFFFF);
        return;
    }
    line.add("no version resource");
}

void add_system(Line& line) {
    const system_facts::WindowsVersion v = system_facts::windows_version();
    if (v.known) {
        line.add("Windows ");
        line.unsigned_decimal(v.major);
        line.put('.');
        line.unsigned_decimal(v.minor);
        line.add(" build ");
        line.unsigned_decimal(v.build);
        if (v.service_pack[0]) line.put(' ');
        line.wide(v.service_pack);
    }
    if (const char* wine = system_facts::wine_version()) {
        line.add(" (under Wine ");
        line.add(wine);
        line.add(")");
    }
    char brand[64];
    system_facts::processor_brand(brand);
    line.add("; processor: ");
    line.add(brand);
    line.add("; x87: binary64 loads at precision 24 ");
    line.add(x87::loads_exactly(zv3::masked_control_word(zv3::single_precision, zv3::Rounding::to_nearest)) ? "exact" : "ROUNDED (not a hardware x87)");
}

}  // namespace

bool file_digest(const wchar_t* path, char hex[65], uint64_t* size) {
    const HANDLE file = CreateFileW(wide_text::for_system(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    sha256::Sha256 sha;
    static uint8_t chunk[1 << 14];
    DWORD got = 0;
    *size = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        sha.add(chunk, got);
        *size += got;
    }
    CloseHandle(file);
    sha.finish(hex);
    return true;
}

void write(const wchar_t* traced_path, HMODULE traced) {
    Line format;
    format.add(trace_format::format_key);
    format.unsigned_decimal(trace_format::version);
    trace_file::write(format);

    Line shim;
    shim.add(trace_format::shim_key);
    shim.add("zv3trace.dll " ZV3_VERSION);
    trace_file::write(shim);

    static trace_text::LongLine library;
    library.add(trace_format::traced_key);
    library.wide(traced_path);
    char hex[65];
    uint64_t size = 0;
    if (file_digest(traced_path, hex, &size)) {
        library.add(", ");
        library.unsigned_decimal(size);
        library.add(" bytes, SHA-256 ");
        library.add(hex);
    }
    library.add(", version ");
    add_version(library, traced);
    trace_file::write(library);

    static trace_text::LongLine process;
    static wchar_t host[wide_text::long_path];
    const DWORD n = GetModuleFileNameW(nullptr, host, wide_text::long_path);
    host[n < wide_text::long_path ? n : 0] = L'\0';
    process.add(trace_format::process_key);
    process.wide(host);
    process.add(", pid ");
    process.unsigned_decimal(GetCurrentProcessId());
    trace_file::write(process);

    // The separator the traced library read at its load, read the same way.
    wchar_t separator[2];
    time_separator::read(separator);
    Line separator_line;
    separator_line.add(trace_format::separator_key);
    separator_line.put('"');
    separator_line.wide(separator);
    separator_line.put('"');
    trace_file::write(separator_line);

    Line system;
    system.add(trace_format::system_key);
    add_system(system);
    trace_file::write(system);
}

}  // namespace trace_header
