#include "progressbar/ccrpProgressBar.h"

#include "base/Convert.h"
#include "base/Failure.h"
#include "base/Text.h"
#include "platform/control/Describe.h"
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

constexpr std::int32_t kErrInvalidPropertyValue = 380;

constexpr std::int32_t kDefaultMin = 0;
constexpr std::int32_t kDefaultMax = 100;
constexpr std::int32_t kDefaultValue = 0;
constexpr std::int32_t kDefaultAutoCaption = 0;
constexpr const char* kDefaultSeparator = "";
constexpr const char* kDefaultCaption = "";
constexpr bool kDefaultSmooth = false;
const FontSpec kDefaultFont{};

enum Dispid : com::Dispid {
    DispidValue = 0,
    DispidMin = 1,
    DispidMax = 2,
    DispidAutoCaption = 3,
    DispidAutoCaptionSeparator = 4,
    DispidSmooth = 5,
    DispidFontName = 6,
    DispidFontSize = 7,
    DispidFontBold = 8,
    DispidBackColor = -501,
    DispidForeColor = -513,
    DispidHwnd = -515,
    DispidCaption = -518,
};

[[noreturn]] void invalidValue(const std::string& what) {
    kv::raise(kErrInvalidPropertyValue, "Invalid property value: " + what);
}

AutoCaption toAutoCaption(std::int32_t value) {
    if (value < 0 || value > 2) invalidValue("AutoCaption " + std::to_string(value) + " (0, 1 or 2)");
    return static_cast<AutoCaption>(value);
}

}  // namespace

FontSpec parseFontSpec(const std::string& text) {
    FontSpec font;
    font.points = kDefaultFont.points;
    std::vector<std::string> fields;
    std::string::size_type start = 0;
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
        if (!points || !(*points > 0) || *points > 1000) invalidValue("font size \"" + fields[1] + "\"");
        font.points = *points;
    }
    for (std::size_t i = 2; i < fields.size(); ++i) {
        if (kv::equalsIgnoreCase(fields[i], "bold"))
            font.bold = true;
        else if (!fields[i].empty())
            invalidValue("font style \"" + fields[i] + "\" (only bold is known)");
    }
    return font;
}

std::string fontSpecText(const FontSpec& font) {
    return font.family + ", " + kv::numberText(font.points, '.') + (font.bold ? ", bold" : "");
}

// What the bar draws, kept so that an unchanged look never repaints.
struct Look {
    int filled = 0;
    std::string caption;
    friend bool operator==(const Look&, const Look&) = default;
};

class BarView : public QWidget {
public:
    explicit BarView(QWidget* parent) : QWidget(parent) {
        setObjectName("bar");
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    int innerWidth() const { return std::max(0, width() - 2); }
    int innerHeight() const { return std::max(0, height() - 2); }
    // Width of one segment of the segmented filling, and the gap after it.
    int segmentWidth() const { return std::max(2, innerHeight() * 2 / 3); }
    static constexpr int kSegmentGap = 2;

    void setLook(const Look& look) {
        if (look == m_look) return;
        if (look.caption != m_look.caption) setAccessibleName(QString::fromStdString(look.caption));
        m_look = look;
        update();
    }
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
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), m_back);
        p.setPen(m_back.darker(150));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        const QRect inner = rect().adjusted(1, 1, -1, -1);
        QRegion filled;
        if (m_smooth) {
            filled = QRect(inner.left(), inner.top(), m_look.filled, inner.height());
        } else {
            const int step = segmentWidth() + kSegmentGap;
            for (int x = 0; x < m_look.filled; x += step)
                filled += QRect(inner.left() + x, inner.top() + 1, std::min(segmentWidth(), m_look.filled - x),
                                inner.height() - 2);
        }
        for (const QRect& part : filled) p.fillRect(part, m_fore);
        if (m_look.caption.empty()) return;
        // The caption reads in the background colour over the filling and in black beside it.
        const QString caption = QString::fromStdString(m_look.caption);
        p.save();
        p.setClipRegion(filled);
        p.setPen(m_back);
        p.drawText(inner, Qt::AlignCenter, caption);
        p.restore();
        p.setClipRegion(QRegion(inner) - filled);
        p.setPen(Qt::black);
        p.drawText(inner, Qt::AlignCenter, caption);
    }
    void resizeEvent(QResizeEvent*) override {
        if (onResize) onResize();
    }

public:
    std::function<void()> onResize;

private:
    Look m_look;
    QColor m_back;
    QColor m_fore;
    bool m_smooth = false;
};

RequiresApplication::RequiresApplication() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        kv::raise(kv::ErrInvalidCall,
                  "CCRProgressBar.ccrpProgressBar needs the host's widget application, and none is running",
                  "CCRProgressBar.ccrpProgressBar");
}

struct ccrpProgressBar::View {
    QPointer<BarView> widget;
};

BarView* ccrpProgressBar::view() const noexcept { return m_view->widget.data(); }

ccrpProgressBar::ccrpProgressBar() : m_view(std::make_unique<View>()) {
    root().setName("ccrpProgressBar");
    root().resize({150, 17});
    auto* bar = new BarView(win::qt::widgetOf(root()));
    m_view->widget = bar;
    bar->setGeometry(0, 0, root().width(), root().height());
    bar->onResize = [this] { refresh(); };
    root().onResize = [this] {
        if (BarView* bar = view()) bar->setGeometry(0, 0, root().width(), root().height());
    };
    restyle();
    refresh();
}

ccrpProgressBar::~ccrpProgressBar() {
    // Gone already when the host destroyed its windows before the last release.
    delete view();
}

void ccrpProgressBar::refresh() {
    BarView* bar = view();
    if (!bar) return;
    Look look;
    const int inner = bar->innerWidth();
    look.filled = filledWidth(m_settings, inner);
    if (!bar->smooth() && look.filled > 0) {
        // Whole segments only: the look changes when a segment is added, not with every pixel.
        const int step = bar->segmentWidth() + BarView::kSegmentGap;
        look.filled = std::min(inner, (look.filled + step - 1) / step * step);
    }
    look.caption =
        m_settings.autoCaption != AutoCaption::None && m_captionFollows ? autoCaptionText(m_settings) : m_Caption;
    bar->setLook(look);
}

void ccrpProgressBar::restyle() {
    const auto colour = [](std::uint32_t ole) { return win::qt::toQColor(ole); };
    if (BarView* bar = view()) bar->setStyle(colour(m_BackColor), colour(m_ForeColor), m_Font, m_Smooth);
    refresh();
}

// ---- Properties

std::int32_t ccrpProgressBar::getMin() { return m_settings.min; }

void ccrpProgressBar::letMin(std::int32_t value) try {
    KV_PROC;
    KV_STMT;
    m_settings.min = value;
    KV_STMT;
    m_captionFollows = true;
    KV_STMT;
    notifyChanged("Min");
    KV_STMT;
    refresh();
}
KV_RETHROW("ccrpProgressBar.Min(Let)")

std::int32_t ccrpProgressBar::getMax() { return m_settings.max; }

void ccrpProgressBar::letMax(std::int32_t value) try {
    KV_PROC;
    KV_STMT;
    m_settings.max = value;
    KV_STMT;
    m_captionFollows = true;
    KV_STMT;
    notifyChanged("Max");
    KV_STMT;
    refresh();
}
KV_RETHROW("ccrpProgressBar.Max(Let)")

std::int32_t ccrpProgressBar::getValue() { return m_settings.value; }

// The hot path of a download: no change report (the value is run-time state, set once per byte)
// and no repaint unless the look changes.
void ccrpProgressBar::letValue(std::int32_t value) try {
    KV_PROC;
    KV_STMT;
    m_settings.value = value;
    KV_STMT;
    m_captionFollows = true;
    KV_STMT;
    refresh();
}
KV_RETHROW("ccrpProgressBar.Value(Let)")

std::string ccrpProgressBar::getCaption() { return m_Caption; }

void ccrpProgressBar::letCaption(std::string value) try {
    KV_PROC;
    KV_STMT;
    m_Caption = std::move(value);
    // A caption set by the caller shows until the value next moves.
    KV_STMT;
    m_captionFollows = false;
    KV_STMT;
    notifyChanged("Caption");
    KV_STMT;
    refresh();
}
KV_RETHROW("ccrpProgressBar.Caption(Let)")

std::int32_t ccrpProgressBar::getAutoCaption() { return static_cast<std::int32_t>(m_settings.autoCaption); }

void ccrpProgressBar::letAutoCaption(std::int32_t value) try {
    KV_PROC;
    KV_STMT;
    m_settings.autoCaption = toAutoCaption(value);
    KV_STMT;
    m_captionFollows = m_settings.autoCaption != AutoCaption::None;
    KV_STMT;
    notifyChanged("AutoCaption");
    KV_STMT;
    refresh();
}
KV_RETHROW("ccrpProgressBar.AutoCaption(Let)")

std::string ccrpProgressBar::getAutoCaptionSeparator() { return m_settings.separator; }

void ccrpProgressBar::letAutoCaptionSeparator(std::string value) try {
    KV_PROC;
    KV_STMT;
    m_settings.separator = std::move(value);
    KV_STMT;
    notifyChanged("AutoCaptionSeparator");
    KV_STMT;
    refresh();
}
KV_RETHROW("ccrpProgressBar.AutoCaptionSeparator(Let)")

bool ccrpProgressBar::getSmooth() { return m_Smooth; }

void ccrpProgressBar::letSmooth(bool value) try {
    KV_PROC;
    KV_STMT;
    m_Smooth = value;
    KV_STMT;
    notifyChanged("Smooth");
    KV_STMT;
    restyle();
}
KV_RETHROW("ccrpProgressBar.Smooth(Let)")

std::uint32_t ccrpProgressBar::getBackColor() { return m_BackColor; }

void ccrpProgressBar::letBackColor(std::uint32_t value) try {
    KV_PROC;
    KV_STMT;
    m_BackColor = value;
    KV_STMT;
    notifyChanged("BackColor");
    KV_STMT;
    restyle();
}
KV_RETHROW("ccrpProgressBar.BackColor(Let)")

std::uint32_t ccrpProgressBar::getForeColor() { return m_ForeColor; }

void ccrpProgressBar::letForeColor(std::uint32_t value) try {
    KV_PROC;
    KV_STMT;
    m_ForeColor = value;
    KV_STMT;
    notifyChanged("ForeColor");
    KV_STMT;
    restyle();
}
KV_RETHROW("ccrpProgressBar.ForeColor(Let)")

std::string ccrpProgressBar::getFontName() { return m_Font.family; }

void ccrpProgressBar::letFontName(std::string value) try {
    KV_PROC;
    KV_STMT;
    if (kv::trimBlanks(value).empty()) invalidValue("font family \"" + value + "\"");
    KV_STMT;
    m_Font.family = std::string(kv::trimBlanks(value));
    KV_STMT;
    notifyChanged("Font");
    KV_STMT;
    restyle();
}
KV_RETHROW("ccrpProgressBar.FontName(Let)")

float ccrpProgressBar::getFontSize() { return static_cast<float>(m_Font.points); }

void ccrpProgressBar::letFontSize(float value) try {
    KV_PROC;
    KV_STMT;
    if (!(value > 0) || value > 1000) invalidValue("font size " + kv::numberText(value, '.'));
    KV_STMT;
    m_Font.points = value;
    KV_STMT;
    notifyChanged("Font");
    KV_STMT;
    restyle();
}
KV_RETHROW("ccrpProgressBar.FontSize(Let)")

bool ccrpProgressBar::getFontBold() { return m_Font.bold; }

void ccrpProgressBar::letFontBold(bool value) try {
    KV_PROC;
    KV_STMT;
    m_Font.bold = value;
    KV_STMT;
    notifyChanged("Font");
    KV_STMT;
    restyle();
}
KV_RETHROW("ccrpProgressBar.FontBold(Let)")

std::int32_t ccrpProgressBar::getHwnd() { return hwnd(); }

// ---- Persistence: stored values go straight onto the members, then one restyle; loading is
// not a change.

void ccrpProgressBar::initProperties() try {
    KV_PROC;
    KV_STMT;
    m_settings = BarSettings{};
    KV_STMT;
    m_Caption = kDefaultCaption;
    KV_STMT;
    m_Smooth = kDefaultSmooth;
    KV_STMT;
    m_BackColor = kDefaultBackColor;
    KV_STMT;
    m_ForeColor = kDefaultForeColor;
    KV_STMT;
    m_Font = kDefaultFont;
    KV_STMT;
    m_captionFollows = false;
    KV_STMT;
    restyle();
}
KV_RETHROW("ccrpProgressBar.UserControl_InitProperties")

void ccrpProgressBar::loadProperties(const com::Bag& bag) try {
    KV_PROC;
    KV_STMT;
    m_settings.min = bag.read("Min", kDefaultMin).toInt32();
    KV_STMT;
    m_settings.max = bag.read("Max", kDefaultMax).toInt32();
    KV_STMT;
    m_settings.value = bag.read("Value", kDefaultValue).toInt32();
    KV_STMT;
    m_settings.autoCaption = toAutoCaption(bag.read("AutoCaption", kDefaultAutoCaption).toInt32());
    KV_STMT;
    m_settings.separator = bag.read("AutoCaptionSeparator", kDefaultSeparator).toText();
    KV_STMT;
    m_Caption = bag.read("Caption", kDefaultCaption).toText();
    KV_STMT;
    m_BackColor = bag.read("BackColor", kDefaultBackColor).toUInt32();
    KV_STMT;
    m_ForeColor = bag.read("ForeColor", kDefaultForeColor).toUInt32();
    KV_STMT;
    m_Font = parseFontSpec(bag.read("Font", fontSpecText(kDefaultFont)).toText());
    KV_STMT;
    m_Smooth = bag.read("Smooth", kDefaultSmooth).toBool();
    KV_STMT;
    m_captionFollows = false;
    KV_STMT;
    restyle();
}
KV_RETHROW("ccrpProgressBar.UserControl_ReadProperties")

void ccrpProgressBar::saveProperties(com::Bag& bag) const try {
    KV_PROC;
    KV_STMT;
    bag.write("Min", m_settings.min, kDefaultMin);
    KV_STMT;
    bag.write("Max", m_settings.max, kDefaultMax);
    KV_STMT;
    bag.write("Value", m_settings.value, kDefaultValue);
    KV_STMT;
    bag.write("AutoCaption", static_cast<std::int32_t>(m_settings.autoCaption), kDefaultAutoCaption);
    KV_STMT;
    bag.write("AutoCaptionSeparator", m_settings.separator, kDefaultSeparator);
    KV_STMT;
    bag.write("Caption", m_Caption, kDefaultCaption);
    KV_STMT;
    bag.write("BackColor", m_BackColor, kDefaultBackColor);
    KV_STMT;
    bag.write("ForeColor", m_ForeColor, kDefaultForeColor);
    KV_STMT;
    bag.write("Font", fontSpecText(m_Font), fontSpecText(kDefaultFont));
    KV_STMT;
    bag.write("Smooth", m_Smooth, kDefaultSmooth);
}
KV_RETHROW("ccrpProgressBar.UserControl_WriteProperties")

// ---- Type description

void ccrpProgressBar::describe(com::Library& library) {
    using B = ccrpProgressBar;
    using namespace control::describe;
    library.add(
        com::Interface("_ccrpProgressBar", com::guid("{DE92A438-F611-40CF-B786-2D2F2D37329F}"), kDefaultInterface)
            .get<&B::getValue>(DispidValue, "Value", {}, com::MemberUiDefault)
            .put<&B::letValue>(DispidValue, "Value", newValue("Value"), com::MemberUiDefault)
            .get<&B::getMin>(DispidMin, "Min")
            .put<&B::letMin>(DispidMin, "Min", newValue("Min"))
            .get<&B::getMax>(DispidMax, "Max")
            .put<&B::letMax>(DispidMax, "Max", newValue("Max"))
            .get<&B::getCaption>(DispidCaption, "Caption")
            .put<&B::letCaption>(DispidCaption, "Caption", newValue("Caption"))
            .get<&B::getAutoCaption>(DispidAutoCaption, "AutoCaption")
            .put<&B::letAutoCaption>(DispidAutoCaption, "AutoCaption", newValue("AutoCaption"))
            .get<&B::getAutoCaptionSeparator>(DispidAutoCaptionSeparator, "AutoCaptionSeparator")
            .put<&B::letAutoCaptionSeparator>(DispidAutoCaptionSeparator, "AutoCaptionSeparator",
                                              newValue("AutoCaptionSeparator"))
            .get<&B::getSmooth>(DispidSmooth, "Smooth")
            .put<&B::letSmooth>(DispidSmooth, "Smooth", newValue("Smooth"))
            .get<&B::getBackColor>(DispidBackColor, "BackColor")
            .put<&B::letBackColor>(DispidBackColor, "BackColor", newValue("BackColor"))
            .get<&B::getForeColor>(DispidForeColor, "ForeColor")
            .put<&B::letForeColor>(DispidForeColor, "ForeColor", newValue("ForeColor"))
            .get<&B::getFontName>(DispidFontName, "FontName")
            .put<&B::letFontName>(DispidFontName, "FontName", newValue("FontName"))
            .get<&B::getFontSize>(DispidFontSize, "FontSize")
            .put<&B::letFontSize>(DispidFontSize, "FontSize", newValue("FontSize"))
            .get<&B::getFontBold>(DispidFontBold, "FontBold")
            .put<&B::letFontBold>(DispidFontBold, "FontBold", newValue("FontBold"))
            .get<&B::getHwnd>(DispidHwnd, "hWnd"));
    library.add(com::Class<B>("ccrpProgressBar", com::guid("{ED85325F-1BC7-4C3B-9474-D7B8969F5FD1}"),
                              "CCRProgressBar.ccrpProgressBar")
                    .implements("_ccrpProgressBar")
                    .flags(kControlClass)
                    .miscStatus(kControlStatus));
}

}  // namespace progressbar
