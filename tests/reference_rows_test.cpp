// The two transcriptions of the contract side by side: the export table
// (frame/exports.tbl, which makes the exports) and the reference's rows
// (tools/reference), written apart from it, which the checks judge every
// call by.  Each export is in both, once, with the same block, convention,
// result type and operands; a disagreement is named here directly, before
// any call shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hostcall/export_rows.h"
#include "reference/model.h"

namespace {

using Rows = std::vector<host::ExportRow>;
using Exports = std::vector<model::Export>;

const char* kind_name(outcome::Result kind) {
    switch (kind) {
    case outcome::Result::real: return "real";
    case outcome::Result::int32: return "int32";
    case outcome::Result::int64: return "int64";
    default: return "text";
    }
}

// Operands as the contract writes them, in word order: "D0 I2".
template <class Operands>
std::string operand_list(const Operands& operands) {
    std::vector<std::pair<int, char>> by_word;
    for (const auto& o : operands) by_word.push_back({o.word, o.type});
    std::sort(by_word.begin(), by_word.end());
    std::string s;
    for (const auto& [word, type] : by_word) s += (s.empty() ? "" : " ") + std::string(1, type) + std::to_string(word);
    return s.empty() ? "none" : s;
}

// Every way the table and the reference disagree, one line each.
std::vector<std::string> disagreements(const Rows& table, const Exports& reference) {
    std::vector<std::string> found;
    auto differ = [&](const std::string& tag, const char* what, const std::string& in_table, const std::string& in_reference) {
        if (in_table != in_reference)
            found.push_back(tag + ": the table gives " + what + " " + in_table + ", the reference " + in_reference);
    };
    for (const host::ExportRow& row : table) {
        const auto count = std::count_if(table.begin(), table.end(), [&](const host::ExportRow& r) { return std::string(r.tag) == row.tag; });
        if (count > 1 && &row == &*std::find_if(table.begin(), table.end(), [&](const host::ExportRow& r) { return std::string(r.tag) == row.tag; }))
            found.push_back(std::string(row.tag) + ": " + std::to_string(count) + " rows of the table");
        const auto e = std::find_if(reference.begin(), reference.end(), [&](const model::Export& x) { return x.tag == row.tag; });
        if (e == reference.end()) {
            found.push_back(std::string(row.tag) + ": in the table, not in the reference");
            continue;
        }
        differ(row.tag, "words", std::to_string(row.words), std::to_string(e->words));
        differ(row.tag, "the block removed by", row.caller_removes ? "the caller" : "the callee",
               e->convention == model::Convention::caller_pops ? "the caller" : "the callee");
        differ(row.tag, "the result type", kind_name(host::result_type(row)), kind_name(e->kind));
        differ(row.tag, "the operands", operand_list(host::operands_of(row)), operand_list(e->operands));
    }
    for (const model::Export& e : reference)
        if (std::none_of(table.begin(), table.end(), [&](const host::ExportRow& r) { return e.tag == r.tag; }))
            found.push_back(e.tag + ": in the reference, not in the table");
    return found;
}

Rows table_rows() { return Rows(std::begin(host::export_rows), std::end(host::export_rows)); }

TEST(ReferenceRows, AgreeWithTheExportTable) {
    EXPECT_EQ(disagreements(table_rows(), model::exports()), std::vector<std::string>{});
    EXPECT_EQ(table_rows().size(), model::exports().size());
}

// Each kind of disagreement named on its own: the table with one row
// changed, dropped or doubled.
TEST(ReferenceRows, NameEachDisagreement) {
    const struct {
        const char* tag;
        void (*change)(Rows&, host::ExportRow&);
        std::vector<std::string> said;
    } cases[] = {
        {"II111iiIiI", [](Rows&, host::ExportRow& r) { r.words = 7; },
         {"II111iiIiI: the table gives words 7, the reference 6"}},
        {"1IIiI1ii11", [](Rows&, host::ExportRow& r) { r.caller_removes = false; },
         {"1IIiI1ii11: the table gives the block removed by the callee, the reference the caller"}},
        {"i11II1II11", [](Rows&, host::ExportRow& r) { r.result = "int64"; },
         {"i11II1II11: the table gives the result type int64, the reference int32"}},
        {"iIIiiI1Ii1", [](Rows&, host::ExportRow& r) { r.reads = "(D4 D1 D3 D6)"; },
         {"iIIiiI1Ii1: the table gives the operands D1 D3 D4 D6, the reference D1 I3 D4 D6"}},
        {"I1ii1ii1iI", [](Rows&, host::ExportRow& r) { r.reads = "(D0)"; },
         {"I1ii1ii1iI: the table gives the operands D0, the reference D1"}},
        {"iiiii1II1I", [](Rows& t, host::ExportRow& r) { t.erase(t.begin() + (&r - t.data())); },
         {"iiiii1II1I: in the reference, not in the table"}},
        {"iI11IIi1Ii", [](Rows& t, host::ExportRow& r) { r.tag = "iI11IIi1II"; (void)t; },
         {"iI11IIi1II: in the table, not in the reference", "iI11IIi1Ii: in the reference, not in the table"}},
        {"1iiIII1i1I", [](Rows& t, host::ExportRow& r) { t.push_back(r); },
         {"1iiIII1i1I: 2 rows of the table"}},
    };
    for (const auto& c : cases) {
        Rows table = table_rows();
        auto row = std::find_if(table.begin(), table.end(), [&](const host::ExportRow& r) { return std::string(r.tag) == c.tag; });
        ASSERT_NE(row, table.end()) << c.tag;
        c.change(table, *row);
        EXPECT_EQ(disagreements(table, model::exports()), c.said) << c.tag;
    }
}

}  // namespace
