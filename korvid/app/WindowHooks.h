// SPDX-License-Identifier: MIT
#pragma once
// Connects the plain C++ front end to the window layer: the error report's clipboard and
// message box, and the scrambler's busy pointer. Called once by the program at start-up, after
// the window layer's Application exists.

namespace korvid {

void installWindowHooks() noexcept;

}  // namespace korvid
