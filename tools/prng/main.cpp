// SPDX-License-Identifier: MIT
// prng: try the Tavisk generator from a shell, and drive its benchmark. The object is created
// through the component runtime by its program id (from prng.manifest beside the program, else
// the registry) and called by name, as any client would.
//
//   prng seed                 a number in [0, 1)
//   prng rnd [LOW [HIGH]]     a whole number from LOW to HIGH (defaults 0 and 1)
//   prng key [LENGTH]         an alphanumeric key (default 24 characters)
//   prng diehard FILE [LINES] a Diehard input file (default 100 lines of ten words)
//   prng check [RUNS]         running average, minimum, maximum and sum (default 100 runs)
//   prng version
//
// The object's error text, when not empty, goes to standard error; the exit code is 1 when the
// operation failed or left an error text, 2 for a wrong command line.

#include "platform/com/Activation.h"

#include "base/Convert.h"
#include "base/Failure.h"

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: prng seed | rnd [LOW [HIGH]] | key [LENGTH] | diehard FILE [LINES] | check [RUNS] | version\n";

// The arguments after the command as 32-bit numbers; the ones left out stay missing so that the
// object applies its own defaults.
std::vector<com::Variant> numbers(const std::vector<std::string>& args, std::size_t from) {
    std::vector<com::Variant> values;
    for (std::size_t i = from; i < args.size(); ++i) values.emplace_back(kv::toInt32(args[i]));
    return values;
}

int run(const std::vector<std::string>& args) {
    const std::string command = args.empty() ? std::string() : args[0];
    const std::size_t count = args.size();
    const bool known = (command == "seed" && count == 1) || (command == "version" && count == 1) ||
                       (command == "rnd" && count <= 3) || (command == "key" && count <= 2) ||
                       (command == "diehard" && (count == 2 || count == 3)) || (command == "check" && count <= 2);
    if (!known) {
        std::cerr << kUsage;
        return 2;
    }

    com::Dispatch prng(com::createObject("Tavisk.PRNG"));
    bool succeeded = true;
    if (command == "version") {
        std::cout << prng.get("Version").toText() << '\n';
    } else if (command == "seed") {
        std::cout << kv::numberText(prng.call("RandomSeed").toDouble()) << '\n';
    } else if (command == "rnd") {
        std::cout << kv::numberText(prng.call("Rnd", numbers(args, 1)).toDouble()) << '\n';
    } else if (command == "key") {
        std::cout << prng.call("AlphaNumKey", numbers(args, 1)).toText() << '\n';
    } else if (command == "diehard") {
        std::vector<com::Variant> callArgs{com::Variant(args[1])};
        for (auto& lines : numbers(args, 2)) callArgs.push_back(std::move(lines));
        succeeded = prng.call("DiehardTxtFile", std::move(callArgs)).toBool();
    } else if (command == "check") {
        std::cout << prng.call("MedianAvgCheck", numbers(args, 1)).toText();
    }
    const std::string errors = prng.get("Err_Description").toText();
    if (!errors.empty()) {
        std::cerr << "prng: " << errors << '\n';
        succeeded = false;
    }
    return succeeded ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Number texts follow the user's decimal separator, as the library's do.
    std::setlocale(LC_NUMERIC, "");
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (...) {
        const kv::ErrorRecord error = kv::describe(std::current_exception());
        std::cerr << "prng: " << error.description << " (error " << error.number << ", " << error.source << ")\n";
        return 1;
    }
}
