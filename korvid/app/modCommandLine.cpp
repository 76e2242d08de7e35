// SPDX-License-Identifier: MIT
#include "korvid/app/modCommandLine.h"

#include "base/Text.h"

namespace modCommandLine {

namespace {

std::string g_argumentString;

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace

std::string joinArguments(std::span<const std::string> arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
        if (quote) text += '"';
        text += argument;
        if (quote) text += '"';
    }
    return text;
}

void setArguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    g_argumentString = joinArguments(arguments);
}

void setArgumentString(std::string text) { g_argumentString = std::move(text); }

Arguments ParseCommandLine(const std::string& text, int MaxArgs) {
    Arguments args;
    bool blnInArgument = false;
    bool blnInQuotes = false;
    for (const char chrCurrent : text) {
        if (!kv::isBlank(chrCurrent)) {
            if (!blnInArgument) {
                if (static_cast<int>(args.size()) >= MaxArgs) break;
                args.emplace_back();
                blnInArgument = true;
            }
            if (chrCurrent == '"')
                blnInQuotes = !blnInQuotes;
            else
                args.back() += chrCurrent;
        } else if (blnInQuotes) {
            args.back() += chrCurrent;
        } else {
            blnInArgument = false;
        }
    }
    return args;
}

Arguments ParseCommandLine(int MaxArgs) { return ParseCommandLine(g_argumentString, MaxArgs); }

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
    return "Commandline options:\r\n"
           "\r\n"
           "--help                \t\tthis help  \r\n"
           "--port:<value>        \tcom port to use    \t\t1, 2, etc.\r\n"
           "--baud:<value>        \tflash baud rate    \t\t9600, ..., 115200\r\n"
           "--mhz:<value>         \tprocessor speed    \t\t..., 3686400, ...\r\n"
           "--hex:<value>         \thex/fls to download\t\t\"path to\\long file name.hex\"\r\n"
           "--eep:<value>         \teep to download    \t\t\"path to\\long file name.eep\"\r\n"
           "--download:<value>    \tdo download        \t\t0 or 1\r\n"
           "--verify:<value>      \tdo verify          \t\t0 or 1\r\n"
           "--reset:<value>       \treset target       \t\t0 or 1\r\n"
           "--password:<value>    \tpassword to use    \t\tpassword, e.g. \"3A 91 5C 07 D2\"\r\n"
           "--interactive         \t\tinteractive ui\r\n"
           "--save                \t\tsave to ini file\r\n"
           "\r\n";
}

}  // namespace modCommandLine
