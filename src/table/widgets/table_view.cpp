/*
 * Shows the card table and turns the model's events into pictures, sounds, timers and button
 * states. Model output arrives in OnTableEvent; clicks, timer expiries and mouse positions go the
 * other way into model_. Drawing has two stages: Recompose paints an area, given in layout units,
 * into back_, and paintEvent copies back_ to the window and lays moving cards over it. frame_ and
 * scale_ link layout units to widget pixels, so after a size change UpdateScale has to run before
 * anything is placed or composed. Areas composed but not yet shown gather in pending_, which
 * FlushNow paints before a pause.
 */
#include "table/widgets/table_view.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "protocol/round_status.h"
#include "table/hand_selection.h"
#include "table/table_announcer.h"
#include "table/widgets/game_sound.h"
#include "table/widgets/table_accessible.h"
#include "table/widgets/table_keyboard.h"
#include "table/widgets/table_speech.h"
#include "ui/game_message_box.h"
#include "ui/icon_button.h"
#include "ui/local_wait.h"
#include "ui/plain_text.h"

namespace kelt::table {

namespace {

constexpr int kSpacingTimerMs = 100;
constexpr int kLookButtonMs = 15000;

QFont ButtonFont() {
    // The buttons' face is a regular script font where the system has one.
    QFont f(QStringLiteral("楷体_GB2312"));
    f.setPixelSize(16);
    f.setBold(true);
    return f;
}

// `base` grown with the table; at 1.0 it is `base` itself, so a table made small again does
// not keep the large text of an earlier size.
QFont ScaledFont(QFont base, double scale) {
    // A QFont holds either a pixel or a point size, and pixelSize() is -1 when points were set, so
    // the branch scales the one in use. Pixel sizes are cut, not rounded: 16 at 1.3 gives 20.
    if (base.pixelSize() > 0) {
        base.setPixelSize(static_cast<int>(base.pixelSize() * scale));
    } else {
        base.setPointSizeF(base.pointSizeF() * scale);
    }
    return base;
}

}  // namespace

CTableView::CTableView(ITableRequests& requests, IRoundStatus& status, TableViewServices services,
                       QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      model_(*this, requests, status),
      cards_(devicePixelRatioF()),
      bitmaps_(devicePixelRatioF()),
      painter_(std::make_unique<CTablePainter>(cards_, bitmaps_, skin_)),
      asideSound_(PlayGameSoundAside) {
    // Before anything asks for the view's accessible interface, which is then kept.
    CTableAccessible::Install();
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel comes from the back buffer
    // Without tracking, Qt sends moves only while a button is held, and the hand cursor over the
    // cards would not show.
    setMouseTracking(true);
    setMinimumSize(200, 200);
    // A click on the table takes the keys from the chat input; Tab reaches it too.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("牌桌"));
    // The motion object draws through these callbacks: the first repaints the still picture in an
    // area, the second draws a card by picture id, the third a pass mark. They read the view's
    // members when called, so they see the layout of that moment.
    motion_ = std::make_unique<CTableMotion>(
        [this](const QRect& area) { Recompose(area); },
        [this](QPainter& p, QPointF at, int id) { p.drawPixmap(at, cards_.Picture(id)); },
        [this](QPainter& p, int position) {
            painter_->PaintPassMarkAt(p, CurrentLayout(), position);
        });
    motion_->SetEnabled(!DesktopPrefersReducedMotion());
    CreateControls();
    keyboard_ = new CTableKeyboard(*this);
    speech_ = new CTableSpeech(*this);
}

CTableView::~CTableView() = default;

// Builds the child widgets once; ApplyControl and the label methods show them as the game needs.
// Most enter controls_ under their id, the key by which PlaceControls asks for their place and
// ApplyControl finds them. replayButton_ and banner_ stay outside the map and are placed by
// PlaceAccessControls.
void CTableView::CreateControls() {
    struct ButtonSpec {
        int id;
        const char* text;
        bool scriptFont;
    };
    static constexpr ButtonSpec kButtons[] = {
        {kStartButton, "开始", true},       {kPlayButton, "出牌", true},
        {kPassButton, "放弃", true},        {kLookCardsButton, "请求看牌", true},
        {kAutoPlayOnButton, "托管", false}, {kAutoPlayOffButton, "取消托管", false},
        {kHintButton, "提示", true},
    };
    for (const ButtonSpec& spec : kButtons) {
        auto* b = new QPushButton(QString::fromUtf8(spec.text), this);
        b->setObjectName(QStringLiteral("button%1").arg(spec.id));
        if (spec.scriptFont) {
            b->setFont(ButtonFont());
        }
        // A click on a button must not take the keys away from the table.
        b->setFocusPolicy(Qt::NoFocus);
        // The skin gives every state the same text colour; whether 出牌 may be pressed must
        // still show. Only this role is kept when the skin's palette arrives.
        QPalette palette = b->palette();
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
        b->setPalette(palette);
        b->hide();
        controls_.insert(spec.id, b);
    }
    connect(Button(kStartButton), &QPushButton::clicked, this, [this] { model_.OnStart(); });
    connect(Button(kPlayButton), &QPushButton::clicked, this, [this] { model_.OnPlay(); });
    connect(Button(kPassButton), &QPushButton::clicked, this, [this] { model_.OnPass(); });
    connect(Button(kAutoPlayOnButton), &QPushButton::clicked, this,
            [this] { model_.OnAutoPlayOn(); });
    connect(Button(kAutoPlayOffButton), &QPushButton::clicked, this,
            [this] { model_.OnAutoPlayOff(); });
    connect(Button(kLookCardsButton), &QPushButton::clicked, this, [this] { OnLookCardsButton(); });
    connect(Button(kHintButton), &QPushButton::clicked, this, [this] {
        model_.OnHint();
        UpdatePlayHelp();
    });
    auto* reason = kelt::ui::NewPlainLabel(QString(), this);
    reason->setObjectName(QStringLiteral("playReason"));
    reason->setAccessibleName(QStringLiteral("不能出牌的原因"));
    // Clicks on the label go through to the table beneath, so the cards it covers still react.
    reason->setAttribute(Qt::WA_TransparentForMouseEvents);
    reason->setStyleSheet(QStringLiteral(
        "QLabel { color: #ffff60; background: rgba(0, 0, 0, 110); border-radius: 4px; "
        "padding: 0 6px; }"));
    reason->hide();
    controls_.insert(kelt::table::kPlayReasonLabel, reason);
    auto* countdown = new QLabel(this);
    countdown->setObjectName(QStringLiteral("decisionCountdown"));
    countdown->setAlignment(Qt::AlignCenter);
    countdown->setAttribute(Qt::WA_TransparentForMouseEvents);
    countdown->setStyleSheet(QStringLiteral(
        "QLabel { color: #ffff60; background: rgba(0, 0, 0, 110); border-radius: 4px; "
        "font-weight: bold; }"));
    countdown->hide();
    controls_.insert(kelt::table::kDecisionCountdownLabel, countdown);
    auto* notice = kelt::ui::NewPlainLabel(QString::fromUtf8(kAutoPlayByTimeoutsNotice), this);
    notice->setObjectName(QStringLiteral("autoPlayNotice"));
    notice->setAccessibleName(QStringLiteral("自动托管提示"));
    notice->setWordWrap(true);
    notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    notice->setStyleSheet(QStringLiteral(
        "QLabel { color: #ffffff; background: rgba(150, 40, 0, 200); border: 1px solid #ffbe00; "
        "border-radius: 4px; padding: 2px 6px; }"));
    notice->hide();
    controls_.insert(kelt::table::kAutoPlayNoticeLabel, notice);

    static const char* const kTips[4] = {"单张", "对子", "三张", "炸弹"};
    // i is at once the offset from kQuickSelectFirst, the index of the tip and the QuickSelectKind
    // passed to the model, so the order of kTips must follow that enum. The last button, i = 3,
    // gets the tip 炸弹 and asks for kind 3.
    for (int i = 0; i < 4; ++i) {
        auto* b = new kelt::ui::CIconButton(this);
        b->setObjectName(QStringLiteral("button%1").arg(kQuickSelectFirst + i));
        b->SetTooltipText(QString::fromUtf8(kTips[i]));
        b->setAccessibleName(QStringLiteral("选") + QString::fromUtf8(kTips[i]));
        b->SetFlat(true);
        b->SetIcon(QuickSelectIcon(i));
        b->hide();
        controls_.insert(kQuickSelectFirst + i, b);
        connect(b, &QAbstractButton::clicked, this,
                [this, i] { model_.OnQuickSelect(static_cast<QuickSelectKind>(i)); });
    }
    replayButton_ = new QPushButton(QStringLiteral("回放"), this);
    replayButton_->setObjectName(QStringLiteral("replayButton"));
    replayButton_->setAccessibleName(QStringLiteral("牌局回放"));
    replayButton_->setToolTip(QStringLiteral("回看最近的牌局 (R)"));
    replayButton_->setFocusPolicy(Qt::NoFocus);
    replayButton_->setVisible(static_cast<bool>(services_.openReplay));
    banner_ = kelt::ui::NewPlainLabel(QString(), this);
    banner_->setObjectName(QStringLiteral("tableBanner"));
    banner_->setAccessibleName(QStringLiteral("牌桌提示"));
    banner_->setAlignment(Qt::AlignCenter);
    banner_->setWordWrap(true);
    banner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    banner_->setStyleSheet(QStringLiteral(
        "QLabel { color: #ffffff; background: rgba(120, 0, 0, 215); border: 2px solid #ffbe00; "
        "border-radius: 8px; padding: 8px; font-weight: bold; }"));
    banner_->hide();
    connect(replayButton_, &QPushButton::clicked, this, [this] { OpenReplay(); });
    auto* wait = new QLabel(this);
    wait->setPixmap(bitmaps_.Bitmap(IDB_DECISION_WAIT));
    wait->setAttribute(Qt::WA_TransparentForMouseEvents);
    wait->setAccessibleName(QStringLiteral("等待玩家选择亮五"));
    wait->setScaledContents(true);
    wait->hide();
    controls_.insert(kDecisionWaitPicture, wait);
}

void CTableView::SetQuickSelectIcons(const std::array<QIcon, 4>& icons) {
    for (int i = 0; i < 4; ++i) {
        if (auto* b = qobject_cast<kelt::ui::CIconButton*>(Control(kQuickSelectFirst + i))) {
            // A null icon brings back the built-in one, so a partly filled set still gives all
            // four buttons a picture.
            b->SetIcon(icons[i].isNull() ? QuickSelectIcon(i) : icons[i]);
        }
    }
}

QPushButton* CTableView::Button(int id) const {
    return qobject_cast<QPushButton*>(controls_.value(id));
}
QWidget* CTableView::Control(int id) const {
    return controls_.value(id);
}

// Built afresh on each call from the frame's size, the row shift for small screens and the model's
// card spacing. A caller must not keep the value across a change of any of them.
table::Layout CTableView::CurrentLayout() const {
    const table::ScaledSize size = frame_.layout;
    return table::Layout{size.width, size.height, table::MiddleRowOffset(smallScreen_),
                         model_.Cards().CardSpacing()};
}

QRect CTableView::LayoutArea() const {
    const table::Layout l = CurrentLayout();
    return QRect(0, 0, l.width, l.height);
}

// Suits areas to repaint: toAlignedRect widens to whole pixels, so no partly covered pixel is
// missed. At scale 1.5 and origin 0, a rectangle at x = 1 of width 1 spans 1.5 to 3 and becomes 1
// to 3, two pixels wide.
QRect CTableView::ToWidget(const QRect& layoutArea) const {
    const QPoint origin(frame_.originX, frame_.originY);
    if (scale_ == 1.0) {
        return layoutArea.translated(origin);
    }
    const QRectF r(layoutArea);
    return QRectF(r.topLeft() * scale_ + QPointF(origin), r.size() * scale_).toAlignedRect();
}

QRect CTableView::WidgetArea(const TableRect& layoutArea) const {
    return PlaceInWidget(CTablePainter::ToQRect(layoutArea));
}

QRect CTableView::PlaceInWidget(const QRect& layoutArea) const {
    // Edges rounded, not widened: areas that touch on the layout still only touch.
    const auto x = [this](int v) { return qRound(v * scale_) + frame_.originX; };
    const auto y = [this](int v) { return qRound(v * scale_) + frame_.originY; };
    // QRect's corner constructor counts the last pixel as inside, hence the - 1. At scale 1.5 and
    // origin 0, x = 1 of width 1 has the edges 2 and 3 and fills pixel 2 alone; its right
    // neighbour starts at 3.
    return QRect(QPoint(x(layoutArea.left()), y(layoutArea.top())),
                 QPoint(x(layoutArea.left() + layoutArea.width()) - 1,
                        y(layoutArea.top() + layoutArea.height()) - 1));
}

// The way back from widget to layout, for mouse positions. The origin is in widget pixels, so it
// comes off before the division: with origin 30 and scale 1.5, widget x = 180 is layout x = 100.
QPoint CTableView::ToLayout(const QPointF& widgetPoint) const {
    return ((widgetPoint - QPointF(frame_.originX, frame_.originY)) / scale_).toPoint();
}

void CTableView::SetCardSizeMode(table::CardSizeMode mode) {
    cardSizeMode_ = mode;
    UpdateScale();
}

void CTableView::ApplyLook(const kelt::shell::TableLook& look) {
    counterShown_ = look.cardCounter != 0;
    motion_->SetEnabled(look.reduceMotion == 0 && !DesktopPrefersReducedMotion());
    SetCardSizeMode(look.cardSize == kelt::shell::TableLook::kCardSizeClassic
                        ? table::CardSizeMode::Classic
                        : table::CardSizeMode::Auto);
    // The counter can change while the scale stays the same, and then SetCardSizeMode has redrawn
    // nothing.
    RedrawAll();
}

// The clock rectangle of each seat in screen coordinates. Only the corner goes through
// mapToGlobal, as the move to the screen leaves the size unchanged.
std::vector<QRect> CTableView::KeepVisibleAreas() const {
    std::vector<QRect> areas;
    const Layout l = CurrentLayout();
    for (int position = 0; position < kSeatCount; ++position) {
        const QRect clock = ToWidget(CTablePainter::ToQRect(ClockRect(l, position)));
        areas.emplace_back(mapToGlobal(clock.topLeft()), clock.size());
    }
    return areas;
}

// Takes the frame for the current size and card mode and renews what depends on it. An equal scale
// and frame return early, so a caller whose change lies elsewhere must redraw by itself. Dropping
// back_ makes Recompose do nothing until EnsureBuffer has built a new buffer.
void CTableView::UpdateScale() {
    const table::TableFrame frame = table::FrameFor(width(), height(), cardSizeMode_);
    const bool moved = frame.originX != frame_.originX || frame.originY != frame_.originY ||
                       frame.layout.width != frame_.layout.width ||
                       frame.layout.height != frame_.layout.height;
    frame_ = frame;
    if (frame.scale == scale_ && !moved) {
        return;
    }
    scale_ = frame.scale;
    back_ = QImage();  // rebuilt at the new scale on the next paint
    PlaceControls();
    PlaceAccessControls();
    update();
}

void CTableView::PlaceControls() {
    const table::Layout l = CurrentLayout();
    const QFont font = ScaledFont(ButtonFont(), scale_);
    const QFont plain = ScaledFont(this->font(), scale_);
    const int icon = static_cast<int>(16 * scale_);
    for (auto it = controls_.begin(); it != controls_.end(); ++it) {
        table::ControlPlace c;
        if (table::ControlRect(l, it.key(), &c)) {
            it.value()->setGeometry(PlaceInWidget(QRect(c.x, c.y, c.width, c.height)));
            if (auto* b = qobject_cast<QAbstractButton*>(it.value())) {
                // ButtonFont is bold, so the weight still tells the script-face buttons from the
                // plain ones on the next run. Both fonts start from their unscaled size each time,
                // which keeps the scaling from piling up over several resizes.
                b->setFont(b->font().bold() ? font : plain);
                b->setIconSize(QSize(icon, icon));
            }
            if (it.key() == kPlayReasonLabel || it.key() == kDecisionCountdownLabel ||
                it.key() == kAutoPlayNoticeLabel) {
                QFont small = it.value()->font();
                small.setPixelSize(static_cast<int>(12 * scale_));
                it.value()->setFont(small);
            }
        }
    }
}

void CTableView::ShowBanner(const QString& text) {
    banner_->setText(text);
    banner_->setAccessibleName(text.isEmpty() ? QStringLiteral("牌桌提示") : text);
    banner_->setVisible(!text.isEmpty());
    PlaceAccessControls();
    if (!text.isEmpty()) {
        // Widgets created later, such as the waiting picture, would otherwise lie above the
        // banner.
        banner_->raise();
    }
}

void CTableView::PlaceAccessControls() {
    {
        // Across the deck, where every eye goes.
        const Layout l = CurrentLayout();
        const TableRect deck = DeckRect(l);
        QFont f = banner_->font();
        f.setPixelSize(static_cast<int>(20 * scale_));
        banner_->setFont(f);
        // At least 120 units stay free at each side, up to a width of 460. A layout 640 wide gives
        // 400 from x = 120; one 800 wide gives 460 from x = 170.
        const int width = std::min(l.width - 240, 460);
        banner_->setGeometry(PlaceInWidget(
            QRect(l.width / 2 - width / 2, (deck.top + deck.bottom) / 2 - 40, width, 80)));
    }
    // Below the deal information box, clear of the left seat and the top hands.
    replayButton_->setGeometry(ToWidget(QRect(2, 54, 56, 22)));
    replayButton_->setFont(ScaledFont(font(), scale_));
    speech_->setGeometry(ToWidget(CTablePainter::ToQRect(StatusLineRect(CurrentLayout()))));
    QFont f = speech_->font();
    // Never below 12 pixels, so the status line stays readable on a shrunken table: scale 0.8
    // gives 12, 1.5 gives 18.
    f.setPixelSize(std::max(12, static_cast<int>(12 * scale_)));
    speech_->setFont(f);
    keyboard_->Place();
}

// The widget rectangle of one own card, 71 by 96 units at the slot's offset within the hand. A
// slot outside 0 to 10 gives an empty rectangle before the row is indexed.
QRect CTableView::OwnCardArea(int slot) const {
    if (slot < 0 || slot > 10) {
        return {};
    }
    const CardSlot& s = model_.Cards().Hand(kOwnPosition)[static_cast<std::size_t>(slot)];
    const TableRect hand = HandRect(CurrentLayout(), kOwnPosition);
    return ToWidget(QRect(hand.left + s.x, hand.top + s.y, 71, 96));
}

bool CTableView::OpenReplay() {
    // isHidden is true only after the button itself was hidden, so a replay can still be opened
    // while the window is not shown.
    if (!services_.openReplay || replayButton_->isHidden()) {
        return false;
    }
    services_.openReplay();
    return true;
}

void CTableView::HideReplayEntry() {
    replayButton_->hide();
}

void CTableView::SetSkinFolder(const QString& folder) {
    skin_.SetFolder(folder);
    RedrawAll();
}

void CTableView::SetTableColor(const QColor& color) {
    tableColor_ = color;
    RedrawAll();
}

void CTableView::SetCloth(const QPixmap& cloth) {
    cloth_ = cloth;
    RedrawAll();
}

void CTableView::SetSmallScreen(bool small) {
    smallScreen_ = small;
    PlaceControls();
    RedrawAll();
}

void CTableView::SetNoStartButtonRoom(bool noStartButton) {
    noStartButton_ = noStartButton;
    model_.SetNoStartButtonRoom(noStartButton);
}

// A snapshot of what the painter needs beyond the model, taken afresh for each composition. The
// hidden fields name what motion_ is drawing at the moment; if they were left unset, a card in
// flight would also lie at its goal.
TablePictureState CTableView::PictureState() const {
    TablePictureState s;
    s.layout = CurrentLayout();
    s.tableColor = tableColor_;
    s.cloth = cloth_;
    s.bankerColor = ColorFromRef(services_.bankerColor ? services_.bankerColor() : 16512);
    s.noStartButtonRoom = noStartButton_;
    s.ownSpacingOverride = ownSpacing_;
    s.readableFan = cardSizeMode_ == table::CardSizeMode::Auto;
    s.counterShown = counterShown_;
    s.hiddenPile = motion_->FlyingPile();
    s.hiddenPass = motion_->FadingPass();
    s.hiddenHandPosition = motion_->DealtPosition();
    s.hiddenHandSlot = motion_->DealtSlot();
    s.centredLogo = cardSizeMode_ == CardSizeMode::Auto;
    if (services_.round != nullptr) {
        s.bannerVisible = services_.round->BannerVisible();
        s.baseScore = services_.round->BaseScore();
        s.bankerChair = services_.round->BankerChair();
        s.bankerName = QString::fromStdString(ChairName(s.bankerChair));
    }
    return s;
}

std::string CTableView::ChairName(int chair) const {
    return services_.chairName ? services_.chairName(chair) : std::string();
}

void CTableView::EnsureBuffer() {
    // The back buffer holds device pixels; painting into it works in layout units, so a table
    // larger than the classic size is drawn magnified, cards rendered at that size.
    const qreal ratio = devicePixelRatioF() * scale_;
    const QSize wanted = size() * devicePixelRatioF();
    // Both are compared, as the table can be rescaled while the widget keeps its size. A null
    // image has size 0 by 0, so the first call lands here too.
    if (back_.size() != wanted || back_.devicePixelRatio() != ratio) {
        cards_.SetDevicePixelRatio(ratio);
        bitmaps_.SetDevicePixelRatio(ratio);
        back_ = QImage(wanted, QImage::Format_RGB32);
        back_.setDevicePixelRatio(ratio);
        back_.fill(tableColor_);
        pending_ = QRegion();
        PaintMargin();
        Recompose(LayoutArea());
    }
}

void CTableView::ComposeInto(QImage& image, const QRect& area, bool hideClock) {
    QPainter p(&image);
    TablePictureState state = PictureState();
    if (frame_.originX != 0 || frame_.originY != 0) {
        // The painter works in layout units, so the pixel origin is divided by the scale: 30
        // pixels at 1.5 are 20 units.
        p.translate(frame_.originX / scale_, frame_.originY / scale_);
    }
    state.hideClock = hideClock;
    painter_->Paint(p, model_, state, area);
}

// The usual way for a changed area to reach the screen: cut to the table, painted into back_,
// noted in pending_ and handed to update() for a later paint. Without a buffer it does nothing, as
// EnsureBuffer composes the whole table when it makes one.
void CTableView::Recompose(const QRect& area, bool hideClock) {
    if (back_.isNull()) {
        return;
    }
    const QRect clipped = area & LayoutArea();
    if (clipped.isEmpty()) {
        return;
    }
    ComposeInto(back_, clipped, hideClock);
    const QRect shown = ToWidget(clipped);
    pending_ += shown;
    update(shown);
}

// repaint() paints at once where update() would wait for the event loop, so the picture is current
// before a pause or a waited sound. For a hidden view the areas are just dropped; back_ already
// holds them for the next exposure.
void CTableView::FlushNow() {
    if (!pending_.isEmpty() && isVisible()) {
        repaint(pending_);
    }
    pending_ = QRegion();
}

void CTableView::RedrawAll() {
    if (!back_.isNull()) {
        PaintMargin();
        Recompose(LayoutArea());
    }
}

void CTableView::PaintMargin() {
    // The cloth around a centred table, lined up with the table's own tiles.
    if (back_.isNull() || (frame_.originX == 0 && frame_.originY == 0)) {
        return;
    }
    QPainter p(&back_);
    const QPointF origin(frame_.originX / scale_, frame_.originY / scale_);
    p.translate(origin);
    const QSizeF whole = QSizeF(size()) / scale_;
    // In layout units with the table's corner at zero, the widget starts at minus the origin.
    // Taking LayoutArea out leaves only the strips around the table, so its own picture is not
    // painted over.
    const QRect all = QRectF(-origin, whole).toAlignedRect();
    QRegion margin(all);
    margin -= LayoutArea();
    for (const QRect& r : margin) {
        painter_->PaintBackground(p, PictureState(), r);
    }
    update();
}

void CTableView::RedrawInfoBox() {
    Recompose(TargetArea(RedrawTarget::InfoBox, -1));
}

void CTableView::paintEvent(QPaintEvent* event) {
    EnsureBuffer();
    QPainter p(this);
    const qreal ratio = devicePixelRatioF();
    // drawImage takes the source in buffer pixels, so the rectangle is multiplied by the device
    // ratio alone; the scale is already in the picture. At ratio 2, the widget area (10, 20, 30,
    // 40) reads (20, 40, 60, 80).
    for (const QRect& r : event->region()) {
        p.drawImage(r, back_, QRectF(r.topLeft() * ratio, r.size() * ratio));
    }
    if (motion_->Running()) {
        // Moving cards go straight to the widget and never into back_, so no trace of them has to
        // be removed from the buffer. Their places are layout units, hence the same shift and
        // scale.
        p.translate(frame_.originX, frame_.originY);
        p.scale(scale_, scale_);
        motion_->PaintOver(p);
    }
    // What was just shown need not be painted again by FlushNow.
    pending_ -= event->region();
}

void CTableView::resizeEvent(QResizeEvent*) {
    if (width() <= 0 || height() <= 0) {
        return;
    }
    // UpdateScale returns early when the frame stays the same, yet the buffer must follow the new
    // widget size. That is why placing and composing are done here in any case.
    UpdateScale();
    PlaceControls();
    PlaceAccessControls();
    EnsureBuffer();
    PaintMargin();
    Recompose(LayoutArea());
}

// Maps a redraw target to its area in layout units. Where drawing spills over the nominal
// rectangle the area is widened, since too small an area would leave stale pixels behind. The
// position is a seat for most targets, a deck slot for Deck, and unused for Whole and InfoBox.
QRect CTableView::TargetArea(RedrawTarget target, int position) const {
    const table::Layout l = CurrentLayout();
    switch (target) {
        case RedrawTarget::Whole:
            return LayoutArea();
        case RedrawTarget::Plate:
            // A seat's ready mark changes with its plate.
            return CTablePainter::PlateArea(l, position) |
                   painter_->ReadyMarkArea(model_, l, position);
        case RedrawTarget::Hand: {
            QRect r = CTablePainter::ToQRect(table::HandRect(l, position));
            if (position == kOwnPosition) {
                r.adjust(-5, 0, 5, 0);
                if (ownSpacing_ > 0) {
                    // While the spacing changes, the hand is as wide as ten gaps and one card of
                    // 71: spacing 14 gives 211, centred, plus 5 at each side. The union keeps the
                    // nominal area too.
                    const int e = 10 * ownSpacing_ + 71;
                    r |= QRect(l.width / 2 - e / 2 - 5, r.top(), e + 10, r.height());
                }
            } else {
                // The sideways and upright small cards reach beyond the area's nominal size.
                r.adjust(0, 0, 2, 2);
            }
            return r;
        }
        case RedrawTarget::Played:
        case RedrawTarget::ClearPlayed: {
            QRect r = CTablePainter::ToQRect(table::PlayedRect(l, position));
            // Adds one card width for a card that starts near the right edge, then caps the whole
            // at 211: a rectangle 100 wide becomes 171, one 200 wide becomes 211.
            return r.adjusted(0, 0, 71, 0) & QRect(r.left(), r.top(), 140 + 71, r.height());
        }
        case RedrawTarget::Clock:
        case RedrawTarget::EraseClock: {
            QRect r = CTablePainter::ToQRect(table::ClockRect(l, position));
            return r;
        }
        case RedrawTarget::InfoBox:
            return CTablePainter::ToQRect(table::InfoBoxRect(l));
        case RedrawTarget::Deck: {
            const table::TableRect deck = table::DeckRect(l);
            const table::SlotOffset o = table::DeckSlotOffset(position);
            return QRect(deck.left + o.x, deck.top + o.y, 50, 68);
        }
    }
    return LayoutArea();
}

// Timers are made on first use and kept per id; the turn clock repeats, the others fire once.
// timerRuns_ counts starts and stops alike, which lets OnModelTimer tell whether a held expiry
// still belongs to the current run.
void CTableView::StartModelTimer(int id, int ms) {
    QTimer*& t = timers_[id];
    if (t == nullptr) {
        t = new QTimer(this);
        t->setSingleShot(id != kTurnClockTimer);
        connect(t, &QTimer::timeout, this, [this, id] { OnModelTimer(id); });
    }
    ++timerRuns_[id];
    t->start(ms);
}

void CTableView::StopModelTimer(int id) {
    ++timerRuns_[id];
    if (QTimer* t = timers_.value(id)) {
        t->stop();
    }
}

void CTableView::OnModelTimer(int id) {
    if (!ui::CLocalWait::Busy()) {
        model_.OnTimer(id);
        return;
    }
    // While the table holds still its timers wait, each expiry kept: the turn clock then
    // catches up on the seconds it missed. A timer started again or stopped meanwhile drops
    // the expiries of its earlier run.
    const int run = timerRuns_.value(id);
    // Suppose run 4 expires during a hold: if the timer is started again before the deferred call
    // comes, the count is 5 and the call does nothing. The QPointer turns null if the view is
    // destroyed while the call waits.
    ui::CLocalWait::Defer([view = QPointer<CTableView>(this), id, run] {
        if (view && view->timerRuns_.value(id) == run) {
            view->model_.OnTimer(id);
        }
    });
}

void CTableView::HoldFor(int ms) {
    FlushNow();
    if (pausesEnabled_ && ms > 0) {
        // The table holds still, as it does between the steps of dealing; the window still
        // paints and moves, and what arrives meanwhile is handled afterwards, in order.
        ui::CLocalWait::Hold(ms);
    }
}

void CTableView::DealCard(const TableEvent& e) {
    // The card flies from its deck place to its hand slot within the step the deal waits
    // anyway; the step keeps its time and the card has landed when the next one starts.
    const int slot = e.id;
    if (slot >= 0 && slot < kHandSlots && e.position >= 0 && e.position < kSeatCount &&
        pausesEnabled_) {
        const Layout l = CurrentLayout();
        const CardSlot& card = model_.Cards().Hand(e.position)[static_cast<std::size_t>(slot)];
        const TableRect hand = HandRect(l, e.position);
        const QRect deck = TargetArea(RedrawTarget::Deck, e.value);
        const int id = CTablePainter::HandPictureId(card, e.position, card.faceUp);
        const QSizeF size = cards_.Picture(id).deviceIndependentSize();
        // The picture is centred on the deck place because the two may differ in size: a card of
        // 71 by 96 over a place of 50 by 68 at (100, 100) starts at (89.5, 86).
        const QPointF from = QRectF(deck).center() - QPointF(size.width(), size.height()) / 2;
        // The flight starts before the hand is composed, because PictureState asks motion_ which
        // slot to hide.
        motion_->FlyDealt(e.position, slot,
                          {id, from, QPointF(hand.left + card.x, hand.top + card.y), size},
                          dealStepMs_);
    }
    Recompose(TargetArea(RedrawTarget::Deck, e.value));
    Recompose(TargetArea(RedrawTarget::Hand, e.position));
    HoldFor(dealStepMs_);
}

void CTableView::StartDecisionCountdown(bool start) {
    // The decision window also runs on the banker's first clock: its own seconds show beside
    // the waiting picture, so nobody wonders where the time went.
    if (decisionTimer_ != 0) {
        // A second start begins anew instead of leaving two timers running. The id 0 stands for no
        // timer, as Qt never gives it to a running one.
        killTimer(decisionTimer_);
        decisionTimer_ = 0;
    }
    decisionLeft_ = start ? kDecisionSeconds : 0;
    if (start) {
        decisionTimer_ = startTimer(1000);
    }
    ShowDecisionCountdown();
}

void CTableView::ShowDecisionCountdown() {
    if (auto* label = qobject_cast<QLabel*>(Control(kelt::table::kDecisionCountdownLabel))) {
        label->setText(decisionLeft_ > 0 ? QStringLiteral("%1秒").arg(decisionLeft_) : QString());
        label->setAccessibleName(decisionLeft_ > 0
                                     ? QStringLiteral("亮黑五还剩 %1 秒").arg(decisionLeft_)
                                     : QStringLiteral("亮黑五倒计时"));
        label->setVisible(decisionLeft_ > 0);
    }
}

void CTableView::UpdatePlayHelp() {
    const bool playShown = model_.Controls().playShown && !model_.Watching();
    if (QWidget* hint = Control(kHintButton)) {
        hint->setVisible(playShown);
        hint->setEnabled(playShown && model_.HintAvailable());
    }
    if (auto* reason = qobject_cast<QLabel*>(Control(kPlayReasonLabel))) {
        const char* text = model_.Watching() ? "" : PlayBlockText(model_.CurrentPlayBlock());
        reason->setText(QString::fromUtf8(text));
        reason->setVisible(*text != '\0');
        if (*text != '\0') {
            // As wide as its words, centred above the play buttons.
            const int width = reason->sizeHint().width();
            // A rectangle without width at half the layout turns the middle into a widget x.
            // Layout width 800 at scale 1.5 and origin 10 gives 610, and words 100 pixels wide
            // then start at 560.
            const int centre = PlaceInWidget(QRect(CurrentLayout().width / 2, 0, 0, 0)).left();
            reason->setGeometry(centre - width / 2, reason->y(), width, reason->height());
        }
    }
}

void CTableView::ApplyControl(int id, bool shown, bool enabled) {
    QWidget* w = Control(id);
    if (w == nullptr) {
        return;
    }
    w->setVisible(shown);
    // Only these two follow the enabled argument; other controls keep their state, such as the
    // look button greyed for its wait.
    if (id == kPlayButton || id == kPassButton) {
        w->setEnabled(enabled);
    }
    if (shown && (id == kPlayButton) && window() != nullptr && !window()->isActiveWindow()) {
        QApplication::alert(window());
    }
}

void CTableView::FlyPile(int position) {
    // The cards leave the middle of the seat's hand for their places on the pile.
    pendingFlight_ = -1;
    const Layout l = CurrentLayout();
    const TableRect hand = HandRect(l, position);
    const TableRect pile = PlayedRect(l, position);
    // 35 and 48 are about half a card of 71 by 96, so the first card starts centred on the hand.
    const QPointF from((hand.left + hand.right) / 2.0 - 35, (hand.top + hand.bottom) / 2.0 - 48);
    const SlotRow& row = model_.Cards().Played(position);
    const int count = static_cast<int>(
        std::count_if(row.begin(), row.end(), [](const CardSlot& c) { return c.present; }));
    std::vector<CTableMotion::FlyingCard> cards;
    for (int k = 0; k < kHandSlots; ++k) {
        const CardSlot& slot = row[static_cast<std::size_t>(k)];
        const int index = CardImageIndex(slot.code);
        // A slot that is empty or has no card picture is skipped, but k still counts it, so the
        // others keep their own offsets.
        if (!slot.present || index < 0) {
            continue;
        }
        int x = slot.x;
        // For this seat and mode the goal comes from ReadablePlayedSlotOffset, which also takes
        // the number of cards on the pile, so they are counted before the loop.
        if (cardSizeMode_ == CardSizeMode::Auto && position == 3) {
            x = ReadablePlayedSlotOffset(position, k, count).x;
        }
        cards.push_back({IDB_CARD_FACE_LARGE + index, from + QPointF(4 * k, 0),
                         QPointF(pile.left + x, pile.top + slot.y)});
    }
    motion_->FlyPlay(position, std::move(cards), TargetArea(RedrawTarget::Played, position));
}

void CTableView::UpdateQuickSelect() {
    // A quick-select button that would pick nothing in this hand is greyed.
    for (int i = 0; i < 4; ++i) {
        if (QWidget* b = Control(kQuickSelectFirst + i)) {
            b->setEnabled(
                !QuickSelectSlots(model_.Cards(), static_cast<QuickSelectKind>(i)).empty());
        }
    }
}

void CTableView::ShowAutoPlayNotice(bool shown) {
    if (QWidget* notice = Control(kAutoPlayNoticeLabel)) {
        notice->setVisible(shown);
        if (shown) {
            notice->raise();
        }
    }
}

void CTableView::RelightPlates() {
    // The lit plate follows the clock; both plates are repainted when the turn moves.
    int lit = -1;
    for (int position = 0; position < kSeatCount; ++position) {
        if (CTablePainter::PlateLit(model_, position)) {
            lit = position;
        }
    }
    if (lit == litPlate_) {
        return;
    }
    const Layout l = CurrentLayout();
    // When the turn moves from seat 1 to seat 2, both plates are composed, one to go dark and one
    // to light up. -1 stands for no lit plate and is skipped.
    for (int position : {litPlate_, lit}) {
        if (position >= 0) {
            Recompose(CTablePainter::PlateArea(l, position));
        }
    }
    litPlate_ = lit;
}

// The entry for model events. Keyboard and speech get each event before the view acts on it, so a
// pause the view holds does not delay them. The plates, and after some events the quick-select
// buttons, are refreshed last, from the state the model has by then.
void CTableView::OnTableEvent(const TableEvent& e) {
    keyboard_->OnTableEvent(e);
    speech_->OnTableEvent(e);
    OnTableEventFor(e);
    RelightPlates();
    if (e.kind == TableEventKind::HandLaidOut || e.kind == TableEventKind::Selection ||
        e.kind == TableEventKind::DealLaidOut || e.kind == TableEventKind::Restored ||
        e.kind == TableEventKind::OwnPlay) {
        UpdateQuickSelect();
    }
}

void CTableView::OnTableEventFor(const TableEvent& e) {
    switch (e.kind) {
        case TableEventKind::StartTimer:
            StartModelTimer(e.id, e.value);
            break;
        case TableEventKind::StopTimer:
            StopModelTimer(e.id);
            break;
        case TableEventKind::PlaySound:
            // A flagged sound is played with kWait, so the picture that belongs to it is painted
            // first.
            if (e.flag) {
                FlushNow();
            }
            if (e.value == kDirectSound) {
                PlayGameSoundDirect(e.id);
            } else {
                PlayGameSound(e.id, e.flag ? CGameSoundPlayer::kWait : CGameSoundPlayer::kAsync);
            }
            break;
        case TableEventKind::Pause:
            HoldFor(e.value);
            break;
        case TableEventKind::Redraw:
            if (e.target == RedrawTarget::Whole) {
                // A whole redraw ends running movements first, so that nothing stays hidden in the
                // new picture.
                motion_->Finish();
            }
            // CardsPlayed or OwnPlay has only noted the seat; the flight begins with the redraw of
            // its pile. It starts before the pile is composed, so that PictureState can already
            // name the pile as flying.
            if (e.target == RedrawTarget::Played && e.position == pendingFlight_) {
                FlyPile(e.position);
            }
            // The old clock is erased before the turn moves on: that area goes without it.
            Recompose(TargetArea(e.target, e.position), e.target == RedrawTarget::EraseClock);
            if (counterShown_ && e.target == RedrawTarget::Played) {
                Recompose(CTablePainter::CounterArea(CurrentLayout()));  // a play was counted
            }
            break;
        case TableEventKind::Control:
            ApplyControl(e.id, e.flag, e.value != 0);
            if (e.id == kPlayButton) {
                UpdatePlayHelp();
            }
            if (e.id == kelt::table::kDecisionWaitPicture) {
                StartDecisionCountdown(e.flag);
            }
            break;
        case TableEventKind::Selection:
        case TableEventKind::TurnChanged:
        case TableEventKind::PlayPhase:
            UpdatePlayHelp();
            break;
        case TableEventKind::CardsPlayed:
            pendingFlight_ = e.position;
            break;
        case TableEventKind::OwnPlay:
            pendingFlight_ = e.value == 1 ? kOwnPosition : -1;
            break;
        case TableEventKind::Passed:
            motion_->FadeInPass(e.position,
                                CTablePainter::PassMarkArea(CurrentLayout(), e.position));
            break;
        case TableEventKind::OwnPass:
            if (e.value == 1) {
                motion_->FadeInPass(kOwnPosition,
                                    CTablePainter::PassMarkArea(CurrentLayout(), kOwnPosition));
            }
            break;
        case TableEventKind::OwnTurn:
            if (!model_.AutoPlayOn()) {
                asideSound_(kSoundOwnTurn);
            }
            break;
        case TableEventKind::AutoPlay:
            ShowAutoPlayNotice(e.flag && e.value == 1);
            break;
        case TableEventKind::TableCleared:
            ShowAutoPlayNotice(false);
            motion_->Finish();
            break;
        case TableEventKind::DealLaidOut:
        case TableEventKind::Restored:
            if (e.kind == TableEventKind::Restored) {
                emit tableRestored();
            }
            if (counterShown_) {
                Recompose(CTablePainter::CounterArea(CurrentLayout()));
            }
            break;
        case TableEventKind::DealCard:
            DealCard(e);
            break;
        case TableEventKind::AskBlackFive:
            // Run from the event loop, once the call that sent this event has returned. With the
            // view as context object, Qt drops the call if the view is destroyed first.
            QTimer::singleShot(0, this, [this] { AskBlackFive(); });
            break;
        case TableEventKind::ResultReceived:
            resultFlags_ = e.value;
            resultFirstOut = e.chair;
            // Chairs that the list does not cover get 0: with three entries, chairs 3 and 4 do.
            for (int chair = 0; chair < 5; ++chair) {
                resultPoints_[chair] =
                    chair < static_cast<int>(e.cards.size()) ? e.cards[chair] : 0;
            }
            break;
        case TableEventKind::ShowResult:
            QTimer::singleShot(0, this, [this] { ShowDealResult(); });
            break;
        case TableEventKind::AskExitVote:
            // The event is captured by value, since the reference need not outlast this call.
            QTimer::singleShot(0, this, [this, e] { ShowExitVote(e); });
            break;
        case TableEventKind::StartFailed:
            QTimer::singleShot(0, this, [this, text = e.text] { OnStartFailed(text); });
            break;
        case TableEventKind::DealStarted:
            // The last deal's result would lie over the new one's first plays.
            if (openResult_) {
                openResult_->done(QDialog::Accepted);
            }
            emit dealStarted();
            // The deal is laid out right after this, with the spacing the file holds now.
            if (services_.readWidthFlag) {
                model_.SetCardSpacing(table::CardSpacing(services_.readWidthFlag()));
            }
            break;
        case TableEventKind::TableReset:
            ShowAutoPlayNotice(false);
            motion_->Finish();
            pendingFlight_ = -1;
            if (openQuestion_) {
                // An open question belongs to the table that is being reset, so it closes as
                // cancelled.
                openQuestion_->done(kelt::ui::CGameMessageBox::kCancel);
            }
            if (services_.saveWidthFlag) {
                services_.saveWidthFlag();
            }
            // A spread still under way ends here; 0 hands the drawing back to the model's spacing.
            if (spacingTimer_ != 0) {
                killTimer(spacingTimer_);
                spacingTimer_ = 0;
                ownSpacing_ = 0;
            }
            break;
        default:
            break;
    }
}

void CTableView::ChangeCardSpacing(int widthFlag) {
    const int target = table::CardSpacing(widthFlag);
    const int old = model_.Cards().CardSpacing();
    // The model gets the new spacing at once; ownSpacing_ only overrides what is drawn until the
    // hand has arrived there.
    model_.SetCardSpacing(target);
    if (!model_.CardsOnTable() || old == target) {
        ownSpacing_ = 0;
        PlaceControls();
        RedrawAll();
        return;
    }
    // The own hand spreads or closes one pixel per tick, from the old spacing to the new one.
    ownSpacing_ = old;
    targetSpacing_ = target;
    if (spacingTimer_ == 0) {
        spacingTimer_ = startTimer(kSpacingTimerMs);
    }
}

// Serves the three timers the view starts itself, told apart by their ids; the model's timers are
// QTimer objects and arrive in OnModelTimer instead.
void CTableView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == spacingTimer_) {
        const QRect before = TargetArea(RedrawTarget::Hand, kOwnPosition);
        ownSpacing_ += ownSpacing_ < targetSpacing_ ? 1 : -1;
        // Reaching either of the two spacings ends the run. If they were 14 and 18, opening the
        // hand would take four ticks, 400 ms. ownSpacing_ = 0 then returns to the model's spacing,
        // and the whole table is composed once with it.
        if (ownSpacing_ <= table::CardSpacing(0) || ownSpacing_ >= table::CardSpacing(1)) {
            killTimer(spacingTimer_);
            spacingTimer_ = 0;
            ownSpacing_ = 0;
            RedrawAll();
            return;
        }
        // The union of the old and the new extent, so that a closing hand also erases the strip it
        // leaves.
        Recompose(before | TargetArea(RedrawTarget::Hand, kOwnPosition));
        return;
    }
    if (event->timerId() == decisionTimer_) {
        if (--decisionLeft_ <= 0) {
            killTimer(decisionTimer_);
            decisionTimer_ = 0;
        }
        ShowDecisionCountdown();
        return;
    }
    if (event->timerId() == lookTimer_) {
        killTimer(lookTimer_);
        lookTimer_ = 0;
        if (QWidget* b = Control(kLookCardsButton)) {
            b->setEnabled(true);
        }
        return;
    }
    QWidget::timerEvent(event);
}

// x and y are written whether or not the point lies in the hand, in layout units from its corner,
// so the model also gets positions outside it. At scale 2, origin 0 and hand left 100, a point at
// 240 gives x = 20.
bool CTableView::PointInOwnHand(const QPoint& p, int* x, int* y) const {
    const table::TableRect hand = table::HandRect(CurrentLayout(), kOwnPosition);
    const QPoint q = ToLayout(p);
    *x = q.x() - hand.left;
    *y = q.y() - hand.top;
    return hand.Contains(q.x(), q.y());
}

void CTableView::mousePressEvent(QMouseEvent* event) {
    int x = 0, y = 0;
    const bool inHand = PointInOwnHand(event->position().toPoint(), &x, &y);
    if (event->button() == Qt::LeftButton) {
        model_.OnLButtonDown(inHand, x, y);
    } else if (event->button() == Qt::RightButton) {
        model_.OnRButtonDown(inHand, x, y);
    }
}

void CTableView::mouseMoveEvent(QMouseEvent* event) {
    int x = 0, y = 0;
    const bool inHand = PointInOwnHand(event->position().toPoint(), &x, &y);
    const bool held = (event->buttons() & Qt::LeftButton) != 0;
    const CursorChoice c = model_.OnMouseMove(inHand, x, y, held);
    setCursor(c == CursorChoice::Hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CTableView::OnLookCardsButton() {
    const CCardTable& cards = model_.Cards();
    // Goes on only for a watcher, with a hand that holds cards and is not yet revealed; otherwise
    // no timer starts and nothing is sent.
    if (!model_.Watching() || cards.HandCount(kOwnPosition) == 0 ||
        cards.IsHandRevealed(kOwnPosition)) {
        return;
    }
    PlayGameSound(kSoundClick, CGameSoundPlayer::kAsync);
    if (QWidget* b = Control(kLookCardsButton)) {
        b->setEnabled(false);
    }
    if (lookTimer_ != 0) {
        killTimer(lookTimer_);
    }
    lookTimer_ = startTimer(kLookButtonMs);
    // Each service is optional: without askLookCards or chat that step is skipped, and without
    // chairDisplayName the chat line goes out with an empty name.
    if (services_.askLookCards) {
        services_.askLookCards();
    }
    if (services_.chat) {
        const std::string name = services_.chairDisplayName
                                     ? services_.chairDisplayName(model_.OwnChair())
                                     : std::string();
        char line[256];
        std::snprintf(line, sizeof line, " <c=%d>请求%s给我看牌\r\n", 2906200, name.c_str());
        services_.chat(line);
    }
}

}  // namespace kelt::table
