// SPDX-License-Identifier: MIT
#pragma once
// Korvid's program icon, a chip with a download arrow: drawn from its shapes at any size, so that
// the window, the task bar and the icon theme's files (drawn at build time) are the same picture.

#include <QIcon>
#include <QImage>

namespace korvid {

// The icon at size x size pixels; below 32 pixels the pins are fewer and wider so it stays sharp.
QImage drawProgramIcon(int size);

// The icon at the sizes window systems ask for, each drawn at its size.
QIcon programIcon();

}  // namespace korvid
