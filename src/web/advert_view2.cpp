/*
 * Puts a tab strip above the advert page and lets a score list share the rectangle below it.
 * SyncWithTab makes the visible half match the selected tab; FollowTab queues it, so it runs after
 * the list has been replaced. The list is never updated in place: entering a table, a resize or
 * new scores delete it and build another. A repeating timer leads from the board back to the page
 * unless the mouse rests on the board, and with no page address the board stays for good.
 */
#include "web/advert_view2.h"

#include <QCursor>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QWebEnginePage>

#include "protocol/records/notifications.h"
#include "ui/custom_tab_ctrl.h"
#include "web/advert_html_ctrl.h"
#include "webfilter/score_rows.h"

namespace kelt::web {

namespace {

constexpr int kBoardTab = 1;
const QRect kBoardTabArea(63, 0, 62, 26);  // x 63..124, y 0..25 of the tab strip
constexpr unsigned kTabStyleBits = 0x400 | 0x4;

QColor FromColorNumber(int value) {
    // The lowest byte is red and the third is blue: 16711680 is 0xFF0000 and gives RGB(0,0,255).
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The skin's ground suits a page in light text (the advert page); a page in dark text (the
// rules, reached from it) keeps its own, or it would read black on dark.
constexpr char kTintScript[] = R"js((function() {
  const b = document.body;
  if (!b) return;
  const c = (getComputedStyle(b).color.match(/[0-9.]+/g) || [255, 255, 255]).map(Number);
  if (0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2] < 128) return;
  b.style.background = '%1';
})();)js";

}  // namespace

CAdvertView2::CAdvertView2(AdvertViewConfig config, Services services, QWidget* parent)
    : CAdvertView(std::move(config), parent), m_services(std::move(services)) {
    m_tabs = new ui::CCustomTabCtrl(this);
    m_tabs->InsertItem(0, QStringLiteral("大厅"));  // the platform's page, named for what it is
    m_tabs->InsertItem(1, QStringLiteral("战绩榜"));
    m_tabs->SetCurSel(0);
    m_tabs->ModifyStyle(0, kTabStyleBits);
    // Without tracking, moves arrive only while a button is held, and eventFilter could not open
    // the board on mere hovering.
    m_tabs->setMouseTracking(true);
    m_tabs->installEventFilter(this);
    // Queued: a change made inside an event handler is followed once that handler is done.
    connect(
        m_tabs, &ui::CCustomTabCtrl::currentChanged, this,
        [this] {
            // FollowTab sets this flag; while it is false a change of tab moves nothing.
            if (m_followTab) {
                SyncWithTab();
            }
        },
        Qt::QueuedConnection);
    setMouseTracking(true);
    if (Browser() != nullptr) {
        // The tint is a style on the page's body and is lost with the document, so it is set again
        // after each load.
        connect(Browser(), &QWebEngineView::loadFinished, this, [this] { TintPage(); });
    }
}

CAdvertView2::~CAdvertView2() = default;

void CAdvertView2::TintPage() {
    if (!m_services.pageTint || Browser() == nullptr) {
        return;
    }
    const QColor tint = m_services.pageTint();
    // An invalid colour leaves the page's own background alone.
    if (tint.isValid()) {
        Browser()->page()->runJavaScript(QString::fromUtf8(kTintScript).arg(tint.name()));
    }
}

QPoint CAdvertView2::CursorPos() const {
    return m_services.cursorPos ? m_services.cursorPos() : QCursor::pos();
}

QRect CAdvertView2::ContentRect() const {
    const int top = m_tabs->height();
    return QRect(0, top, width(), std::max(0, height() - top));
}

void CAdvertView2::resizeEvent(QResizeEvent* event) {
    CAdvertView::resizeEvent(event);
    const int tabHeight = m_tabs->sizeHint().height();
    // The strip is sized first because ContentRect reads its height. The base call has just spread
    // the browser over the whole view, so it is then cut back to the area below the strip. The
    // call queued at the end rebuilds the list, whose column widths are computed only when it is
    // built.
    m_tabs->setGeometry(0, 0, width(), tabHeight);
    if (m_browser != nullptr) {
        m_browser->setGeometry(ContentRect());
    }
    if (m_list) {
        m_list->setGeometry(ContentRect());
    }
    // WM_GAME_ENTERED without an address, posted to itself.
    QMetaObject::invokeMethod(
        this, [this] { OnGameEntered(std::nullopt); }, Qt::QueuedConnection);
}

void CAdvertView2::OnGameEntered(const std::optional<std::string>& address) {
    CAdvertView::OnGameEntered(address);
    // No address, as after a resize, keeps the earlier decision; an empty one means there is no
    // page, and a real one brings the page back.
    if (address) {
        m_noPage = address->empty();
    }
    // Queued, so it runs when the new list exists and then shows either the list or the browser,
    // both left hidden below.
    FollowTab();
    delete m_list;
    if (m_browser != nullptr) {
        m_browser->setGeometry(ContentRect());
        m_browser->hide();
    }
    BuildScoreList();
    if (m_noPage) {
        // Nothing to show but the board: a blank page would be all the tab had.
        m_tabs->SetCurSel(kBoardTab);
        SyncWithTab();
        // Has to follow SyncWithTab, which may just have started the timer. The sync still queued
        // does not start it again, since m_armed is set by now.
        StopFallbackTimer();
        return;
    }
    StartFallbackTimer();
}

void CAdvertView2::SetLastResult(int chair, std::int32_t value) {
    // Chairs run from 0 to 4 and others are ignored. The setters change only the stored value; the
    // list shows it after the next RebuildScores.
    if (chair >= 0 && chair < 5) {
        m_last[static_cast<std::size_t>(chair)] = value;
    }
}

void CAdvertView2::SetTotal(int chair, std::int32_t value) {
    if (chair >= 0 && chair < 5) {
        m_totals[static_cast<std::size_t>(chair)] = value;
    }
}

std::int32_t CAdvertView2::LastResult(int chair) const {
    return chair >= 0 && chair < 5 ? m_last[static_cast<std::size_t>(chair)] : 0;
}

std::int32_t CAdvertView2::Total(int chair) const {
    return chair >= 0 && chair < 5 ? m_totals[static_cast<std::size_t>(chair)] : 0;
}

void CAdvertView2::ApplyGameResult(const protocol::GameResultNote& result) {
    for (int chair = 0; chair < 5; ++chair) {
        const auto k = static_cast<std::size_t>(chair);
        // The board fields hold the table's values before this deal; the deal's own points
        // make the new last result and are added to the total.
        m_last[k] = result.pointsChange[k];
        // A board total of 120 and a change of -30 give a last result of -30 and a total of 90.
        // The total is replaced, not accumulated, so applying the same note twice does no harm.
        m_totals[k] = result.boardTotal[k] + result.pointsChange[k];
    }
    RebuildScores();
}

void CAdvertView2::RebuildScores() {
    FollowTab();
    delete m_list;
    BuildScoreList();
}

// Callers delete the previous list first, because m_list is overwritten here. The new one stays
// hidden until SyncWithTab runs, and its rows are text copies of the scores, so later values need
// a rebuild.
void CAdvertView2::BuildScoreList() {
    auto* list = new QTreeWidget(this);
    m_list = list;
    list->setAccessibleName(QStringLiteral("战绩榜"));
    list->hide();
    list->setGeometry(ContentRect());
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
    list->setMouseTracking(true);
    const QColor background = FromColorNumber(16775159);  // RGB(247,247,255)
    const QColor text = FromColorNumber(16711680);        // RGB(0,0,255)
    QPalette p = list->palette();
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::AlternateBase, background);
    p.setColor(QPalette::Text, text);
    list->setPalette(p);
    const int rowHeight = m_services.smallScreen ? 18 : 20;
    list->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; border-right: 1px solid "
                                       "#c8c8d8; border-bottom: 1px solid #c8c8d8; }")
                            .arg(rowHeight));
    list->setColumnCount(3);
    list->setHeaderLabels(
        {QStringLiteral("用户名"), QStringLiteral("上一局"), QStringLiteral("总输赢")});
    const int nameWidth = m_services.smallScreen ? 65 : 110;
    // A viewport of 261 leaves 151 beside a name column of 110, so both score columns get 75; the
    // stretched last section takes up the odd pixel. The lower limit of 0 avoids negative widths
    // in a narrow pane.
    const int rest = std::max(0, list->viewport()->width() - nameWidth);
    list->setColumnWidth(0, nameWidth);
    list->setColumnWidth(1, rest / 2);
    list->setColumnWidth(2, rest / 2);
    list->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    list->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    list->header()->setStretchLastSection(true);
    for (const webfilter::ScoreRow& row :
         webfilter::BuildScoreRows(m_services.chairName, m_last, m_totals)) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, QString::fromStdString(row.name));
        item->setText(1, QString::fromStdString(row.last));
        item->setText(2, QString::fromStdString(row.total));
        item->setTextAlignment(1, Qt::AlignCenter);
        item->setTextAlignment(2, Qt::AlignCenter);
        for (int column = 0; column < 3; ++column) {
            item->setForeground(column, text);
        }
    }
}

void CAdvertView2::FollowTab() {
    m_followTab = true;
    QMetaObject::invokeMethod(this, &CAdvertView2::SyncWithTab, Qt::QueuedConnection);
}

void CAdvertView2::StartFallbackTimer() {
    // Keeps at most one timer running and begins a full interval again.
    StopFallbackTimer();
    m_fallbackTimer = startTimer(m_fallbackMs);
}

void CAdvertView2::StopFallbackTimer() {
    if (m_fallbackTimer != 0) {
        killTimer(m_fallbackTimer);
        m_fallbackTimer = 0;
    }
}

void CAdvertView2::ShowPage(bool show) {
    if (m_browser == nullptr) {
        return;
    }
    QWebEnginePage* page = m_browser->page();
    if (!show) {
        m_browser->hide();
        // Only a hidden page can be frozen: its scripts and timers stop while the board covers
        // it.
        page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
        return;
    }
    // Read before the next line makes the page active, or the thaw would go unnoticed and the tint
    // would not be renewed.
    const bool wasFrozen = page->lifecycleState() != QWebEnginePage::LifecycleState::Active;
    page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    m_browser->show();
    if (wasFrozen) {
        TintPage();  // a skin change while frozen may not have reached the page
    }
}

bool CAdvertView2::PageFrozen() const {
    return m_browser != nullptr &&
           m_browser->page()->lifecycleState() == QWebEnginePage::LifecycleState::Frozen;
}

void CAdvertView2::SyncWithTab() {
    // Without a page the board is shown whatever tab is selected.
    const bool board = m_noPage || m_tabs->GetCurSel() == kBoardTab;
    ShowPage(!board);
    if (m_list) {
        m_list->setVisible(board);
    }
    // m_armed marks that the countdown for this visit to the board has begun. Repeated syncs, such
    // as those after each score rebuild, therefore do not prolong it, while leaving the board
    // clears the mark so that the next visit starts anew.
    if (!board) {
        m_armed = false;
    } else if (!m_armed) {
        m_armed = true;
        StartFallbackTimer();
    }
}

bool CAdvertView2::MouseOverBoard() const {
    const QPoint global = CursorPos();
    if (m_list && m_list->isVisible() && m_list->rect().contains(m_list->mapFromGlobal(global))) {
        return true;
    }
    // Resting on the board's tab counts too, even while the list itself is hidden.
    return kBoardTabArea.contains(m_tabs->mapFromGlobal(global));
}

void CAdvertView2::OnFallbackTimer() {
    if (m_noPage) {
        StopFallbackTimer();
        return;
    }
    if (MouseOverBoard()) {
        // The timer repeats by itself, so returning without stopping it is enough to wait.
        return;  // asked again one interval later
    }
    StopFallbackTimer();
    if (m_tabs->GetCurSel() == kBoardTab) {
        // Switches the view at once; the sync queued by the tab change then finds the page already
        // showing. Clearing m_armed lets the next visit start its own countdown.
        ShowPage(true);
        if (m_list) {
            m_list->hide();
        }
        m_tabs->SetCurSel(0);
        m_armed = false;
    }
}

void CAdvertView2::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_fallbackTimer) {
        OnFallbackTimer();
    } else {
        CAdvertView::timerEvent(event);
    }
}

void CAdvertView2::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), FromColorNumber(kBackground));
}

bool CAdvertView2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tabs && event->type() == QEvent::MouseMove) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // The same x range as kBoardTabArea, but over the strip's full height. Hovering selects
        // the board without a click, and the event still goes on to the strip.
        if (at.x() >= 63 && at.x() <= 124 && at.y() >= 0 && at.y() < m_tabs->height()) {
            m_tabs->SetCurSel(kBoardTab);
        }
    }
    return CAdvertView::eventFilter(watched, event);
}

}  // namespace kelt::web
