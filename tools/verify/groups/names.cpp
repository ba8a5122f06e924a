// names: the full names resolve, no near or decorated name does, and the
// export directory lists exactly the table's names under the module name
// zv3.dll.
#include "verify/group.h"

#include <set>

namespace verify::groups {

// Each export gets two checks, one for its own name and one for its near names together, so one
// bad export cannot hide another. The first loop also fills expected, which the walk over the
// export directory at the end relies on.
void names(Run& run) {
    Report& report = run.report;
    const Library& lib = run.lib;
    if (!run.start("a check that each name resolves, one that its near and decorated forms do not, and the "
                   "export directory's module name and list")) return;
    std::set<std::string> expected;
    for (size_t i = 0; i < exports().size(); ++i) {
        const Export& e = exports()[i];
        expected.insert(e.name());
        // lib.functions runs parallel to exports(), so the same index serves both; a null entry is
        // a name that did not resolve.
        if (lib.functions[i]) report.pass();
        else report.fail(an_export(e.name()), e.name() + ": not exported");
    }
    for (const Export& e : exports()) {
        std::string resolved;
        for (const std::string& name : e.near_names())
            if (GetProcAddress(lib.module, name.c_str())) resolved += (resolved.empty() ? "" : ", ") + name;
        if (resolved.empty()) report.pass();
        else report.fail(an_export(e.name()), e.name() + ": other names resolve too: " + resolved);
    }
    const IMAGE_EXPORT_DIRECTORY* ed = export_directory(lib.module);
    if (ed == nullptr) {
        report.fail(whole_dll("export directory"), "the DLL has no export directory");
        return;
    }
    const auto* base = reinterpret_cast<const uint8_t*>(lib.module);
    const std::string module_name = reinterpret_cast<const char*>(base + ed->Name);
    if (module_name == "zv3.dll") report.pass();
    else report.fail(whole_dll("export directory"), "the export directory names the module \"" + module_name + "\", not \"zv3.dll\"");
    const auto* names = reinterpret_cast<const DWORD*>(base + ed->AddressOfNames);
    std::string extra;
    int unlisted = 0;  // names beyond the first few, counted rather than listed
    for (DWORD k = 0; k < ed->NumberOfNames; ++k) {
        // The name table holds offsets from the module's base, not pointers, so base is added to
        // each.
        const std::string name = reinterpret_cast<const char*>(base + names[k]);
        // Only surplus names matter here, since a missing one has already failed in the first
        // loop.
        if (expected.count(name)) continue;
        // The length is tested before the name is added, so the list may run past 200 characters
        // by one name.
        if (extra.size() < 200) extra += (extra.empty() ? "" : ", ") + name;
        else ++unlisted;
    }
    if (unlisted > 0) extra += " and " + std::to_string(unlisted) + " more";
    // Both counts are unsigned, so they are compared before the subtraction, which would otherwise
    // wrap. With 12 functions and 10 names the text says 2.
    if (ed->NumberOfFunctions > ed->NumberOfNames)
        extra += (extra.empty() ? "" : ", ") + std::to_string(ed->NumberOfFunctions - ed->NumberOfNames) +
                 " exported by ordinal only";
    if (extra.empty()) report.pass();
    else
        report.fail(whole_dll("export directory"),
                    "the export directory lists more than the " + std::to_string(expected.size()) + " names: " + extra);
}

}  // namespace verify::groups
