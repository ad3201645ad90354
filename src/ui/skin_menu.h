#pragma once

#include <QIcon>
#include <QMenu>

namespace kelt::ui {

// A pop-up menu whose items carry a command id, a text and an optional picture. Items are
// addressed by position like the classic menu calls; Track returns the chosen id.
class CSkinMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int kSkinMenuResource = 131;
    static constexpr int kMoreSkinsItem = 32781;

    explicit CSkinMenu(QWidget* parent = nullptr);

    // Fills the menu from one of the client's menu resources; false for an unknown id.
    bool LoadMenu(int resourceId);
    QAction* InsertItem(int position, int id, const QString& text, const QIcon& icon = QIcon());
    QAction* AppendItem(int id, const QString& text, const QIcon& icon = QIcon());
    QAction* InsertSeparator(int position);
    // Removing a pop-up item removes its sub-items with it.
    bool RemoveItem(int position);
    bool RemoveItemById(int id);
    QAction* FindItem(int id) const;
    int ItemCount() const { return static_cast<int>(actions().size()); }
    int ItemId(int position) const;

    // Shows the menu with its right edge at `rightX` and its top at `top` (global
    // coordinates), waits for the choice and returns its command id, 0 when none.
    int Track(int rightX, int top);

private:
    QAction* ActionAt(int position) const;
};

}  // namespace kelt::ui
