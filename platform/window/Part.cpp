// SPDX-License-Identifier: MIT
#include "platform/window/Parts.h"

#include "platform/window/QtBridge.h"
#include "platform/window/internal/PartData.h"
#include "platform/window/internal/PictureData.h"

namespace win {

// The handle is taken while the part is built, so every part owns a handle from its first moment.
PartData::PartData(QWidget* w) : widget(w), handle(qt::handleOf(w)) {}

namespace qt {

QWidget* widgetOf(const Part& part) { return part.data().widget.data(); }

const QImage& imageOf(const Picture& picture) { return picture.data().image; }

QColor toQColor(OleColor colour) {
    const Rgb c = toRgb(colour);
    return QColor(c.r, c.g, c.b);
}

QFont toQFont(const Font& font, const QFont& base) {
    // The static initialiser runs the substitutions once, before the first font is built.
    static const bool substitutesInstalled = [] {
        // Faces of the original look that Debian does not ship, each mapped to the closest free face.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
        // DejaVu Sans runs wider than the original face, so the condensed cut keeps numbers such as
        // "3686400" inside the boxes sized for it.
        QFont::insertSubstitutions(QStringLiteral("Verdana"),
                                   {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)substitutesInstalled;
    // Family and size come from the base unless the Font sets them; boldness is always taken from
    // the weight, so any weight but Bold clears bold.
    QFont result = base;
    if (!font.family.empty()) result.setFamily(toQString(font.family));
    if (font.points > 0) result.setPointSizeF(font.points);
    result.setBold(font.weight == FontWeight::Bold);
    return result;
}

}  // namespace qt

Part::Part(std::unique_ptr<PartData> data) : m_data(std::move(data)) {}

// The part owns its widget; deleting it also deletes the widget's Qt children.
Part::~Part() { delete m_data->widget.data(); }

Handle Part::handle() const noexcept { return m_data->handle; }

Rect Part::geometry() const {
    const QRect r = m_data->widget ? m_data->widget->geometry() : QRect();
    return {r.x(), r.y(), r.width(), r.height()};
}

void Part::setGeometry(Rect r) {
    // Negative sizes clamp to 0, and an unchanged geometry is not set again.
    if (m_data->widget && geometry() != r)
        m_data->widget->setGeometry(r.left, r.top, std::max(r.width, 0), std::max(r.height, 0));
}

void Part::move(Point p) {
    if (m_data->widget && m_data->widget->pos() != QPoint(p.x, p.y)) m_data->widget->move(p.x, p.y);
}

void Part::resize(Size s) {
    const QSize size(std::max(s.width, 0), std::max(s.height, 0));
    if (m_data->widget && m_data->widget->size() != size) m_data->widget->resize(size);
}

bool Part::isVisible() const { return m_data->widget && !m_data->widget->isHidden(); }

void Part::setVisible(bool visible) {
    // Compares with the widget's own hidden flag first, so an unchanged state makes no call.
    if (m_data->widget && isVisible() != visible) m_data->widget->setVisible(visible);
}

// The part's own flag: a part inside a disabled parent still reads as enabled.
bool Part::isEnabled() const { return m_data->widget && !m_data->widget->testAttribute(Qt::WA_ForceDisabled); }

void Part::setEnabled(bool enabled) {
    if (m_data->widget) m_data->widget->setEnabled(enabled);
}

void Part::raise() {
    if (m_data->widget) m_data->widget->raise();
}

void Part::setParentWindow(Handle parent) {
    QWidget* widget = m_data->widget;
    if (!widget) return;
    // A widget the owner hid on purpose must stay hidden after the move; setParent hides a widget,
    // so any other widget is shown again.
    const bool hiddenByOwner = widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden();
    // A handle that finds no widget makes the widget a top-level window, which is then not shown.
    widget->setParent(qt::widgetOf(parent));
    if (widget->parentWidget() && !hiddenByOwner) widget->show();
}

void Part::setName(const std::string& name) {
    if (m_data->widget) m_data->widget->setObjectName(qt::toQString(name));
}

void Part::setToolTip(const std::string& text) {
    if (m_data->widget) m_data->widget->setToolTip(qt::toQString(text));
}

}  // namespace win
