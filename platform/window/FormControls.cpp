// SPDX-License-Identifier: MIT
#include "platform/window/internal/FormHost.h"

#include "platform/window/Colour.h"

#include "base/Failure.h"

#include <QDir>
#include <QIcon>
#include <QScreen>

#include <algorithm>

namespace win {
namespace {

// Failures raised from this file carry the same number as the failures raised while reading a
// description in FormDescription.cpp.
constexpr std::int32_t kErrBadDescription = com::kErrBadFile;

[[noreturn]] void bad(const std::string& where, const std::string& problem) {
    kv::raise(kErrBadDescription, where + ": " + problem, "Form");
}

// Keeps the failure's number and source and only widens its text, e.g. "main.frm: control
// 'cmdStart': <original text>", so a control's own error code still reaches the caller.
[[noreturn]] void rethrowForControl(const kv::Failure& failure, std::string_view origin, const Hosted& c) {
    throw kv::Failure(failure.number(),
                      std::string(origin) + ": control '" + c.desc.name + "': " + failure.description(),
                      failure.source());
}

// Finds the member of the class's event (source) interface that has this dispatch id, through the
// type library; with no library, class or matching member, the id is given as decimal text, so 7
// becomes "7".
std::string eventName(const Hosted& c, com::Dispid id) {
    const com::ClassDesc* cls = c.library ? c.library->findClass(c.desc.className) : nullptr;
    if (cls && cls->source)
        for (const com::MemberDesc& m : cls->source->members)
            if (m.id == id) return m.name;
    return std::to_string(id);
}

// Applies the Label keys of the properties bag; a missing bag acts like an empty one, and each
// absent key leaves that label setting as it was.
void applyLabelKeys(Label& label, const std::optional<com::PropertyBag>& bag) {
    auto get = [&](const char* key) { return bag ? bag->get(key) : std::nullopt; };
    if (auto v = get("AutoSize")) label.setAutoSize(v->toBool());
    if (auto v = get("Caption")) label.setText(v->toText());
    if (auto v = get("ForeColor")) label.setForeColor(v->toUInt32());
    // Only BackStyle 1 makes the label opaque; BackColor counts only then, and without it the
    // button face colour is used.
    if (auto v = get("BackStyle"); v && v->toInt32() == 1)
        label.setBackground(Label::Background::Opaque,
                            get("BackColor") ? get("BackColor")->toUInt32() : oleColor(SystemColour::ButtonFace));
    if (auto v = get("Alignment")) {
        const int a = v->toInt32();
        // Alignment 1 is right, 2 is centre, and any other value, 0 included, is left.
        label.setAlignment(a == 1 ? Align::Right : a == 2 ? Align::Center : Align::Left);
    }
    // A Font is built and set only when at least one font key is present, so a label without them
    // keeps the font that applyControlFont or its container gave it.
    if (!get("FontName") && !get("FontSize") && !get("FontBold")) return;
    Font font;
    if (auto v = get("FontName")) font.family = v->toText();
    if (auto v = get("FontSize")) font.points = v->toDouble();
    if (auto v = get("FontBold")) font.weight = v->toBool() ? FontWeight::Bold : FontWeight::Normal;
    label.setFont(font);
}

// The description's font keys over the container's font; set before the control loads, so that
// captions that size themselves measure in it.
void applyControlFont(const ControlDescription& desc, QWidget* w) {
    if (!w || (!desc.fontName && !desc.fontSize && !desc.fontBold)) return;
    // Starting from the widget's current font means each absent key keeps the container's value,
    // e.g. a lone FontSize 7.5 keeps the container's family and weight.
    QFont font = w->font();
    if (desc.fontName) font.setFamily(qt::toQString(*desc.fontName));
    if (desc.fontSize) font.setPointSizeF(*desc.fontSize);
    if (desc.fontBold) font.setBold(*desc.fontBold);
    w->setFont(font);
}

// Each length is converted on its own, e.g. a place of {120, 120, 1200, 315} twips gives {8, 8,
// 80, 21} pixels.
Rect pixelsOf(const TwipsRect& r) { return {toPixels(r.left), toPixels(r.top), toPixels(r.width), toPixels(r.height)}; }

// Raises an event that has no arguments; nothing happens when the form has no onEvent handler.
void raiseSimple(Form* form, const std::string& name, const char* event) {
    std::vector<com::Variant> none;
    if (form->onEvent) form->onEvent(name, event, none);
}

// The steps run in a fixed order: create the object, require the control window interface, give it
// its site before asking for its window, then place it and set its font before it loads.
void createComponent(Form::Data& d, Hosted& c, Handle container) {
    Form* form = d.form;
    const std::string name = c.desc.name;
    const std::string& progId = c.desc.className;
    c.object = com::createObject(progId);
    c.library = com::typeLibraryOf(progId);
    c.window = c.object.query<IControlWindow>();
    // A program id whose object lacks the control window interface is refused with the
    // no-such-interface number rather than the description number.
    if (!c.window) kv::raise(com::kErrNoSuchInterface, progId + " is not a control");
    c.site = makeSite(container, qt::handleOf(d.widget));
    // Failed results from the control's vtable calls become kv::Failure, which createControl then
    // rewraps with the control's name.
    com::throwIfFailed(c.window->vtbl->setSite(c.window.get(), c.site.get()));
    com::throwIfFailed(c.window->vtbl->window(c.window.get(), &c.hwnd));
    const Rect place = pixelsOf(c.desc.place);
    // When the handle has no Qt widget behind it, the control is neither placed nor given a font.
    if (QWidget* w = qt::widgetOf(c.hwnd)) {
        w->setGeometry(place.left, place.top, place.width, place.height);
        applyControlFont(c.desc, w);
    }

    // The change sink and the event handler hold raw pointers to d and c, so both must stay at
    // their addresses for as long as the connections stored in c live.
    Form::Data* data = &d;
    auto sink = com::makePropertyChangeSink([form, data, name](std::string_view key) {
        // Any property change the control reports marks the form dirty, then tells the host which
        // control and which key changed.
        data->dirty = true;
        if (form->onChanged) form->onChanged(name, std::string(key));
    });
    c.changes = com::Connection(c.object.unknown(), com::IPropertyChangeSink::kIid, sink.unknown());

    const com::ClassDesc* cls = c.library ? c.library->findClass(progId) : nullptr;
    // Events are connected only when the library describes a source interface for the class;
    // otherwise this control raises no events to the form.
    if (cls && cls->source) {
        const Hosted* hosted = &c;
        auto handler = [form, hosted, name](com::Dispid id, std::uint16_t, std::vector<com::Variant>& args,
                                            com::Variant*) {
            if (form->onEvent) form->onEvent(name, eventName(*hosted, id), args);
        };
        auto events = com::makeDispatchObject(cls->source->iid, handler);
        c.events = com::Connection(c.object.unknown(), cls->source->iid, events.unknown());
    }

    // A properties section, even an empty one, loads the control from a copy of its bag; without a
    // section the control is initialised as a new instance.
    if (c.desc.properties)
        com::loadControl(c.object.unknown(), std::make_shared<com::PropertyBag>(*c.desc.properties));
    else
        com::initControl(c.object.unknown());
    // Loading reports changes through the write paths; the form is as stored.
    d.dirty = false;
}

// True only when the type library lists a member of that name on the class's primary interface; no
// library or class gives false.
bool hasProperty(const Hosted& c, std::string_view name) {
    const com::ClassDesc* cls = c.library ? c.library->findClass(c.desc.className) : nullptr;
    return cls && cls->primary && cls->primary->findByName(name);
}

// A component with its own Enabled property is disabled through it, so that its value and its
// look agree with the description; other windows are disabled by the host.
void applyEnabled(Hosted& c, QWidget* w) {
    // Pushes only the description's value; arrange calls this for disabled controls alone.
    if (c.object && hasProperty(c, "Enabled"))
        com::Dispatch(c.object).put("Enabled", c.desc.enabled);
    else
        w->setEnabled(c.desc.enabled);
}

}  // namespace

// Builds one control inside the container that d.containerOf gives; a kv::Failure on the way is
// rethrown with the origin and control name, and other exceptions pass unchanged.
void createControl(Form::Data& d, Hosted& c, std::string_view origin) {
    const Handle container = d.containerOf(c);
    Form* form = d.form;
    const std::string name = c.desc.name;
    const Rect place = pixelsOf(c.desc.place);
    const auto& bag = c.desc.properties;
    try {
        switch (c.desc.kind) {
            case ControlKind::Timer: {
                c.timer = std::make_unique<Timer>();
                // A missing bag or Interval key counts as 0, and a missing Enabled counts as true.
                const std::int32_t interval = bag && bag->get("Interval") ? bag->get("Interval")->toInt32() : 0;
                const bool enabled = !(bag && bag->get("Enabled")) || bag->get("Enabled")->toBool();
                // Negative intervals are already refused while reading; std::max still keeps the
                // value handed to the timer at 0 or above.
                c.timer->setInterval(std::max(interval, 0));
                c.timer->onTick = [form, name] { raiseSimple(form, name, "Timer"); };
                // A timer with interval 0 does not run.
                c.timer->setEnabled(enabled && interval > 0);
                return;
            }
            case ControlKind::ListBox:
                // List boxes and labels are created under d.root, moved into the control's
                // container, placed, and given the description's font before any keys that measure
                // text are applied.
                c.list = std::make_unique<ListBox>(*d.root);
                c.list->setParentWindow(container);
                c.list->setGeometry(place);
                c.hwnd = c.list->handle();
                applyControlFont(c.desc, qt::widgetOf(c.hwnd));
                c.list->onClick = [form, name] { raiseSimple(form, name, "Click"); };
                c.list->onDblClick = [form, name] { raiseSimple(form, name, "DblClick"); };
                return;
            case ControlKind::Label:
                c.label = std::make_unique<Label>(*d.root);
                c.label->setParentWindow(container);
                c.label->setGeometry(place);
                c.hwnd = c.label->handle();
                applyControlFont(c.desc, qt::widgetOf(c.hwnd));
                // Label keys come after the control font, so a caption that sizes itself measures
                // in that font unless the bag sets its own.
                applyLabelKeys(*c.label, bag);
                c.label->onClick = [form, name] { raiseSimple(form, name, "Click"); };
                return;
            case ControlKind::Component:
                createComponent(d, c, container);
                return;
        }
    } catch (const kv::Failure& failure) {
        rethrowForControl(failure, origin, c);
    }
}

// Reads the component's own Enabled property where it has one; otherwise only an explicit
// setEnabled(false) on this widget counts, since Qt sets WA_ForceDisabled only then and not for a
// disabled parent.
bool isEnabled(const Hosted& c, const QWidget* w) {
    if (c.object && hasProperty(c, "Enabled")) return com::Dispatch(c.object).get("Enabled").toBool();
    return !w->testAttribute(Qt::WA_ForceDisabled);
}

void arrange(Form::Data& d, std::string_view origin) {
    std::vector<Hosted*> ordered;
    for (auto& c : d.controls) {
        QWidget* w = qt::widgetOf(c->hwnd);
        // Controls whose handle maps to no widget are skipped entirely, and so are also left out
        // of the tab order.
        if (!w) continue;
        w->setVisible(c->desc.visible);
        // Enabled controls are left as created; only a disabled one is touched, and a failing put
        // of Enabled is rewrapped with the control's name.
        if (!c->desc.enabled) {
            try {
                applyEnabled(*c, w);
            } catch (const kv::Failure& failure) {
                rethrowForControl(failure, origin, *c);
            }
        }
        if (!c->desc.toolTip.empty()) w->setToolTip(qt::toQString(c->desc.toolTip));
        // Only tab indexes of 0 and above take part; the default of -1 leaves the control out of
        // the keyboard order.
        if (c->desc.tabIndex >= 0) ordered.push_back(c.get());
    }
    // stable_sort keeps description order among equal indexes: indexes 2, 0, -1, 0 on A, B, C, D
    // give the order B, D, A.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Hosted* a, const Hosted* b) { return a->desc.tabIndex < b->desc.tabIndex; });
    // Linking each adjacent pair makes Qt's focus chain follow the sorted list.
    for (std::size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(qt::widgetOf(ordered[i - 1]->hwnd), qt::widgetOf(ordered[i]->hwnd));
}

void buildWindow(Form::Data& d, std::string_view origin) {
    const FormDescription& desc = d.description;
    auto* widget = new FormWidget();
    d.widget = widget;
    d.root = std::make_unique<Panel>();
    d.root->setParentWindow(qt::handleOf(widget));
    widget->setWindowTitle(qt::toQString(desc.caption));
    // Only BorderStyle 0 removes the frame; any other value keeps Qt's default frame.
    if (desc.borderStyle == 0) widget->setWindowFlag(Qt::FramelessWindowHint);
    // Without a size of its own the form uses the classic 8.25 pt of such windows.
    const Font font{desc.fontName.value_or(""), desc.fontSize.value_or(8.25),
                    desc.fontBold.value_or(false) ? FontWeight::Bold : FontWeight::Normal};
    widget->setFont(qt::toQFont(font, widget->font()));
    if (!desc.icon.empty()) {
        const QString path = qt::toQString(desc.icon);
        // A relative icon path is taken from the executable's folder, not the working directory,
        // so "icon.png" becomes "<application dir>/icon.png".
        const QIcon icon(QDir::isRelativePath(path) ? QCoreApplication::applicationDirPath() + "/" + path : path);
        // An icon that names no readable image raises a description failure naming the form and
        // the path, instead of the window opening without an icon.
        if (icon.isNull() || icon.availableSizes().isEmpty())
            bad(std::string(origin) + ": form '" + desc.name + "'", "its Icon '" + desc.icon + "' cannot be read");
        widget->setWindowIcon(icon);
    }
    // Each side is at least 1 pixel, so a Width or Height of 0 still gives a window; the size is
    // fixed, so the form cannot be resized.
    const QSize size(std::max(toPixels(desc.place.width), 1), std::max(toPixels(desc.place.height), 1));
    widget->setFixedSize(size);
    if (desc.startUpPosition == StartUpPosition::CentreScreen) {
        // Centring uses the primary screen's available area; e.g. an area of 1920×1040 at the
        // origin and a 480×360 form give a centre of (959, 519) and a top-left of (719, 339).
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, size.width(), size.height());
        widget->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        // Left and Top are used only for the Manual position.
        widget->move(toPixels(desc.place.left), toPixels(desc.place.top));
    }
    // The root panel covers the whole client area and carries the background, which is the button
    // face when BackColor is absent.
    d.root->setGeometry({0, 0, size.width(), size.height()});
    d.root->setBackColor(desc.backColor.value_or(oleColor(SystemColour::ButtonFace)));
}

}  // namespace win
