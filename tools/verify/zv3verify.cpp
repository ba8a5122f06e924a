// zv3verify: checks a zv3.dll on the machine where it runs with the test
// suite's own checks (verify/checks.h): names, the calling contract of
// every export, results and x87 flags under every x87 setting, exceptions
// under an unmasked setting, the countdown and its per-thread texts, the
// storage of the texts, and loading and unloading under live threads.  Run zv3verify --help for the
// options and exit codes.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostcall/hostcall.h"
#include "reference/model.h"
#include "reference/outcome.h"
#include "verify/checks.h"
#include "verify/environment.h"
#include "verify/report.h"
#include "verify/sha256.h"

namespace {

constexpr int all_passed = 0;       // every check passed (skips allowed, and listed)
constexpr int check_failed = 1;     // a check failed
constexpr int usage_error = 2;      // nothing was checked
constexpr int library_missing = 3;  // the DLL could not be loaded

const char usage[] =
    "usage: zv3verify [PATH\\zv3.dll] [--quick] [--seed=N]\n"
    "\n"
    "Checks a zv3.dll on this machine, the way a host calls it: every export\n"
    "by name, its calling contract, its results under the twelve x87\n"
    "precision and rounding settings, exceptions under an unmasked setting, the\n"
    "countdown texts on several threads, and loading and unloading.\n"
    "Without PATH it checks the zv3.dll in zv3verify's own folder.\n"
    "\n"
    "  --quick      fewer blocks and rounds (a few seconds)\n"
    "  --seed=N     draw other random blocks (default 1; the same seed draws the\n"
    "               same blocks)\n"
    "  -h, --help   this text\n"
    "\n"
    "It prints what it checked (file, size, SHA-256, version), the system,\n"
    "processor and x87 it ran on, one line of counts a group, each failure on\n"
    "a line of its own, and last \"N passed, M failed\" (\", S skipped\" when\n"
    "a check cannot run on this x87).\n"
    "\n"
    "Exit codes: 0 every check passed (skips allowed, and listed); 1 a check\n"
    "failed; 2 a usage error, nothing checked; 3 the DLL could not be loaded.\n";

// Started from Explorer (a double-click), zv3verify has a console of its
// own, which would close the moment it ends: it waits for Enter first.
// Run from a command prompt, with its output redirected, or under Wine, it
// does not wait.
void wait_if_own_console() {
    DWORD processes[2];
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const bool under_wine = ntdll && GetProcAddress(ntdll, "wine_get_version");
    if (!under_wine && GetConsoleProcessList(processes, 2) == 1 &&
        GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR &&
        GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR) {
        std::printf("\nPress Enter to close this window.");
        std::fflush(stdout);
        std::getchar();
    }
}

[[noreturn]] void fail(int code, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "zv3verify: %s\n", message.c_str());
    std::exit(code);
}

std::string full_path(const std::string& path) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::string(full, n) : path;
}

std::string loaded_path(HMODULE module, const std::string& fallback) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(path, n) : fallback;
}

// "1.0.0.0" from the fixed part of the version resource.
std::string file_version(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return "no version resource";
    std::string data(size, '\0');
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed)
        return "no version resource";
    char s[64];
    std::snprintf(s, sizeof s, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                  fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    return s;
}

long long file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return -1;
    return static_cast<long long>(a.nFileSizeHigh) << 32 | a.nFileSizeLow;
}

}  // namespace

int main(int argc, char** argv) {
    std::atexit(wait_if_own_console);
    verify::Options options;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return all_passed;
        } else if (arg == "--quick") {
            options.depth = verify::Depth::quick;
        } else if (arg == "--seed" || arg.rfind("--seed=", 0) == 0) {
            std::string value;
            if (arg == "--seed") {
                if (i + 1 >= argc) fail(usage_error, "--seed needs a number (try --help)");
                value = argv[++i];
            } else {
                value = arg.substr(7);
            }
            char* end = nullptr;
            errno = 0;
            options.seed = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || value[0] == '-' || errno == ERANGE)
                fail(usage_error, "--seed needs a whole number from 0 to 18446744073709551615, not '" + value + "'");
        } else if (!arg.empty() && arg[0] == '-') {
            fail(usage_error, "unknown option " + arg + " (try --help)");
        } else if (path.empty()) {
            path = arg;
        } else {
            fail(usage_error, "one DLL at a time: " + path + " and " + arg + " (try --help)");
        }
    }
    // A full path, so that the loader takes exactly this file and searches nowhere.
    path = path.empty() ? host::library_path() : full_path(path);
    std::printf("zv3verify: checking %s\n", path.c_str());
    std::fflush(stdout);

    const HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) fail(library_missing, "cannot load " + path + ": " + host::windows_error_text(GetLastError(), path));
    const std::string loaded = loaded_path(module, path);
    const std::string sha256 = verify::sha256_of_file(loaded);
    std::printf("file:      %s\n           %lld bytes, SHA-256 %s, version %s\n", loaded.c_str(), file_size(loaded),
                sha256.empty() ? "(unreadable)" : sha256.c_str(), file_version(loaded).c_str());
    const verify::Machine machine = verify::this_machine();
    std::printf("%s", verify::describe(machine).c_str());
    std::printf("run:       %s, seed %llu\n", options.depth == verify::Depth::quick ? "quick" : "full",
                static_cast<unsigned long long>(options.seed));
    // The separator the time text must use, read now as the library read it at load.
    std::printf("separator: \"%s\" (the regional time separator)\n",
                host::printable(model::regional_time_separator()).c_str());
    std::fflush(stdout);

    const ULONGLONG start = GetTickCount64();
    verify::Report report;
    const verify::Library lib = verify::resolve(module);
    verify::check_names(report, lib);
    verify::check_contract(report, lib, options);
    verify::check_values(report, lib, options);
    verify::check_exceptions(report, lib, machine, options);
    verify::check_countdown(report, lib, options);
    verify::check_storage(report, lib, options);
    FreeLibrary(module);
    verify::check_unloading(report, path, options);
    report.end_group();
    std::printf("time:      %.1f s\n", static_cast<double>(GetTickCount64() - start) / 1000.0);
    report.finish();
    return report.all_passed() ? all_passed : check_failed;
}
