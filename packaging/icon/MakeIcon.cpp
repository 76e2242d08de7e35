// SPDX-License-Identifier: MIT
// Build step: draws Korvid's application icon, a chip with a download arrow, at each size given
// and writes <out>/<size>x<size>/korvid.png in the layout of an icon theme.
// Usage: korvid_icon OUT_DIR SIZE...
//
// Each size is drawn from the shapes, not scaled from a large picture, so the small sizes stay
// sharp; below 32 pixels the pins are fewer and wider.

#include "korvid/app/ProgramIcon.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: korvid_icon OUT_DIR SIZE...\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || size < 16 || size > 1024) {
            std::fprintf(stderr, "korvid_icon: '%s' is not a size from 16 to 1024\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2").arg(out).arg(size);
        const QString path = folder + QStringLiteral("/korvid.png");
        if (!QDir().mkpath(folder) || !korvid::drawProgramIcon(static_cast<int>(size)).save(path, "PNG")) {
            std::fprintf(stderr, "korvid_icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
