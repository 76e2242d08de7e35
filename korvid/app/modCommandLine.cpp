// SPDX-License-Identifier: MIT
#include "korvid/app/modCommandLine.h"

#include "base/Text.h"
#include "korvid/app/JobHints.h"

#include <algorithm>

namespace modCommandLine {

namespace {

// The argument string that setArguments or setArgumentString stores and ParseCommandLine(int)
// splits; while it is empty, the parse yields no arguments.
std::string g_argumentString;

// Only ASCII A to Z are folded, and one byte stays one byte, so the length never changes;
// ParameterValue relies on that to cut the value from the argument as typed.
std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Each value option's spellings end in ":", so that its value is cut off after it; no flag's does.
constexpr bool spellingsFitTheirKind() {
    for (const Option& option : kOptions)
        for (const std::string_view spelling : option.spellings)
            if (spelling.ends_with(':') != (option.kind == Option::Kind::Value)) return false;
    return true;
}
// Checked while compiling, so an option whose spellings disagree with its kind stops the build
// instead of making optionOf cut a value at the wrong place.
static_assert(spellingsFitTheirKind());

// option stays null when no option matches; spellingLength is the length of the matched spelling,
// where the value starts.
struct Match {
    const Option* option = nullptr;
    std::size_t spellingLength = 0;
};

// The option an argument counts for, by the rules start-up applies: a flag is the whole
// argument, a value option its beginning (a bare "--port:" included), letter case ignored.
Match optionOf(const std::string& argument) {
    // The first match in kOptions order wins, then spelling order. For example, "-h:fw.hex" is not
    // Help, because a flag must equal the whole argument, but it begins with Hex's "-h:", so the
    // result is Hex with length 3.
    for (const Option& option : kOptions)
        for (const std::string_view spelling : option.spellings) {
            const bool matches =
                option.kind == Option::Kind::Value
                    ? argument.size() >= spelling.size() &&
                          kv::equalsIgnoreCase(std::string_view(argument).substr(0, spelling.size()), spelling)
                    : kv::equalsIgnoreCase(argument, spelling);
            // The pointer points into kOptions, so ignoredArguments can spot a repeated option by
            // comparing pointers.
            if (matches) return {&option, spelling.size()};
        }
    return {};
}

// An argument as it may be shown: the value of anything that looks like a password option (a
// repeated --password:, one past the tenth argument, a misspelling such as --passwrd:) stays
// off the terminal, which may be logged or seen by others.
std::string shown(const std::string& argument) {
    const std::size_t colon = argument.find(':');
    // With no colon, or nothing after it, there is no value to hide.
    if (colon == std::string::npos || colon + 1 == argument.size()) return argument;
    std::string name = argument.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // "pas" and "pw" are searched in the lower-cased name before the first colon. For example,
    // "--PWD:3A91" gives "--pwd", which holds "pw", so the result is "--PWD:(hidden)".
    if (name.find("pas") == std::string::npos && name.find("pw") == std::string::npos) return argument;
    return argument.substr(0, colon + 1) + "(hidden)";
}

// The shown form goes through hints::printable before it is put in quotes; `why` is appended in
// parentheses.
std::string ignored(const std::string& argument, std::string_view why) {
    return "korvid: ignored argument \"" + hints::printable(shown(argument)) + "\" (" + std::string(why) + ")";
}

// Pads with blanks up to `width` but never cuts, so longer text pushes the following tab to the
// right.
std::string padded(std::string_view text, std::size_t width) {
    std::string result(text);
    if (result.size() < width) result.resize(width, ' ');
    return result;
}

}  // namespace

std::string joinArguments(std::span<const std::string> arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        // Quoting keeps an empty argument, or one holding a blank or a tab, as one argument when
        // ParseCommandLine splits the string again. For example, {"a b", ""} becomes "\"a b\"
        // \"\"".
        const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
        if (quote) text += '"';
        text += argument;
        if (quote) text += '"';
    }
    return text;
}

void setArguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    // Starts at 1 because argv[0] is the program, not an argument.
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    g_argumentString = joinArguments(arguments);
}

void setArgumentString(std::string text) { g_argumentString = std::move(text); }

// Any non-blank character, a quote included, starts a new argument, and each quote toggles
// quoting. For example, 'a "b c"d' gives ["a", "b cd"]. After an unbalanced quote, the rest of the
// text, blanks included, goes into the last argument.
Arguments ParseCommandLine(const std::string& text, int MaxArgs) {
    Arguments args;
    bool blnInArgument = false;
    bool blnInQuotes = false;
    for (const char chrCurrent : text) {
        if (!kv::isBlank(chrCurrent)) {
            if (!blnInArgument) {
                // The limit is checked only when an argument would begin, so a MaxArgs of 0 or
                // less yields none.
                if (static_cast<int>(args.size()) >= MaxArgs) break;
                args.emplace_back();
                blnInArgument = true;
            }
            if (chrCurrent == '"')
                blnInQuotes = !blnInQuotes;
            else
                args.back() += chrCurrent;
        } else if (blnInQuotes) {
            // args.back() exists here because quoting can only start after an argument has begun.
            args.back() += chrCurrent;
        } else {
            // A blank outside quotes ends the argument; a run of blanks adds nothing.
            blnInArgument = false;
        }
    }
    return args;
}

Arguments ParseCommandLine(int MaxArgs) { return ParseCommandLine(g_argumentString, MaxArgs); }

// Only whole-argument equality counts, so "--port:1" is not found among the spellings {"--port:"}.
bool ParameterGiven(const Arguments& args, std::span<const std::string_view> spellings) {
    for (const std::string& strArgument : args) {
        const std::string strLower = lowerCase(strArgument);
        for (const std::string_view spelling : spellings) {
            if (strLower == lowerCase(spelling)) return true;
        }
    }
    return false;
}

bool ParameterGiven(const Arguments& args, std::initializer_list<std::string_view> spellings) {
    return ParameterGiven(args, std::span<const std::string_view>(spellings.begin(), spellings.size()));
}

std::string ParameterValue(const Arguments& args, std::span<const std::string_view> spellings) {
    for (const std::string& strArgument : args) {
        const std::string strLower = lowerCase(strArgument);
        for (const std::string_view spelling : spellings) {
            // An empty prefix would match every argument.
            if (spelling.empty()) continue;
            // Lower-casing keeps the length, so the value is cut from the argument as typed.
            if (strLower.starts_with(lowerCase(spelling))) return strArgument.substr(spelling.size());
        }
    }
    return "";
}

std::string ParameterValue(const Arguments& args, std::initializer_list<std::string_view> spellings) {
    return ParameterValue(args, std::span<const std::string_view>(spellings.begin(), spellings.size()));
}

std::string helpText() {
    // The option column is 22 characters wide and the description column 19, so that the tabs
    // line the columns up.
    std::string text = "Commandline options:\r\n\r\n";
    for (const Option& option : kOptions) {
        text += padded(std::string(option.shown()) + (option.kind == Option::Kind::Value ? "<value>" : ""), 22);
        text += '\t';
        if (!option.description.empty()) text += padded(option.description, 19) + '\t';
        text += '\t';
        text += option.example;
        text += "\r\n";
    }
    return text + "\r\n";
}

// Each argument is checked in this order: past maxArgs, taken by no option, a flag (never
// reported, even when repeated), a repeated value option, an empty value.
std::vector<std::string> ignoredArguments(const Arguments& all, int maxArgs) {
    std::vector<std::string> lines;
    std::vector<const Option*> seen;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& argument = all[i];
        if (static_cast<int>(i) >= maxArgs) {
            lines.push_back(ignored(argument, "only the first " + std::to_string(maxArgs) + " arguments count"));
            continue;
        }
        const auto [option, spellingLength] = optionOf(argument);
        if (!option) {
            lines.push_back(ignored(argument, "options look like --port:N; see --help"));
            continue;
        }
        if (option->kind == Option::Kind::Flag) continue;
        const std::string name(option->shown());
        // For example, "--port:1 --p:2" match the same Option, so the second is reported as
        // "--port: was given before".
        if (std::find(seen.begin(), seen.end(), option) != seen.end()) {
            lines.push_back(ignored(argument, name + " was given before; the first one counts"));
            continue;
        }
        // The option is recorded before its value is checked, so a later repeat of an empty
        // "--port:" is reported as repeated, just as ParameterValue takes the first one.
        seen.push_back(option);
        if (kv::trimBlanks(std::string_view(argument).substr(spellingLength)).empty())
            lines.push_back(ignored(argument, "no value; the stored setting is used"));
    }
    return lines;
}

}  // namespace modCommandLine
