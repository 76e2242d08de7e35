// SPDX-License-Identifier: MIT
#pragma once
// kvdrive's options for the line's records and serial numbers, declared beside the others.

#include "tools/kvdrive/DriveOptions.h"

#include <CLI/CLI.hpp>

#include <string>

namespace kvdrive {

// The options' text as given.
struct LineArguments {
    std::string records;
    bool noRecords = false;
    std::string station;
    std::string serial;
    std::string serialSeries;
    std::string serialStart;
};

void declareLineOptions(CLI::App& app, LineArguments& line);
// Fills options.recording, records, station and serial. Throws kv::Failure (ErrInvalidCall)
// whose description says what is wrong, for the user.
void readLineOptions(const LineArguments& line, DriveOptions& options);

}  // namespace kvdrive
