#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "protocol/card_game_connection.h"
#include "table/deal_replay.h"

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace kelt::table {

class CReplayCanvas;

// The deal replay: one of the player's recent deals on a painted table with every hand face up,
// stepped or played move by move, the settlement at the end. Older and newer deals are fetched
// on demand. Keys: Left/Right step, Home/End, Space plays or pauses, PageUp/PageDown change
// the deal.
class CReplayWindow : public QDialog {
    Q_OBJECT
public:
    using Answer = protocol::CCardGameConnection::DealCourseAnswer;
    // Fetches the user's deal `back` deals before his latest.
    using Fetch = std::function<Answer(int back, protocol::DealCourseReply& out)>;

    CReplayWindow(Fetch fetch, QWidget* parent = nullptr);
    ~CReplayWindow() override;

    // Shows the deal `back` deals before the latest; false (and a message in the window) when
    // there is none or the record does not add up.
    bool ShowDeal(int back);
    const CDealReplay& Replay() const { return replay_; }
    int Back() const { return back_; }
    // The server's answer to the last fetch (Unsupported: a server without the replay).
    Answer LastAnswer() const { return lastAnswer_; }
    void StepTo(int step);
    bool Playing() const;
    void SetPlaying(bool on);
    // The words a screen reader hears for the current step (also the status line).
    QString StatusText() const;
    // Pace of playing, ms per move; tests shorten it.
    void SetPlayIntervalMs(int ms);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Refresh();
    void Announce(const QString& text);

    Fetch fetch_;
    CDealReplay replay_;
    int back_ = 0;
    Answer lastAnswer_ = Answer::Failed;
    int dealCount_ = 0;
    CReplayCanvas* canvas_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* result_ = nullptr;  // the last label of the window
    QSlider* slider_ = nullptr;
    QPushButton* older_ = nullptr;
    QPushButton* newer_ = nullptr;
    QPushButton* first_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* last_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace kelt::table
