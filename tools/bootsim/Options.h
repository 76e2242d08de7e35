// SPDX-License-Identifier: MIT
#pragma once
// The bootsim command line.

#include "tools/bootsim/Device.h"
#include "tools/bootsim/PtyServer.h"

#include <span>
#include <string>
#include <string_view>

namespace bootsim {

enum class Verbosity { Quiet, Commands };

struct Options {
    DeviceConfig device;
    ServerConfig server;
    std::string flashIn;
    std::string eepromIn;
    std::string flashOut;
    std::string eepromOut;
    std::string link;
    Verbosity verbosity = Verbosity::Quiet;
    bool help = false;
};

// Reads the arguments after the program name. Throws kv::Failure (ErrInvalidCall) whose
// description says what is wrong, for the user.
Options parseOptions(std::span<const std::string> arguments);

std::string helpText();

// Bytes in the password notation of the settings file and of korvid's --password: pairs of
// hexadecimal digits in either case, one blank after each, the last one optional ("3A 91 5C 07 D2 ").
// Blank text is no bytes. Throws kv::Failure (ErrInvalidCall) on anything else.
std::string parseByteNotation(std::string_view text);

// Text with the escapes \r \n \t \\ and \xHH turned into their bytes. Throws kv::Failure
// (ErrInvalidCall) on any other escape.
std::string parseEscapedText(std::string_view text);

}  // namespace bootsim
