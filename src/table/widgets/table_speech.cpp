/*
 * Turns table events into one line of text and hands it to the screen and to screen readers. Each
 * event goes through announcer_, which decides whether the line changes. Say then writes the label
 * before it raises the accessibility events, so that a reader asking back finds the new words.
 */
#include "table/widgets/table_speech.h"

#include <QAccessible>

#include "table/widgets/table_view.h"
#include "ui/plain_text.h"

namespace kelt::table {

CTableSpeech::CTableSpeech(CTableView& view)
    : QLabel(&view), view_(view), announcer_([&view](int chair) {
          const TableViewServices& s = view.Services();
          return s.chairDisplayName ? s.chairDisplayName(chair) : std::string();
      }) {
    setObjectName(QStringLiteral("tableStatus"));
    setAccessibleName(QStringLiteral("牌桌状态"));
    // The line names the players: plain text, whatever their names hold.
    ui::MakePlain(this);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("QLabel { color: #f0f0c0; background: transparent; }"));
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
}

void CTableSpeech::OnTableEvent(const TableEvent& event) {
    // Set again before each event because the view may switch between playing and watching; -1
    // stands for no own chair.
    announcer_.SetOwnChair(view_.Model().Watching() ? -1 : view_.Model().OwnChair());
    if (!announcer_.OnTableEvent(event)) {
        return;
    }
    Say(QString::fromStdString(announcer_.Text()));
}

void CTableSpeech::ShowNetworkWait(bool on) {
    // Turning the wait off brings back the announcer's last text, which the wait never overwrote.
    Say(on ? QStringLiteral("网络不畅，正在等待服务器…")
           : QString::fromStdString(announcer_.Text()));
}

void CTableSpeech::Say(const QString& text) {
    setText(text);
    // A screen reader reads the line itself, not a fixed title.
    setAccessibleName(text.isEmpty() ? QStringLiteral("牌桌状态") : text);
    view_.setAccessibleDescription(text);
    QAccessibleEvent line(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&line);
    QAccessibleEvent table(&view_, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&table);
}

}  // namespace kelt::table
