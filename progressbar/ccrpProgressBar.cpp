// SPDX-License-Identifier: MIT
#include "progressbar/ccrpProgressBar.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "base/Text.h"
#include "platform/control/Properties.h"
#include "platform/window/QtBridge.h"

#include <QApplication>
#include <QFont>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

namespace progressbar {
namespace {

// The error number raised for a refused property value; the tests expect failure.number() to be
// 380 both for a refused set and for a refused stored key.
constexpr std::int32_t kErrInvalidPropertyValue = 380;

// Defaults handed to each .stored() entry. The persistence test shows that a key holding its
// default is left out of a saved form, so changing one of these changes what old forms load as.
constexpr std::int32_t kDefaultMin = 0;
constexpr std::int32_t kDefaultMax = 100;
constexpr std::int32_t kDefaultValue = 0;
constexpr std::int32_t kDefaultAutoCaption = 0;
constexpr const char* kDefaultSeparator = "";
constexpr const char* kDefaultCaption = "";
constexpr bool kDefaultSmooth = false;
// FontSpec's own member defaults; its text form is also the default of the single "Font" key.
const FontSpec kDefaultFont{};

// Marked noreturn so callers can test and raise in one statement with nothing after it.
[[noreturn]] void invalidValue(const std::string& what) {
    kv::raise(kErrInvalidPropertyValue, "Invalid property value: " + what);
}

// Only 0, 1 and 2 (the three AutoCaption enumerators) pass. The check comes before the cast, so
// m_settings.autoCaption never holds an unnamed value; -1 or 5 raises 380.
AutoCaption toAutoCaption(std::int32_t value) {
    if (value < 0 || value > 2) invalidValue("AutoCaption " + std::to_string(value) + " (0, 1 or 2)");
    return static_cast<AutoCaption>(value);
}

}  // namespace

// Splits at every comma and trims each field: field 0 is the family, field 1 the size, and any
// later fields are styles. "Verdana, 8.25, bold" gives Verdana, 8.25, bold; "Verdana" alone keeps
// the default size; ", 8" raises because the family is empty.
FontSpec parseFontSpec(const std::string& text) {
    FontSpec font;
    font.points = kDefaultFont.points;
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    // The loop pushes at least one field even for empty text, so fields[0] below always exists.
    for (;;) {
        const auto comma = text.find(',', start);
        fields.emplace_back(kv::trimBlanks(
            std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (fields[0].empty()) invalidValue("font \"" + text + "\" names no family");
    font.family = fields[0];
    if (fields.size() > 1) {
        const auto points = kv::parseNumber(fields[1]);
        // Sizes must lie in (0, 1000], the same range letFontSize enforces; "big" parses to no
        // number and raises.
        if (!points || !(*points > 0) || *points > 1000) invalidValue("font size \"" + fields[1] + "\"");
        font.points = *points;
    }
    // Empty style fields are skipped, so a trailing comma passes. Any other word than bold, in any
    // case, raises.
    for (std::size_t i = 2; i < fields.size(); ++i) {
        if (kv::equalsIgnoreCase(fields[i], "bold"))
            font.bold = true;
        else if (!fields[i].empty())
            invalidValue("font style \"" + fields[i] + "\" (only bold is known)");
    }
    return font;
}

// The inverse of parseFontSpec, with '.' passed as the decimal mark. ", bold" is only appended
// when set, so the default font writes as family and size alone.
std::string fontSpecText(const FontSpec& font) {
    return font.family + ", " + kv::numberText(font.points, '.') + (font.bold ? ", bold" : "");
}

// What the bar draws, kept so that an unchanged look never repaints.
struct Look {
    // filled counts pixels inside the border; caption is both the drawn text and the widget's
    // accessible name.
    int filled = 0;
    std::string caption;
    // setLook compares whole looks with this, so a change in either field repaints and no other
    // change does.
    friend bool operator==(const Look&, const Look&) = default;
};

// The child widget that paints the bar. Its object name "bar" is how the tests find it inside the
// control's root window.
class BarView : public QWidget {
public:
    explicit BarView(QWidget* parent) : QWidget(parent) {
        setObjectName("bar");
        // paintEvent fills its whole rectangle itself, so Qt is told it need not clear the
        // background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // One border pixel on each side; clamped so a widget narrower than 2 pixels reports 0 rather
    // than a negative width.
    int innerWidth() const { return std::max(0, width() - 2); }
    int innerHeight() const { return std::max(0, height() - 2); }
    // Width of one segment of the segmented filling, and the gap after it.
    int segmentWidth() const { return std::max(2, innerHeight() * 2 / 3); }
    // Segment width plus this gap is the step that refresh rounds to and paintEvent lays segments
    // out by; both must use the same values.
    static constexpr int kSegmentGap = 2;

    // The early return is what keeps an unchanged look from repainting. update() only schedules a
    // paint, so several changes before the next event-loop pass paint once.
    void setLook(const Look& look) {
        if (look == m_look) return;
        // The accessible name is set before the repaint and without waiting for it; the tests read
        // the shown caption through it.
        if (look.caption != m_look.caption) setAccessibleName(QString::fromStdString(look.caption));
        m_look = look;
        update();
    }
    // Unlike setLook, this always schedules a repaint, since colours and font are not part of
    // Look.
    void setStyle(QColor back, QColor fore, const FontSpec& font, bool smooth) {
        m_back = back;
        m_fore = fore;
        m_smooth = smooth;
        QFont f(QString::fromStdString(font.family));
        f.setPointSizeF(font.points);
        f.setBold(font.bold);
        setFont(f);
        update();
    }
    bool smooth() const { return m_smooth; }

protected:
    // Background, then a border in the darkened background colour, then the filling as a region,
    // then the caption twice, each time clipped to a different part of the region.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), m_back);
        p.setPen(m_back.darker(150));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        const QRect inner = rect().adjusted(1, 1, -1, -1);
        QRegion filled;
        // Smooth: one rectangle, filled pixels wide and the full inner height. Segmented:
        // rectangles one step apart, inset one row at top and bottom, with the last one cut to
        // what remains. With 15 inner rows and filled 12: a segment of 10 pixels at x 1 to 10.
        if (m_smooth) {
            filled = QRect(inner.left(), inner.top(), m_look.filled, inner.height());
        } else {
            const int step = segmentWidth() + kSegmentGap;
            for (int x = 0; x < m_look.filled; x += step)
                filled += QRect(inner.left() + x, inner.top() + 1, std::min(segmentWidth(), m_look.filled - x),
                                inner.height() - 2);
        }
        // Iterating a QRegion yields its rectangles, so this covers both the smooth and the
        // segmented filling.
        for (const QRect& part : filled) p.fillRect(part, m_fore);
        if (m_look.caption.empty()) return;
        // The caption reads in the background colour over the filling and in black beside it.
        const QString caption = QString::fromStdString(m_look.caption);
        p.save();
        p.setClipRegion(filled);
        p.setPen(m_back);
        p.drawText(inner, Qt::AlignCenter, caption);
        p.restore();
        // The second pass is clipped to the inner area minus the filling, so no pixel of the
        // caption is drawn twice.
        p.setClipRegion(QRegion(inner) - filled);
        p.setPen(Qt::black);
        p.drawText(inner, Qt::AlignCenter, caption);
    }
    // The filled width depends on innerWidth, so every resize has to work the look out again
    // through the hook.
    void resizeEvent(QResizeEvent*) override {
        if (onResize) onResize();
    }

public:
    // Set by the ccrpProgressBar constructor to refresh(); checked before each call because it may
    // be empty.
    std::function<void()> onResize;

private:
    Look m_look;
    QColor m_back;
    QColor m_fore;
    bool m_smooth = false;
};

// Fails both when no application object exists and when it is only a QCoreApplication. Raising in
// the first base means neither the Control base nor any widget is built.
RequiresApplication::RequiresApplication() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        kv::raise(kv::ErrInvalidCall,
                  "CCRProgressBar.ccrpProgressBar needs the host's widget application, and none is running",
                  "CCRProgressBar.ccrpProgressBar");
}

// QPointer turns null when Qt deletes the widget, for example along with a parent the host
// destroys, so view() then returns nullptr instead of a dangling pointer.
struct ccrpProgressBar::View {
    QPointer<BarView> widget;
};

BarView* ccrpProgressBar::view() const noexcept { return m_view->widget.data(); }

// The root is named and sized first, then the BarView is parented to the root's widget and made to
// cover it. restyle() already calls refresh(), so the second refresh() finds the same look and
// setLook returns early.
ccrpProgressBar::ccrpProgressBar() : m_view(std::make_unique<View>()) {
    root().setName("ccrpProgressBar");
    root().resize({150, 17});
    auto* bar = new BarView(win::qt::widgetOf(root()));
    m_view->widget = bar;
    bar->setGeometry(0, 0, root().width(), root().height());
    // Two hooks in a chain: a root resize resizes the bar, and the bar's own resizeEvent then
    // refreshes.
    bar->onResize = [this] { refresh(); };
    // view() is looked up on each call, so the hook does nothing once the host has destroyed the
    // widget.
    root().onResize = [this] {
        if (BarView* bar = view()) bar->setGeometry(0, 0, root().width(), root().height());
    };
    restyle();
    refresh();
}

// When the widget is gone, view() is null and the delete does nothing.
ccrpProgressBar::~ccrpProgressBar() {
    // Gone already when the host destroyed its windows before the last release.
    delete view();
}

// Without a widget, the settings the setters stored stay in m_settings and nothing is drawn;
// BarLifetime relies on this.
void ccrpProgressBar::refresh() {
    BarView* bar = view();
    if (!bar) return;
    Look look;
    const int inner = bar->innerWidth();
    look.filled = filledWidth(m_settings, inner);
    if (!bar->smooth() && look.filled > 0) {
        // Whole segments only: the look changes when a segment is added, not with every pixel.
        const int step = bar->segmentWidth() + BarView::kSegmentGap;
        // Rounds up to a whole step, capped at the inner width. With step 12: 1 pixel becomes 12,
        // and 190 becomes (190 + 11) / 12 * 12 = 192.
        look.filled = std::min(inner, (look.filled + step - 1) / step * step);
    }
    // The computed caption shows only with an automatic mode and once the range or value has been
    // set; otherwise the stored caption shows.
    look.caption =
        m_settings.autoCaption != AutoCaption::None && m_captionFollows ? autoCaptionText(m_settings) : m_Caption;
    bar->setLook(look);
}

// Colours arrive as 32-bit OLE colour values. setStyle runs before refresh so that the segment
// rounding uses the new Smooth flag.
void ccrpProgressBar::restyle() {
    const auto colour = [](std::uint32_t ole) { return win::qt::toQColor(ole); };
    if (BarView* bar = view()) bar->setStyle(colour(m_BackColor), colour(m_ForeColor), m_Font, m_Smooth);
    refresh();
}

// In the order the keys are stored. Stored values go straight onto the members, then one
// restyle: loading is not a change.
const auto& ccrpProgressBar::properties() {
    using B = ccrpProgressBar;
    using control::property;
    using V = const com::Variant&;
    // A function-local static, built on the first call and shared by every instance. Its order is
    // the order in which keys are stored.
    static const auto table = std::tuple{
        property<&B::getMin, &B::letMin>(1, "Min", {9, 10})
            .stored(kDefaultMin, [](B& b, V v) { b.m_settings.min = v.toInt32(); }),
        property<&B::getMax, &B::letMax>(2, "Max", {11, 12})
            .stored(kDefaultMax, [](B& b, V v) { b.m_settings.max = v.toInt32(); }),
        property<&B::getValue, &B::letValue>(0, "Value", {7, 8})
            .flags(com::MemberUiDefault)
            .stored(kDefaultValue, [](B& b, V v) { b.m_settings.value = v.toInt32(); }),
        property<&B::getAutoCaption, &B::letAutoCaption>(3, "AutoCaption", {15, 16})
            .stored(kDefaultAutoCaption, [](B& b, V v) { b.m_settings.autoCaption = toAutoCaption(v.toInt32()); }),
        property<&B::getAutoCaptionSeparator, &B::letAutoCaptionSeparator>(4, "AutoCaptionSeparator", {17, 18})
            .stored(kDefaultSeparator, [](B& b, V v) { b.m_settings.separator = v.toText(); }),
        property<&B::getCaption, &B::letCaption>(-518, "Caption", {13, 14})
            .stored(kDefaultCaption, [](B& b, V v) { b.m_Caption = v.toText(); }),
        property<&B::getBackColor, &B::letBackColor>(-501, "BackColor", {21, 22})
            .stored(kDefaultBackColor, [](B& b, V v) { b.m_BackColor = v.toUInt32(); }),
        property<&B::getForeColor, &B::letForeColor>(-513, "ForeColor", {23, 24})
            .stored(kDefaultForeColor, [](B& b, V v) { b.m_ForeColor = v.toUInt32(); }),
        // One key for the three font properties.
        control::key<B>(
            "Font", fontSpecText(kDefaultFont), [](B& b, V v) { b.m_Font = parseFontSpec(v.toText()); },
            [](const B& b) { return com::Variant(fontSpecText(b.m_Font)); }),
        property<&B::getSmooth, &B::letSmooth>(5, "Smooth", {19, 20})
            .stored(kDefaultSmooth, [](B& b, V v) { b.m_Smooth = v.toBool(); }),
        property<&B::getFontName, &B::letFontName>(6, "FontName", {25, 26}),
        property<&B::getFontSize, &B::letFontSize>(7, "FontSize", {27, 28}),
        property<&B::getFontBold, &B::letFontBold>(8, "FontBold", {29, 30}),
        property<&B::getHwnd>(-515, "hWnd", {31}),
    };
    return table;
}

std::int32_t ccrpProgressBar::getMin() const { return m_settings.min; }

// Min, Max and Value are stored without checking their order against each other; only drawing
// clamps, so every setter order ends in the same look. Setting any one of them hands the caption
// over to the automatic mode.
void ccrpProgressBar::letMin(std::int32_t value) {
    m_settings.min = value;
    m_captionFollows = true;
    notifyChanged("Min");
    refresh();
}

std::int32_t ccrpProgressBar::getMax() const { return m_settings.max; }

void ccrpProgressBar::letMax(std::int32_t value) {
    m_settings.max = value;
    m_captionFollows = true;
    notifyChanged("Max");
    refresh();
}

std::int32_t ccrpProgressBar::getValue() const { return m_settings.value; }

// The hot path of a download: no change report (the value is run-time state, set once per byte)
// and no repaint unless the look changes.
void ccrpProgressBar::letValue(std::int32_t value) {
    m_settings.value = value;
    m_captionFollows = true;
    refresh();
}

std::string ccrpProgressBar::getCaption() const { return m_Caption; }

// Min and Max count as moves as well, since letMin and letMax set m_captionFollows back to true.
void ccrpProgressBar::letCaption(std::string value) {
    m_Caption = std::move(value);
    // A caption set by the caller shows until the value next moves.
    m_captionFollows = false;
    notifyChanged("Caption");
    refresh();
}

std::int32_t ccrpProgressBar::getAutoCaption() const { return static_cast<std::int32_t>(m_settings.autoCaption); }

// KV_RETHROW closes the function-try-block and gives failures the source text
// "ccrpProgressBar.AutoCaption(Let)", which the refusal test looks for.
void ccrpProgressBar::letAutoCaption(std::int32_t value) try {
    KV_PROC;
    KV_STMT;
    // toAutoCaption raises before any member changes, so a refused mode leaves the old one
    // readable.
    m_settings.autoCaption = toAutoCaption(value);
    // Choosing an automatic mode shows its caption at once; mode None goes back to the stored
    // caption.
    m_captionFollows = m_settings.autoCaption != AutoCaption::None;
    notifyChanged("AutoCaption");
    refresh();
}
KV_RETHROW("ccrpProgressBar.AutoCaption(Let)")

std::string ccrpProgressBar::getAutoCaptionSeparator() const { return m_settings.separator; }

// Changes the text of mode 2 only, and leaves m_captionFollows as it is.
void ccrpProgressBar::letAutoCaptionSeparator(std::string value) {
    m_settings.separator = std::move(value);
    notifyChanged("AutoCaptionSeparator");
    refresh();
}

bool ccrpProgressBar::getSmooth() const { return m_Smooth; }

// Goes through restyle rather than refresh because BarView keeps its own copy of the flag, which
// refresh reads back through smooth().
void ccrpProgressBar::letSmooth(bool value) {
    m_Smooth = value;
    notifyChanged("Smooth");
    restyle();
}

std::uint32_t ccrpProgressBar::getBackColor() const { return m_BackColor; }

void ccrpProgressBar::letBackColor(std::uint32_t value) {
    m_BackColor = value;
    notifyChanged("BackColor");
    restyle();
}

std::uint32_t ccrpProgressBar::getForeColor() const { return m_ForeColor; }

void ccrpProgressBar::letForeColor(std::uint32_t value) {
    m_ForeColor = value;
    notifyChanged("ForeColor");
    restyle();
}

std::string ccrpProgressBar::getFontName() const { return m_Font.family; }

void ccrpProgressBar::letFontName(std::string value) try {
    KV_PROC;
    KV_STMT;
    // The trimmed text is checked and then stored, so "  " raises and " Arial " is stored as
    // Arial.
    if (kv::trimBlanks(value).empty()) invalidValue("font family \"" + value + "\"");
    m_Font.family = std::string(kv::trimBlanks(value));
    // Reported under "Font", the single stored key that covers FontName, FontSize and FontBold.
    notifyChanged("Font");
    restyle();
}
KV_RETHROW("ccrpProgressBar.FontName(Let)")

float ccrpProgressBar::getFontSize() const { return static_cast<float>(m_Font.points); }

void ccrpProgressBar::letFontSize(float value) try {
    KV_PROC;
    KV_STMT;
    // The same range parseFontSpec accepts for a stored size, (0, 1000].
    if (!(value > 0) || value > 1000) invalidValue("font size " + kv::numberText(value, '.'));
    m_Font.points = value;
    notifyChanged("Font");
    restyle();
}
KV_RETHROW("ccrpProgressBar.FontSize(Let)")

bool ccrpProgressBar::getFontBold() const { return m_Font.bold; }

void ccrpProgressBar::letFontBold(bool value) {
    m_Font.bold = value;
    notifyChanged("Font");
    restyle();
}

std::int32_t ccrpProgressBar::getHwnd() const { return hwnd(); }

// initStored puts each default through the stored setters, which assign members without change
// reports. m_captionFollows is then cleared so a new control shows its stored caption.
void ccrpProgressBar::initProperties() {
    control::initStored(*this, properties());
    m_captionFollows = false;
    restyle();
}

// A raise from toAutoCaption or parseFontSpec ends the load; the bad-bag tests expect 380 and the
// control's name.
void ccrpProgressBar::loadProperties(const com::Bag& bag) try {
    control::loadStored(*this, bag, properties());
    // Cleared after loading so any set before the load does not carry over, and a form shows the
    // caption it was designed with.
    m_captionFollows = false;
    restyle();
}
KV_RETHROW("ccrpProgressBar.UserControl_ReadProperties")

void ccrpProgressBar::saveProperties(com::Bag& bag) const try { control::saveStored(*this, bag, properties()); }
KV_RETHROW("ccrpProgressBar.UserControl_WriteProperties")

void ccrpProgressBar::describe(com::Library& library) {
    using B = ccrpProgressBar;
    using namespace control::describe;
    // The same table drives storage and the published interface, so ids, names, slots and keys
    // stay in one place.
    library.add(control::propertyInterface("_ccrpProgressBar", com::guid("{DE92A438-F611-40CF-B786-2D2F2D37329F}"),
                                           properties()));
    // The program id given here is the one the tests create and the forms name in their Class
    // lines.
    library.add(com::Class<B>("ccrpProgressBar", com::guid("{ED85325F-1BC7-4C3B-9474-D7B8969F5FD1}"),
                              "CCRProgressBar.ccrpProgressBar")
                    .implements("_ccrpProgressBar")
                    .flags(kControlClass)
                    .miscStatus(kControlStatus));
}

}  // namespace progressbar
