// SPDX-License-Identifier: MIT
#pragma once
// What the text box needs of its edit field beyond the part's own interface.

#include "platform/window/Parts.h"

namespace lumetra {

// The field keeps its selection (start and length) when it loses the focus, as an edit control
// does whether or not it shows the selection meanwhile. The hook lives as long as the field's
// window.
void keepSelectionOnFocusLoss(const win::EditField& field);

}  // namespace lumetra
