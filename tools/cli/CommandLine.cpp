// SPDX-License-Identifier: MIT
#include "tools/cli/CommandLine.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "base/Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>

namespace toolcli {

namespace {

// Never returns: every check that fails ends here through kv::raise with ErrInvalidCall.
[[noreturn]] void bad(const std::string& message) { kv::raise(kv::ErrInvalidCall, message); }

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string numberText(double value) { return kv::numberText(value, '.'); }

// Yields the decimal value of text, or nothing when the text is not a plain, finite decimal.
std::optional<double> decimalOf(std::string_view text) {
    // "&H10" and "1e3" are numbers to the program's own reader; on a command line only plain
    // decimals are meant.
    if (text.empty() || text.starts_with("&")) return std::nullopt;
    const std::optional<double> value = kv::parseNumber(text);
    // A value that is not finite is refused here, so the range checks in the validators only ever
    // compare finite numbers.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// A lone "-" is not an option word.
bool isOptionWord(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// "--port N   COM port number (1..32767; default 1)": the value's name, then the description
// with the declared range and default, so that neither is written twice.
class Formatter : public CLI::Formatter {
public:
    // Names and value names take the first 24 columns, and descriptions start at column 24.
    Formatter() { column_width(24); }
    using CLI::Formatter::make_groups;
    // Descriptions wrap at 80 columns, under their own column.
    std::string make_option(const CLI::Option* option, bool positional) const override {
        constexpr std::size_t kIndent = 2;
        constexpr std::size_t kWidth = 80;
        // The left part is two blanks of indent, the option's names and its value name.
        std::string left = std::string(kIndent, ' ') + make_option_name(option, positional) + make_option_opts(option);
        const std::size_t column = get_column_width();
        std::string text = left;
        // A left part that leaves no blank before the column puts the description on its own line,
        // indented to the column. A shorter one is padded up to the column.
        if (left.size() + 1 > column) {
            text += "\n" + std::string(column, ' ');
        } else {
            text += std::string(column - left.size(), ' ');
        }
        // used counts the characters on the current output line.
        std::size_t used = column;
        std::istringstream words(make_option_desc(option));
        bool first = true;
        for (std::string word; words >> word;) {
            // A word that would pass column 80 starts a new indented line. A single word longer
            // than the space left still goes on its line whole.
            if (!first && used + 1 + word.size() > kWidth) {
                text += "\n" + std::string(column, ' ');
                used = column;
                first = true;
            }
            if (!first) {
                text += ' ';
                ++used;
            }
            text += word;
            used += word.size();
            first = false;
        }
        return text + "\n";
    }
    std::string make_option_name(const CLI::Option* option, bool) const override {
        std::string names;
        // Short names come first as "-x", then long names as "--name", all joined by ", ".
        for (const std::string& name : option->get_snames()) names += (names.empty() ? "-" : ", -") + name;
        for (const std::string& name : option->get_lnames()) names += (names.empty() ? "--" : ", --") + name;
        return names;
    }
    std::string make_option_opts(const CLI::Option* option) const override {
        // A flag takes no value, so nothing follows its names.
        if (option->get_type_size() == 0) return {};
        const std::string type = option->get_type_name();
        // Only the part of the type name before the first ':' is shown as the value's name.
        return " " + type.substr(0, type.find(':'));
    }
    std::string make_option_desc(const CLI::Option* option) const override {
        std::string notes;
        const std::string type = option->get_type_name();
        // Whatever follows the first ':' in the type name opens the notes.
        if (const std::size_t colon = type.find(':'); colon != std::string::npos) notes = type.substr(colon + 1);
        // The notes run in order: the text after ':', the default, then "repeatable". They are
        // joined by "; " and put in parentheses after the description.
        if (!option->get_default_str().empty())
            notes += (notes.empty() ? "" : "; ") + std::string("default ") + option->get_default_str();
        if (option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll)
            notes += (notes.empty() ? "" : "; ") + std::string("repeatable");
        std::string text = option->get_description();
        if (!notes.empty()) text += " (" + notes + ")";
        return text;
    }
};

}  // namespace

void prepare(CLI::App& app) {
    // Called with no name, set_help_flag removes CLI11's own help flag.
    app.set_help_flag();
    // Unknown words are kept in remaining() instead of failing, so parse can word the error
    // itself.
    app.allow_extras();
    // An option given twice keeps its last value, unless that option sets its own policy.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.formatter(std::make_shared<Formatter>());
}

std::vector<std::string> parse(CLI::App& app, std::span<const std::string> arguments, Rest rest) {
    // CLI11 reads a flag's "=value" as a setting of it; these flags take none (an option whose
    // value may be left out still takes one this way).
    for (const std::string& word : arguments) {
        if (word == "--") break;
        const std::size_t equals = word.find('=');
        if (!word.starts_with("--") || equals == std::string::npos) continue;
        const CLI::Option* option = app.get_option_no_throw(word.substr(0, equals));
        // For example "--no-pace=1" fails as "--no-pace takes no value". An option whose value may
        // be omitted has a maximum above zero and passes.
        if (option && option->get_expected_max() == 0) bad(word.substr(0, equals) + " takes no value");
    }
    // With Rest::Kept, CLI11 stops at the first word it does not know and leaves it and all later
    // words in remaining().
    app.prefix_command(rest == Rest::Kept);
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ValidationError& error) {
        // "NAME: MESSAGE"; a message that starts "wants" reads on from the name.
        const std::string text = error.what();
        const std::size_t colon = text.find(": ");
        // For example "--page-ms: wants a number" becomes "--page-ms wants a number". A message
        // not in that shape is passed on as it stands.
        if (colon == std::string::npos || text.compare(colon + 2, 6, "wants ") != 0) bad(text);
        bad(text.substr(0, colon) + " " + text.substr(colon + 2));
    } catch (const CLI::ArgumentMismatch& error) {
        const std::string text = error.what();
        // The text before the first ':' is taken as the option's name, giving for example
        // "--device needs a value".
        bad(text.substr(0, text.find(':')) + " needs a value");
    } catch (const CLI::ParseError& error) {
        bad(error.what());
    }
    std::vector<std::string> remaining = app.remaining();
    if (remaining.empty()) return remaining;
    // Only the first leftover word is reported. A leftover that looks like an option is named as
    // unknown before any check for stray arguments.
    if (isOptionWord(remaining.front()) && remaining.front() != "-")
        bad("unknown option " + inQuotes(remaining.front()) + " (see --help)");
    // With Rest::Refused, any leftover is an error.
    if (rest == Rest::Refused) bad("unexpected argument " + inQuotes(remaining.front()) + " (see --help)");
    return remaining;
}

// Builds the help: a usage line, then the optional text before, the option groups, and the
// optional text after.
std::string helpText(const CLI::App& app, std::string_view usage, std::string_view before, std::string_view after) {
    std::string text = "Usage: " + std::string(usage) + "\n";
    if (!before.empty()) text += "\n" + std::string(before);
    text += Formatter().make_groups(&app, CLI::AppFormatMode::Normal);
    if (!after.empty()) text += "\n" + std::string(after);
    // Each group ends in a blank line and the next starts with one.
    for (std::size_t at; (at = text.find("\n\n\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

// The value must be a plain decimal with no fraction, within [lowest, highest]. For example, with
// 1..32767, "2.5" fails as "wants a whole number from 1 to 32767, not "2.5"". The description
// "lowest..highest" is the range the help notes show.
CLI::Validator wholeNumber(std::int64_t lowest, std::int64_t highest) {
    return CLI::Validator(
        [lowest, highest](std::string& text) -> std::string {
            const std::optional<double> value = decimalOf(text);
            if (!value || *value != std::floor(*value) || *value < static_cast<double>(lowest) ||
                *value > static_cast<double>(highest))
                return "wants a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                       ", not " + inQuotes(text);
            return {};
        },
        std::to_string(lowest) + ".." + std::to_string(highest), "whole number");
}

// Same range check as wholeNumber, but fractions are allowed.
CLI::Validator decimalNumber(double lowest, double highest) {
    return CLI::Validator(
        [lowest, highest](std::string& text) -> std::string {
            const std::optional<double> value = decimalOf(text);
            if (!value || *value < lowest || *value > highest)
                return "wants a number from " + numberText(lowest) + " to " + numberText(highest) + ", not " +
                       inQuotes(text);
            return {};
        },
        numberText(lowest) + ".." + numberText(highest), "decimal number");
}

// The range is checked before the fraction. For example "2.5" in range gets only "wants a whole
// number", while "-5" below the range gets the range message.
CLI::Validator count(double lowest, double highest) {
    return CLI::Validator(
        [lowest, highest](std::string& text) -> std::string {
            const std::optional<double> value = decimalOf(text);
            if (!value || *value < lowest || *value > highest)
                return "wants a number from " + numberText(lowest) + " to " + numberText(highest) + ", not " +
                       inQuotes(text);
            if (*value != std::floor(*value)) return "wants a whole number, not " + inQuotes(text);
            return {};
        },
        numberText(lowest) + ".." + numberText(highest), "count");
}

// Accepts 1 to 8 hex digits after an optional 0x or 0X, so the value always fits 32 bits. The
// error quotes the digits without the prefix.
CLI::Validator hexNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::string_view digits = text;
            if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
            bool good = !digits.empty() && digits.size() <= 8;
            for (char c : digits) good = good && kv::hexDigitValue(c) >= 0;
            if (!good) return "wants a hexadecimal number, not " + inQuotes(digits);
            return {};
        },
        "", "hexadecimal number");
}

CLI::Validator notEmpty(std::string_view what) {
    return CLI::Validator(
        [what = std::string(what)](std::string& text) -> std::string {
            // The message is "wants " followed by what, so notEmpty("at least one byte") gives
            // "wants at least one byte".
            if (text.empty()) return "wants " + what;
            return {};
        },
        "", "not empty");
}

CLI::Validator readableFile() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            struct stat info {};
            // errno comes from whichever of stat or access failed first.
            if (::stat(text.c_str(), &info) != 0 || ::access(text.c_str(), R_OK) != 0)
                return "cannot read " + text + ": " + std::strerror(errno);
            // stat and access both succeed on a folder, so folders are refused separately.
            if (S_ISDIR(info.st_mode)) return "cannot read " + text + ": it is a folder";
            return {};
        },
        "", "readable file");
}

// Dereferences decimalOf without a check, so the text must already have passed wholeNumber or
// count. The cast drops any fraction toward zero.
std::int64_t wholeNumberOf(const std::string& text) { return static_cast<std::int64_t>(*decimalOf(text)); }

double decimalNumberOf(const std::string& text) { return *decimalOf(text); }

// Strips the same optional prefix as hexNumber, so it expects text that hexNumber accepted.
std::uint32_t hexNumberOf(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    return kv::hexToUnsigned(text);
}

}  // namespace toolcli
