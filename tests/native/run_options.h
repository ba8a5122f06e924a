// The option a native check takes after its own arguments: --long runs a
// hundred times the random operands, --first-failure stops at the first
// failure it shows.
#pragma once

#include <cstring>

struct RunOptions {
    bool long_run = false;
    bool first_failure = false;
};

// Reads option (nullptr when there is none); false when it is another word.
inline bool read_run_option(const char* option, RunOptions* run) {
    if (option == nullptr) return true;
    run->long_run = std::strcmp(option, "--long") == 0;
    run->first_failure = std::strcmp(option, "--first-failure") == 0;
    return run->long_run || run->first_failure;
}
