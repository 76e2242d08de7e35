// SPDX-License-Identifier: MIT
#include "platform/window/Parts.h"

#include "platform/window/QtBridge.h"
#include "platform/window/internal/PartData.h"

#include <QListWidget>

namespace win {

namespace {

class ListWidget : public QListWidget {
public:
    ListWidget(QWidget* parent, ListBox* owner) : QListWidget(parent), m_owner(owner) {
        // itemClicked and itemDoubleClicked need an item under the pointer, so clicks on the empty
        // area below the rows send nothing.
        connect(this, &QListWidget::itemClicked, [this] {
            if (m_owner->onClick) m_owner->onClick();
        });
        connect(this, &QListWidget::itemDoubleClicked, [this] {
            if (m_owner->onDblClick) m_owner->onDblClick();
        });
    }

private:
    ListBox* m_owner;
};

}  // namespace

ListBox::ListBox(Part& parent) : Part(std::make_unique<PartData>(new ListWidget(parentWidget(parent), this))) {
    data().widget->show();
}

ListBox::~ListBox() = default;

void ListBox::addItem(const std::string& text) { as<ListWidget>(*this)->addItem(qt::toQString(text)); }

void ListBox::removeItem(int index) {
    // An out-of-range index is ignored. takeItem removes the item from the list and hands it back,
    // so it is deleted here.
    if (index >= 0 && index < listCount()) delete as<ListWidget>(*this)->takeItem(index);
}

void ListBox::clear() { as<ListWidget>(*this)->clear(); }

int ListBox::listCount() const { return as<ListWidget>(*this)->count(); }

std::string ListBox::list(int index) const {
    // item() gives null for an out-of-range index, which yields an empty string.
    const QListWidgetItem* item = as<ListWidget>(*this)->item(index);
    return item ? qt::toStd(item->text()) : std::string();
}

// Reports -1 when no row is current.
int ListBox::listIndex() const { return as<ListWidget>(*this)->currentRow(); }

void ListBox::setListIndex(int index) { as<ListWidget>(*this)->setCurrentRow(index); }

// Base is the role the list paints behind its rows.
void ListBox::setBackColor(OleColor colour) { setPaletteColour(data().widget, QPalette::Base, colour); }

}  // namespace win
