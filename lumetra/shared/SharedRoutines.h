// SPDX-License-Identifier: MIT
#pragma once
// The private routines several controls share: picture switching, hover detection, the host's
// activation and window dragging. All run on the user-interface thread.

#include "platform/window/Parts.h"
#include "platform/window/Picture.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace lumetra {

// Gives the target slot the source picture (the same object, shared) unless it already shows a
// picture with the same handle, so that switching to the look already shown never repaints.
void CopyPicture(const win::PictureRef& source, win::PictureSlot& target);
// The tab strip's variant: then lets pending window events run.
void copyPictureYielding(const win::PictureRef& source, win::PictureSlot& target);

// Screen rectangle of the last IsMouseOver test: left and top inside, right and bottom outside.
struct HoverRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};

// Whether the cursor is over the target part. The part's place in its parent (pixels; the
// parents of the tested parts all sit at the control's origin) is taken to the screen through the
// control's own window; the rectangle is kept in `rect`.
void IsMouseOver(const win::Part& target, win::Handle controlWindow, HoverRect& rect, bool& inside);

// A stored bitmap of the library, decoded once and shared by every instance. Raises an internal
// failure for a name the library does not have.
win::PictureRef storedPicture(std::string_view owner, std::string_view name);

// One look of a control as its three stored bitmaps "<letter>1" to "<letter>3": a face's left
// end, stretched middle and right end, or a check box's box for each of its three values.
using PictureTrio = std::array<win::PictureRef, 3>;
PictureTrio storedTrio(std::string_view owner, char letter);

// Runs one step of a hover or activation tick; a failing step is skipped so that the tick goes on.
template <class Step>
void skipOnError(Step step) noexcept {
    try {
        step();
    } catch (...) {}
}

}  // namespace lumetra
