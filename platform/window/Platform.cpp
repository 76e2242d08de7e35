// SPDX-License-Identifier: MIT
#include "platform/window/Platform.h"

#include "platform/window/Application.h"
#include "platform/window/QtBridge.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include <cstdio>
#include <optional>

namespace win {

namespace {

// Keeps the cursor position from the mouse events of our own windows, so that polling it every
// millisecond asks the display server nothing while the cursor is over one of them. Once the
// cursor leaves our windows the position is unknown, and the next question goes to the platform.
class CursorTracker : public QObject {
public:
    static CursorTracker& instance() {
        static CursorTracker* tracker = [] {
            auto* t = new CursorTracker();
            t->setParent(qApp);
            qApp->installEventFilter(t);
            return t;
        }();
        return *tracker;
    }

    QPoint position() {
        if (!m_known) {
            m_position = QCursor::pos();
            // Inside one of our windows the next move will be reported; elsewhere it will not.
            m_known = QApplication::topLevelAt(m_position) != nullptr;
        }
        return m_position;
    }
    void moved(QPoint global) {
        m_position = global;
        m_known = QApplication::topLevelAt(global) != nullptr;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (!object->isWindowType()) return false;
        switch (event->type()) {
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                m_position = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                m_known = true;
                // A release outside after a drag: from here on, no window of ours follows the cursor.
                if (event->type() == QEvent::MouseButtonRelease && !QApplication::topLevelAt(m_position))
                    m_known = false;
                break;
            case QEvent::Enter:
                m_position = static_cast<QEnterEvent*>(event)->globalPosition().toPoint();
                m_known = true;
                break;
            case QEvent::Leave:
                m_known = false;
                break;
            default:
                break;
        }
        return false;
    }

private:
    QPoint m_position;
    bool m_known = false;
};

bool haveGuiApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

Point cursorPos() {
    const QPoint p = haveGuiApplication() ? CursorTracker::instance().position() : QCursor::pos();
    return {p.x(), p.y()};
}

void setCursorPos(Point p) {
    QCursor::setPos(p.x, p.y);
    if (haveGuiApplication()) CursorTracker::instance().moved(QPoint(p.x, p.y));
}

Point clientToScreen(Handle window, Point p) {
    QWidget* widget = qt::widgetOf(window);
    if (!widget) return p;
    const QPoint global = widget->mapToGlobal(QPoint(p.x, p.y));
    return {global.x(), global.y()};
}

Handle activeWindow() { return qt::handleOf(QApplication::activeWindow()); }

bool isActiveWindow(Handle window) {
    QWidget* widget = qt::widgetOf(window);
    return widget && widget == QApplication::activeWindow();
}

void activateWindow(Handle window) {
    QWidget* widget = qt::widgetOf(window);
    if (!widget) return;
    widget = widget->window();
    widget->activateWindow();
    QApplication::setActiveWindow(widget);
}

Handle topLevelOf(Handle window) {
    QWidget* widget = qt::widgetOf(window);
    return widget ? qt::handleOf(widget->window()) : 0;
}

namespace {

// Follows the cursor with a window until the mouse button is released. It watches the whole
// application, because the press that started it has captured the mouse for some other part.
class ManualDrag : public QObject {
public:
    explicit ManualDrag(QWidget* target) : m_target(target), m_startCursor(QCursor::pos()), m_startPos(target->pos()) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (!m_target) {
            deleteLater();
            return false;
        }
        if (event->type() == QEvent::MouseMove) {
            const QPoint cursor = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            const QPoint to = m_startPos + (cursor - m_startCursor);
            if (to != m_target->pos()) m_target->move(to);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            qApp->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_target;
    QPoint m_startCursor;
    QPoint m_startPos;
};

}  // namespace

DragMode dragWindow(Handle window) {
    QWidget* widget = qt::widgetOf(window);
    if (!widget) return DragMode::None;
    if (widget->isWindow() && widget->windowHandle() && widget->windowHandle()->startSystemMove())
        return DragMode::System;
    new ManualDrag(widget);
    return DragMode::Manual;
}

void yieldEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

namespace {

bool printsInsteadOfShowing(const std::string& text, const std::string& title) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && !Application::headless()) return false;
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    return true;
}

// A message icon as the standard box shows it and as a picture for boxes of our own.
struct BoxIcon {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::optional<QStyle::StandardPixmap> pixmap;
};

BoxIcon boxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::None:
            return {};
        case MessageIcon::Information:
            return {QMessageBox::Information, QStyle::SP_MessageBoxInformation};
        case MessageIcon::Warning:
            return {QMessageBox::Warning, QStyle::SP_MessageBoxWarning};
        case MessageIcon::Error:
            return {QMessageBox::Critical, QStyle::SP_MessageBoxCritical};
        case MessageIcon::Question:
            return {QMessageBox::Question, QStyle::SP_MessageBoxQuestion};
    }
    return {};
}

}  // namespace

void messageBox(const std::string& text, const std::string& title, MessageIcon icon) {
    if (printsInsteadOfShowing(text, title)) return;
    QMessageBox box;
    box.setWindowTitle(qt::toQString(title));
    box.setText(qt::toQString(text));
    box.setIcon(boxIcon(icon).icon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

QString qt::expandTabs(const std::string& text, int tabSize) {
    QString out;
    int column = 0;
    for (const QChar ch : toQString(text)) {
        if (ch == u'\r') continue;
        if (ch == u'\n') {
            out += ch;
            column = 0;
        } else if (ch == u'\t') {
            do {
                out += u' ';
                ++column;
            } while (column % tabSize != 0);
        } else {
            out += ch;
            ++column;
        }
    }
    return out;
}

// The system's message box wraps every line beyond about half the screen's width, which breaks
// tab columns; this one is sized by its text.
std::unique_ptr<QDialog> qt::makeColumnsBox(const std::string& text, const std::string& title, MessageIcon icon) {
    auto box = std::make_unique<QDialog>();
    box->setWindowTitle(toQString(title));
    auto* layout = new QGridLayout(box.get());
    layout->setSizeConstraint(QLayout::SetFixedSize);
    const int iconSize = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box.get());
    if (const std::optional<QStyle::StandardPixmap> standard = boxIcon(icon).pixmap) {
        auto* picture = new QLabel(box.get());
        picture->setPixmap(box->style()->standardIcon(*standard, nullptr, box.get()).pixmap(iconSize, iconSize));
        picture->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        layout->addWidget(picture, 0, 0);
    }
    auto* label = new QLabel(expandTabs(text), box.get());
    label->setObjectName(QStringLiteral("text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Platforms without a desktop theme (offscreen) answer with a proportional face. The face the
    // set-up installs comes first: what fontconfig calls "monospace" depends on the other fonts
    // of the machine, and some of them Qt does not take for fixed-pitch.
    if (!QFontInfo(fixed).fixedPitch()) {
        const bool dejaVu = QFontDatabase::families().contains(QStringLiteral("DejaVu Sans Mono"));
        fixed = QFont(dejaVu ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("monospace"),
                      label->font().pointSize());
        fixed.setStyleHint(QFont::TypeWriter);
        fixed.setFixedPitch(true);
    }
    label->setFont(fixed);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label, 0, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box.get());
    QObject::connect(buttons, &QDialogButtonBox::accepted, box.get(), &QDialog::accept);
    layout->addWidget(buttons, 1, 0, 1, 2);
    return box;
}

void columnsBox(const std::string& text, const std::string& title, MessageIcon icon) {
    if (printsInsteadOfShowing(text, title)) return;
    qt::makeColumnsBox(text, title, icon)->exec();
}

bool setClipboardText(const std::string& text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(qt::toQString(text));
    return true;
}

std::string clipboardText() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    return qt::toStd(QGuiApplication::clipboard()->text());
}

void showErrorBox(const std::string& text, const std::string& title) { messageBox(text, title, MessageIcon::Error); }

BusyPointer::BusyPointer() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyPointer::~BusyPointer() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::restoreOverrideCursor();
}

}  // namespace win
