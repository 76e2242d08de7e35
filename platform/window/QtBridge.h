// SPDX-License-Identifier: MIT
#pragma once
// The Qt side of the window layer, for code that builds on Qt itself: the hosting forms, the
// program's window code, tools and tests. Controls use the parts instead.

#include "platform/window/Colour.h"
#include "platform/window/Parts.h"
#include "platform/window/Picture.h"
#include "platform/window/Platform.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QDialog;

namespace win::qt {

QWidget* widgetOf(const Part& part);
// Null for an unknown or destroyed window.
QWidget* widgetOf(Handle handle);
// The widget's handle, given to it on first request.
Handle handleOf(QWidget* widget);

const QImage& imageOf(const Picture& picture);

QColor toQColor(OleColor colour);
// `base` with the family, size and weight that `font` gives.
QFont toQFont(const Font& font, const QFont& base);
// Where a label part draws its text, in the label's own coordinates (the text's whole width by its
// font, even where the label is narrower); nothing for a widget that is no label part.
std::optional<QRect> labelTextRect(const QWidget* widget);
// The rectangle a line part covers, in its parent's coordinates; nothing for other widgets.
std::optional<QRect> lineRect(const QWidget* widget);

// The box columnsBox shows, built but not shown; its text is the QLabel named "text".
std::unique_ptr<QDialog> makeColumnsBox(const std::string& text, const std::string& title, MessageIcon icon);
// `text` with its tabs turned into blanks up to the next stop (every `tabSize` characters) and
// its line ends into "\n".
QString expandTabs(const std::string& text, int tabSize = 8);

inline QString toQString(const std::string& text) { return QString::fromStdString(text); }
inline std::string toStd(const QString& text) { return text.toStdString(); }

}  // namespace win::qt
