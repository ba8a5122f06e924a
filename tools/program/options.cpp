#include "program/options.h"

#include <cstdio>
#include <cstdlib>

#include "program/program.h"

namespace program {
namespace {

const char* program_name = "zv3";
void (*say_line)(const std::string& line) = nullptr;

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The option an argument names, as --name, and its value after = (or :
// after a /name); empty name when the argument is no option word.  A word
// of / with no other / or \ in it is one (/quick, /seed:3); /tmp/x is a
// path.
struct Word {
    std::string name, value;
    bool has_value = false;
};
Word option_word(const std::string& arg) {
    Word w;
    if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
        const size_t equals = arg.find('=');
        w.name = arg.substr(0, equals);
        w.has_value = equals != std::string::npos;
        if (w.has_value) w.value = arg.substr(equals + 1);
    } else if (arg.size() > 1 && arg[0] == '/' && arg.find_first_of("/\\", 1) == std::string::npos) {
        const size_t separator = arg.find_first_of("=:");
        w.name = "--" + arg.substr(1, separator - 1);
        w.has_value = separator != std::string::npos;
        if (w.has_value) w.value = arg.substr(separator + 1);
    } else if (arg.size() > 1 && arg[0] == '-') {
        w.name = arg;  // a single dash: no option of the package has that form
    }
    return w;
}

const Option* find(const std::vector<Option>& options, const std::string& name) {
    for (const Option& o : options)
        if (name == o.name) return &o;
    return nullptr;
}

}  // namespace

void name_program(const char* name, void (*say)(const std::string& line)) {
    program_name = name;
    say_line = say;
}

std::string cut(const std::string& text) {
    constexpr size_t longest = 400, head = 240, tail = 120;
    if (text.size() <= longest) return text;
    size_t head_end = head, tail_start = text.size() - tail;
    while (head_end > 0 && continuation_byte(text[head_end])) --head_end;
    while (tail_start < text.size() && continuation_byte(text[tail_start])) ++tail_start;
    long long left_out = 0;
    for (size_t i = head_end; i < tail_start; ++i) left_out += !continuation_byte(text[i]);
    return text.substr(0, head_end) + "[... " + counted(left_out, "character") + " left out ...]" +
           text.substr(tail_start);
}

void fail(int code, const std::string& message) {
    const std::string line = cut(std::string(program_name) + ": " + message);
    if (say_line) {
        say_line(line);
    } else {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", shown(line).c_str());
    }
    std::exit(code);
}

CommandLine::CommandLine(const std::vector<std::string>& args, const std::vector<Option>& options, int usage_error)
    : usage_error_(usage_error) {
    for (const std::string& arg : args) help_ = help_ || program::asks_for_help(arg);
    for (const std::string& arg : args) version_ = version_ || program::asks_for_version(arg);
    if (help_ || version_) return;
    // Whether an argument is an option word that would be refused as a value.
    auto is_option = [&](const std::string& arg) {
        const Word w = option_word(arg);
        return arg.rfind("--", 0) == 0 || (!w.name.empty() && w.name[1] == '-' && find(options, w.name));
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const Word w = option_word(arg);
        if (w.name.empty()) {
            operands_.push_back(arg);
            continue;
        }
        const Option* option = find(options, w.name);
        if (option == nullptr) fail(usage_error, "unknown option " + arg + " (try --help)");
        Given g{option->name, w.value, arg};
        if (option->value == nullptr) {
            if (w.has_value) fail(usage_error, std::string(option->name) + " takes no value, not " + arg);
        } else if (!w.has_value) {
            if (i + 1 >= args.size() || is_option(args[i + 1]))
                fail(usage_error, std::string(option->name) + " needs " + option->value + " (try --help)");
            g.value = args[++i];
            g.as_given = arg + " " + g.value;
        }
        if (option->value != nullptr && g.value.empty())
            fail(usage_error, std::string(option->name) + " needs " + option->value + ", not an empty value (try --help)");
        if (const Given* before = last(option->name); before && !option->repeatable)
            fail(usage_error, std::string(option->name) + " given twice (" + before->as_given + " and " + g.as_given +
                                  "); give it once");
        given_.push_back(g);
    }
}

const CommandLine::Given* CommandLine::last(const std::string& name) const {
    for (auto g = given_.rbegin(); g != given_.rend(); ++g)
        if (g->name == name) return &*g;
    return nullptr;
}

bool CommandLine::has(const std::string& name) const { return last(name) != nullptr; }

std::string CommandLine::value(const std::string& name) const {
    const Given* g = last(name);
    return g ? g->value : std::string();
}

std::vector<std::string> CommandLine::values(const std::string& name) const {
    std::vector<std::string> v;
    for (const Given& g : given_)
        if (g.name == name) v.push_back(g.value);
    return v;
}

std::string CommandLine::as_given(const std::string& name) const {
    const Given* g = last(name);
    return g ? g->as_given : std::string();
}

void CommandLine::refuse_together(const std::string& a, const std::string& b, const std::string& why) const {
    if (has(a) && has(b)) fail(usage_error_, as_given(a) + " and " + as_given(b) + " conflict: " + why);
}

uint64_t CommandLine::whole_number(const std::string& name, uint64_t low, uint64_t high) const {
    const std::string text = value(name);
    uint64_t n = 0;
    bool fits = !text.empty();
    for (char c : text) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (digit > 9 || n > (UINT64_MAX - digit) / 10) {
            fits = false;
            break;
        }
        n = 10 * n + digit;
    }
    if (!fits || n < low || n > high)
        fail(usage_error_, name + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                               ", not '" + text + "'");
    return n;
}

uint64_t CommandLine::hex_number(const std::string& name, uint64_t high) const {
    const std::string text = value(name);
    const size_t start = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 2 : 0;
    uint64_t n = 0;
    bool fits = text.size() > start;
    for (size_t i = start; i < text.size() && fits; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        fits = digit >= 0 && static_cast<unsigned>(digit) <= high && n <= (high - static_cast<unsigned>(digit)) / 16;
        n = 16 * n + static_cast<unsigned>(digit);
    }
    char highest[24];
    std::snprintf(highest, sizeof highest, "%llX", static_cast<unsigned long long>(high));
    if (!fits) fail(usage_error_, name + " needs a hexadecimal number from 0 to " + highest + ", not '" + text + "'");
    return n;
}

}  // namespace program
