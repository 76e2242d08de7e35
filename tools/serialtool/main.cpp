// SPDX-License-Identifier: MIT
#include "tools/serialtool/SerialTool.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Each result appears as it happens, in step with the wire trace on standard error.
    std::cout.setf(std::ios::unitbuf);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    const auto options = serialtool::parseArguments(arguments, error);
    if (!options) {
        std::cerr << "serialtool: " << error << std::endl;
        return 2;
    }
    if (options->help) {
        std::cout << serialtool::usage();
        return 0;
    }
    if (options->selfTest) return serialtool::runSelfTest(*options, std::cout);
    return serialtool::runCommands(*options, std::cout);
}
