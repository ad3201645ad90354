// The table's boxes: the black-five question, the deal result, the exit vote and the failed
// ready request. Each opens from the event loop after the model call that asked for it, so
// that the model is never re-entered from inside one of its own calls.
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/gbk.h"
#include "table/widgets/game_sound.h"
#include "table/widgets/result_box.h"
#include "table/widgets/result_text.h"
#include "table/widgets/table_view.h"
#include "ui/game_message_box.h"
#include "ui/hyperlink_static.h"
#include "ui/plain_text.h"
#include "ui/slide_popup.h"

namespace kelt::table {

namespace {

// Turns each CRLF pair into one line feed for the Qt widgets; a carriage return standing alone is
// kept.
QString BoxText(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// The first `limit` bytes of a text as the platform counts them (GBK), never cutting a
// character; UTF-8 in and out.
std::string FirstGbkBytes(const std::string& utf8, std::size_t limit) {
    // The cut has to happen in GBK, where a Chinese character takes two bytes against three in
    // UTF-8: a limit of 64 lets 32 of them through, while 64 bytes of UTF-8 would hold only 21.
    return kelt::platform::GbkToUtf8(
        kelt::platform::CutGbk(kelt::platform::Utf8ToGbk(utf8), limit));
}

}  // namespace

// Returns the box's exec code, or whatever boxAnswerer_ says when one is set. The real box blocks
// in its own event loop, so the model and the table may have changed by the time this returns.
int CTableView::RunBox(const QString& kind, const QString& text, const QString& ok,
                       const QString& cancel, int style, int extraHeight, int extraWidth,
                       bool single, int yOffset) {
    // An answerer replaces the window altogether and gets the text as passed in, without the line
    // that is added below for black_five.
    if (boxAnswerer_) {
        return boxAnswerer_(kind, text);
    }
    kelt::ui::CGameMessageBox box(window());
    QString shown = text;
    if (kind == QStringLiteral("black_five")) {
        // The question's seconds come out of the banker's first turn: say so.
        shown += QStringLiteral("\n10秒内不选即为不亮；庄家的出牌计时同时在走。");
    }
    box.SetText(shown);
    box.SetCaptions(ok, cancel);
    box.SetStyle(style);
    // These ten seconds are also written out in the black_five line above, so the two have to
    // change together.
    box.SetCountdown(10);
    box.SetExtraSize(extraHeight, extraWidth);
    box.SetSingleButton(single);
    // Open comes before the move because it fits the box to its text, and width() and height() are
    // final only after that. It also starts the countdown; exec calls it again, which then does
    // nothing.
    box.Open();
    // Centred over the table (below the centre for the question).
    const QPoint centre = mapToGlobal(rect().center());
    box.move(centre.x() - box.width() / 2, centre.y() - box.height() / 2 + yOffset);
    if (kind == QStringLiteral("black_five")) {
        // Lets the question be reached while exec blocks; the box is a local, so it exists only
        // for that time.
        openQuestion_ = &box;
    }
    return box.exec();
}

// Asks the model again whether the question is still open, as other events may have run since it
// was raised. Any result other than kOk is passed on as a no.
void CTableView::AskBlackFive() {
    if (!model_.AwaitingBlackFive()) {
        return;
    }
    // The -15 asks for a shorter box: its message area becomes 47 - 15 = 32 pixels high, and a
    // text that needs more makes the box grow again. The 50 puts its centre 50 pixels below the
    // table's.
    const int answer =
        RunBox(QStringLiteral("black_five"), QStringLiteral("是否要亮黑５？(亮黑５后输赢翻倍)"),
               QStringLiteral("亮"), QStringLiteral("不亮"), 4, -15, 0, false, 50);
    model_.AnswerBlackFive(answer == kelt::ui::CGameMessageBox::kOk);
}

void CTableView::ShowDealResult() {
    DealResultText r;
    r.flags = resultFlags_;
    for (int position = 0; position < 5; ++position) {
        r.names[position] = model_.Seats().Seat(position).name;
        const int chair = model_.ChairAt(position);
        r.points[position] = chair >= 0 && chair < 5 ? resultPoints_[chair] : 0;
    }
    r.firstOutName = ChairName(resultFirstOut);
    const QString text = BoxText(BuildDealResultText(r));

    const kelt::table::ResultSummary summary = SummariseResult();
    if (services_.chat) {
        for (const std::string& line : kelt::table::ResultChatLines(summary)) {
            services_.chat(line);
        }
    }
    if (boxAnswerer_) {
        RunBox(QStringLiteral("result"), text, QStringLiteral("确定"), QStringLiteral("取消"), 0,
               90, -60, true, 0);
    } else {
        CResultBox box(summary, tableColor_, cloth_, window(),
                       ResultBoxScale(static_cast<int>(summary.rows.size())));
        box.SetCountdown(10);
        const QRect area = ResultBoxArea(static_cast<int>(summary.rows.size()));
        box.SlideIn(mapToGlobal(area.topLeft()), motion_->Enabled());
        openResult_ = &box;
        box.exec();
    }
    model_.ClearTable();
    emit resultShown(text);
}

QRect CTableView::ReadyMarkArea(int position) const {
    const QRect r = painter_->ReadyMarkArea(model_, CurrentLayout(), position);
    return r.isNull() ? QRect() : PlaceInWidget(r);
}

QRect CTableView::ResultBoxArea(int rows) const {
    // Centred between the top seats' clocks (where their 准备 marks show while the box is open)
    // and the own hand, where the deck lay: the hands shown at the deal's end stay in view
    // around it.
    const Layout l = CurrentLayout();
    const int top = ClockRect(l, 1).bottom;
    const int bottom = HandRect(l, kOwnPosition).top;
    const QPoint centre = ToWidget(QRect(l.width / 2, (top + bottom) / 2, 0, 0)).topLeft();
    QRect area(QPoint(), CResultBox::SizeFor(rows, ResultBoxScale(rows)));
    area.moveCenter(centre);
    return area;
}

double CTableView::ResultBoxScale(int rows) const {
    // The table's scale, a little less on a table too low for the box between those rows.
    const Layout l = CurrentLayout();
    const int room = HandRect(l, kOwnPosition).top - ClockRect(l, 1).bottom - 2;
    const int height = CResultBox::SizeFor(rows, 1.0).height();
    return room >= height ? scale_ : scale_ * room / height;
}

// Reorders the model's last result from chairs to table positions. It reads the model afresh, so
// it has to run before anything replaces that result.
kelt::table::ResultSummary CTableView::SummariseResult() const {
    kelt::table::ResultFacts facts;
    const kelt::table::DealResult& result = model_.LastResult();
    facts.flags = result.flags;
    for (int position = 0; position < 5; ++position) {
        facts.names[position] = model_.Seats().Seat(position).name;
        const int chair = model_.ChairAt(position);
        // A position without a valid chair keeps the defaults of ResultFacts for points and
        // silver, but still gets its name and place.
        if (chair >= 0 && chair < 5) {
            facts.points[position] = result.points[chair];
            facts.silver[position] = result.silver[chair];
        }
        facts.places[position] = model_.Marks().Place(position);
    }
    facts.firstOutPosition = model_.PositionOf(result.firstOut);
    // The qualified name is needed: inside the class, plain SummariseResult finds this member and
    // hides the free function.
    return kelt::table::SummariseResult(facts);
}

// Copies what the vote needs out of the event, because the popup is answered long after this
// function has returned.
void CTableView::ShowExitVote(const kelt::table::TableEvent& e) {
    const std::int32_t requester = e.id;
    const int chair = e.chair;
    const std::int32_t value = e.value;
    std::string text =
        "[" + ChairName(chair) + "]请求退出,是否同意?\r\n\r\n" + FirstGbkBytes(e.text, 64) + "\r\n";
    if (boxAnswerer_) {
        const int answer = boxAnswerer_(QStringLiteral("exit_vote"), BoxText(text));
        // Zero from the answerer means that no vote is sent; any other value except kOk votes
        // against.
        if (answer != 0) {
            model_.VoteExit(requester, chair, value, answer == kelt::ui::CGameMessageBox::kOk);
        }
        return;
    }
    auto* popup = new kelt::ui::CSlidePopup(window());  // deletes itself once slid away
    popup->SetSize(200, 150);
    popup->SetDisplayTime(30);
    const QColor teal(0, 128, 128);
    popup->SetGradient(teal.lighter(130), teal, teal.darker(130));
    auto* layout = new QVBoxLayout(popup);
    auto* label = kelt::ui::NewPlainLabel(BoxText(text), popup);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(label, 1);
    auto* links = new QHBoxLayout;
    // The last arguments, 1 and 0, tell the two links apart; the lambda below takes an id of 1 as
    // agreement.
    auto* agree = new kelt::ui::CHyperLinkStatic(QStringLiteral("同意"), popup, 1);
    auto* refuse = new kelt::ui::CHyperLinkStatic(QStringLiteral("拒绝"), popup, 0);
    for (kelt::ui::CHyperLinkStatic* link : {agree, refuse}) {
        link->SetColours(QColor(255, 255, 160), QColor(255, 255, 160), QColor(255, 255, 255));
    }
    links->addStretch();
    links->addWidget(agree);
    links->addSpacing(24);
    links->addWidget(refuse);
    links->addStretch();
    layout->addLayout(links);
    // The popup belongs to the window, not to this view, and may outlive it; a click then only
    // hides the popup and casts no vote.
    QPointer<CTableView> self(this);
    auto answer = [self, popup, requester, chair, value](int id) {
        PlayGameSoundDirect(kSoundClick);
        popup->Hide();
        if (self) {
            self->model_.VoteExit(requester, chair, value, id == 1);
        }
    };
    // With the popup as context object, both connections end with it, so the lambda never runs
    // with a dead popup pointer.
    connect(agree, &kelt::ui::CHyperLinkStatic::clicked, popup, answer);
    connect(refuse, &kelt::ui::CHyperLinkStatic::clicked, popup, answer);
    const QRect frame = window()->frameGeometry();
    // The 200 repeats the width from SetSize: with the frame's right edge at 1000 the popup starts
    // at 1000 - 10 - 200 = 790, leaving a margin of 10.
    popup->SetPosition(frame.right() - 10 - 200, frame.bottom() - 10);
    popup->Start();
}

void CTableView::OnStartFailed(const std::string& errorText) {
    // The request's own text says why; a failure without one still tells the user something.
    const QString text =
        errorText.empty() ? QStringLiteral("无法连接游戏服务器，请稍后再试。") : BoxText(errorText);
    if (!boxAnswerer_) {
        kelt::ui::ShowPlainMessageBox(window(), QMessageBox::Information, window()->windowTitle(),
                                      text);
    } else {
        boxAnswerer_(QStringLiteral("start_failed"), text);
    }
    // The close request comes last, as it may lead to this view's end; no member is touched after
    // it. Without the callback the window simply stays open.
    if (services_.closeMainWindow) {
        services_.closeMainWindow();
    }
}

}  // namespace kelt::table
