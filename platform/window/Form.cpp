#include "platform/window/Form.h"

#include "platform/window/ControlSite.h"
#include "platform/window/QtBridge.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "platform/com/Com.h"
#include "platform/com/TextFormat.h"

#include <QApplication>
#include <QDir>
#include <QCloseEvent>
#include <QIcon>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <optional>
#include <atomic>
#include <map>

namespace win {
namespace {

constexpr int kTwipsPerPixel = 15;
constexpr std::int32_t kErrBadDescription = com::kErrBadFile;

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}

int toPixels(std::int32_t twips) { return static_cast<int>(kv::roundHalfEven(double(twips) / kTwipsPerPixel)); }
std::int32_t toTwips(int pixels) { return pixels * kTwipsPerPixel; }
// The twips as read while the pixels still show them, so that a position off the 15-twip grid
// does not drift on every save; the pixels' twips once the position changed.
std::int32_t keptTwips(std::int32_t read, int pixels) { return toPixels(read) == pixels ? read : toTwips(pixels); }

constexpr std::int32_t kStartUpManual = 0;
constexpr std::int32_t kStartUpCentreScreen = 2;

[[noreturn]] void bad(const std::string& where, const std::string& problem)
{
    kv::raise(kErrBadDescription, where + ": " + problem, "Form");
}

enum class Kind { Component, Timer, ListBox, Label };

// ---- Small reference-counted objects of the host that offer one interface besides IUnknown.
// The slot-table pointer comes first, as every interface pointer expects; Self derives from this
// (its only base, so both share one address) and is deleted when the last reference goes.

template <class Self, class Interface, class Vtbl>
struct SmallObject {
    const Vtbl* vtbl = nullptr;
    std::atomic<std::uint32_t> refs{1};

    static Self* of(void* self) { return static_cast<Self*>(static_cast<SmallObject*>(self)); }
    static com::HResult queryInterface(com::IUnknown* self, const com::Guid* iid, void** object)
    {
        if (!iid || !object) return com::kPointer;
        if (*iid == com::IUnknown::kIid || *iid == Interface::kIid) {
            addRef(self);
            *object = self;
            return com::kOk;
        }
        *object = nullptr;
        return com::kNoInterface;
    }
    static std::uint32_t addRef(com::IUnknown* self) { return ++of(self)->refs; }
    static std::uint32_t release(com::IUnknown* self)
    {
        Self* object = of(self);
        const std::uint32_t left = --object->refs;
        if (left == 0) delete object;
        return left;
    }
};

// ---- The site each hosted control gets

struct Site : SmallObject<Site, IControlSite, IControlSiteVtbl> {
    Handle container = 0;
    Handle form = 0;

    static com::HResult containerWindow(IControlSite* self, std::int32_t* handle)
    {
        if (!handle) return com::kPointer;
        *handle = of(self)->container;
        return com::kOk;
    }
    static com::HResult formWindow(IControlSite* self, std::int32_t* handle)
    {
        if (!handle) return com::kPointer;
        *handle = of(self)->form;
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
        QWidget* form = qt::widgetOf(of(self)->form);
        const QFont font = form ? form->font() : QFont();
        *family = com::textAlloc(qt::toStd(font.family()));
        *points = static_cast<float>(font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75);
        return com::kOk;
    }
};

const IControlSiteVtbl kSiteVtbl{{&Site::queryInterface, &Site::addRef, &Site::release},
                                 &Site::containerWindow,
                                 &Site::formWindow,
                                 &Site::twipsPerPixel,
                                 &Site::ambientFont};

com::Ptr<IControlSite> makeSite(Handle container, Handle form)
{
    auto* site = new Site;
    site->vtbl = &kSiteVtbl;
    site->container = container;
    site->form = form;
    return com::Ptr<IControlSite>::adopt(reinterpret_cast<IControlSite*>(site));
}

// ---- The sink for a control's change reports

struct ChangeSink : SmallObject<ChangeSink, com::IPropertyChangeSink, com::IPropertyChangeSinkVtbl> {
    std::function<void(const std::string&)> changed;

    static com::HResult onChanged(com::IPropertyChangeSink* self, const char* key)
    {
        if (of(self)->changed && key) of(self)->changed(std::string(key));
        return com::kOk;
    }
};

const com::IPropertyChangeSinkVtbl kChangeSinkVtbl{{&ChangeSink::queryInterface, &ChangeSink::addRef, &ChangeSink::release},
                                                   &ChangeSink::onChanged};

// ---- The form's window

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

struct Hosted {
    std::string name;
    std::string kindText;
    Kind kind = Kind::Component;
    std::string container;
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    std::int32_t tabIndex = -1;
    std::string toolTip;
    bool visible = true;
    bool enabled = true;
    std::shared_ptr<com::PropertyBag> properties;  // null: a new instance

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
    std::string name;
    std::string caption;
    std::int32_t left = 0, top = 0, width = 4800, height = 3600;
    std::int32_t borderStyle = 1;
    std::optional<OleColor> backColor;
    std::optional<std::string> fontName;
    std::optional<double> fontSize;
    std::optional<bool> fontBold;
    std::int32_t startUpPosition = kStartUpManual;
    std::string icon;
    FormWidget* widget = nullptr;  // owned by `window`
    std::unique_ptr<Panel> root;   // the client area all controls live in
    std::vector<std::unique_ptr<Hosted>> controls;
    bool dirty = false;
    Hosted* focused = nullptr;  // the control last reported as having the focus

    Hosted* find(std::string_view name) const
    {
        for (const auto& c : controls)
            if (sameName(c->name, name)) return c.get();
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
        if (!c || !c->hwnd) kv::raise(kv::ErrInvalidCall, "No control with a window named '" + std::string(name) + "' on form " + this->name, "Form");
        return *c;
    }
    void raiseEvent(const Hosted& c, const char* event)
    {
        std::vector<com::Variant> none;
        if (form->onEvent) form->onEvent(c.name, event, none);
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
        if (c.container.empty()) return root->handle();
        const Hosted* holder = find(c.container);
        return holder ? holder->hwnd : root->handle();
    }
};

Form::Form() : m_data(std::make_unique<Data>()) { m_data->form = this; }

Form::~Form()
{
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

void readFormKey(Form::Data& d, const com::TextLine& line, const std::string& where)
{
    const com::Variant value = com::parseValue(line.value, where);
    if (sameName(line.key, "Caption")) d.caption = value.toText();
    else if (sameName(line.key, "Left")) d.left = value.toInt32();
    else if (sameName(line.key, "Top")) d.top = value.toInt32();
    else if (sameName(line.key, "Width")) d.width = value.toInt32();
    else if (sameName(line.key, "Height")) d.height = value.toInt32();
    else if (sameName(line.key, "BorderStyle")) d.borderStyle = value.toInt32();
    else if (sameName(line.key, "BackColor")) d.backColor = value.toUInt32();
    else if (sameName(line.key, "FontName")) d.fontName = value.toText();
    else if (sameName(line.key, "FontSize")) d.fontSize = value.toDouble();
    else if (sameName(line.key, "FontBold")) d.fontBold = value.toBool();
    else if (sameName(line.key, "StartUpPosition")) {
        d.startUpPosition = value.toInt32();
        if (d.startUpPosition != kStartUpManual && d.startUpPosition != kStartUpCentreScreen)
            bad(where, "StartUpPosition is 0 (Left and Top) or 2 (centred on the screen)");
    } else if (sameName(line.key, "Icon")) d.icon = value.toText();
    else bad(where, "unknown form key '" + line.key + "'");
}

void readControlKey(Hosted& c, const com::TextLine& line, const std::string& where)
{
    const com::Variant value = com::parseValue(line.value, where);
    if (sameName(line.key, "Class")) c.kindText = value.toText();
    else if (sameName(line.key, "Container")) c.container = value.toText();
    else if (sameName(line.key, "Left")) c.left = value.toInt32();
    else if (sameName(line.key, "Top")) c.top = value.toInt32();
    else if (sameName(line.key, "Width")) c.width = value.toInt32();
    else if (sameName(line.key, "Height")) c.height = value.toInt32();
    else if (sameName(line.key, "TabIndex")) c.tabIndex = value.toInt32();
    else if (sameName(line.key, "ToolTipText")) c.toolTip = value.toText();
    else if (sameName(line.key, "Visible")) c.visible = value.toBool();
    else if (sameName(line.key, "Enabled")) c.enabled = value.toBool();
    else bad(where, "unknown control key '" + line.key + "'");
}

bool validName(std::string_view name)
{
    if (name.empty() || name.size() > 40) return false;
    return std::all_of(name.begin(), name.end(), [](char ch) { return std::isalnum(uint8_t(ch)) || ch == '_'; });
}

// Parses the description into the form's data, checking names, containers and keys.
void parse(Form::Data& d, std::string_view text, std::string_view origin)
{
    enum class Section { None, Form, Control, Properties } section = Section::None;
    Hosted* current = nullptr;
    for (const com::TextLine& line : com::readLines(text, origin)) {
        const std::string where = std::string(origin) + ":" + std::to_string(line.number);
        try {
            if (line.kind == com::TextLine::Kind::Section) {
                const auto blank = line.section.find(' ');
                const std::string kind = line.section.substr(0, blank);
                const std::string name = blank == std::string::npos ? "" : line.section.substr(line.section.find_first_not_of(' ', blank));
                if (!validName(name)) bad(where, "'" + name + "' is not a name");
                if (sameName(kind, "form")) {
                    if (section != Section::None) bad(where, "the form section must come first, once");
                    d.name = name;
                    section = Section::Form;
                } else if (sameName(kind, "control")) {
                    if (section == Section::None) bad(where, "a control before the form section");
                    if (d.find(name) || sameName(name, d.name)) bad(where, "the name '" + name + "' is given twice");
                    d.controls.push_back(std::make_unique<Hosted>());
                    current = d.controls.back().get();
                    current->name = name;
                    section = Section::Control;
                } else if (sameName(kind, "properties")) {
                    current = d.find(name);
                    if (!current) bad(where, "properties of '" + name + "', which is no control above");
                    if (current->properties) bad(where, "properties of '" + name + "' are given twice");
                    current->properties = std::make_shared<com::PropertyBag>();
                    section = Section::Properties;
                } else {
                    bad(where, "unknown section '" + line.section + "'");
                }
                continue;
            }
            switch (section) {
            case Section::None: bad(where, "a key before the form section");
            case Section::Form: readFormKey(d, line, where); break;
            case Section::Control: readControlKey(*current, line, where); break;
            case Section::Properties:
                if (current->properties->contains(line.key)) bad(where, "key '" + line.key + "' is given twice");
                current->properties->set(line.key, com::parseValue(line.value, where));
                break;
            }
        } catch (const kv::Failure& failure) {
            if (failure.number() == kErrBadDescription) throw;
            bad(where, failure.description());
        }
    }
    if (d.name.empty()) bad(std::string(origin), "no form section");
    for (std::size_t i = 0; i < d.controls.size(); ++i) {
        Hosted& c = *d.controls[i];
        const std::string where = std::string(origin) + ": control '" + c.name + "'";
        if (c.kindText.empty()) bad(where, "has no Class");
        if (sameName(c.kindText, "Timer")) c.kind = Kind::Timer;
        else if (sameName(c.kindText, "ListBox")) c.kind = Kind::ListBox;
        else if (sameName(c.kindText, "Label")) c.kind = Kind::Label;
        if (!c.container.empty()) {
            const Hosted* holder = d.find(c.container);
            const bool earlier = holder && std::any_of(d.controls.begin(), d.controls.begin() + i,
                                                       [&](const auto& other) { return other.get() == holder; });
            if (!earlier) bad(where, "its container '" + c.container + "' is no control above it");
            if (holder->kind != Kind::Component) bad(where, "its container '" + c.container + "' cannot hold controls");
        }
        if (c.width < 0 || c.height < 0) bad(where, "has a negative size");
    }
}

std::string eventName(const Hosted& c, com::Dispid id)
{
    const com::ClassDesc* cls = c.library ? c.library->findClass(c.kindText) : nullptr;
    if (cls && cls->source)
        for (const com::MemberDesc& m : cls->source->members)
            if (m.id == id) return m.name;
    return std::to_string(id);
}

void applyLabelKeys(Label& label, const com::PropertyBag* bag)
{
    auto get = [&](const char* key) { return bag ? bag->get(key) : std::nullopt; };
    if (auto v = get("AutoSize")) label.setAutoSize(v->toBool());
    if (auto v = get("Caption")) label.setText(v->toText());
    if (auto v = get("ForeColor")) label.setForeColor(v->toUInt32());
    if (auto v = get("BackStyle"); v && v->toInt32() == 1)
        label.setBackground(Label::Background::Opaque, get("BackColor") ? get("BackColor")->toUInt32() : 0x8000000Fu);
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

void create(Form::Data& d, Hosted& c, std::string_view origin)
{
    const Handle container = d.containerOf(c);
    Form* form = d.form;
    const std::string name = c.name;
    const Rect place{toPixels(c.left), toPixels(c.top), toPixels(c.width), toPixels(c.height)};
    switch (c.kind) {
    case Kind::Timer: {
        c.timer = std::make_unique<Timer>();
        const com::PropertyBag* bag = c.properties.get();
        const std::int32_t interval = bag && bag->get("Interval") ? bag->get("Interval")->toInt32() : 0;
        const bool enabled = !(bag && bag->get("Enabled")) || bag->get("Enabled")->toBool();
        c.timer->setInterval(std::max(interval, 0));
        c.timer->onTick = [form, name] {
            std::vector<com::Variant> none;
            if (form->onEvent) form->onEvent(name, "Timer", none);
        };
        // A timer with interval 0 does not run.
        c.timer->setEnabled(enabled && interval > 0);
        return;
    }
    case Kind::ListBox:
        c.list = std::make_unique<ListBox>(*d.root);
        c.list->setParentWindow(container);
        c.list->setGeometry(place);
        c.hwnd = c.list->handle();
        c.list->onClick = [form, name] {
            std::vector<com::Variant> none;
            if (form->onEvent) form->onEvent(name, "Click", none);
        };
        c.list->onDblClick = [form, name] {
            std::vector<com::Variant> none;
            if (form->onEvent) form->onEvent(name, "DblClick", none);
        };
        return;
    case Kind::Label:
        c.label = std::make_unique<Label>(*d.root);
        c.label->setParentWindow(container);
        c.label->setGeometry(place);
        applyLabelKeys(*c.label, c.properties.get());
        c.hwnd = c.label->handle();
        c.label->onClick = [form, name] {
            std::vector<com::Variant> none;
            if (form->onEvent) form->onEvent(name, "Click", none);
        };
        return;
    case Kind::Component: break;
    }

    try {
        c.object = com::createObject(c.kindText);
        c.library = com::typeLibraryOf(c.kindText);
        c.window = c.object.query<IControlWindow>();
        if (!c.window) kv::raise(com::kErrNoSuchInterface, c.kindText + " is not a control");
        c.site = makeSite(container, qt::handleOf(d.widget));
        com::throwIfFailed(c.window->vtbl->setSite(c.window.get(), c.site.get()));
        com::throwIfFailed(c.window->vtbl->window(c.window.get(), &c.hwnd));
        if (QWidget* w = qt::widgetOf(c.hwnd)) w->setGeometry(place.left, place.top, place.width, place.height);

        auto* sink = new ChangeSink;
        sink->vtbl = &kChangeSinkVtbl;
        Form::Data* data = &d;
        sink->changed = [form, data, name](const std::string& key) {
            data->dirty = true;
            if (form->onChanged) form->onChanged(name, key);
        };
        com::Ptr<com::IUnknown> changeSink = com::Ptr<com::IUnknown>::adopt(reinterpret_cast<com::IUnknown*>(sink));
        c.changes = com::Connection(c.object.unknown(), com::IPropertyChangeSink::kIid, changeSink.get());

        const com::ClassDesc* cls = c.library ? c.library->findClass(c.kindText) : nullptr;
        if (cls && cls->source) {
            const Hosted* hosted = &c;
            auto handler = [form, hosted, name](com::Dispid id, std::uint16_t, std::vector<com::Variant>& args, com::Variant*) {
                if (form->onEvent) form->onEvent(name, eventName(*hosted, id), args);
            };
            auto events = com::makeDispatchObject(cls->source->iid, handler);
            c.events = com::Connection(c.object.unknown(), cls->source->iid, events.unknown());
        }

        if (c.properties)
            com::loadControl(c.object.unknown(), c.properties);
        else
            com::initControl(c.object.unknown());
        // Loading reports changes through the write paths; the form is as stored.
        d.dirty = false;
    } catch (const kv::Failure& failure) {
        throw kv::Failure(failure.number(), std::string(origin) + ": control '" + c.name + "': " + failure.description(),
                          failure.source());
    }
}

bool hasProperty(const Hosted& c, std::string_view name)
{
    const com::ClassDesc* cls = c.library ? c.library->findClass(c.kindText) : nullptr;
    return cls && cls->primary && cls->primary->findByName(name);
}

// A component with its own Enabled property is disabled through it, so that its value and its
// look agree with the description; other windows are disabled by the host.
void applyEnabled(Hosted& c, QWidget* w)
{
    if (c.object && hasProperty(c, "Enabled"))
        com::Dispatch(c.object).put("Enabled", c.enabled);
    else
        w->setEnabled(c.enabled);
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
        w->setVisible(c->visible);
        if (!c->enabled) {
            try {
                applyEnabled(*c, w);
            } catch (const kv::Failure& failure) {
                throw kv::Failure(failure.number(), std::string(origin) + ": control '" + c->name + "': " + failure.description(),
                                  failure.source());
            }
        }
        if (!c->toolTip.empty()) w->setToolTip(qt::toQString(c->toolTip));
        if (c->tabIndex >= 0) ordered.push_back(c.get());
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const Hosted* a, const Hosted* b) { return a->tabIndex < b->tabIndex; });
    for (std::size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(qt::widgetOf(ordered[i - 1]->hwnd), qt::widgetOf(ordered[i]->hwnd));
}

}  // namespace

std::unique_ptr<Form> Form::fromText(std::string_view text, std::string_view origin)
{
    std::unique_ptr<Form> form(new Form());
    Data& d = *form->m_data;
    parse(d, text, origin);

    auto* widget = new FormWidget();
    d.widget = widget;
    d.root = std::make_unique<Panel>();
    d.root->setParentWindow(qt::handleOf(widget));
    widget->setWindowTitle(qt::toQString(d.caption));
    if (d.borderStyle == 0) widget->setWindowFlag(Qt::FramelessWindowHint);
    // Without a size of its own the form uses the classic 8.25 pt of such windows.
    Font font{d.fontName.value_or(""), d.fontSize.value_or(8.25), d.fontBold.value_or(false) ? FontWeight::Bold : FontWeight::Normal};
    widget->setFont(qt::toQFont(font, widget->font()));
    if (!d.icon.empty()) {
        const QString path = qt::toQString(d.icon);
        const QString full = QDir::isRelativePath(path) ? QCoreApplication::applicationDirPath() + "/" + path : path;
        const QIcon icon(full);
        if (icon.isNull() || icon.availableSizes().isEmpty()) bad(std::string(origin) + ": form '" + d.name + "'", "its Icon '" + d.icon + "' cannot be read");
        widget->setWindowIcon(icon);
    }
    const QSize size(std::max(toPixels(d.width), 1), std::max(toPixels(d.height), 1));
    widget->setFixedSize(size);
    if (d.startUpPosition == kStartUpCentreScreen) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, size.width(), size.height());
        widget->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        widget->move(toPixels(d.left), toPixels(d.top));
    }
    d.root->setGeometry({0, 0, size.width(), size.height()});
    d.root->setBackColor(d.backColor.value_or(0x8000000Fu));
    Form* self = form.get();
    widget->closeRequested = [self] {
        if (self->onCloseRequest) self->onCloseRequest();
    };

    for (auto& c : d.controls) create(d, *c, origin);
    arrange(d, origin);
    Data* data = &d;
    QObject::connect(qApp, &QApplication::focusChanged, widget, [data](QWidget*, QWidget* now) { data->focusMoved(now); });
    d.dirty = false;
    return form;
}

std::string Form::toText() const
{
    const Data& d = *m_data;
    std::string out = "[form " + d.name + "]\n";
    auto line = [&out](const std::string& key, const com::Variant& value) { out += key + " = " + com::formatValue(value) + "\n"; };
    if (!d.caption.empty()) line("Caption", d.caption);
    const QPoint at = d.widget->pos();
    // A centred form's position is worked out at every start, not stored.
    const bool centred = d.startUpPosition == kStartUpCentreScreen;
    line("Left", centred ? d.left : keptTwips(d.left, at.x()));
    line("Top", centred ? d.top : keptTwips(d.top, at.y()));
    line("Width", keptTwips(d.width, d.widget->width()));
    line("Height", keptTwips(d.height, d.widget->height()));
    line("BorderStyle", d.borderStyle);
    if (d.backColor) line("BackColor", *d.backColor);
    if (d.fontName) line("FontName", *d.fontName);
    if (d.fontSize) line("FontSize", *d.fontSize);
    if (d.fontBold) line("FontBold", *d.fontBold);
    if (d.startUpPosition != kStartUpManual) line("StartUpPosition", d.startUpPosition);
    if (!d.icon.empty()) line("Icon", d.icon);

    for (const auto& c : d.controls) {
        out += "\n[control " + c->name + "]\n";
        line("Class", c->kindText);
        if (!c->container.empty()) line("Container", c->container);
        if (QWidget* w = qt::widgetOf(c->hwnd)) {
            line("Left", keptTwips(c->left, w->x()));
            line("Top", keptTwips(c->top, w->y()));
            line("Width", keptTwips(c->width, w->width()));
            line("Height", keptTwips(c->height, w->height()));
            if (!w->toolTip().isEmpty()) line("ToolTipText", qt::toStd(w->toolTip()));
            if (w->isHidden()) line("Visible", false);
            if (!isEnabled(*c, w)) line("Enabled", false);
        }
        if (c->tabIndex >= 0) line("TabIndex", c->tabIndex);

        com::PropertyBag bag;
        if (c->object)
            bag = com::saveControl(c->object.unknown());
        else if (c->properties)
            bag = *c->properties;
        if (c->label) {
            bag.set("Caption", c->label->text());
        }
        if (c->object || !bag.empty()) {
            out += "\n[properties " + c->name + "]\n";
            out += bag.toText();
        }
    }
    m_data->dirty = false;
    return out;
}

const std::string& Form::name() const { return m_data->name; }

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
    for (const auto& c : m_data->controls) names.push_back(c->name);
    return names;
}

com::Dispatch Form::control(std::string_view name) const
{
    const Hosted* c = m_data->find(name);
    if (!c || !c->object) kv::raise(kv::ErrInvalidCall, "No component named '" + std::string(name) + "' on form " + m_data->name, "Form");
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
    return c ? c->name : std::string();
}

void Form::raise(std::string_view control) { qt::widgetOf(m_data->named(control).hwnd)->raise(); }

bool Form::dirty() const { return m_data->dirty; }

}  // namespace win
