// SPDX-License-Identifier: MIT
#include "platform/window/Form.h"

#include "platform/window/internal/FormHost.h"

#include "base/Failure.h"

namespace win {

// The data keeps a pointer back to its form for the callbacks it installs.
Form::Form() : m_data(std::make_unique<Data>()) { m_data->form = this; }

Form::~Form() {
    // Tearing the windows down moves the focus; nobody is told any more.
    QObject::disconnect(m_data->focusWatch);
    m_data->focused = nullptr;
    // Controls go before the window they live in, the last placed first; each leaves its site.
    auto& controls = m_data->controls;
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        Hosted& c = **it;
        // Both connections are dropped first, so no event or change report reaches a control that
        // is being torn down.
        c.events.disconnect();
        c.changes.disconnect();
        if (c.window) c.window->vtbl->setSite(c.window.get(), nullptr);
        c.window.reset();
        c.object.reset();
        c.timer.reset();
        c.list.reset();
        c.label.reset();
    }
    controls.clear();
    // The top window is deleted last, after every control and the root have been released.
    QWidget* top = m_data->widget;
    m_data->root.reset();
    delete top;
}

// The order matters: the description is parsed, one Hosted record is made per control in
// description order, then the window is built, the controls are created in it and arranged. Focus
// watching starts only afterwards, and dirty is cleared so changes reported while building do not
// count.
std::unique_ptr<Form> Form::fromText(std::string_view text, std::string_view origin) {
    std::unique_ptr<Form> form(new Form());
    Data& d = *form->m_data;
    d.description = FormDescription::fromText(text, origin);
    for (ControlDescription& c : d.description.controls) d.controls.push_back(std::make_unique<Hosted>(c));

    buildWindow(d, origin);
    Form* self = form.get();
    // Captures the raw form pointer. The lambda lives in the widget, which the destructor deletes.
    d.widget->closeRequested = [self] {
        if (self->onCloseRequest) self->onCloseRequest();
    };
    for (auto& c : d.controls) createControl(d, *c, origin);
    arrange(d, origin);
    Data* data = &d;
    // Connected with the form's widget as context, so Qt drops the connection with that widget.
    // The destructor also disconnects it before teardown begins.
    d.focusWatch = QObject::connect(qApp, &QApplication::focusChanged, d.widget,
                                    [data](QWidget*, QWidget* now) { data->focusMoved(now); });
    d.dirty = false;
    return form;
}

std::string Form::toText() const {
    const Data& d = *m_data;
    // Works on a copy, so the loaded description keeps its values. keptTwips receives the stored
    // value together with the current pixels for each edge.
    FormDescription now = d.description;
    // A centred form's position is worked out at every start, not stored.
    if (now.startUpPosition != StartUpPosition::CentreScreen) {
        now.place.left = keptTwips(now.place.left, d.widget->x());
        now.place.top = keptTwips(now.place.top, d.widget->y());
    }
    now.place.width = keptTwips(now.place.width, d.widget->width());
    now.place.height = keptTwips(now.place.height, d.widget->height());

    // controls and description.controls were filled in the same order in fromText, so index i
    // names the same control in both.
    for (std::size_t i = 0; i < d.controls.size(); ++i) {
        const Hosted& c = *d.controls[i];
        ControlDescription& out = now.controls[i];
        if (const QWidget* w = qt::widgetOf(c.hwnd)) {
            out.place = {keptTwips(out.place.left, w->x()), keptTwips(out.place.top, w->y()),
                         keptTwips(out.place.width, w->width()), keptTwips(out.place.height, w->height())};
            out.toolTip = qt::toStd(w->toolTip());
            out.visible = !w->isHidden();
            out.enabled = isEnabled(c, w);
        }
        if (c.object) out.properties = com::saveControl(c.object.unknown());
        // A label's caption is written over whatever its bag holds, and a bag is created when the
        // label has none.
        if (c.label) {
            if (!out.properties) out.properties.emplace();
            out.properties->set("Caption", c.label->text());
        }
    }
    // toText is const, yet it clears dirty through the data pointer: saving counts as a clean
    // point.
    m_data->dirty = false;
    return now.toText();
}

const std::string& Form::name() const { return m_data->description.name; }

Handle Form::handle() const { return qt::handleOf(m_data->widget); }

void Form::show() {
    m_data->widget->show();
    m_data->widget->activateWindow();
}

void Form::hide() { m_data->widget->hide(); }

bool Form::isVisible() const { return m_data->widget->isVisible(); }

std::vector<std::string> Form::controlNames() const {
    std::vector<std::string> names;
    for (const auto& c : m_data->controls) names.push_back(c->desc.name);
    return names;
}

com::Dispatch Form::control(std::string_view name) const {
    // Built-in kinds have no object, so they raise here just like unknown names.
    const Hosted* c = m_data->find(name);
    if (!c || !c->object)
        kv::raise(kv::ErrInvalidCall,
                  "No component named '" + std::string(name) + "' on form " + m_data->description.name, "Form");
    return com::Dispatch(c->object);
}

Handle Form::controlWindow(std::string_view name) const {
    const Hosted* c = m_data->find(name);
    return c ? c->hwnd : 0;
}

Timer* Form::timer(std::string_view name) const {
    const Hosted* c = m_data->find(name);
    return c ? c->timer.get() : nullptr;
}

ListBox* Form::listBox(std::string_view name) const {
    const Hosted* c = m_data->find(name);
    return c ? c->list.get() : nullptr;
}

Label* Form::label(std::string_view name) const {
    const Hosted* c = m_data->find(name);
    return c ? c->label.get() : nullptr;
}

void Form::setVisible(std::string_view control, Visibility visibility) {
    // named() is used where an unknown name must raise; find() is used where it may yield nothing.
    qt::widgetOf(m_data->named(control).hwnd)->setVisible(visibility == Visibility::Shown);
}

bool Form::isVisible(std::string_view control) const { return !qt::widgetOf(m_data->named(control).hwnd)->isHidden(); }

void Form::setFocus(std::string_view control) {
    QWidget* w = qt::widgetOf(m_data->named(control).hwnd);
    // A control's window may hand the focus to a part inside it.
    QWidget* target = w;
    // Children are searched only when the window takes no focus itself and has no proxy. The first
    // child in findChildren order that accepts focus, is visible within the window and is enabled
    // wins. Failing that, the window itself gets the call.
    if (w->focusPolicy() == Qt::NoFocus && !w->focusProxy())
        for (QWidget* child : w->findChildren<QWidget*>())
            if (child->focusPolicy() != Qt::NoFocus && child->isVisibleTo(w) && child->isEnabled()) {
                target = child;
                break;
            }
    target->setFocus(Qt::OtherFocusReason);
}

std::string Form::focusedControl() const {
    QWidget* focus = QApplication::focusWidget();
    // When the application focus is in another window, the form's remembered focus widget stands
    // in, so an inactive form still reports its control.
    if (!focus || focus->window() != m_data->widget) focus = m_data->widget->focusWidget();
    const Hosted* c = m_data->controlHolding(focus);
    return c ? c->desc.name : std::string();
}

void Form::raise(std::string_view control) { qt::widgetOf(m_data->named(control).hwnd)->raise(); }

bool Form::dirty() const { return m_data->dirty; }

}  // namespace win
