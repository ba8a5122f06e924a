// The trace's header: what is traced, by which shim, in which process,
// with which separator, on which system.
#pragma once

#include <windows.h>

#include <cstdint>

namespace trace_header {

// The SHA-256 (lower-case hex) and size of a file; false if it cannot be read.
bool file_digest(const wchar_t* path, char hex[65], uint64_t* size);

// Writes the header lines up to the system's (trace_format.h); the shim
// adds the exports it records and its limit.
void write(const wchar_t* traced_path, HMODULE traced);

}  // namespace trace_header
