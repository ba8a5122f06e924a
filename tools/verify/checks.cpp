#include "verify/checks.h"

#include <cstdio>
#include <cwchar>
#include <set>

#include "program/program.h"
#include "verify/group.h"

namespace verify {

std::vector<std::string> quick_leaves_out() {
    std::vector<std::string> left_out;
    for (uint16_t cw : host::all_settings) {
        char s[8];
        std::snprintf(s, sizeof s, "0x%04X", cw);
        if (!groups::quick_runs_specials_under(cw)) left_out.push_back(s);
    }
    const std::string settings = program::listed(left_out);
    std::vector<std::string> lines = {"the special combinations of " + std::to_string(model::exports().size()) +
                                      " exports under cw " + settings +
                                      " (precision 64 rounding up or towards zero, and precision 24)"};
    lines.push_back("the exceptions' checks under precision 64 and 24");
    std::set<std::string> named;  // a size that two groups take, once
    for (const Group& group : check_groups())
        for (const Size& size : group.sizes)
            if (named.insert(size.what).second)
                lines.push_back(std::to_string(size.full - size.quick) + " of the " + std::to_string(size.full) + " " +
                                size.what);
    return lines;
}

const IMAGE_EXPORT_DIRECTORY* export_directory(HMODULE module) {
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    return directory.Size == 0 ? nullptr
                               : reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
}

Library resolve(HMODULE module) {
    Library lib;
    lib.module = module;
    for (const model::Export& e : model::exports()) lib.functions.push_back(GetProcAddress(module, e.name().c_str()));
    return lib;
}

std::string Group::test_name() const {
    std::string test = name;
    for (char& c : test)
        if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) c = '_';
    return test;
}

void run_group(Report& report, const Group& group, const Subject& subject) {
    groups::Run run(report, group, subject);
    group.run(run);
}

void run_as_child_if_asked() {
    enum class Child { load_with_no_tls_slot, churn, texts_at_once, threads_on_load };
    const struct {
        const wchar_t* argument;
        Child child;
    } children[] = {{child_argument, Child::load_with_no_tls_slot},
                    {churn_child_argument, Child::churn},
                    {texts_at_once_argument, Child::texts_at_once},
                    {threads_on_load_argument, Child::threads_on_load}};
    const wchar_t* line = GetCommandLineW();
    const wchar_t* at = nullptr;
    Child child{};
    for (const auto& c : children)
        if ((at = std::wcsstr(line, c.argument)) != nullptr) {
            at += std::wcslen(c.argument);
            child = c.child;
            break;
        }
    if (at == nullptr) return;
    while (*at == L' ') ++at;
    int count = 0;  // the churn's or the threads' count, or the depth's number, in decimal
    for (; child != Child::load_with_no_tls_slot && *at >= L'0' && *at <= L'9'; ++at) count = count * 10 + (*at - L'0');
    while (*at == L' ') ++at;
    std::wstring path;
    if (*at == L'"') {
        while (*++at && *at != L'"') path += *at;
    } else {
        path = at;
    }
    if (child == Child::churn) groups::churn_as_child(path, count);
    if (child == Child::texts_at_once) groups::texts_at_once_as_child(path, count);
    if (child == Child::threads_on_load) groups::threads_on_load_as_child(path, static_cast<Depth>(count));
    while (TlsAlloc() != TLS_OUT_OF_INDEXES) {
    }
    SetLastError(0);
    ExitProcess(LoadLibraryW(path.c_str()) ? 0 : GetLastError());
}

}  // namespace verify
