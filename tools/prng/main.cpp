// prng: try the Tavisk generator from a shell, and drive its benchmark.
//
//   prng seed                 a number in [0, 1)
//   prng rnd [LOW [HIGH]]     a whole number from LOW to HIGH (defaults 0 and 1)
//   prng key [LENGTH]         an alphanumeric key (default 24 characters)
//   prng diehard FILE [LINES] a Diehard input file (default 100 lines of ten words)
//   prng check [RUNS]         running average, minimum, maximum and sum (default 100 runs)
//   prng version
//
// The object's error text, when not empty, goes to standard error; the exit code is 1 when the
// operation failed or left an error text.

#include "random/PRNG.h"

#include "korvid/base/Convert.h"
#include "korvid/base/Failure.h"

#include <clocale>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: prng seed | rnd [LOW [HIGH]] | key [LENGTH] | diehard FILE [LINES] | check [RUNS] | version\n";

std::int32_t argumentOr(const std::vector<std::string>& args, std::size_t index, std::int32_t fallback) {
    return index < args.size() ? kv::toInt32(args[index]) : fallback;
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string& command = args[0];
    if (command == "version") {
        std::cout << tavisk::PRNG::Version() << '\n';
        return 0;
    }

    tavisk::PRNG prng;
    bool succeeded = true;
    if (command == "seed" && args.size() == 1) {
        std::cout << kv::numberText(prng.RandomSeed()) << '\n';
    } else if (command == "rnd" && args.size() <= 3) {
        const std::int32_t low = argumentOr(args, 1, tavisk::PRNG::kDefaultLowLimit);
        const std::int32_t high = argumentOr(args, 2, tavisk::PRNG::kDefaultHighLimit);
        std::cout << kv::numberText(prng.Rnd(low, high)) << '\n';
    } else if (command == "key" && args.size() <= 2) {
        std::cout << prng.AlphaNumKey(argumentOr(args, 1, tavisk::PRNG::kDefaultKeyLength)) << '\n';
    } else if (command == "diehard" && (args.size() == 2 || args.size() == 3)) {
        succeeded = prng.DiehardTxtFile(args[1], argumentOr(args, 2, tavisk::PRNG::kDefaultLineAmount));
    } else if (command == "check" && args.size() <= 2) {
        std::cout << prng.MedianAvgCheck(argumentOr(args, 1, tavisk::PRNG::kDefaultRunLength));
    } else {
        std::cerr << kUsage;
        return 2;
    }
    if (!prng.Err_Description().empty()) {
        std::cerr << "prng: " << prng.Err_Description() << '\n';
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
