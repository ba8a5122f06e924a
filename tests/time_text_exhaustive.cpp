// Every 32-bit input of the time text export, compared with the day-clock
// rule computed here on its own:
//   v  = I0 / 86400 + 25569, rounded to binary64 (days since 1899-12-30)
//   q  = v * 86400000 rounded to the nearest whole number (exactly, in integers)
//   ms = q mod 86400000, then h, n, s by truncating division.
// Two threads take chunks of 2^26 inputs and print progress.
//
//   time_text_exhaustive [--stride N]   every Nth input (1, all of them, by default)
// Closes with "N passed, N failed" over the inputs checked.
#include <windows.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "common/names.h"
#include "hostcall/hostcall.h"
#include "values/bits.h"

namespace {

using TimeText = const wchar_t*(__cdecl*)(int32_t);

constexpr int total_chunks = 64;
constexpr uint64_t chunk_size = (uint64_t{1} << 32) / total_chunks;

// The day-clock value of a count of seconds, as binary64 bits.
uint64_t day_clock(int32_t seconds) {
    const long double v = static_cast<long double>(seconds) / 86400.0L + 25569.0L;
    return zv3::binary64::bits_of(static_cast<double>(v));
}

// Milliseconds into the day of a day-clock value: v * 86400000 rounded to
// nearest (ties to even) by exact integer arithmetic, then mod one day.
uint64_t day_milliseconds(uint64_t v_bits, uint64_t* ties) {
    const zv3::binary64::Parts parts = zv3::binary64::parts(v_bits);
    const uint64_t mantissa = parts.significand;
    const int shift = -parts.exponent;  // v = mantissa / 2^shift
    const uint64_t k = 86400000;
    // mantissa * k = hi * 2^32 + lo, exactly.
    const uint64_t low_product = (mantissa & 0xFFFFFFFF) * k;
    const uint64_t hi = (mantissa >> 32) * k + (low_product >> 32);
    const uint64_t lo = low_product & 0xFFFFFFFF;
    // Every positive day-clock value has 32 < shift < 64 here.
    const int hi_shift = shift - 32;
    uint64_t q = hi >> hi_shift;
    const uint64_t rest = ((hi & ((uint64_t{1} << hi_shift) - 1)) << 32) | lo;
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
    if (rest == half) ++*ties;
    return q % 86400000;
}

wchar_t* put_number(wchar_t* out, unsigned n) {
    if (n >= 10) *out++ = static_cast<wchar_t>(L'0' + n / 10);
    *out++ = static_cast<wchar_t>(L'0' + n % 10);
    return out;
}

void expected_text(int32_t seconds, wchar_t* out, uint64_t* ties) {
    const auto ms = static_cast<unsigned>(day_milliseconds(day_clock(seconds), ties));
    out = put_number(out, ms / 3600000);
    *out++ = L':';
    out = put_number(out, ms / 60000 % 60);
    *out++ = L':';
    out = put_number(out, ms / 1000 % 60);
    *out = L'\0';
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t stride = 1;
    if (argc == 3 && std::strcmp(argv[1], "--stride") == 0) stride = std::strtoull(argv[2], nullptr, 10);
    if (stride == 0) stride = 1;
    const int chunks = total_chunks;
    const HMODULE dll = host::load_library(host::library_path());
    const std::string name = std::string(names::prefix) + names::time_text;
    const auto time_text = dll ? host::function_cast<TimeText>(GetProcAddress(dll, name.c_str())) : nullptr;
    if (time_text == nullptr) {
        std::printf("cannot load the time text export\n0 passed, 1 failed\n");
        return 1;
    }
    if (std::wcscmp(time_text(3725), L"1:2:5") != 0) {
        std::printf("the regional time separator is not ':'\n0 passed, 1 failed\n");
        return 1;
    }

    std::atomic<int> next_chunk{0};
    std::atomic<uint64_t> passed{0}, failed{0}, ties{0};
    const DWORD start = GetTickCount();
    auto worker = [&] {
        x87::set_control_word(host::cw_extended);
        wchar_t want[16];
        for (int c; (c = next_chunk++) < chunks;) {
            uint64_t ok = 0, bad = 0, chunk_ties = 0;
            const uint64_t first = static_cast<uint64_t>(c) * chunk_size;
            for (uint64_t i = (first + stride - 1) / stride * stride; i < first + chunk_size; i += stride) {
                const auto seconds = static_cast<int32_t>(static_cast<uint32_t>(i));
                expected_text(seconds, want, &chunk_ties);
                if (std::wcscmp(time_text(seconds), want) == 0) {
                    ++ok;
                } else if (failed + ++bad <= 20) {
                    std::printf("FAIL %" PRId32 ": got %ls, want %ls\n", seconds, time_text(seconds), want);
                }
            }
            passed += ok;
            failed += bad;
            ties += chunk_ties;
            if (stride == 1) std::printf("chunk %d/%d done (inputs %08" PRIX64 "..%08" PRIX64 "), %" PRIu64 " failed so far, %.0f s\n",
                        c + 1, chunks, first, first + chunk_size - 1, failed.load(), (GetTickCount() - start) / 1000.0);
            std::fflush(stdout);
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    const std::string which = stride == 1 ? "all 2^32 inputs" : "1 in " + std::to_string(stride) + " of the 2^32 inputs";
    std::printf("time text: %s in %.0f s, %" PRIu64 " exact halfway cases\n", which.c_str(),
                (GetTickCount() - start) / 1000.0, ties.load());
    std::printf("%" PRIu64 " passed, %" PRIu64 " failed\n", passed.load(), failed.load());
    return failed == 0 ? 0 : 1;
}
