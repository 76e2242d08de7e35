// SPDX-License-Identifier: MIT
#pragma once
// The command line of the program: split into arguments, asked whether a flag is given and what
// value follows a prefix; the list of its options, with the help made from it and the check for
// arguments that start-up leaves unused.
//
// The system hands the program its arguments already split; start-up joins them into one
// argument string (setArguments), quoting those that are empty or hold a blank or a tab, and
// ParseCommandLine splits that string again. An argument holding a double quote does not come
// back as it was: quotes only group, and there is no escape for them.
//
// Nothing here raises.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace modCommandLine {

// The arguments in command-line order, grouping quotes removed; at most MaxArgs of them.
using Arguments = std::vector<std::string>;

// Joins argv[1..argc-1] into the argument string that ParseCommandLine splits.
void setArguments(int argc, const char* const* argv);
void setArgumentString(std::string text);
std::string joinArguments(std::span<const std::string> arguments);

// Splits the argument string that start-up stored.
Arguments ParseCommandLine(int MaxArgs = 10);
// Splits a given argument string: blanks and tabs separate arguments except inside double
// quotes; quotes group and are dropped; arguments beyond MaxArgs are ignored.
Arguments ParseCommandLine(const std::string& text, int MaxArgs);

// True when an argument equals one of the spellings, ignoring letter case.
bool ParameterGiven(const Arguments& args, std::span<const std::string_view> spellings);
bool ParameterGiven(const Arguments& args, std::initializer_list<std::string_view> spellings);

// The rest of the first argument (in command-line order) that begins with one of the non-empty
// spellings, ignoring case; the value keeps its case. "" when no argument matches.
std::string ParameterValue(const Arguments& args, std::span<const std::string_view> spellings);
std::string ParameterValue(const Arguments& args, std::initializer_list<std::string_view> spellings);

// The options of the program, in the order start-up asks for them.
namespace options {
inline constexpr std::string_view Help[] = {"-help", "--help", "/help", "-h", "--h", "/h", "-?", "--?", "/?"};
inline constexpr std::string_view Port[] = {"-port:", "--port:", "/port:", "-p:", "--p:", "/p:"};
inline constexpr std::string_view Baud[] = {"-baud:", "--baud:", "/baud:", "-b:", "--b:", "/b:"};
inline constexpr std::string_view MHz[] = {"-mhz:", "--mhz:", "/mhz:", "-m:", "--m:", "/m:"};
inline constexpr std::string_view Hex[] = {"-hex:", "--hex:", "/hex:", "-h:", "--h:", "/h:"};
inline constexpr std::string_view Eep[] = {"-eep:", "--eep:", "/eep:", "-e:", "--e:", "/e:"};
inline constexpr std::string_view Download[] = {"-download:", "--download:", "/download:", "-d:", "--d:", "/d:"};
inline constexpr std::string_view Verify[] = {"-verify:", "--verify:", "/verify:", "-v:", "--v:", "/v:"};
inline constexpr std::string_view Reset[] = {"-reset:", "--reset:", "/reset:", "-r:", "--r:", "/r:"};
inline constexpr std::string_view Password[] = {"-password:", "--password:", "/password:", "-pwd:", "--pwd:", "/pwd:"};
inline constexpr std::string_view Interactive[] = {"-interactive", "--interactive", "/interactive", "-i", "--i", "/i"};
inline constexpr std::string_view Save[] = {"-save", "--save", "/save", "-s", "--s", "/s"};
}  // namespace options

// What each option is and how --help shows it. The one list of the program's options: the help
// text and the check for ignored arguments are made from it, and the shell completion
// (tools/completions/korvid) is checked against the help by its test.
struct Option {
    enum class Kind {
        Flag,   // the whole argument is a spelling
        Value,  // the argument begins with a spelling, ending in ":", and the value follows
    };
    std::span<const std::string_view> spellings;  // the second one is the one --help shows
    Kind kind;
    std::string_view description;  // the help's middle column, "" for none
    std::string_view example;      // the help's last column

    constexpr std::string_view shown() const { return spellings[1]; }
};

inline constexpr Option kOptions[] = {
    {options::Help, Option::Kind::Flag, "", "this help  "},
    {options::Port, Option::Kind::Value, "com port to use", "1, 2, etc."},
    {options::Baud, Option::Kind::Value, "flash baud rate", "9600, ..., 115200"},
    {options::MHz, Option::Kind::Value, "processor speed", "..., 3686400, ..."},
    {options::Hex, Option::Kind::Value, "hex/fls to download", "\"path to\\long file name.hex\""},
    {options::Eep, Option::Kind::Value, "eep to download", "\"path to\\long file name.eep\""},
    {options::Download, Option::Kind::Value, "do download", "0 or 1"},
    {options::Verify, Option::Kind::Value, "do verify", "0 or 1"},
    {options::Reset, Option::Kind::Value, "reset target", "0 or 1"},
    {options::Password, Option::Kind::Value, "password to use", "password, e.g. \"3A 91 5C 07 D2\""},
    {options::Interactive, Option::Kind::Flag, "", "interactive ui"},
    {options::Save, Option::Kind::Flag, "", "save to ini file"},
};

// The help text (lines ending in CR LF) and the title of the box that shows it.
std::string helpText();
inline constexpr std::string_view kHelpTitle = "Parameter Help";

// One line ("korvid: ignored argument ...") for each argument that start-up does not use: an
// argument no option takes, a repeated option (the first one counts), an option with an empty
// value, and arguments beyond the first maxArgs. `all` is the whole command line, not cut short.
std::vector<std::string> ignoredArguments(const Arguments& all, int maxArgs);

}  // namespace modCommandLine
