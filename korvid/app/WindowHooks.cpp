// SPDX-License-Identifier: MIT
#include "korvid/app/WindowHooks.h"

#include "korvid/app/modError.h"
#include "korvid/app/modSecurity.h"
#include "platform/window/Application.h"
#include "platform/window/Platform.h"

#include <cstdio>
#include <optional>

namespace korvid {

namespace {

// The scrambler saves the pointer, shows the hourglass and puts the saved one back; the window
// layer knows only "busy" and "not busy".
std::optional<win::BusyPointer> g_busy;

int currentPointer() { return g_busy ? modSecurity::vbHourglass : 0; }

void setPointer(int pointer) {
    if (pointer == modSecurity::vbHourglass) {
        if (!g_busy) g_busy.emplace();
    } else {
        g_busy.reset();
    }
}

// The report is on the clipboard before the box opens (ShowErrorReport's order). Whoever started
// an unattended run reads standard error, so the report goes there too, as it does without a
// display, and before the box waits for its OK.
void showErrorReport(const std::string& text, const std::string& title) {
    if (!win::Application::headless()) {
        std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
        std::fflush(stderr);
    }
    win::showErrorBox(text, title);
}

}  // namespace

void installWindowHooks() noexcept {
    modError::setReportHooks({&win::setClipboardText, &showErrorReport});
    modSecurity::setMousePointerHooks({&currentPointer, &setPointer});
}

}  // namespace korvid
