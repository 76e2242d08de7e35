#include "platform/window/Form.h"

#include "platform/window/Colour.h"
#include "platform/window/ControlSite.h"
#include "platform/window/FormDescription.h"
#include "platform/window/QtBridge.h"

#include "base/Failure.h"
#include "base/Text.h"
#include "platform/com/Com.h"
#include "platform/com/SmallObject.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QIcon>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace win {
namespace {

constexpr std::int32_t kErrBadDescription = com::kErrBadFile;

[[noreturn]] void bad(const std::string& where, const std::string& problem)
{
    kv::raise(kErrBadDescription, where + ": " + problem, "Form");
}

// The site each hosted control gets.
class Site final : public com::SmallObject<IControlSite> {
public:
    Site(Handle container, Handle form) : SmallObject(kVtbl), m_container(container), m_form(form) {}

private:
    static com::HResult containerWindow(IControlSite* self, std::int32_t* handle)
    {
        if (!handle) return com::kPointer;
        *handle = SmallObject::self<Site>(self).m_container;
        return com::kOk;
    }
    static com::HResult formWindow(IControlSite* self, std::int32_t* handle)
    {
        if (!handle) return com::kPointer;
        *handle = SmallObject::self<Site>(self).m_form;
        return com::kOk;
    }
    static com::HResult twipsPerPixel(IControlSite*, float* x, float* y)
    {
        if (!x || !y) return com::kPointer;
        *x = *y = kTwipsPerPixel;
        return com::kOk;
    }
    static com::HResult ambientFont(IControlSite* self, char** family, float* points)
    {
        if (!family || !points) return com::kPointer;
        QWidget* form = qt::widgetOf(SmallObject::self<Site>(self).m_form);
        const QFont font = form ? form->font() : QFont();
        *family = com::textAlloc(qt::toStd(font.family()));
        *points = static_cast<float>(font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75);
        return com::kOk;
    }
    static const IControlSiteVtbl kVtbl;

    Handle m_container;
    Handle m_form;
};

const IControlSiteVtbl Site::kVtbl{com::unknownSlots(), &Site::containerWindow, &Site::formWindow, &Site::twipsPerPixel,
                                   &Site::ambientFont};

// The sink for a control's change reports.
class ChangeSink final : public com::SmallObject<com::IPropertyChangeSink> {
public:
    explicit ChangeSink(std::function<void(const std::string&)> changed) : SmallObject(kVtbl), m_changed(std::move(changed)) {}

private:
    static com::HResult onChanged(com::IPropertyChangeSink* self, const char* key)
    {
        const ChangeSink& sink = SmallObject::self<ChangeSink>(self);
        if (sink.m_changed && key) sink.m_changed(std::string(key));
        return com::kOk;
    }
    static const com::IPropertyChangeSinkVtbl kVtbl;

    std::function<void(const std::string&)> m_changed;
};

const com::IPropertyChangeSinkVtbl ChangeSink::kVtbl{com::unknownSlots(), &ChangeSink::onChanged};

// The form's window.
class FormWidget : public QWidget {
public:
    std::function<void()> closeRequested;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        if (closeRequested) closeRequested();
    }
};

}  // namespace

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

    Hosted* find(std::string_view name) const
    {
        for (const auto& c : controls)
            if (kv::equalsIgnoreCase(c->desc.name, name)) return c.get();
        return nullptr;
    }
    // The control whose window holds `widget`, the innermost when controls nest.
    Hosted* controlHolding(const QWidget* widget) const
    {
        for (; widget; widget = widget->parentWidget())
            for (const auto& c : controls)
                if (c->hwnd && qt::widgetOf(c->hwnd) == widget) return c.get();
        return nullptr;
    }
    Hosted& named(std::string_view name) const
    {
        Hosted* c = find(name);
        if (!c || !c->hwnd)
            kv::raise(kv::ErrInvalidCall, "No control with a window named '" + std::string(name) + "' on form " + description.name, "Form");
        return *c;
    }
    void raiseEvent(const Hosted& c, const char* event)
    {
        std::vector<com::Variant> none;
        if (form->onEvent) form->onEvent(c.desc.name, event, none);
    }
    // Reports a move of the keyboard focus inside this form as LostFocus of the control that had
    // it and GotFocus of the one that has it now. A window losing activation moves nothing.
    void focusMoved(QWidget* now)
    {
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
    Handle containerOf(const Hosted& c) const
    {
        if (c.desc.container.empty()) return root->handle();
        const Hosted* holder = find(c.desc.container);
        return holder ? holder->hwnd : root->handle();
    }
};

Form::Form() : m_data(std::make_unique<Data>()) { m_data->form = this; }

Form::~Form()
{
    // Tearing the windows down moves the focus; nobody is told any more.
    QObject::disconnect(m_data->focusWatch);
    m_data->focused = nullptr;
    // Controls go before the window they live in, the last placed first; each leaves its site.
    auto& controls = m_data->controls;
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        Hosted& c = **it;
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
    QWidget* top = m_data->widget;
    m_data->root.reset();
    delete top;
}

namespace {

[[noreturn]] void rethrowForControl(const kv::Failure& failure, std::string_view origin, const Hosted& c)
{
    throw kv::Failure(failure.number(), std::string(origin) + ": control '" + c.desc.name + "': " + failure.description(),
                      failure.source());
}

std::string eventName(const Hosted& c, com::Dispid id)
{
    const com::ClassDesc* cls = c.library ? c.library->findClass(c.desc.className) : nullptr;
    if (cls && cls->source)
        for (const com::MemberDesc& m : cls->source->members)
            if (m.id == id) return m.name;
    return std::to_string(id);
}

void applyLabelKeys(Label& label, const std::optional<com::PropertyBag>& bag)
{
    auto get = [&](const char* key) { return bag ? bag->get(key) : std::nullopt; };
    if (auto v = get("AutoSize")) label.setAutoSize(v->toBool());
    if (auto v = get("Caption")) label.setText(v->toText());
    if (auto v = get("ForeColor")) label.setForeColor(v->toUInt32());
    if (auto v = get("BackStyle"); v && v->toInt32() == 1)
        label.setBackground(Label::Background::Opaque, get("BackColor") ? get("BackColor")->toUInt32() : oleColor(SystemColour::ButtonFace));
    if (auto v = get("Alignment")) {
        const int a = v->toInt32();
        label.setAlignment(a == 1 ? Align::Right : a == 2 ? Align::Center : Align::Left);
    }
    if (!get("FontName") && !get("FontSize") && !get("FontBold")) return;
    Font font;
    if (auto v = get("FontName")) font.family = v->toText();
    if (auto v = get("FontSize")) font.points = v->toDouble();
    if (auto v = get("FontBold")) font.weight = v->toBool() ? FontWeight::Bold : FontWeight::Normal;
    label.setFont(font);
}

Rect pixelsOf(const TwipsRect& r) { return {toPixels(r.left), toPixels(r.top), toPixels(r.width), toPixels(r.height)}; }

void raiseSimple(Form* form, const std::string& name, const char* event)
{
    std::vector<com::Variant> none;
    if (form->onEvent) form->onEvent(name, event, none);
}

void createComponent(Form::Data& d, Hosted& c, Handle container)
{
    Form* form = d.form;
    const std::string name = c.desc.name;
    const std::string& progId = c.desc.className;
    c.object = com::createObject(progId);
    c.library = com::typeLibraryOf(progId);
    c.window = c.object.query<IControlWindow>();
    if (!c.window) kv::raise(com::kErrNoSuchInterface, progId + " is not a control");
    c.site = com::makeSmallObject<Site>(container, qt::handleOf(d.widget));
    com::throwIfFailed(c.window->vtbl->setSite(c.window.get(), c.site.get()));
    com::throwIfFailed(c.window->vtbl->window(c.window.get(), &c.hwnd));
    const Rect place = pixelsOf(c.desc.place);
    if (QWidget* w = qt::widgetOf(c.hwnd)) w->setGeometry(place.left, place.top, place.width, place.height);

    Form::Data* data = &d;
    auto sink = com::makeSmallObject<ChangeSink>([form, data, name](const std::string& key) {
        data->dirty = true;
        if (form->onChanged) form->onChanged(name, key);
    });
    c.changes = com::Connection(c.object.unknown(), com::IPropertyChangeSink::kIid, reinterpret_cast<com::IUnknown*>(sink.get()));

    const com::ClassDesc* cls = c.library ? c.library->findClass(progId) : nullptr;
    if (cls && cls->source) {
        const Hosted* hosted = &c;
        auto handler = [form, hosted, name](com::Dispid id, std::uint16_t, std::vector<com::Variant>& args, com::Variant*) {
            if (form->onEvent) form->onEvent(name, eventName(*hosted, id), args);
        };
        auto events = com::makeDispatchObject(cls->source->iid, handler);
        c.events = com::Connection(c.object.unknown(), cls->source->iid, events.unknown());
    }

    if (c.desc.properties)
        com::loadControl(c.object.unknown(), std::make_shared<com::PropertyBag>(*c.desc.properties));
    else
        com::initControl(c.object.unknown());
    // Loading reports changes through the write paths; the form is as stored.
    d.dirty = false;
}

void create(Form::Data& d, Hosted& c, std::string_view origin)
{
    const Handle container = d.containerOf(c);
    Form* form = d.form;
    const std::string name = c.desc.name;
    const Rect place = pixelsOf(c.desc.place);
    const auto& bag = c.desc.properties;
    try {
        switch (c.desc.kind) {
        case ControlKind::Timer: {
            c.timer = std::make_unique<Timer>();
            const std::int32_t interval = bag && bag->get("Interval") ? bag->get("Interval")->toInt32() : 0;
            const bool enabled = !(bag && bag->get("Enabled")) || bag->get("Enabled")->toBool();
            c.timer->setInterval(std::max(interval, 0));
            c.timer->onTick = [form, name] { raiseSimple(form, name, "Timer"); };
            // A timer with interval 0 does not run.
            c.timer->setEnabled(enabled && interval > 0);
            return;
        }
        case ControlKind::ListBox:
            c.list = std::make_unique<ListBox>(*d.root);
            c.list->setParentWindow(container);
            c.list->setGeometry(place);
            c.hwnd = c.list->handle();
            c.list->onClick = [form, name] { raiseSimple(form, name, "Click"); };
            c.list->onDblClick = [form, name] { raiseSimple(form, name, "DblClick"); };
            return;
        case ControlKind::Label:
            c.label = std::make_unique<Label>(*d.root);
            c.label->setParentWindow(container);
            c.label->setGeometry(place);
            applyLabelKeys(*c.label, bag);
            c.hwnd = c.label->handle();
            c.label->onClick = [form, name] { raiseSimple(form, name, "Click"); };
            return;
        case ControlKind::Component: createComponent(d, c, container); return;
        }
    } catch (const kv::Failure& failure) {
        rethrowForControl(failure, origin, c);
    }
}

bool hasProperty(const Hosted& c, std::string_view name)
{
    const com::ClassDesc* cls = c.library ? c.library->findClass(c.desc.className) : nullptr;
    return cls && cls->primary && cls->primary->findByName(name);
}

// A component with its own Enabled property is disabled through it, so that its value and its
// look agree with the description; other windows are disabled by the host.
void applyEnabled(Hosted& c, QWidget* w)
{
    if (c.object && hasProperty(c, "Enabled"))
        com::Dispatch(c.object).put("Enabled", c.desc.enabled);
    else
        w->setEnabled(c.desc.enabled);
}

bool isEnabled(const Hosted& c, const QWidget* w)
{
    if (c.object && hasProperty(c, "Enabled")) return com::Dispatch(c.object).get("Enabled").toBool();
    return !w->testAttribute(Qt::WA_ForceDisabled);
}

void arrange(Form::Data& d, std::string_view origin)
{
    std::vector<Hosted*> ordered;
    for (auto& c : d.controls) {
        QWidget* w = qt::widgetOf(c->hwnd);
        if (!w) continue;
        w->setVisible(c->desc.visible);
        if (!c->desc.enabled) {
            try {
                applyEnabled(*c, w);
            } catch (const kv::Failure& failure) {
                rethrowForControl(failure, origin, *c);
            }
        }
        if (!c->desc.toolTip.empty()) w->setToolTip(qt::toQString(c->desc.toolTip));
        if (c->desc.tabIndex >= 0) ordered.push_back(c.get());
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const Hosted* a, const Hosted* b) { return a->desc.tabIndex < b->desc.tabIndex; });
    for (std::size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(qt::widgetOf(ordered[i - 1]->hwnd), qt::widgetOf(ordered[i]->hwnd));
}

void buildWindow(Form::Data& d, std::string_view origin)
{
    const FormDescription& desc = d.description;
    auto* widget = new FormWidget();
    d.widget = widget;
    d.root = std::make_unique<Panel>();
    d.root->setParentWindow(qt::handleOf(widget));
    widget->setWindowTitle(qt::toQString(desc.caption));
    if (desc.borderStyle == 0) widget->setWindowFlag(Qt::FramelessWindowHint);
    // Without a size of its own the form uses the classic 8.25 pt of such windows.
    const Font font{desc.fontName.value_or(""), desc.fontSize.value_or(8.25),
                    desc.fontBold.value_or(false) ? FontWeight::Bold : FontWeight::Normal};
    widget->setFont(qt::toQFont(font, widget->font()));
    if (!desc.icon.empty()) {
        const QString path = qt::toQString(desc.icon);
        const QIcon icon(QDir::isRelativePath(path) ? QCoreApplication::applicationDirPath() + "/" + path : path);
        if (icon.isNull() || icon.availableSizes().isEmpty())
            bad(std::string(origin) + ": form '" + desc.name + "'", "its Icon '" + desc.icon + "' cannot be read");
        widget->setWindowIcon(icon);
    }
    const QSize size(std::max(toPixels(desc.place.width), 1), std::max(toPixels(desc.place.height), 1));
    widget->setFixedSize(size);
    if (desc.startUpPosition == StartUpPosition::CentreScreen) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, size.width(), size.height());
        widget->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        widget->move(toPixels(desc.place.left), toPixels(desc.place.top));
    }
    d.root->setGeometry({0, 0, size.width(), size.height()});
    d.root->setBackColor(desc.backColor.value_or(oleColor(SystemColour::ButtonFace)));
}

}  // namespace

std::unique_ptr<Form> Form::fromText(std::string_view text, std::string_view origin)
{
    std::unique_ptr<Form> form(new Form());
    Data& d = *form->m_data;
    d.description = FormDescription::fromText(text, origin);
    for (ControlDescription& c : d.description.controls) d.controls.push_back(std::make_unique<Hosted>(c));

    buildWindow(d, origin);
    Form* self = form.get();
    d.widget->closeRequested = [self] {
        if (self->onCloseRequest) self->onCloseRequest();
    };
    for (auto& c : d.controls) create(d, *c, origin);
    arrange(d, origin);
    Data* data = &d;
    d.focusWatch = QObject::connect(qApp, &QApplication::focusChanged, d.widget, [data](QWidget*, QWidget* now) { data->focusMoved(now); });
    d.dirty = false;
    return form;
}

std::string Form::toText() const
{
    const Data& d = *m_data;
    FormDescription now = d.description;
    // A centred form's position is worked out at every start, not stored.
    if (now.startUpPosition != StartUpPosition::CentreScreen) {
        now.place.left = keptTwips(now.place.left, d.widget->x());
        now.place.top = keptTwips(now.place.top, d.widget->y());
    }
    now.place.width = keptTwips(now.place.width, d.widget->width());
    now.place.height = keptTwips(now.place.height, d.widget->height());

    for (std::size_t i = 0; i < d.controls.size(); ++i) {
        const Hosted& c = *d.controls[i];
        ControlDescription& out = now.controls[i];
        if (const QWidget* w = qt::widgetOf(c.hwnd)) {
            out.place = {keptTwips(out.place.left, w->x()), keptTwips(out.place.top, w->y()), keptTwips(out.place.width, w->width()),
                         keptTwips(out.place.height, w->height())};
            out.toolTip = qt::toStd(w->toolTip());
            out.visible = !w->isHidden();
            out.enabled = isEnabled(c, w);
        }
        if (c.object) out.properties = com::saveControl(c.object.unknown());
        if (c.label) {
            if (!out.properties) out.properties.emplace();
            out.properties->set("Caption", c.label->text());
        }
    }
    m_data->dirty = false;
    return now.toText();
}

const std::string& Form::name() const { return m_data->description.name; }

Handle Form::handle() const { return qt::handleOf(m_data->widget); }

void Form::show()
{
    m_data->widget->show();
    m_data->widget->activateWindow();
}

void Form::hide() { m_data->widget->hide(); }

bool Form::isVisible() const { return m_data->widget->isVisible(); }

std::vector<std::string> Form::controlNames() const
{
    std::vector<std::string> names;
    for (const auto& c : m_data->controls) names.push_back(c->desc.name);
    return names;
}

com::Dispatch Form::control(std::string_view name) const
{
    const Hosted* c = m_data->find(name);
    if (!c || !c->object)
        kv::raise(kv::ErrInvalidCall, "No component named '" + std::string(name) + "' on form " + m_data->description.name, "Form");
    return com::Dispatch(c->object);
}

Handle Form::controlWindow(std::string_view name) const
{
    const Hosted* c = m_data->find(name);
    return c ? c->hwnd : 0;
}

Timer* Form::timer(std::string_view name) const
{
    const Hosted* c = m_data->find(name);
    return c ? c->timer.get() : nullptr;
}

ListBox* Form::listBox(std::string_view name) const
{
    const Hosted* c = m_data->find(name);
    return c ? c->list.get() : nullptr;
}

Label* Form::label(std::string_view name) const
{
    const Hosted* c = m_data->find(name);
    return c ? c->label.get() : nullptr;
}

void Form::setVisible(std::string_view control, Visibility visibility)
{
    qt::widgetOf(m_data->named(control).hwnd)->setVisible(visibility == Visibility::Shown);
}

bool Form::isVisible(std::string_view control) const { return !qt::widgetOf(m_data->named(control).hwnd)->isHidden(); }

void Form::setFocus(std::string_view control)
{
    QWidget* w = qt::widgetOf(m_data->named(control).hwnd);
    // A control's window may hand the focus to a part inside it.
    QWidget* target = w;
    if (w->focusPolicy() == Qt::NoFocus && !w->focusProxy())
        for (QWidget* child : w->findChildren<QWidget*>())
            if (child->focusPolicy() != Qt::NoFocus && child->isVisibleTo(w) && child->isEnabled()) {
                target = child;
                break;
            }
    target->setFocus(Qt::OtherFocusReason);
}

std::string Form::focusedControl() const
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != m_data->widget) focus = m_data->widget->focusWidget();
    const Hosted* c = m_data->controlHolding(focus);
    return c ? c->desc.name : std::string();
}

void Form::raise(std::string_view control) { qt::widgetOf(m_data->named(control).hwnd)->raise(); }

bool Form::dirty() const { return m_data->dirty; }

}  // namespace win
