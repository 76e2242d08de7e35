#pragma once
// A form built from a stored, human-readable description, hosting controls by program id through
// the component runtime and the built-in kinds Timer, ListBox and Label.
//
// The description is text in the runtime's line form (TextFormat.h):
//
//     [form frmMain]
//     Caption = "Korvid"
//     Width = 7200                       ; twips, 15 per pixel
//     Height = 5400
//     BorderStyle = 0                    ; 0 borderless, 1 fixed frame
//
//     [control cmdStart]
//     Class = "Lumetra.cmd_Lumetra_Button"   ; a program id, or Timer, ListBox, Label
//     Container = "fraOptions"           ; another control holding this one; the form when absent
//     Left = 120                         ; standard keys: Left, Top, Width, Height (twips),
//     Top = 120                          ; TabIndex, ToolTipText, Visible, Enabled
//     Width = 1200
//     Height = 315
//     TabIndex = 0
//
//     [properties cmdStart]              ; the control's own keys, handed to it as its bag
//     Caption = "&Start"
//
// A control with a properties section (even an empty one) loads from it; one without is a new
// instance. Saving writes the same form back with the geometry and the bags as they are now.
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

    // Events of every control: its name, the event's name and its arguments (references where the
    // control passes them so: what the handler writes goes back to the control).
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
