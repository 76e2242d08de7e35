// SPDX-License-Identifier: MIT
#pragma once
// The Qt host's own records of a form: each control as placed, the form's window and the objects
// the host hands its controls. Private to the form's sources.

#include "platform/window/ControlSite.h"
#include "platform/window/Form.h"
#include "platform/window/FormDescription.h"
#include "platform/window/QtBridge.h"

#include "base/Text.h"
#include "platform/com/Com.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMetaObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace win {

// The form's window.
class FormWidget : public QWidget {
public:
    std::function<void()> closeRequested;

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (closeRequested) closeRequested();
    }
};

// A control as placed: its description and what the host made of it.
struct Hosted {
    explicit Hosted(ControlDescription& d) : desc(d) {}
    ControlDescription& desc;

    std::unique_ptr<Timer> timer;
    std::unique_ptr<ListBox> list;
    std::unique_ptr<Label> label;

    com::Ptr<com::IDispatch> object;
    com::Ptr<IControlWindow> window;
    com::Ptr<IControlSite> site;
    com::Connection events;
    com::Connection changes;
    std::shared_ptr<const com::TypeLibrary> library;
    Handle hwnd = 0;
};

struct Form::Data {
    Form* form = nullptr;
    FormDescription description;
    FormWidget* widget = nullptr;  // owned by `window`
    std::unique_ptr<Panel> root;   // the client area all controls live in
    std::vector<std::unique_ptr<Hosted>> controls;
    bool dirty = false;
    Hosted* focused = nullptr;  // the control last reported as having the focus
    QMetaObject::Connection focusWatch;

    Hosted* find(std::string_view name) const {
        for (const auto& c : controls)
            if (kv::equalsIgnoreCase(c->desc.name, name)) return c.get();
        return nullptr;
    }
    // The control whose window holds `widget`, the innermost when controls nest.
    Hosted* controlHolding(const QWidget* widget) const {
        for (; widget; widget = widget->parentWidget())
            for (const auto& c : controls)
                if (c->hwnd && qt::widgetOf(c->hwnd) == widget) return c.get();
        return nullptr;
    }
    Hosted& named(std::string_view name) const {
        Hosted* c = find(name);
        if (!c || !c->hwnd)
            kv::raise(kv::ErrInvalidCall,
                      "No control with a window named '" + std::string(name) + "' on form " + description.name, "Form");
        return *c;
    }
    void raiseEvent(const Hosted& c, const char* event) {
        std::vector<com::Variant> none;
        if (form->onEvent) form->onEvent(c.desc.name, event, none);
    }
    // Reports a move of the keyboard focus inside this form as LostFocus of the control that had
    // it and GotFocus of the one that has it now. A window losing activation moves nothing.
    void focusMoved(QWidget* now) {
        if (!now || now->window() != widget) return;
        Hosted* next = controlHolding(now);
        if (next == focused) return;
        Hosted* previous = focused;
        focused = nullptr;
        if (previous) raiseEvent(*previous, "LostFocus");
        // A LostFocus handler that moved the focus elsewhere has had that move reported already.
        if (QApplication::focusWidget() != now) return;
        focused = next;
        if (next) raiseEvent(*next, "GotFocus");
    }
    Handle containerOf(const Hosted& c) const {
        if (c.desc.container.empty()) return root->handle();
        const Hosted* holder = find(c.desc.container);
        return holder ? holder->hwnd : root->handle();
    }
};

// The site a control placed in `container` on the form with window `form` gets.
com::Ptr<IControlSite> makeSite(Handle container, Handle form);

// Builds the window of the form and each control's part or component, then applies the
// description's visibility, enabled state, tooltips and keyboard order. Failures name the control.
void buildWindow(Form::Data& d, std::string_view origin);
void createControl(Form::Data& d, Hosted& c, std::string_view origin);
void arrange(Form::Data& d, std::string_view origin);
// The control's enabled state as its own Enabled property, or its window, says.
bool isEnabled(const Hosted& c, const QWidget* w);

}  // namespace win
