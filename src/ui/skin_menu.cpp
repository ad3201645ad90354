/*
 * Adds classic position and id addressing to QMenu by storing each command id in its action's
 * data. Positions are indexes into actions(), so separators count too. Id 0 doubles as "separator"
 * in ItemId and "nothing chosen" in Track, so a real item needs another id.
 */
#include "ui/skin_menu.h"

#include "ui/plain_text.h"

namespace kelt::ui {

CSkinMenu::CSkinMenu(QWidget* parent) : QMenu(parent) {}

bool CSkinMenu::LoadMenu(int resourceId) {
    clear();
    if (resourceId == kSkinMenuResource) {
        setTitle(QStringLiteral("skin"));
        AppendItem(kMoreSkinsItem, QStringLiteral("更多皮肤..."));
        return true;
    }
    return false;
}

QAction* CSkinMenu::ActionAt(int position) const {
    const QList<QAction*> items = actions();
    return position >= 0 && position < items.size() ? items.at(position) : nullptr;
}

QAction* CSkinMenu::InsertItem(int position, int id, const QString& text, const QIcon& icon) {
    auto* action = new QAction(icon, WithoutMnemonics(text), this);
    action->setData(id);
    // A null action from ActionAt makes Qt append, which also covers a negative position.
    insertAction(ActionAt(position), action);  // past the end appends
    return action;
}

QAction* CSkinMenu::AppendItem(int id, const QString& text, const QIcon& icon) {
    return InsertItem(ItemCount(), id, text, icon);
}

QAction* CSkinMenu::InsertSeparator(int position) {
    auto* action = new QAction(this);
    action->setSeparator(true);
    insertAction(ActionAt(position), action);
    return action;
}

bool CSkinMenu::RemoveItem(int position) {
    QAction* action = ActionAt(position);
    if (action == nullptr) {
        return false;
    }
    removeAction(action);
    if (QMenu* popup = action->menu()) {
        // A pop-up goes with its sub-items; its action belongs to it.
        if (popup->parent() == this) {
            delete popup;
        }
    } else if (action->parent() == this) {
        // Actions with another parent are only taken out of the menu, because their owner deletes
        // them.
        delete action;
    }
    return true;
}

bool CSkinMenu::RemoveItemById(int id) {
    const QList<QAction*> items = actions();
    for (int i = 0; i < items.size(); ++i) {
        // A separator has no data and would read as id 0, so it is skipped explicitly.
        if (!items.at(i)->isSeparator() && items.at(i)->data().toInt() == id) {
            return RemoveItem(i);
        }
    }
    return false;
}

QAction* CSkinMenu::FindItem(int id) const {
    for (QAction* action : actions()) {
        if (!action->isSeparator() && action->data().toInt() == id) {
            return action;
        }
    }
    return nullptr;
}

int CSkinMenu::ItemId(int position) const {
    QAction* action = ActionAt(position);
    return action == nullptr || action->isSeparator() ? 0 : action->data().toInt();
}

int CSkinMenu::Track(int rightX, int top) {
    const QSize size = sizeHint();
    // exec takes the left edge: with rightX 500 and a width of 180 the menu opens at 320. It
    // blocks until the menu closes.
    QAction* chosen = exec(QPoint(rightX - size.width(), top));
    return chosen == nullptr ? 0 : chosen->data().toInt();
}

}  // namespace kelt::ui
