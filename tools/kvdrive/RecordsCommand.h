// SPDX-License-Identifier: MIT
#pragma once
// "kvdrive records": the line's records read back as a table, JSON lines, a summary per image and
// day, or the device paths of the matching jobs (for --device-list). Every text from the store
// is escaped before it is printed: a shared store may hold what any program put there.

#include <iosfwd>
#include <span>
#include <string>

namespace kvdrive {

// `arguments` follow the word "records". Returns the exit code: 0, 2 for a bad command line, 8
// when the store cannot be read.
int recordsCommand(std::span<const std::string> arguments, std::ostream& out, std::ostream& err);

std::string recordsUsageText();

}  // namespace kvdrive
