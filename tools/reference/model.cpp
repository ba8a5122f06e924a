#include "reference/model.h"

#include "common/time_separator.h"
#include "reference/evaluators.h"

#include <stdexcept>

namespace model {

bool Export::reads_word(int w) const {
    for (const Operand& op : operands) {
        const int span = op.type == 'I' ? 1 : 2;
        if (w >= op.word && w < op.word + span) return true;
    }
    return false;
}

std::vector<std::string> Export::near_names() const {
    std::vector<std::string> names;
    for (size_t k = 0; k < tag.size(); ++k) {
        for (char c : {'1', 'I', 'i'}) {
            if (c == tag[k]) continue;
            std::string altered = tag;
            altered[k] = c;
            bool is_other_export = false;
            for (const Export& other : exports()) is_other_export |= other.tag == altered;
            if (!is_other_export) names.push_back(names::prefix + altered);
        }
    }
    const std::string at = "@" + std::to_string(4 * words);
    for (const std::string& decorated : {"_" + name(), name() + at, "_" + name() + at}) names.push_back(decorated);
    return names;
}

const std::vector<Export>& exports() {
    static const std::vector<Export> all = reference_rows();
    return all;
}

const Export& find(const std::string& tag) {
    for (const Export& e : exports())
        if (e.tag == tag) return e;
    throw std::runtime_error("no export with tag " + tag);
}

std::wstring time_separator(const wchar_t* regional) {
    wchar_t separator[2];
    ::time_separator::for_regional(regional, separator);
    return separator;
}

namespace {

std::wstring& separator_in_use() {
    static std::wstring separator = [] {
        wchar_t read[2];
        ::time_separator::read(read);
        return std::wstring(read);
    }();
    return separator;
}

}  // namespace

const std::wstring& regional_time_separator() { return separator_in_use(); }

void use_time_separator(const std::wstring& separator) { separator_in_use() = separator; }

std::wstring time_text(int32_t seconds, const std::wstring& separator) {
    const int64_t r = ((int64_t{seconds} % 86400) + 86400) % 86400;
    return std::to_wstring(r / 3600) + separator + std::to_wstring(r / 60 % 60) + separator +
           std::to_wstring(r % 60);
}

}  // namespace model
