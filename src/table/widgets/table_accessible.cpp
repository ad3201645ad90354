/*
 * Makes the painted table readable for assistive technology, since its cards and seats are not
 * widgets. The factory gives the table view an interface that adds two lists, hand and seats,
 * after the real child widgets. Each list registers its entries with QAccessible and keeps only
 * their ids, through which they are looked up and finally deleted. Names, states and rectangles
 * are taken from the view and its model at each request, so there is no copy to keep in step.
 * Install() has to run before Qt creates the view's interface.
 */
#include "table/widgets/table_accessible.h"

#include <QWindow>

#include "table/card_names.h"
#include "table/widgets/table_keyboard.h"
#include "table/widgets/table_view.h"

namespace kelt::table {

namespace {

QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// One painted thing on the table: the hand list, a card of it, the seat list or a seat.
class CTableItem : public QAccessibleInterface {
public:
    enum class Kind { HandList, Card, SeatList, Seat };

    // A list creates its entries up front, one for every hand slot or seat, whether or not a card
    // is there; child() later picks the filled ones. Entries are of kind Card or Seat and skip
    // this block, so the nesting ends after one level. The parent is set after registration
    // because the constructor does not take it.
    CTableItem(CTableView* view, Kind kind, int index) : view_(view), kind_(kind), index_(index) {
        if (kind == Kind::HandList || kind == Kind::SeatList) {
            const int n = kind == Kind::HandList ? kHandSlots : kSeatCount;
            for (int i = 0; i < n; ++i) {
                items_[static_cast<std::size_t>(i)] = QAccessible::registerAccessibleInterface(
                    new CTableItem(view, kind == Kind::HandList ? Kind::Card : Kind::Seat, i));
                static_cast<CTableItem*>(
                    QAccessible::accessibleInterface(items_[static_cast<std::size_t>(i)]))
                    ->parent_ = this;
            }
        }
    }
    // The QAccessible registry owns the entries, so they are deleted through their ids. An id of 0
    // marks an unused place: all of them in a card or seat, and those past the seats in the seat
    // list.
    ~CTableItem() override {
        for (QAccessible::Id id : items_) {
            if (id != 0) {
                QAccessible::deleteAccessibleInterface(id);
            }
        }
    }

    // A client may still hold an item after the view is gone. The QPointer is null by then, and
    // the methods that read the model test it first.
    bool isValid() const override { return !view_.isNull(); }
    // Painted items have no QObject of their own; they are reached through their ids and their
    // parent.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    // A card or seat answers with its list, a list with the interface of the view itself.
    QAccessibleInterface* parent() const override {
        return parent_ != nullptr ? parent_ : QAccessible::queryAccessibleInterface(view_.data());
    }
    // Both the point and rect() are in screen coordinates, so they compare directly.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* c = child(i);
            if (c != nullptr && c->rect().contains(x, y)) {
                return c;
            }
        }
        return nullptr;
    }
    // The hand lists only the cards held; the seats are always five.
    int childCount() const override {
        if (!view_) {
            return 0;
        }
        if (kind_ == Kind::SeatList) {
            return kSeatCount;
        }
        if (kind_ != Kind::HandList) {
            return 0;
        }
        return view_->Model().Cards().HandCount(kOwnPosition);
    }
    // For the hand, the index counts the cards present, not the slots. With cards in slots 0, 2
    // and 5, child(1) is the item of slot 2 and child(3) is null. The counter n advances only at a
    // filled slot, because && skips n++ for an empty one.
    QAccessibleInterface* child(int index) const override {
        if (!view_ || index < 0) {
            return nullptr;
        }
        if (kind_ == Kind::SeatList) {
            return index < kSeatCount ? Item(index) : nullptr;
        }
        if (kind_ != Kind::HandList) {
            return nullptr;
        }
        const SlotRow& hand = view_->Model().Cards().Hand(kOwnPosition);
        for (int slot = 0, n = 0; slot < kHandSlots; ++slot) {
            if (hand[static_cast<std::size_t>(slot)].present && n++ == index) {
                return Item(slot);
            }
        }
        return nullptr;
    }
    // Comparing pointers works because an id leads to the same registered object each time. The
    // result is again a position among the held cards, so a card's index shifts when one before it
    // is played.
    int indexOfChild(const QAccessibleInterface* c) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (child(i) == c) {
                return i;
            }
        }
        return -1;
    }
    QString text(QAccessible::Text t) const override {
        if (!view_ || t != QAccessible::Name) {
            return {};
        }
        switch (kind_) {
            case Kind::HandList:
                return QStringLiteral("你的手牌");
            case Kind::SeatList:
                return QStringLiteral("座位");
            case Kind::Card:
                return CTableAccessible::CardText(*view_, index_);
            case Kind::Seat:
                return CTableAccessible::SeatText(*view_, index_);
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Every branch yields widget coordinates: the areas from the layout are converted by
    // WidgetArea() first. The last line then moves them to the screen, which is what accessibility
    // clients expect.
    QRect rect() const override {
        if (!view_) {
            return {};
        }
        QRect local;
        const Layout l = view_->CurrentLayout();
        switch (kind_) {
            case Kind::HandList:
                local = view_->WidgetArea(HandRect(l, kOwnPosition));
                break;
            case Kind::Card:
                local = view_->OwnCardArea(index_);
                break;
            case Kind::SeatList:
                local = view_->rect();
                break;
            case Kind::Seat:
                local = view_->WidgetArea(PlateRect(l, index_));
                break;
        }
        return QRect(view_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        switch (kind_) {
            case Kind::HandList:
            case Kind::SeatList:
                return QAccessible::List;
            case Kind::Card:
            case Kind::Seat:
                return QAccessible::ListItem;
        }
        return QAccessible::NoRole;
    }
    // A card counts as focused only if the view has the keyboard focus and the keyboard's slot is
    // this one, so no card claims focus while another widget has it.
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!view_) {
            s.invalid = true;
            return s;
        }
        if (kind_ == Kind::Card) {
            const CardSlot& slot = view_->Model().Cards().Hand(kOwnPosition)[index_];
            s.selectable = true;
            s.focusable = true;
            s.selected = slot.selected;
            s.focused = view_->hasFocus() && view_->Keyboard().FocusSlot() == index_;
        }
        if (kind_ == Kind::HandList) {
            s.multiSelectable = true;
        }
        s.readOnly = kind_ == Kind::Seat;
        return s;
    }

    // Takes a slot or seat number, not a child index, and does not check it; callers must stay
    // within the array.
    CTableItem* Item(int i) const {
        return static_cast<CTableItem*>(
            QAccessible::accessibleInterface(items_[static_cast<std::size_t>(i)]));
    }

private:
    QPointer<CTableView> view_;
    Kind kind_;
    // The hand slot for a card, the screen position for a seat, and -1 for the two lists.
    int index_;
    // A plain pointer is enough, since the list deletes its entries in its own destructor. It
    // stays null for the lists themselves.
    QAccessibleInterface* parent_ = nullptr;
    // Sized for the hand; the seat list fills only its first kSeatCount places and leaves the rest
    // 0.
    std::array<QAccessible::Id, kHandSlots> items_{};
};

// Qt asks with a class name, and null lets it try other factories. The static_cast relies on the
// name test before it.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String("kelt::table::CTableView") && object->isWidgetType()) {
        return new CTableAccessible(static_cast<CTableView*>(object));
    }
    return nullptr;
}

}  // namespace

CTableAccessible::CTableAccessible(CTableView* view)
    : QAccessibleWidget(view, QAccessible::Client) {
    handList_ = QAccessible::registerAccessibleInterface(
        new CTableItem(view, CTableItem::Kind::HandList, -1));
    seatList_ = QAccessible::registerAccessibleInterface(
        new CTableItem(view, CTableItem::Kind::SeatList, -1));
}

// Deleting a list through its id runs its destructor, which in turn removes its cards or seats
// from the registry.
CTableAccessible::~CTableAccessible() {
    QAccessible::deleteAccessibleInterface(handList_);
    QAccessible::deleteAccessibleInterface(seatList_);
}

// The static initialiser runs once however often this is called, so the factory is not installed
// twice.
void CTableAccessible::Install() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

// Names the base class explicitly: the overridden childCount() includes the two lists and calls
// this method, so a plain call would recurse.
int CTableAccessible::WidgetChildren() const {
    return QAccessibleWidget::childCount();
}

int CTableAccessible::childCount() const {
    return WidgetChildren() + 2;
}

// With three child widgets, indexes 0 to 2 are the widgets, 3 is the hand, 4 the seats and 5 gives
// null. indexOfChild() and childCount() must keep to the same order.
QAccessibleInterface* CTableAccessible::child(int index) const {
    const int widgets = WidgetChildren();
    if (index < widgets) {
        return QAccessibleWidget::child(index);
    }
    if (index == widgets) {
        return HandList();
    }
    return index == widgets + 1 ? SeatList() : nullptr;
}

int CTableAccessible::indexOfChild(const QAccessibleInterface* c) const {
    if (c == HandList()) {
        return WidgetChildren();
    }
    if (c == SeatList()) {
        return WidgetChildren() + 1;
    }
    return QAccessibleWidget::indexOfChild(c);
}

QAccessibleInterface* CTableAccessible::HandList() const {
    return QAccessible::accessibleInterface(handList_);
}

QAccessibleInterface* CTableAccessible::SeatList() const {
    return QAccessible::accessibleInterface(seatList_);
}

// Looks up by hand slot, unlike child(), which counts held cards. An empty slot gives null
// although its item exists, so callers never get a card that is not in the hand.
QAccessibleInterface* CTableAccessible::Card(int slot) const {
    if (slot < 0 || slot >= kHandSlots) {
        return nullptr;
    }
    auto* list = static_cast<CTableItem*>(HandList());
    QAccessibleInterface* card = list->Item(slot);
    return card != nullptr && card->isValid() &&
                   static_cast<const CTableView*>(widget())
                       ->Model()
                       .Cards()
                       .Hand(kOwnPosition)[static_cast<std::size_t>(slot)]
                       .present
               ? card
               : nullptr;
}

// An empty slot or one out of range gives an empty text. The suffix lets a screen reader tell a
// selected card from the others.
QString CTableAccessible::CardText(const CTableView& view, int slot) {
    if (slot < 0 || slot >= kHandSlots) {
        return {};
    }
    const CardSlot& card = view.Model().Cards().Hand(kOwnPosition)[static_cast<std::size_t>(slot)];
    if (!card.present) {
        return {};
    }
    QString text = Utf8(CardName(card.code));
    if (card.selected) {
        text += QStringLiteral("，已选");
    }
    return text;
}

// Joins the facts in a fixed order, for example "A（你），庄家，剩 12 张，不出". The seat is looked up by
// screen position, while the banker and the display name go by chair, so the two numbers must not
// be mixed. A name from the services wins over the one in the seat record; with neither, the seat
// is reported as empty and nothing else is added.
QString CTableAccessible::SeatText(const CTableView& view, int position) {
    const CTableModel& m = view.Model();
    const SeatRecord& seat = m.Seats().Seat(position);
    const int chair = m.ChairAt(position);
    const TableViewServices& s = view.Services();
    std::string name = s.chairDisplayName ? s.chairDisplayName(chair) : std::string();
    if (name.empty()) {
        name = seat.name;
    }
    if (name.empty()) {
        return QStringLiteral("空位");
    }
    QStringList parts;
    parts << Utf8(name) +
                 (position == kOwnPosition && !m.Watching() ? QStringLiteral("（你）") : QString());
    if (m.CardsOnTable() && chair == m.BankerChair()) {
        parts << QStringLiteral("庄家");
    }
    if (seat.blackFive) {
        parts << QStringLiteral("亮了黑五");
    }
    if (seat.autoPlay) {
        parts << QStringLiteral("托管中");
    }
    if (!m.CardsOnTable() && seat.ready) {
        parts << QStringLiteral("已准备");
    }
    // A player who is out is given his place instead of a card count; the count is left out as
    // well while no cards are on the table.
    if (m.Marks().IsOut(position)) {
        parts << QString::fromUtf8(CTrickMarks::PlaceName(m.Marks().Place(position)));
    } else if (m.CardsOnTable()) {
        parts << QStringLiteral("剩 %1 张").arg(m.Cards().HandCount(position));
    }
    const std::vector<std::int32_t> played = m.Cards().PlayedCodes(position);
    // Cards lying in front of the player take precedence over a pass mark, so the text never
    // states both.
    if (!played.empty()) {
        parts << QStringLiteral("出了 ") + Utf8(CardNames(played));
    } else if (m.Marks().Passed(position)) {
        parts << QStringLiteral("不出");
    }
    const TurnClock& clock = m.Seats().Clock();
    if (clock.visible && clock.position == position) {
        parts << QStringLiteral("正在出牌，还剩 %1 秒").arg(clock.secondsLeft);
    }
    return parts.join(QStringLiteral("，"));
}

}  // namespace kelt::table
