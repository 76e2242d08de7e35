// SPDX-License-Identifier: MIT
#pragma once
// A form built from a stored, human-readable description, hosting controls by program id through
// the component runtime and the built-in kinds Timer, ListBox and Label.
//
// The description's form and keys are in FormDescription.h. Saving writes the same form back with
// the geometry, visibility, enabled state and the controls' bags as they are now.
//
// Everything runs on the user-interface thread. Do not destroy a form from inside one of its
// controls' events; hide() it and let the owner destroy it once the event has returned.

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
    using EventHandler =
        std::function<void(const std::string& control, const std::string& event, std::vector<com::Variant>& args)>;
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
