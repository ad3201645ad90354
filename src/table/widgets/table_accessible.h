#pragma once

#include <QAccessibleWidget>
#include <QPointer>
#include <QString>
#include <array>

namespace kelt::table {

class CTableView;

// What a screen reader finds on the painted table besides its buttons: the own hand as a list
// of named cards (the selected ones say so, the keyboard's card has the focus) and the five
// seats, each with its player, role, cards left, last play and the turn's seconds.
class CTableAccessible : public QAccessibleWidget {
public:
    explicit CTableAccessible(CTableView* view);
    ~CTableAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    // Makes every CTableView answer through this class.
    static void Install();

    // The items' texts, for the view's events and for tests.
    static QString CardText(const CTableView& view, int slot);
    static QString SeatText(const CTableView& view, int position);

    QAccessibleInterface* HandList() const;
    QAccessibleInterface* SeatList() const;
    QAccessibleInterface* Card(int slot) const;  // null for an empty slot

private:
    int WidgetChildren() const;
    QAccessible::Id handList_ = 0;
    QAccessible::Id seatList_ = 0;
};

}  // namespace kelt::table
