// SPDX-License-Identifier: MIT
#pragma once
// The Linux-native tools declare their command lines with CLI11: one declaration per option, the
// help made from the declarations. This file turns CLI11's refusals into the tools' one-line
// messages and holds the value checks they share, so that every tool words a mistake alike.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toolcli {

// An App as the tools want it: no built-in help flag (each tool declares -h,--help as a plain
// flag and prints helpText()), later repetitions of an option win, unknown words are collected
// for parse() to name.
void prepare(CLI::App& app);

// Parses `arguments` (without the program name). Throws kv::Failure (ErrInvalidCall) with one
// line for the user. With `keepRest`, parsing stops at the first word that is no option, and
// that word and all after it are returned (a tool's own commands); otherwise they are refused.
enum class Rest { Refused, Kept };
std::vector<std::string> parse(CLI::App& app, std::span<const std::string> arguments, Rest rest = Rest::Refused);

// The generated option list, under a usage line and text of the tool's own.
std::string helpText(const CLI::App& app, std::string_view usage, std::string_view before, std::string_view after);

// Checks. A message that starts "wants" reads on from the option's name ("--port wants a whole
// number from 1 to 16, not \"0\""); any other follows it after a colon.
CLI::Validator wholeNumber(std::int64_t lowest, std::int64_t highest);
CLI::Validator decimalNumber(double lowest, double highest);
// A count: a number in the range first ("wants a number from 0 to 4096"), then a whole one.
CLI::Validator count(double lowest, double highest);
CLI::Validator hexNumber();                      // up to eight digits, "0x" allowed
CLI::Validator notEmpty(std::string_view what);  // "wants <what>"
CLI::Validator readableFile();                   // "--flash: cannot read a.hex: No such file or directory"

// The value of a checked option. These convert what the checks above let through.
std::int64_t wholeNumberOf(const std::string& text);
double decimalNumberOf(const std::string& text);
std::uint32_t hexNumberOf(std::string_view text);

}  // namespace toolcli
