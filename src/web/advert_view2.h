#pragma once

#include <QPoint>
#include <QPointer>
#include <QTreeWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/skinned_pane.h"
#include "web/advert_view.h"

namespace kelt::protocol {
struct GameResultNote;
}
namespace kelt::ui {
class CCustomTabCtrl;
}

namespace kelt::web {

// The game's advert pane: a tab strip with the platform's page ("大厅") and the score board
// ("战绩榜": each seated player's last deal and running total). The board shows while its tab
// is chosen and gives way to the page five seconds after the mouse has left it. The shown
// child follows the tab when the tab changes, not by polling, so an idle view never wakes; the
// page is frozen while the board covers it.
class CAdvertView2 : public CAdvertView, public ui::ISkinnedPane {
    Q_OBJECT
public:
    static constexpr int kFallbackTimerMs = 5000;  // timer 1000
    static constexpr int kBackground = 14935525;   // RGB(229,229,227)

    struct Services {
        std::function<std::string(int chair)> chairName;  // UTF-8, empty for an empty chair
        // The mouse position in global coordinates (tests replace it).
        std::function<QPoint()> cursorPos;
        bool smallScreen = false;
        // The skin's table colour: the platform's page takes it as its background, so that a
        // new skin recolours the whole window.
        std::function<QColor()> pageTint;
    };

    CAdvertView2(AdvertViewConfig config, Services services, QWidget* parent = nullptr);
    ~CAdvertView2() override;

    void OnGameEntered(const std::optional<std::string>& address) override;
    // Written by the table at the end of each deal.
    void SetLastResult(int chair, std::int32_t value);
    void SetTotal(int chair, std::int32_t value);
    std::int32_t LastResult(int chair) const;
    std::int32_t Total(int chair) const;
    // The board after a deal: last result := the deal's points of each chair, total := the
    // table's total before the deal plus those points; then RebuildScores.
    void ApplyGameResult(const protocol::GameResultNote& result);
    void RebuildScores();
    void ApplySkin() override { TintPage(); }
    void TintPage();

    ui::CCustomTabCtrl* Tabs() const { return m_tabs; }
    QTreeWidget* ScoreList() const { return m_list; }
    bool BoardArmed() const { return m_armed; }
    bool ShowsBoardForGood() const { return m_noPage; }
    bool FallbackRunning() const { return m_fallbackTimer != 0; }
    // The platform's page is frozen while the board covers it.
    bool PageFrozen() const;
    // Shows the child of the current tab and arms the fall-back (run after every tab change
    // once the game is entered; callable directly).
    void SyncWithTab();
    // The fall-back timer's work, callable directly.
    void OnFallbackTimer();
    // Sets the fall-back interval (tests shorten it).
    void SetFallbackMs(int ms) { m_fallbackMs = ms; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildScoreList();
    // From now on the shown child follows the tab; syncs once soon.
    void FollowTab();
    // Shows the platform's page, or hides and freezes it.
    void ShowPage(bool show);
    void StartFallbackTimer();
    void StopFallbackTimer();
    QRect ContentRect() const;
    QPoint CursorPos() const;
    bool MouseOverBoard() const;

    Services m_services;
    ui::CCustomTabCtrl* m_tabs = nullptr;
    QPointer<QTreeWidget> m_list;
    std::array<std::int32_t, 5> m_last{};
    std::array<std::int32_t, 5> m_totals{};
    bool m_armed = false;
    bool m_noPage = false;  // the room has no page: the score board stays
    bool m_followTab = false;
    int m_fallbackTimer = 0;
    int m_fallbackMs = kFallbackTimerMs;
};

}  // namespace kelt::web
