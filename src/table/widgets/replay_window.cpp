/*
 * Replays a recorded deal on a painted table, move by move. ShowDeal fetches a deal and loads it
 * into replay_, which holds the current step; buttons, keys, slider and timer all move that step
 * through StepTo. Refresh then brings the canvas, slider, buttons, result and status line into
 * agreement with replay_. The canvas composes a table model from the replay and lets the table's
 * own painter draw it.
 */
#include "table/widgets/replay_window.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "table/table_model.h"
#include "table/widgets/card_images.h"
#include "table/widgets/skin_pictures.h"
#include "table/widgets/table_bitmaps.h"
#include "table/widgets/table_painter.h"
#include "ui/plain_text.h"

namespace kelt::table {

namespace {

// The replayed table is composed, never played: nothing it would send or time goes anywhere.
class ComposedOnly : public ITableEventSink, public ITableRequests, public IRoundStatus {
public:
    void OnTableEvent(const TableEvent&) override {}
    bool StartGame(std::string&) override { return false; }
    protocol::PlayAnswer PlayCards(std::span<const std::int32_t>) override { return {}; }
    bool Pass(int&, bool&) override { return false; }
    bool PlayForChair(int) override { return false; }
    bool PassForChair(int) override { return false; }
    bool SetAutoPlay(bool) override { return false; }
    bool ShowBlackFive(bool) override { return false; }
    bool AnswerExit(std::int32_t, int, std::int32_t, int) override { return false; }
    bool FetchTableStatus() override { return false; }
    void RestartClient() override {}
    // SetValue keeps nothing, so this is 0 whatever was set before.
    std::int32_t Value(int) const override { return 0; }
    void SetValue(int, std::int32_t) override {}
};

constexpr int kTableWidth = 800;
constexpr int kTableHeight = 600;

}  // namespace

// The painted table of the replay: the table's own painter over a model the window composes.
class CReplayCanvas : public QWidget {
public:
    explicit CReplayCanvas(QWidget* parent)
        : QWidget(parent), model_(null_, null_, null_), painter_(cards_, bitmaps_, skin_) {
        setMinimumSize(kTableWidth, kTableHeight);
        // Qt does not clear the background for an opaque widget, so paintEvent has to cover the
        // whole area itself; it hands the painter the full rect().
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAccessibleName(QStringLiteral("回放牌桌"));
    }

    // Composes the whole table from the replay's current step instead of applying one move, so
    // stepping back and jumping work the same way as stepping forward. The replay counts by chair
    // while cards, seats and marks count by position, hence the PositionOf calls.
    void Show(const CDealReplay& replay) {
        const protocol::DealCourseReply& course = replay.Course();
        // A record without an own chair (negative) is shown from chair 0.
        const int own = course.ownChair >= 0 ? course.ownChair : 0;
        model_.SetIdentity(own, false);
        for (int chair = 0; chair < kSeatCount; ++chair) {
            model_.FillSeat(chair, course.userIds[static_cast<std::size_t>(chair)],
                            replay.Seat(chair).name);
        }
        CCardTable& cards = model_.ComposedCards();
        cards.LayoutNewDeal(false);
        cards.EmptyDeck();
        CSeatBoard& seats = model_.ComposedSeats();
        seats.ClearFlags();
        seats.ClearClock();
        for (int chair = 0; chair < kSeatCount; ++chair) {
            const int position = model_.PositionOf(chair);
            const ReplaySeat& seat = replay.Seat(chair);
            cards.SetHandCount(position, static_cast<int>(seat.hand.size()), seat.hand);
            cards.SetHandFaceUp(position, true);
            cards.SetPlayed(position, static_cast<int>(seat.pile.size()), seat.pile);
            if (SeatRecord* record = seats.MutableSeat(position)) {
                // Both the banker and the shown partner count as the banker's side, but only the
                // partner gets the blackFive mark. With banker 0 and PartnerShown 2, chairs 0 and
                // 2 are bankerSide and chair 2 alone has blackFive. If PartnerShown matches no
                // chair, the banker stands alone.
                record->bankerSide = chair == course.banker || chair == replay.PartnerShown();
                record->blackFive = chair == replay.PartnerShown();
                record->ready = chair == replay.ToMove();  // the name of the one to move shows
            }
        }
        CTrickMarks& marks = model_.ComposedMarks();
        marks.NewDeal();
        for (int chair = 0; chair < kSeatCount; ++chair) {
            const int position = model_.PositionOf(chair);
            if (replay.Seat(chair).passed) {
                marks.OnPassed(position);
            }
        }
        // Places in the order they were taken.
        for (int place = 1; place <= kSeatCount; ++place) {
            // Searching the chairs anew for each place reports the finishers by place, not by
            // chair: if chair 0 came second and chair 3 first, chair 3 is marked first. Chairs
            // whose place lies outside 1 to kSeatCount are passed over.
            for (int chair = 0; chair < kSeatCount; ++chair) {
                if (replay.Seat(chair).place == place) {
                    marks.OnPlayed(model_.PositionOf(chair), 0);
                }
            }
        }
        model_.SetComposedCardsOnTable(true);
        // The banker is kept as a chair number but the next to move as a position, which is what
        // PlateRect is given below. Do not mix the two.
        bankerChair_ = course.banker;
        toMove_ = model_.PositionOf(replay.ToMove());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        TablePictureState state;
        // The layout is worked out from the current size on each paint, so it follows resizing.
        // The frame below uses the same layout and therefore stays on the plate the painter drew.
        state.layout =
            Layout{width(), height(), MiddleRowOffset(false), CCardTable::kNarrowSpacing};
        state.bankerChair = bankerChair_;
        state.readableFan = true;
        painter_.Paint(p, model_, state, rect());
        if (toMove_ >= 0) {
            // Whose move comes next: a frame round his plate.
            p.setPen(QPen(QColor(255, 255, 0), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(
                CTablePainter::ToQRect(PlateRect(state.layout, toMove_)).adjusted(1, 1, -1, -1));
        }
    }

private:
    // The order of these members matters: null_ must exist before model_, which receives it as
    // event sink, requests and round status, and the three picture sources before painter_. They
    // are destroyed in reverse.
    ComposedOnly null_;
    CTableModel model_;
    CCardImages cards_;
    CTableBitmaps bitmaps_;
    CSkinPictures skin_;
    CTablePainter painter_;
    int bankerChair_ = -1;
    int toMove_ = -1;
};

// Only builds the controls and connects them; no deal is fetched until ShowDeal is called.
CReplayWindow::CReplayWindow(Fetch fetch, QWidget* parent)
    : QDialog(parent), fetch_(std::move(fetch)) {
    setWindowTitle(QStringLiteral("牌局回放"));
    setAccessibleName(QStringLiteral("牌局回放"));
    canvas_ = new CReplayCanvas(this);
    // The status and result lines name the players: plain text.
    status_ = ui::NewPlainLabel(QString(), this);
    status_->setAccessibleName(QStringLiteral("回放状态"));
    status_->setTextInteractionFlags(Qt::TextSelectableByKeyboard);
    result_ = ui::NewPlainLabel(QString(), this);
    result_->setAccessibleName(QStringLiteral("结算"));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setAccessibleName(QStringLiteral("步数"));
    auto button = [this](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setAccessibleName(QString::fromUtf8(name));
        // Push buttons in a QDialog are auto-default, so without this Enter could press one of
        // them.
        b->setAutoDefault(false);
        return b;
    };
    older_ = button("上一局", "上一局");
    first_ = button("|◀", "回到开始");
    previous_ = button("◀", "上一步");
    play_ = button("播放", "播放");
    next_ = button("▶", "下一步");
    last_ = button("▶|", "跳到结束");
    newer_ = button("下一局", "下一局");
    timer_ = new QTimer(this);
    timer_->setInterval(800);

    auto* controls = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{older_, first_, previous_, play_, next_, last_, newer_}) {
        controls->addWidget(w);
    }
    controls->addWidget(slider_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(canvas_, 1);
    layout->addWidget(status_);
    layout->addLayout(controls);
    layout->addWidget(result_);

    // back_ counts away from the latest deal, so an older deal is back_ + 1 and a newer one back_
    // - 1.
    connect(older_, &QPushButton::clicked, this, [this] { ShowDeal(back_ + 1); });
    connect(newer_, &QPushButton::clicked, this, [this] { ShowDeal(back_ - 1); });
    connect(first_, &QPushButton::clicked, this, [this] { StepTo(0); });
    connect(last_, &QPushButton::clicked, this, [this] { StepTo(replay_.MoveCount()); });
    connect(previous_, &QPushButton::clicked, this, [this] { StepTo(replay_.Step() - 1); });
    connect(next_, &QPushButton::clicked, this, [this] { StepTo(replay_.Step() + 1); });
    connect(play_, &QPushButton::clicked, this, [this] { SetPlaying(!Playing()); });
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (v != replay_.Step()) {
            StepTo(v);
        }
    });
    // The stepping keys work whichever control has the focus (a focused button would take the
    // arrows to move the focus); Space is left to a focused button and plays otherwise.
    const std::pair<int, std::function<void()>> keys[] = {
        {Qt::Key_Left, [this] { StepTo(replay_.Step() - 1); }},
        {Qt::Key_Right, [this] { StepTo(replay_.Step() + 1); }},
        {Qt::Key_Home, [this] { StepTo(0); }},
        {Qt::Key_End, [this] { StepTo(replay_.MoveCount()); }},
        {Qt::Key_PageUp, [this] { ShowDeal(back_ + 1); }},
        {Qt::Key_PageDown, [this] { ShowDeal(back_ - 1); }},
    };
    for (const auto& [key, action] : keys) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    }
    // The end is checked after the step, so playing stops as the last move appears and not one
    // interval later.
    connect(timer_, &QTimer::timeout, this, [this] {
        StepTo(replay_.Step() + 1);
        if (replay_.AtEnd()) {
            SetPlaying(false);
        }
    });
}

CReplayWindow::~CReplayWindow() = default;

// Stops playing before the fetch, so the timer cannot step while the deal changes. back_, the deal
// count and the title change only once the record has loaded, so after a failure they still name
// the earlier deal.
bool CReplayWindow::ShowDeal(int back) {
    if (back < 0) {
        return false;
    }
    SetPlaying(false);
    protocol::DealCourseReply course;
    // A missing fetch function counts as a failed fetch. LastAnswer can be Ok although ShowDeal
    // returned false, namely when the record arrived but Load refused it.
    const Answer answer = fetch_ ? fetch_(back, course) : Answer::Failed;
    lastAnswer_ = answer;
    std::string error;
    if (answer != Answer::Ok || !replay_.Load(course, &error)) {
        Announce(answer == Answer::NoSuchDeal ? QStringLiteral("没有更早的牌局了。")
                                              : QStringLiteral("无法取得牌局记录。"));
        return false;
    }
    back_ = back;
    dealCount_ = course.dealCount;
    // back is zero-based but shown from one: back 0 of 20 deals reads 1/20.
    setWindowTitle(QStringLiteral("牌局回放 — 第 %1 局（最近第 %2/%3 局）")
                       .arg(course.gameNo)
                       .arg(back + 1)
                       .arg(dealCount_));
    slider_->setRange(0, replay_.MoveCount());
    Refresh();
    return true;
}

// Passes the step on unchecked: the Left key at step 0 asks for -1, so Seek has to cope with
// values outside the deal.
void CReplayWindow::StepTo(int step) {
    replay_.Seek(step);
    Refresh();
}

bool CReplayWindow::Playing() const {
    return timer_->isActive();
}

// Starting at the end rewinds to step 0 first, since there would be no move left to play.
void CReplayWindow::SetPlaying(bool on) {
    if (on && replay_.AtEnd()) {
        replay_.Seek(0);
        Refresh();
    }
    if (on) {
        timer_->start();
    } else {
        timer_->stop();
    }
    // The button names what the next click does, not the present state; the accessible name is
    // kept equal to it.
    play_->setText(on ? QStringLiteral("暂停") : QStringLiteral("播放"));
    play_->setAccessibleName(play_->text());
}

void CReplayWindow::SetPlayIntervalMs(int ms) {
    timer_->setInterval(ms);
}

QString CReplayWindow::StatusText() const {
    return status_->text();
}

void CReplayWindow::Refresh() {
    canvas_->Show(replay_);
    // Signals are held back so that a value set from the replay is not handled like a drag by the
    // user.
    slider_->blockSignals(true);
    slider_->setValue(replay_.Step());
    slider_->blockSignals(false);
    first_->setEnabled(replay_.Step() > 0);
    previous_->setEnabled(replay_.Step() > 0);
    next_->setEnabled(!replay_.AtEnd());
    last_->setEnabled(!replay_.AtEnd());
    // With dealCount_ 5 the oldest deal is back_ 4: 4 + 1 < 5 is false and the button goes grey.
    // PageUp does not look at the button and still calls ShowDeal.
    older_->setEnabled(back_ + 1 < dealCount_);
    newer_->setEnabled(back_ > 0);
    QStringList lines;
    // Before the end the list stays empty, which clears a settlement shown earlier.
    if (replay_.AtEnd()) {
        for (const std::string& line : replay_.ResultLines()) {
            lines << QString::fromStdString(line);
        }
    }
    result_->setText(lines.join(QLatin1Char('\n')));
    Announce(QString::fromStdString(replay_.StatusText()));
}

// Also carries ShowDeal's failure messages, which stay until the next Refresh writes the step's
// status over them.
void CReplayWindow::Announce(const QString& text) {
    status_->setText(text);
    // Screen readers hear each step as it comes.
    QAccessibleEvent changed(status_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void CReplayWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        SetPlaying(!Playing());
        return;
    }
    // The other keys keep their dialog meaning, such as Escape to close.
    QDialog::keyPressEvent(event);
}

}  // namespace kelt::table
