// SPDX-License-Identifier: MIT
// A second program for the exclusive-use tests: tries to open a device through modCOMM and
// prints the outcome. Exit code 0 when it opened, 1 when it did not, 2 on bad usage.

#include "korvid/serial/modCOMM.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: serial_probe DEVICE\n");
        return 2;
    }
    const std::int32_t result = modCOMM::CommOpen(1, argv[1], "baud=9600 parity=N data=8 stop=1");
    if (result == 0) {
        std::printf("opened\n");
        modCOMM::CommClose(1);
        return 0;
    }
    std::string text;
    modCOMM::CommGetError(text);
    std::printf("%s\n", text.c_str());
    return 1;
}
