// SPDX-License-Identifier: MIT
// A shared library that is no component server: it exports none of the entry points.
extern "C" int korvidNoEntryMarker() { return 1; }
