// SPDX-License-Identifier: MIT
// Prints the golden digests in the form golden_test reads. Run it only to accept a deliberate
// change of the generator's output:
//   build/default/random/tests/random_golden_record > random/tests/golden_digests.txt
// With a case's name as its argument it prints that case's output instead, to see what changed.

#include "random/tests/GoldenOutput.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const auto cases = tavisk::testing::goldenCases();
    if (argc == 2) {
        for (const auto& golden : cases)
            if (golden.name == argv[1]) {
                std::cout << golden.output();
                return 0;
            }
        std::cerr << "random_golden_record: no case named \"" << argv[1] << "\"\n";
        for (const auto& golden : cases) std::cerr << "  " << golden.name << '\n';
        return 2;
    }
    std::cout << "# SHA-256 of each case's output (random/tests/golden_output.cpp), recorded by\n"
                 "#   build/default/random/tests/random_golden_record > random/tests/golden_digests.txt\n";
    for (const auto& golden : cases)
        std::cout << tavisk::testing::sha256Hex(golden.output()) << "  " << golden.name << '\n';
}
