// The groups of checks, in the order they run, a line each: the name on
// its line of counts (and, '_' for each character other than a letter or
// a digit, its test's name in the suite and in tests/CMakeLists.txt's
// filters), its function (this folder's file of that name), what it needs,
// and the sizes it takes at each depth (verify/checks.h).
#include "verify/group.h"

#define ZV3_CHECK_GROUPS(GROUP)                                                                              \
    GROUP("names", names, Needs::loaded_library)                                                             \
    GROUP("call contract", call_contract, Needs::loaded_library, contract_blocks)                            \
    GROUP("values", values, Needs::loaded_library, random_blocks)                                            \
    GROUP("natural-log", natural_log, Needs::loaded_library, random_blocks)                                  \
    GROUP("exceptions", exceptions, Needs::x87_that_traps, ordinary_blocks_trapping, signalling_blocks_tried, signalling_blocks_of_a_kind) \
    GROUP("countdown", countdown, Needs::loaded_library, texts_per_thread)                                   \
    GROUP("storage", storage, Needs::loaded_library, ended_threads, texts_on_one_thread, churning_threads)   \
    GROUP("load and unload", load_and_unload, Needs::unloaded_library, load_cycles, short_threads)

namespace verify {
namespace groups {

#define ZV3_DECLARE_GROUP(name, function, ...) void function(Run& run);
ZV3_CHECK_GROUPS(ZV3_DECLARE_GROUP)

}  // namespace groups

const std::vector<Group>& check_groups() {
#define ZV3_GROUP_ROW(name, function, needs, ...) {name, needs, {__VA_ARGS__}, groups::function},
    static const std::vector<Group> list = {ZV3_CHECK_GROUPS(ZV3_GROUP_ROW)};
    return list;
}

}  // namespace verify
