#pragma once
// A form built from a stored, human-readable description, hosting controls by program id through
// the component runtime and the built-in kinds Timer, ListBox and Label.
//
// The description is text in the runtime's line form (TextFormat.h). Keys and section kinds are
// read without case; lengths are twips (15 per pixel at 96 dots per inch).
//
//     [form frmMain]
//     Caption = "Korvid"                 ; the window's caption
//     Left = 0                           ; where the window opens, unless centred
//     Top = 0
//     Width = 7200                       ; the window's fixed size
//     Height = 5400
//     BorderStyle = 0                    ; 0 borderless, 1 (default) fixed frame
//     BackColor = uint32 14215660        ; behind the controls; the button face by default
//     StartUpPosition = 2                ; 0 (default) at Left and Top, 2 centred on the screen
//     FontName = "Verdana"               ; the form's font, which controls without a font of
//     FontSize = 9.75                    ; their own use; points, 8.25 by default
//     FontBold = False
//     Icon = "korvid.png"                ; the window's icon, an image file; a relative path is
//                                        ; taken from the program's folder
//
//     [control cmdStart]
//     Class = "Lumetra.cmd_Lumetra_Button"   ; a program id, or Timer, ListBox, Label
//     Container = "fraOptions"           ; another control holding this one; the form when absent
//     Left = 120                         ; place in the container
//     Top = 120
//     Width = 1200
//     Height = 315
//     TabIndex = 0                       ; keyboard order; controls without one are left out
//     ToolTipText = "Start the process"
//     Visible = False                    ; True by default
//     Enabled = False                    ; True by default; through the control's own Enabled
//                                        ; property where it has one
//
//     [properties cmdStart]              ; the control's own keys, handed to it as its bag
//     Caption = "&Start"
//
// The built-in kinds read these keys of their properties section: a Timer "Interval"
// (milliseconds, 0 stops it) and "Enabled"; a Label "Caption", "ForeColor", "BackStyle" (1 opaque)
// with "BackColor", "Alignment" (0 left, 1 right, 2 centre), "AutoSize", "FontName", "FontSize"
// and "FontBold".
//
// A control with a properties section (even an empty one) loads from it; one without is a new
// instance. Saving writes the same form back with the geometry and the bags as they are now; a
// length that still shows as read is written as read, so lengths off the 15-twip grid do not drift.
// Bad descriptions raise kv::Failure 321 naming the line or control; a control's own failure to
// load keeps its number, with the control named in the description.
//
// Everything runs on the user-interface thread. Do not destroy a form from inside one of its
// controls' events; close() it and let the owner destroy it afterwards.

#include "platform/com/Activation.h"
#include "platform/window/Parts.h"
#include "platform/window/Timer.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace win {

class Form {
public:
    static std::unique_ptr<Form> fromText(std::string_view text, std::string_view origin = "form description");
    ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // The description as the form stands now.
    std::string toText() const;

    const std::string& name() const;
    Handle handle() const;
    void show();
    void hide();
    bool isVisible() const;

    // Control names in description order.
    std::vector<std::string> controlNames() const;
    // A hosted component by name (names without case); raises 5 for an unknown name or a
    // built-in kind.
    com::Dispatch control(std::string_view name) const;
    // The window of any control; 0 for an unknown name.
    Handle controlWindow(std::string_view name) const;
    // The built-in parts; nullptr for an unknown name or another kind.
    Timer* timer(std::string_view name) const;
    ListBox* listBox(std::string_view name) const;
    Label* label(std::string_view name) const;

    // Through the form, for every control with a window (names without case; an unknown name or
    // a timer raises 5). Showing a control does not change its stacking; raise() puts it above its
    // siblings in its container, whatever the description's order.
    void setVisible(std::string_view control, Visibility visibility);
    bool isVisible(std::string_view control) const;
    // Gives the control the keyboard focus (the part inside it that takes the focus); when the
    // form is not the active window, the control gets it on activation.
    void setFocus(std::string_view control);
    // The control that has the focus in this form; empty for none.
    std::string focusedControl() const;
    void raise(std::string_view control);

    // Events of every control: its name, the event's name and its arguments (references where the
    // control passes them so: what the handler writes goes back to the control). Besides each
    // component's own events, every control with a window raises "GotFocus" and "LostFocus"
    // (without arguments) when the keyboard focus moves between controls of the form; a handler
    // may move the focus again.
    using EventHandler = std::function<void(const std::string& control, const std::string& event, std::vector<com::Variant>& args)>;
    EventHandler onEvent;
    // A control reported a change of the persisted property with this key.
    std::function<void(const std::string& control, const std::string& key)> onChanged;
    // The user asked the window to close (the form stays open; the owner decides).
    std::function<void()> onCloseRequest;

    // Whether a control reported a change since loading or the last toText.
    bool dirty() const;

    struct Data;

private:
    Form();
    std::unique_ptr<Data> m_data;
};

}  // namespace win
