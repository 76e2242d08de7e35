// SPDX-License-Identifier: MIT
#include "platform/window/Parts.h"

#include "platform/window/QtBridge.h"
#include "platform/window/internal/PartData.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

namespace win {

namespace {

class HiddenPushButton : public QPushButton {
public:
    HiddenPushButton(QWidget* parent, const std::string& caption)
        : QPushButton(parent), caption(caption), accessKey(new QShortcut(this)) {
        setText(qt::toQString(caption));
        setFocusPolicy(Qt::NoFocus);
        accessKey->setContext(Qt::WindowShortcut);
    }
    std::string caption;
    // The button's own shortcut would click it only after an animated press; the access key
    // clicks at once.
    QShortcut* accessKey;
};

// Whether another part of the window lies over the centre of the part that holds the button.
bool isCovered(const QWidget* holder) {
    if (!holder || holder->isWindow()) return false;
    const QWidget* top = holder->window();
    const QWidget* found = top->childAt(holder->mapTo(top, holder->rect().center()));
    return found && found != holder && !holder->isAncestorOf(found);
}

}  // namespace

HiddenButton::HiddenButton(Part& parent, const std::string& caption)
    : Part(std::make_unique<PartData>(new HiddenPushButton(parentWidget(parent), caption))) {
    auto* w = as<HiddenPushButton>(*this);
    auto click = [this] {
        if (onClick) onClick();
    };
    QObject::connect(w, &QPushButton::clicked, click);
    QObject::connect(w->accessKey, &QShortcut::activated, [w, click] {
        if (!isCovered(w->parentWidget())) click();
    });
    w->show();
}

HiddenButton::~HiddenButton() = default;

const std::string& HiddenButton::caption() const { return as<HiddenPushButton>(*this)->caption; }

void HiddenButton::setAccessKeyFrom(const std::string& markedText) {
    const char key = accessKeyOf(markedText);
    auto* w = as<HiddenPushButton>(*this);
    const QKeySequence wanted =
        key ? QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(QChar(key).toUpper().unicode()))) : QKeySequence();
    if (w->accessKey->key() != wanted) w->accessKey->setKey(wanted);
}

}  // namespace win
