// SPDX-License-Identifier: MIT
#include "lumetra/shared/SharedRoutines.h"

#include "lumetra/bitmaps/StoredBitmaps.h"
#include "lumetra/shared/LumetraFailure.h"
#include "lumetra/shared/Plumbing.h"

#include "base/Convert.h"
#include "base/EventPump.h"
#include "base/Failure.h"
#include "platform/window/Platform.h"

#include <map>
#include <string>

namespace lumetra {

void CopyPicture(const win::PictureRef& source, win::PictureSlot& target) {
    // Handles are compared rather than the reference objects, so a different picture object with
    // the same handle is not set again; an empty reference counts as handle 0.
    const win::PictureRef& shown = target.picture();
    const win::Handle shownHandle = shown ? shown->handle() : 0;
    const win::Handle sourceHandle = source ? source->handle() : 0;
    if (shownHandle != sourceHandle) target.setPicture(source);
}

void copyPictureYielding(const win::PictureRef& source, win::PictureSlot& target) {
    CopyPicture(source, target);
    // Queued window events run before returning to the caller.
    kv::processEvents();
}

void IsMouseOver(const win::Part& target, win::Handle controlWindow, HoverRect& rect, bool& inside) {
    const win::Rect place = target.geometry();
    const win::Point topLeft = win::clientToScreen(controlWindow, {place.left, place.top});
    rect.Left = topLeft.x;
    rect.Top = topLeft.y;
    const win::Point bottomRight = win::clientToScreen(controlWindow, {place.right(), place.bottom()});
    rect.Right = bottomRight.x;
    rect.Bottom = bottomRight.y;
    const win::Point cursor = win::cursorPos();
    // Left and top are inclusive, right and bottom exclusive: with Left 100 and Right 150, cursor
    // x from 100 through 149 counts as inside.
    inside = rect.Left - 1 < cursor.x && cursor.x < rect.Right && rect.Top - 1 < cursor.y && cursor.y < rect.Bottom;
}

win::PictureRef storedPicture(std::string_view owner, std::string_view name) {
    // Keyed by "owner/name" and never emptied, so each decoded picture lives for the rest of the
    // process; failures are not stored, so a missing name raises on every call.
    static std::map<std::string, win::PictureRef, std::less<>> decoded;
    const std::string key = std::string(owner) + '/' + std::string(name);
    if (auto found = decoded.find(key); found != decoded.end()) return found->second;
    const StoredBitmap* bitmap = findStoredBitmap(owner, name);
    win::PictureRef picture = bitmap ? win::Picture::fromFile(bitmap->bytes) : nullptr;
    // Raises both for a name the library lacks and for bytes that fail to decode.
    if (!picture) lumetra::raise(kv::ErrInternal, "Stored bitmap " + key + " is missing");
    decoded.emplace(key, picture);
    return picture;
}

PictureTrio storedTrio(std::string_view owner, char letter) {
    const std::string prefix(1, letter);
    // Example: letter 'a' gives the pictures a1, a2 and a3, in that order.
    return {storedPicture(owner, prefix + '1'), storedPicture(owner, prefix + '2'), storedPicture(owner, prefix + '3')};
}

[[noreturn]] void rethrowWithTrail(std::string_view procedure) {
    kv::ErrorRecord record = kv::describe(std::current_exception());
    // The origin is the last element of the trail: the text after the last "):" or all of it.
    const std::size_t trailEnd = record.source.rfind("):");
    // Example: for a source "a):b", rfind finds index 1 and the origin starts at index 3; without
    // "):" the whole text is the origin.
    const std::size_t originStart = trailEnd == std::string::npos ? 0 : trailEnd + 2;
    // Only an origin equal to the program's own source is renamed; any other origin is kept as it
    // was.
    if (std::string_view(record.source).substr(originStart) == kv::kProgramSource)
        record.source.replace(originStart, std::string::npos, kSource);
    // Throwing the rebuilt failure inside a try gives the detail routine a current exception to
    // add the trail to.
    try {
        throw kv::Failure(std::move(record));
    } catch (...) {
        kv::detail::rethrowWithTrail(procedure);
    }
}

}  // namespace lumetra
