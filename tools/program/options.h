// The command line of every program of the package, read one way: options
// as --name, --name=VALUE or --name VALUE (and /name, /name=VALUE or
// /name:VALUE, the Windows way), each at most once unless it may be
// repeated; every other argument an operand, in order.  A word that looks
// like an option and is none is refused, never taken for a file: /quick
// is --quick, /fast an unknown option.  Every error is one line on
// standard error (or where the program sends its lines) and an exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace program {

// The program's name, which starts each of its error lines ("zv3call:
// ..."), and where those lines go: standard error, unless the program
// gives a function of its own (zv3verify: its report).
void name_program(const char* name, void (*say)(const std::string& line) = nullptr);

// Says "NAME: message" on one line (cut to 400 bytes, as cut() does) and
// ends the program with code.
[[noreturn]] void fail(int code, const std::string& message);

// text as a message shows it: as it is up to 400 bytes; a longer one
// keeps its first 240 and last 120, and says how many characters it left
// out between them.  Never cuts a character of UTF-8 in two.
std::string cut(const std::string& text);

struct Option {
    const char* name;   // "--seed"
    const char* value;  // what its value is, for "--seed needs a whole number"; null: it takes none
    bool repeatable = false;
};

class CommandLine {
public:
    // Reads args by the options given; on a malformed line fails with
    // usage_error.  A request for help or the version anywhere on the
    // line wins over everything else on it, so that it is always answered.
    CommandLine(const std::vector<std::string>& args, const std::vector<Option>& options, int usage_error);

    bool asks_for_help() const { return help_; }
    bool asks_for_version() const { return version_; }
    bool has(const std::string& name) const;
    // The value the option was given (the last, for a repeatable one);
    // empty when it was not given.
    std::string value(const std::string& name) const;
    // Every value of a repeatable option, in order.
    std::vector<std::string> values(const std::string& name) const;
    // The option as the user wrote it ("--seed=3", "--seed 3", "/seed:3"),
    // for messages; empty when it was not given.
    std::string as_given(const std::string& name) const;
    const std::vector<std::string>& operands() const { return operands_; }

    // Refuses a and b together (both given): "--cw=1332 and --precision=24
    // conflict: why".
    void refuse_together(const std::string& a, const std::string& b, const std::string& why) const;

    // The value of a numeric option read strictly: decimal digits only (no
    // sign, space or anything after them), from low to high; else fails:
    // "--seed needs a whole number from 0 to 18446744073709551615, not '-1'".
    uint64_t whole_number(const std::string& name, uint64_t low, uint64_t high) const;
    // The same in hexadecimal, with or without 0x: --cw=027F, --cw=0x027F.
    uint64_t hex_number(const std::string& name, uint64_t high) const;

private:
    struct Given {
        std::string name, value, as_given;
    };
    std::vector<Given> given_;
    std::vector<std::string> operands_;
    bool help_ = false, version_ = false;
    int usage_error_;
    const Given* last(const std::string& name) const;
};

}  // namespace program
