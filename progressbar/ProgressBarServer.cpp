// SPDX-License-Identifier: MIT
// libprogressbar.so: the progress bar control served through the component runtime.

#include "progressbar/ccrpProgressBar.h"

#include "platform/com/Com.h"

namespace progressbar {
namespace {

com::TypeLibrary describeLibrary() {
    com::Library library("CCRProgressBar", com::guid("{D49D25FA-B535-4978-A688-BB26D923787D}"), 1, 0,
                         "Progress bar with smooth or segmented filling and an automatic caption");
    ccrpProgressBar::describe(library);
    return library.take();
}

}  // namespace
}  // namespace progressbar

KORVID_COM_SERVER(progressbar::describeLibrary)
