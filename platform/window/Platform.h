// SPDX-License-Identifier: MIT
#pragma once
// What controls and programs ask of the platform: the cursor, screen coordinates, the active
// window, window dragging, message boxes, the clipboard and the busy pointer.

#include "platform/window/Types.h"

#include <string>

namespace win {

// Cursor position in screen pixels. Cheap to poll: while the cursor is over one of the program's
// windows it comes from their mouse events, not from a question to the display server.
Point cursorPos();
void setCursorPos(Point p);

// A point in the client area of a window, in screen pixels. An unknown handle leaves it as is.
Point clientToScreen(Handle window, Point p);

// The active top-level window, 0 when none of ours is active.
Handle activeWindow();
// Whether the window is the active one (cheaper than comparing handles).
bool isActiveWindow(Handle window);
void activateWindow(Handle window);

// The top-level window that holds a window (itself for a top-level one); 0 for an unknown handle.
Handle topLevelOf(Handle window);

enum class DragMode { None, System, Manual };

// Moves the window with the mouse until the button is released, as if its caption were dragged:
// the window manager's own move where it offers one, else the layer follows the cursor itself
// (child windows always). Call it from a mouse press.
DragMode dragWindow(Handle window);

// Lets pending events run now.
void yieldEvents();

enum class MessageIcon { None, Information, Warning, Error, Question };

// A modal box with one OK button; without a display the text goes to standard error instead.
void messageBox(const std::string& text, const std::string& title, MessageIcon icon);

// A modal box with one OK button for text set out in columns by tabs (a command's option list):
// a fixed-pitch face with tab stops every eight characters, and as wide as the longest line, so
// that no line wraps. Without a display the text goes to standard error instead.
void columnsBox(const std::string& text, const std::string& title, MessageIcon icon);

// Replaces the clipboard's text; false when there is no clipboard to write.
bool setClipboardText(const std::string& text);
std::string clipboardText();

// The error report's box: messageBox with the error icon.
void showErrorBox(const std::string& text, const std::string& title);

// Shows the busy pointer for its lifetime.
class BusyPointer {
public:
    BusyPointer();
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

}  // namespace win
