// Random argument blocks across all exports, each call checked for stack
// balance, x87 stack and control word, and its result against the
// reference model, going round the twelve x87 settings a host may select.
//
//   fuzz [--calls N] [--seed S] [--precision P[,P...]]
// --precision keeps the settings of those precisions (24, 53, 64; default
// all).  Prints progress and a closing "N passed, N failed" line; the same
// seed draws the same blocks.  Exit code 77 when this x87 can honour none
// of the settings asked for.
#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reference/outcome.h"
#include "reference/operands.h"

int main(int argc, char** argv) {
    uint64_t calls = 1000000, seed = 1;
    std::string precisions = "24,53,64";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--calls") == 0) calls = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--seed") == 0) seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--precision") == 0) precisions = argv[i + 1];
    }
    const HMODULE dll = host::load_library(host::library_path());
    if (dll == nullptr) {
        std::printf("cannot load %s\n0 passed, 1 failed\n", host::library_path().c_str());
        return 1;
    }
    const auto& exports = model::exports();
    std::vector<FARPROC> functions;
    for (const model::Export& e : exports) functions.push_back(GetProcAddress(dll, e.name().c_str()));

    // The settings of the precisions asked for; those under which this x87
    // cannot even load a binary64 exactly (an emulator) are left out, and
    // the output says so.
    std::vector<uint16_t> settings;
    size_t asked = 0;
    for (uint16_t cw : host::all_settings) {
        if (precisions.find(std::to_string(host::precision_bits(cw))) == std::string::npos) continue;
        ++asked;
        if (x87::loads_exactly(cw)) settings.push_back(cw);
        else std::printf("skipped: %s\n", host::x87_loads_inexactly_reason(cw).c_str());
    }
    if (settings.empty()) return 77;

    operands::Random rng(seed);
    uint64_t passed = 0, failed = 0;
    const DWORD start = GetTickCount();
    for (uint64_t n = 0; n < calls; ++n) {
        const size_t pick = rng() % exports.size();
        const model::Export& e = exports[pick];
        const uint16_t cw = settings[n % settings.size()];
        const std::vector<uint32_t> w = operands::block_for(e, rng);
        const host::CallRecord r = host::call(functions[pick], w, cw);

        const std::string fault = judge::check_call(e, w, cw, r);
        if (fault.empty()) {
            ++passed;
        } else if (++failed <= 20) {
            std::printf("FAIL %s\n", fault.c_str());
        }
        if ((n + 1) % 1000000 == 0)
            std::printf("%" PRIu64 " calls, %" PRIu64 " failed, %.0f s\n", n + 1, failed,
                        (GetTickCount() - start) / 1000.0);
    }
    std::printf("fuzz: seed %" PRIu64 ", %" PRIu64 " calls in %.1f s under %zu of %zu settings\n", seed, calls,
                (GetTickCount() - start) / 1000.0, settings.size(), asked);
    std::printf("%" PRIu64 " passed, %" PRIu64 " failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
