/*
 * Lets the own hand be played from the keyboard. A filter on the whole application sees the key
 * presses; eventFilter drops those not meant for the table and finds out what kind of widget has
 * the focus, then HandleKey turns the key into a focus move, a button click or a model call.
 * focusSlot_ is the shared state: MoveFocus only changes the number, and Place has to follow for
 * the frame to show it. OnTableEvent repairs the slot and places the frame again when the model
 * changes.
 */
#include "table/widgets/table_keyboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <algorithm>

#include "table/widgets/table_accessible.h"
#include "table/widgets/table_view.h"

namespace kelt::table {

namespace {

// A frame round the focused card; the table shows through it and mouse clicks pass it.
class FocusFrame : public QWidget {
public:
    explicit FocusFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // The frame must not take the focus from the view, since Place() announces a card only
        // while the view has it.
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("focusFrame"));
        setAccessibleName(QStringLiteral("键盘选中的牌"));  // the card's name once it has one
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 200, 255), 3));
        // Half of the 3-pixel pen falls outside the path, so the inset of 1.5 keeps the whole line
        // inside the widget, which would clip it.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }
};

// A read-only field does not count, so the table's keys go on working while one has the focus.
// Spin boxes count either way.
bool IsTextInput(const QWidget* w) {
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) {
        return !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(w)) {
        return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
        return !plain->isReadOnly();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        return combo->isEditable();
    }
    return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

// Controls that take Space, Enter or the arrows themselves.
bool UsesNavigationKeys(const QWidget* w) {
    // This holds back just the navigation keys; letters and digits still reach the table while
    // such a control has the focus.
    return qobject_cast<const QAbstractButton*>(w) != nullptr ||
           qobject_cast<const QAbstractSlider*>(w) != nullptr ||
           qobject_cast<const QAbstractItemView*>(w) != nullptr ||
           qobject_cast<const QComboBox*>(w) != nullptr;
}

}  // namespace

// The frame, the help and this object are children of the view, which deletes them; the destructor
// touches neither widget, so the order of deletion does not matter.
CTableKeyboard::CTableKeyboard(CTableView& view) : QObject(&view), view_(view) {
    frame_ = new FocusFrame(&view);
    help_ = new QLabel(HelpText(), &view);
    help_->setObjectName(QStringLiteral("keyHelp"));
    help_->setAccessibleName(QStringLiteral("键盘操作说明"));
    help_->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(0, 0, 0, 200); color: white; padding: 12px;"
                       " border: 1px solid #c0c0c0; border-radius: 6px; font-size: 14px; }"));
    help_->setAttribute(Qt::WA_TransparentForMouseEvents);
    help_->hide();
    // Key presses go to the widget with the focus, often a button or a list, so a filter on the
    // view alone would miss them.
    qApp->installEventFilter(this);
}

CTableKeyboard::~CTableKeyboard() {
    qApp->removeEventFilter(this);
}

QString CTableKeyboard::HelpText() {
    // Written by hand, so a key changed in HandleKey has to be changed here as well.
    return QStringLiteral(
        "键盘操作\n"
        "← →\t在自己的牌上移动\n"
        "空格\t选中或放下这张牌\n"
        "回车\t出牌（未开始时：开始）\n"
        "P\t放弃\n"
        "1 2 3 4\t选单张、对子、三张、炸弹\n"
        "H\t提示\n"
        "A\t托管或取消托管\n"
        "Esc\t取消选择\n"
        "R\t牌局回放\n"
        "F1\t显示或隐藏本说明\n"
        "聊天输入框有焦点时，这些键只用于打字。");
}

bool CTableKeyboard::HelpShown() const {
    return help_->isVisible();
}

void CTableKeyboard::ShowHelp(bool shown) {
    help_->adjustSize();
    Place();
    help_->setVisible(shown);
    if (shown) {
        // Comes after Place(), which raises the card frame; the other way round the frame would
        // lie over the help.
        help_->raise();
    }
}

void CTableKeyboard::Place() {
    help_->adjustSize();
    help_->move((view_.width() - help_->width()) / 2, (view_.height() - help_->height()) / 3);
    if (focusSlot_ >= 0 && SlotUsable(focusSlot_)) {
        // Round the part of the card that shows: the next card covers the rest.
        QRect card = view_.OwnCardArea(focusSlot_);
        // Unusable slots are passed over, as they cover nothing to be framed. If the next card
        // starts 15 pixels further right, the frame's right edge lands 17 from the card's left,
        // before the margin of 3.
        for (int next = focusSlot_ + 1; next < kHandSlots; ++next) {
            if (SlotUsable(next)) {
                card.setRight(view_.OwnCardArea(next).left() + 2);
                break;
            }
        }
        frame_->setGeometry(card.adjusted(-3, -3, 3, 3));
        const QString name = CTableAccessible::CardText(view_, focusSlot_);
        // Compared before the name is set and the frame shown, as both would hide the difference.
        // Place() runs on many table events, and without this test each would announce the same
        // card again.
        const bool moved = frame_->accessibleName() != name || frame_->isHidden();
        frame_->setAccessibleName(name);
        frame_->show();
        frame_->raise();
        // With the focus on another control, announcing a card would pull a screen reader away
        // from it.
        if (moved && view_.hasFocus()) {
            // The cast gives null when the view answers through some other interface; the frame
            // then still moves, without an announcement.
            if (auto* table = dynamic_cast<CTableAccessible*>(
                    QAccessible::queryAccessibleInterface(&view_))) {
                if (QAccessibleInterface* item = table->Card(focusSlot_)) {
                    QAccessibleEvent focus(item, QAccessible::Focus);
                    QAccessible::updateAccessibility(&focus);
                }
            }
        }
    } else {
        frame_->hide();
    }
}

bool CTableKeyboard::SlotUsable(int slot) const {
    // Callers pass -1 for no focus and MoveFocus probes past both ends, so the range is checked
    // before the hand is indexed.
    if (slot < 0 || slot > 10) {
        return false;
    }
    const CardSlot& s = view_.Model().Cards().Hand(kOwnPosition)[static_cast<std::size_t>(slot)];
    return s.present && s.selectable;
}

void CTableKeyboard::OnTableEvent(const TableEvent& e) {
    switch (e.kind) {
        case TableEventKind::Redraw:
        case TableEventKind::HandLaidOut:
        case TableEventKind::Selection:
        case TableEventKind::TableCleared:
            // A focus of -1 is left alone, so no frame appears before the player first uses the
            // keys. Place() runs even if the slot stays, because its card may have moved.
            if (focusSlot_ >= 0 && !SlotUsable(focusSlot_)) {
                // The card left the hand: the frame goes to the nearest card still there.
                MoveFocus(0);
            }
            Place();
            break;
        default:
            break;
    }
}

void CTableKeyboard::MoveFocus(int step) {
    if (step != 0) {
        // The first press lands on the leftmost card (going left: the rightmost).
        const int from = focusSlot_ >= 0 ? focusSlot_ : (step > 0 ? -1 : 11);
        for (int next = from + step; next >= 0 && next <= 10; next += step) {
            if (SlotUsable(next)) {
                focusSlot_ = next;
                return;
            }
        }
        if (SlotUsable(focusSlot_)) {
            return;  // at the end of the hand
        }
    }
    // The nearest card still in the hand, right first.
    const int from = std::max(focusSlot_, 0);
    // If slot 6 has gone and 5 and 7 are usable, 7 wins. Ten steps reach the whole hand from any
    // start, and SlotUsable rejects candidates outside it.
    for (int d = 0; d <= 10; ++d) {
        for (int slot : {from + d, from - d}) {
            if (SlotUsable(slot)) {
                focusSlot_ = slot;
                return;
            }
        }
    }
    focusSlot_ = -1;
}

void CTableKeyboard::ToggleFocused() {
    // Without a usable card under the frame, the first press of Space only places the frame; the
    // next one selects.
    if (!SlotUsable(focusSlot_)) {
        MoveFocus(1);
        Place();
        return;
    }
    // A click on the part of the card that no card to its right covers, as the mouse would.
    const CardSlot& s =
        view_.Model().Cards().Hand(kOwnPosition)[static_cast<std::size_t>(focusSlot_)];
    view_.Model().OnLButtonDown(true, s.x + 1, s.y + 48);
}

bool CTableKeyboard::Press(int buttonId) {
    auto* button = qobject_cast<QAbstractButton*>(view_.Control(buttonId));
    // click() would also work on a hidden button, so visibility has to be tested here. The false
    // lets HandleKey try a second button or leave the key to the focused widget.
    if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

// True means the key is used up and goes no further; false lets it travel on to the widget it was
// sent to.
bool CTableKeyboard::HandleKey(int key, bool textFocus, bool controlFocus) {
    if (textFocus) {
        return false;
    }
    const bool navigation = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
                            key == Qt::Key_Left || key == Qt::Key_Right;
    if (navigation && controlFocus) {
        return false;
    }
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
            MoveFocus(key == Qt::Key_Left ? -1 : 1);
            Place();
            return true;
        case Qt::Key_Space:
            ToggleFocused();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The second button is tried only if the first could not be pressed, so one key never
            // clicks both.
            return Press(kPlayButton) || Press(kStartButton);
        case Qt::Key_P:
            return Press(kPassButton);
        case Qt::Key_1:
        case Qt::Key_2:
        case Qt::Key_3:
        case Qt::Key_4:
            // The digit key codes are consecutive: Key_3 gives the first id plus 2.
            return Press(kQuickSelectFirst + (key - Qt::Key_1));
        case Qt::Key_H:
            return Press(kHintButton);
        case Qt::Key_A:
            return Press(kAutoPlayOnButton) || Press(kAutoPlayOffButton);
        case Qt::Key_Escape:
            // With the help open, Esc only closes it and the selection survives; a second press
            // clears that.
            if (HelpShown()) {
                ShowHelp(false);
            } else {
                view_.Model().ClearSelection();
            }
            return true;
        case Qt::Key_R:
            return view_.OpenReplay();
        case Qt::Key_F1:
        case Qt::Key_Question:
            ShowHelp(!HelpShown());
            return true;
        default:
            return false;
    }
}

bool CTableKeyboard::eventFilter(QObject* watched, QEvent* event) {
    // Qt also passes a key press through the window object, which is no widget; skipping it avoids
    // handling one press twice and makes the cast below valid.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    auto* target = static_cast<QWidget*>(watched);
    // Only keys meant for the table's own window, and never while a box or menu is up.
    if (!view_.isVisible() || target->window() != view_.window() ||
        QApplication::activePopupWidget() != nullptr ||
        (QApplication::activeModalWidget() != nullptr &&
         QApplication::activeModalWidget() != view_.window())) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift is left out on purpose of the list, as many layouts need it to type the question mark.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    const QWidget* focus = QApplication::focusWidget();
    const bool textFocus = focus != nullptr && IsTextInput(focus);
    // Focus on the view itself does not count as a control, so Space, Enter and the arrows stay
    // with the cards.
    const bool controlFocus = focus != nullptr && focus != &view_ && UsesNavigationKeys(focus);
    return HandleKey(key->key(), textFocus, controlFocus);
}

}  // namespace kelt::table
