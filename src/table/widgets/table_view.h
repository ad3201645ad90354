#pragma once

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "rules/deal_timing.h"
#include "shell/table_look.h"
#include "table/result_lines.h"
#include "table/table_model.h"
#include "table/widgets/card_images.h"
#include "table/widgets/skin_pictures.h"
#include "table/widgets/table_bitmaps.h"
#include "table/widgets/table_motion.h"
#include "table/widgets/table_painter.h"
#include "table/widgets/table_scale.h"
#include "ui/clear_placement.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kelt::protocol {
class CRoundStatus;
}  // namespace kelt::protocol

namespace kelt::ui {
class CIconButton;
}

namespace kelt::table {

// What the view reads and calls besides its model. None is owned; null members are skipped.
struct TableViewServices {
    const kelt::protocol::CRoundStatus* round = nullptr;  // banner, base score, banker
    // Names for the texts (UTF-8): the user name and the display name of a chair's player.
    std::function<std::string(int chair)> chairName;
    std::function<std::string(int chair)> chairDisplayName;
    // A chat line in chat markup (UTF-8).
    std::function<void(const std::string&)> chat;
    // Asks the main window to close (a failed ready request).
    std::function<void()> closeMainWindow;
    // Look-cards request of a watcher (button 1056).
    std::function<bool()> askLookCards;
    // Current "BankerColor" as a colour number (red in the low byte), read on every paint.
    std::function<int()> bankerColor;
    // "WidthFlag": saved at every table reset, read back from the file at every deal start.
    std::function<void()> saveWidthFlag;
    std::function<int()> readWidthFlag;
    // Opens the deal replay; without it the view offers none.
    std::function<void()> openReplay;
};

class CTableKeyboard;
class CTableSpeech;

// The table pane: paints the table model (double-buffered: every change is composed into a
// back buffer and only the changed area is copied to the screen), turns mouse and buttons into
// model calls, runs the timers and sounds the model asks for, and shows the table's boxes.
class CTableView : public QWidget, public ITableEventSink, public ui::IKeepVisibleAreas {
    Q_OBJECT
public:
    CTableView(ITableRequests& requests, IRoundStatus& status, TableViewServices services,
               QWidget* parent = nullptr);
    ~CTableView() override;

    CTableModel& Model() { return model_; }
    const CTableModel& Model() const { return model_; }
    TableViewServices& Services() { return services_; }
    const TableViewServices& Services() const { return services_; }

    // Skin and settings that change the picture.
    void SetSkinFolder(const QString& folder);
    void SetTableColor(const QColor& color);
    void SetCloth(const QPixmap& cloth);
    void SetQuickSelectIcons(const std::array<QIcon, 4>& icons);
    void SetSmallScreen(bool small);
    void SetNoStartButtonRoom(bool noStartButton);
    // A "WidthFlag" change: at once between deals, animated while cards are on the table.
    void ChangeCardSpacing(int widthFlag);
    // Auto lets cards and seats grow with a table beyond the classic size; a view starts in
    // Classic, the classic picture pixel for pixel, until its owner picks.
    void SetCardSizeMode(CardSizeMode mode);
    double TableScale() const { return scale_; }
    // The card size and the card counter from the player's settings.
    void ApplyLook(const kelt::shell::TableLook& look);
    bool CardCounterShown() const { return counterShown_; }
    // The five turn clocks, which boxes over the table should not hide.
    std::vector<QRect> KeepVisibleAreas() const override;
    int CardSpacing() const { return model_.Cards().CardSpacing(); }
    bool SpacingAnimating() const { return spacingTimer_ != 0; }

    // Recomposes and shows the whole picture, or the deal information box.
    void RedrawAll();
    void RedrawInfoBox();
    // The current back buffer (what the window shows).
    const QImage& Picture() const { return back_; }
    // Paints the whole table into `image` (sized to the view); used by the benchmark.
    void ComposeInto(QImage& image, const QRect& area, bool hideClock = false);

    Layout CurrentLayout() const;
    // A line across the middle of the table (the lost server); an empty text hides it.
    void ShowBanner(const QString& text);
    QLabel* Banner() const { return banner_; }
    // Where the deal result box of `rows` players shows, in widget pixels.
    QRect ResultBoxArea(int rows = 5) const;
    double ResultBoxScale(int rows) const;
    // Where a seat's 准备 mark shows, in widget pixels (empty while the skin has none).
    QRect ReadyMarkArea(int position) const;
    // A layout rectangle where it shows, in widget pixels.
    QRect WidgetArea(const TableRect& layoutArea) const;
    // Where an own-hand slot's card shows, in widget pixels.
    QRect OwnCardArea(int slot) const;
    // The deal replay entry (button and key R); an old server without replay hides it.
    bool OpenReplay();
    void HideReplayEntry();
    QPushButton* ReplayButton() const { return replayButton_; }
    CTableKeyboard& Keyboard() const { return *keyboard_; }
    CTableSpeech& Speech() const { return *speech_; }
    QPushButton* Button(int id) const;
    QWidget* Control(int id) const;

    // Deal animation pace (ms per card); tests shorten it.
    void SetDealStepMs(int ms) { dealStepMs_ = ms; }
    // Whether pauses the model asks for hold the thread (tests turn them off).
    void SetPausesEnabled(bool on) { pausesEnabled_ = on; }
    // The modal boxes are shown from the event loop after the model call that asked for them;
    // tests may answer them without a box.
    void SetBoxAnswerer(std::function<int(const QString& kind, const QString& text)> answerer) {
        boxAnswerer_ = std::move(answerer);
    }

    void OnTableEvent(const TableEvent& event) override;
    // Where the view's own sounds go (the turn call); tests listen here.
    void SetAsideSoundPlayer(std::function<void(int soundId)> player) {
        asideSound_ = std::move(player);
    }
    CTableMotion& Motion() const { return *motion_; }
    // The position whose plate is lit (-1: none).
    int LitPlate() const { return litPlate_; }

signals:
    // The deal result box closed (after ClearTable).
    void resultShown(const QString& text);
    // The score board's moments: the table was rebuilt from the server's status (its scores
    // are in the status), and a deal started (the board refreshes).
    void tableRestored();
    void dealStarted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

protected:
    TableViewServices services_;

private:
    void CreateControls();
    void PlaceControls();
    void PlaceAccessControls();
    void ApplyControl(int id, bool shown, bool enabled);
    // The hint button and the reason beside the play buttons follow the selection and turn.
    void UpdatePlayHelp();
    void OnTableEventFor(const TableEvent& event);
    void ShowAutoPlayNotice(bool shown);
    void UpdateQuickSelect();
    void FlyPile(int position);
    void RelightPlates();
    void StartDecisionCountdown(bool start);
    void ShowDecisionCountdown();
    static constexpr int kDecisionSeconds = 10;
    TablePictureState PictureState() const;
    QRect TargetArea(RedrawTarget target, int position) const;
    void Recompose(const QRect& area, bool hideClock = false);
    void FlushNow();
    void EnsureBuffer();
    void StartModelTimer(int id, int ms);
    void StopModelTimer(int id);
    void OnModelTimer(int id);
    void DealCard(const TableEvent& event);
    void HoldFor(int ms);
    bool PointInOwnHand(const QPoint& p, int* x, int* y) const;
    // The table in layout units (the widget shrunk by the table scale) and back to the widget.
    QRect LayoutArea() const;
    QRect ToWidget(const QRect& layoutArea) const;
    QRect PlaceInWidget(const QRect& layoutArea) const;
    QPoint ToLayout(const QPointF& widgetPoint) const;
    void UpdateScale();
    void PaintMargin();

    // Boxes, after the model call that asked for them has returned.
    void AskBlackFive();
    void ShowDealResult();
    kelt::table::ResultSummary SummariseResult() const;
    void ShowExitVote(const kelt::table::TableEvent& event);
    int RunBox(const QString& kind, const QString& text, const QString& ok, const QString& cancel,
               int style, int extraHeight, int extraWidth, bool single, int yOffset);
    void OnLookCardsButton();
    void OnStartFailed(const std::string& errorText);
    std::string ChairName(int chair) const;

    CTableModel model_;
    CCardImages cards_;
    CTableBitmaps bitmaps_;
    CSkinPictures skin_;
    std::unique_ptr<CTablePainter> painter_;

    QImage back_;
    QRegion pending_;
    QColor tableColor_{0, 64, 0};
    QPixmap cloth_;
    bool smallScreen_ = false;
    CardSizeMode cardSizeMode_ = CardSizeMode::Classic;
    double scale_ = 1.0;
    table::TableFrame frame_;
    bool counterShown_ = false;
    bool noStartButton_ = false;
    int dealStepMs_ = kelt::rules::kDealCardIntervalMs;
    bool pausesEnabled_ = true;
    int ownSpacing_ = 0;  // the own hand's spacing while a change is animated
    int targetSpacing_ = 0;
    int spacingTimer_ = 0;  // timer 23
    int lookTimer_ = 0;     // timer 7
    int decisionTimer_ = 0;
    int decisionLeft_ = 0;
    QHash<int, QTimer*> timers_;
    QHash<int, int> timerRuns_;  // by timer id: bumped by every start and stop
    QHash<int, QWidget*> controls_;
    std::function<int(const QString&, const QString&)> boxAnswerer_;
    std::function<void(int)> asideSound_;
    int litPlate_ = -1;
    // The black-five question while it is open: a reset of the table (the connection lost)
    // closes it, so that the newer box does not land on top of a question for a dead table.
    QPointer<QDialog> openQuestion_;
    // The result box while it is open: a watcher's next deal may start before it closes.
    QPointer<QDialog> openResult_;
    QPushButton* replayButton_ = nullptr;
    QLabel* banner_ = nullptr;
    std::unique_ptr<CTableMotion> motion_;
    int pendingFlight_ = -1;              // the seat whose play is laid out next
    CTableKeyboard* keyboard_ = nullptr;  // children of the view
    CTableSpeech* speech_ = nullptr;

    // The last result, for the box.
    std::int32_t resultFlags_ = 0;
    int resultFirstOut = -1;
    std::array<std::int32_t, 5> resultPoints_{};
};

}  // namespace kelt::table
