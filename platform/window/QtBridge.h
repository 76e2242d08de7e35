// SPDX-License-Identifier: MIT
#pragma once
// The Qt side of the window layer, for code that builds on Qt itself: the hosting forms, the
// program's window code, tools and tests. Controls use the parts instead.

#include "platform/window/Colour.h"
#include "platform/window/Parts.h"
#include "platform/window/Picture.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <string>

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
inline QString toQString(const std::string& text) { return QString::fromStdString(text); }
inline std::string toStd(const QString& text) { return text.toStdString(); }

}  // namespace win::qt
