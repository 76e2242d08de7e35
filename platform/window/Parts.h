// SPDX-License-Identifier: MIT
#pragma once
// The parts that controls are built from: child windows, picture slots, labels, an edit field,
// line parts, a printable surface, an input overlay, filled rectangles and hidden push buttons.
//
// A part is a window of its own inside a parent part (or, for a control's root panel, inside a
// container's window given by handle). Geometry is in pixels of the parent. A part owns its
// window; destroying the parent window first is harmless. Everything runs on the user-interface
// thread. Callbacks are plain std::function members; a part never calls one re-entrantly for the
// same event.

#include "platform/window/Picture.h"
#include "platform/window/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win {

struct PartData;

class Part {
public:
    virtual ~Part();
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

    Handle handle() const noexcept;

    Rect geometry() const;
    void setGeometry(Rect r);
    int left() const { return geometry().left; }
    int top() const { return geometry().top; }
    int width() const { return geometry().width; }
    int height() const { return geometry().height; }
    void move(Point p);
    void resize(Size s);
    void setLeft(int x) { move({x, top()}); }
    void setTop(int y) { move({left(), y}); }
    void setWidth(int w) { resize({w, height()}); }
    void setHeight(int h) { resize({width(), h}); }

    // Whether the part is set to show (its own flag, not whether its window is on screen).
    bool isVisible() const;
    void setVisible(bool visible);
    // The part's own flag; a part inside a disabled parent takes no input either way.
    bool isEnabled() const;
    void setEnabled(bool enabled);
    // To the front of its siblings.
    void raise();
    // Moves the part into another window (0: none; it then stands alone, hidden).
    void setParentWindow(Handle parent);
    void setToolTip(const std::string& text);
    // A name for people and tests looking at the window tree.
    void setName(const std::string& name);

    PartData& data() const noexcept { return *m_data; }

protected:
    explicit Part(std::unique_ptr<PartData> data);

private:
    std::unique_ptr<PartData> m_data;
};

// A key notification's arguments, by reference: what the handler leaves in them takes effect
// where the part says so.
using KeyHandler = std::function<void(std::int16_t& keyCode, std::int16_t& shift)>;
using KeyPressHandler = std::function<void(std::int16_t& keyAscii)>;
using MouseHandler = std::function<void(const MouseEvent&)>;
using Action = std::function<void()>;

// A child window without border. A control's root panel also receives the control's focus,
// keyboard, show and resize notifications.
class Panel : public Part {
public:
    enum class Focus { None, Takes };

    // A root panel, not yet inside any window (see setParentWindow).
    explicit Panel(Focus focus = Focus::None);
    Panel(Part& parent, Focus focus = Focus::None);
    // Chosen over the deleted copy for a panel inside another panel.
    Panel(Panel& parent, Focus focus = Focus::None) : Panel(static_cast<Part&>(parent), focus) {}
    ~Panel() override;

    void setBackColor(OleColor colour);
    OleColor backColor() const;
    bool hasFocus() const;
    void setFocus();

    // Keyboard activation as a push button has it, for a root panel that stands for one: Space
    // pressed (repeats ignored), Space released after that press, the press abandoned (focus or
    // enabled state lost while Space is down) and Enter or Return pressed (repeats ignored). Each
    // comes after the key notifications below; with Alt or Ctrl held a key activates nothing.
    enum class ButtonKey { SpaceDown, SpaceUp, SpaceAbandoned, Enter };

    std::function<void()> onResize;
    std::function<void()> onShow;
    std::function<void()> onFocusIn;
    std::function<void()> onFocusOut;
    KeyHandler onKeyDown;
    KeyPressHandler onKeyPress;
    KeyHandler onKeyUp;
    std::function<void(ButtonKey)> onButtonKey;

protected:
    explicit Panel(std::unique_ptr<PartData> data);
};

// Shows a picture, shared by reference. A new picture with the same handle as the shown one
// changes nothing; a different one repaints the slot once.
class PictureSlot : public Part {
public:
    enum class Sizing { Fixed, FollowsPicture };

    explicit PictureSlot(Part& parent, Stretch stretch = Stretch::Natural, Sizing sizing = Sizing::Fixed);
    ~PictureSlot() override;

    const PictureRef& picture() const noexcept;
    void setPicture(PictureRef picture);

    MouseHandler onMouseDown;
    Action onClick;
};

// A one-line (or line-broken) transparent text label. With access keys "&" marks the next letter,
// shown underlined, and "&&" shows one "&".
class Label : public Part {
public:
    enum class AccessKeys { Off, On };
    enum class Background { Transparent, Opaque };

    explicit Label(Part& parent, AccessKeys accessKeys = AccessKeys::On);
    ~Label() override;

    const std::string& text() const;
    void setText(const std::string& text);
    OleColor foreColor() const;
    void setForeColor(OleColor colour);
    void setBackground(Background background, OleColor colour = 0);
    void setAlignment(Align align);
    void setBold(bool bold);
    void setFont(const Font& font);
    // While on, the label takes the size of its text after every change of text or font.
    void setAutoSize(bool autoSize);
    bool autoSize() const;
    // The size the text needs in the label's font.
    Size textSize() const;

    Action onClick;
};

// A single-line edit field without border.
class EditField : public Part {
public:
    explicit EditField(Part& parent);
    ~EditField() override;

    std::string text() const;
    void setText(const std::string& text);
    // Positions and lengths count characters.
    int selStart() const;
    void setSelStart(int start);
    int selLength() const;
    void setSelLength(int length);
    std::string selText() const;
    void setSelText(const std::string& text);
    bool locked() const;
    void setLocked(bool locked);
    // The character shown for each typed one; empty for plain text. Only the first counts.
    std::string passwordChar() const;
    void setPasswordChar(const std::string& character);
    OleColor foreColor() const;
    void setForeColor(OleColor colour);
    OleColor backColor() const;
    void setBackColor(OleColor colour);
    // 0 flat, 1 three-dimensional; the field draws no border either way, it only keeps the value.
    std::int16_t appearance() const;
    void setAppearance(std::int16_t appearance);
    bool hideSelection() const;
    bool hasFocus() const;
    void setFocus();

    Action onChange;
    Action onClick;
    Action onDblClick;
    // A key code set to 0 skips the key's own action; a character set to 0 is not typed, and
    // one changed to another is typed in its place.
    KeyHandler onKeyDown;
    KeyPressHandler onKeyPress;
    KeyHandler onKeyUp;
    MouseHandler onMouseDown;
    MouseHandler onMouseMove;
    MouseHandler onMouseUp;
};

// A straight line, 1 pixel wide, between two points of the parent.
class LinePart : public Part {
public:
    explicit LinePart(Part& parent, OleColor colour = 0);
    ~LinePart() override;

    Point from() const;
    Point to() const;
    void setPoints(Point from, Point to);
    void setColour(OleColor colour);
};

// A panel that keeps what was printed on it until it is cleared, across repaints.
class PrintSurface : public Panel {
public:
    explicit PrintSurface(Part& parent);
    PrintSurface();
    ~PrintSurface() override;

    void clear();  // to the background colour
    void print(const std::string& text, Point at, OleColor colour);
    // Width of the text in the surface's font, in pixels (fractions kept).
    double textWidth(const std::string& text) const;
};

// A transparent part that lies over its siblings and receives all their mouse input. A press
// captures the mouse: moves and the release come here wherever the cursor goes.
class InputOverlay : public Part {
public:
    explicit InputOverlay(Part& parent);
    ~InputOverlay() override;

    MouseHandler onMouseDown;
    MouseHandler onMouseMove;  // button = mask of the held buttons
    MouseHandler onMouseUp;
    Action onClick;  // a press and its release both over the overlay
    // The second press of a double click (its button and place), in place of its onMouseDown.
    MouseHandler onDblClick;
};

// A rectangle filled with one colour.
class FilledRect : public Part {
public:
    explicit FilledRect(Part& parent, OleColor colour = 0);
    ~FilledRect() override;

    OleColor colour() const;
    void setColour(OleColor colour);
};

// A push button that is never seen (the owner places it outside its visible area) and only takes
// an access key: Alt with the letter marked by "&" in setAccessKeyFrom's text clicks it while its
// window is active and the part it sits in is enabled, shown and not covered at its centre by
// another part of the window (a key must not reach a control the user cannot see).
class HiddenButton : public Part {
public:
    HiddenButton(Part& parent, const std::string& caption);
    ~HiddenButton() override;

    const std::string& caption() const;
    void setAccessKeyFrom(const std::string& markedText);

    Action onClick;
};

// A list of text lines, one selectable.
class ListBox : public Part {
public:
    explicit ListBox(Part& parent);
    ~ListBox() override;

    void addItem(const std::string& text);
    void removeItem(int index);
    void clear();
    int listCount() const;
    // The line at an index; empty for an index outside the list.
    std::string list(int index) const;
    // The selected line's index, -1 for none.
    int listIndex() const;
    void setListIndex(int index);
    void setBackColor(OleColor colour);

    Action onClick;
    Action onDblClick;
};

// The letter that "&" marks in a text (upper case), or 0 when there is none ("&&" is no marker).
char accessKeyOf(const std::string& markedText);

}  // namespace win
