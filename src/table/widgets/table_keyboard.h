#pragma once

#include <QObject>
#include <QPointer>

class QLabel;
class QWidget;

namespace kelt::table {

class CTableView;
struct TableEvent;

// Play without a mouse: Left/Right move a focus frame over the own cards, Space selects the
// card under it, Enter plays (or presses 开始), P passes, 1-4 press the quick-select buttons,
// H asks for a hint, A switches auto-play, Esc clears the selection, R opens the deal replay
// and F1 shows the list of keys. The keys act through the table's own buttons and card clicks,
// so they follow the same rules as the mouse. They work anywhere in the table's window except
// while a text field has the focus (the chat input), and leave Space and Enter to whatever
// other button or list has the focus.
class CTableKeyboard : public QObject {
    Q_OBJECT
public:
    explicit CTableKeyboard(CTableView& view);
    ~CTableKeyboard() override;

    // The own-hand slot under the focus frame (-1: none).
    int FocusSlot() const { return focusSlot_; }
    bool HelpShown() const;
    // Follows the model: the frame moves with its card and leaves an emptied hand.
    void OnTableEvent(const TableEvent& event);
    // Places the frame and the help after a size change.
    void Place();
    // The list of keys, as the help shows it.
    static QString HelpText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool HandleKey(int key, bool textFocus, bool controlFocus);
    void MoveFocus(int step);
    void ToggleFocused();
    bool Press(int buttonId);
    void ShowHelp(bool shown);
    bool SlotUsable(int slot) const;

    CTableView& view_;
    int focusSlot_ = -1;
    QWidget* frame_ = nullptr;
    QLabel* help_ = nullptr;
};

}  // namespace kelt::table
