#include "outcome.h"

namespace host {

Outcome outcome(model::Kind kind, const CallRecord& r) {
    Outcome o;
    switch (kind) {
    case model::Kind::real:
        o.valid = r.x87_pushed() == 1 && st0_as_binary64(r.st0, &o.bits);
        break;
    case model::Kind::int32:
        o.bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r.eax)));
        break;
    case model::Kind::int64:
        o.bits = uint64_t{r.edx} << 32 | r.eax;
        break;
    case model::Kind::text:
        o.text = r.eax ? std::wstring(reinterpret_cast<const wchar_t*>(r.eax)) : L"<null>";
        break;
    }
    return o;
}

}  // namespace host
