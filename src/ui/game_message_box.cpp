/*
 * Runs a fixed-size dialog that answers for the user when its countdown ends. Texts, style and
 * sizes are stored first, and Open applies them once, fits the box and starts the one-second
 * timer. Clicks, keys, the timer, a window close and Qt's reject all lead to Answer, where the
 * first one counts and ends the dialog. Whether Cancel is enabled, settled in Open from the style,
 * decides what a timeout, Escape or a close may answer. A modal box returns its result through
 * exec(); a modeless one deletes itself once answered, and its destructor asks the main window to
 * close.
 */
#include "ui/game_message_box.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimerEvent>

#include "ui/dialog_font.h"
#include "ui/plain_text.h"

namespace kelt::ui {

namespace {

// One player serves every box. It is empty until SetSoundPlayer is called, so Open tests it before
// calling it.
std::function<void(int)>& SoundPlayer() {
    static std::function<void(int)> player;
    return player;
}

// Template controls in pixels (dialog units x 1.5, rounded half up).
constexpr QRect kOkRect(59, 69, 75, 27);
constexpr QRect kCancelRect(143, 69, 75, 27);
constexpr QRect kIconRect(11, 12, 32, 32);
constexpr QRect kSecondsRect(225, 75, 26, 12);
constexpr QRect kMessageRect(59, 17, 195, 47);

QStyle::StandardPixmap IconForStyle(int style, bool* hasIcon) {
    *hasIcon = true;
    switch (style) {
        case kStyleInformation:
        case kStyleInformationCancel:
            return QStyle::SP_MessageBoxInformation;
        case kStyleError:
            return QStyle::SP_MessageBoxCritical;
        case kStyleQuestion:
            return QStyle::SP_MessageBoxQuestion;
        case kStyleWarning:
            return QStyle::SP_MessageBoxWarning;
        // A style outside the enum shows no icon; Open sees hasIcon false and does not use the
        // value returned here.
        default:
            *hasIcon = false;
            return QStyle::SP_MessageBoxInformation;
    }
}

// An unlisted style leaves Cancel enabled, so its timeout answers Cancel.
bool StyleDisablesCancel(int style) {
    return style == kStyleInformation || style == kStyleError || style == kStyleWarning;
}

}  // namespace

CGameMessageBox::CGameMessageBox(QWidget* owner)
    : QDialog(owner),
      m_icon(new QLabel(this)),
      m_message(new QLabel(this)),
      m_seconds(new QLabel(QStringLiteral("10"), this)),
      m_ok(new QPushButton(QStringLiteral("确定"), this)),
      m_cancel(new QPushButton(QStringLiteral("取消"), this)) {
    setFont(DialogFont());
    setWindowTitle(QStringLiteral("游戏"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_icon->setGeometry(kIconRect);
    MakePlain(m_message);
    m_message->setGeometry(kMessageRect);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_message->setWordWrap(true);
    m_seconds->setGeometry(kSecondsRect);
    m_seconds->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_ok->setGeometry(kOkRect);
    m_cancel->setGeometry(kCancelRect);
    m_ok->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, [this] { Answer(kOk); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Answer(kCancel); });
    for (QWidget* child : {static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_cancel),
                           static_cast<QWidget*>(m_message)}) {
        // A key press goes to the focused child first, and a button would take Space for itself,
        // so keyPressEvent alone is not enough.
        child->installEventFilter(this);
    }
    setFixedSize(kWidth, kHeight);
}

CGameMessageBox::~CGameMessageBox() {
    if (m_timerId != 0) {
        killTimer(m_timerId);
    }
    // However a modeless box ends, the game window closes after it.
    if (m_modeless && m_modelessMain) {
        // Queued, so the window closes from the event loop and not inside this destructor. The
        // QPointer is null if the window is already gone or Dismiss cleared it.
        QMetaObject::invokeMethod(m_modelessMain.data(), "close", Qt::QueuedConnection);
    }
}

void CGameMessageBox::SetCaptions(const QString& ok, const QString& cancel) {
    m_okCaption = ok;
    m_cancelCaption = cancel;
}

void CGameMessageBox::SetExtraSize(int extraHeight, int extraWidth) {
    m_extraHeight = extraHeight;
    m_extraWidth = extraWidth;
}

// Takes effect at once on the label, without waiting for Open.
void CGameMessageBox::SetTextColor(const QColor& color) {
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, color);
    m_message->setPalette(palette);
}

void CGameMessageBox::SetModeless(QWidget* mainWindow) {
    m_modeless = true;
    m_modelessMain = mainWindow;
    setModal(false);
}

void CGameMessageBox::Dismiss() {
    // The destructor reads this pointer, so clearing it keeps the main window open, even for a box
    // that is already answered and only waits for its deletion.
    m_modelessMain = nullptr;
    Answer(kOk);  // a modeless box deletes itself then
}

void CGameMessageBox::SetSoundPlayer(std::function<void(int)> player) {
    SoundPlayer() = std::move(player);
}

bool CGameMessageBox::CancelEnabled() const {
    return m_cancel->isEnabled();
}

int CGameMessageBox::exec() {
    // Opened before it is shown because Qt hides a visible window when its flags change, and Open
    // may remove the close button.
    Open();
    return QDialog::exec();
}

void CGameMessageBox::showEvent(QShowEvent* event) {
    Open();
    QDialog::showEvent(event);
}

void CGameMessageBox::Open() {
    // exec() and showEvent both come here; a second pass would start another timer and shift the
    // controls again.
    if (m_opened) {
        return;
    }
    m_opened = true;
    setWindowTitle(m_title);

    bool hasIcon = false;
    const QStyle::StandardPixmap which = IconForStyle(m_style, &hasIcon);
    if (hasIcon) {
        const QIcon icon = style()->standardIcon(which, nullptr, this);
        m_icon->setPixmap(icon.pixmap(kIconRect.size(), devicePixelRatioF()));
    }
    if (StyleDisablesCancel(m_style)) {
        m_cancel->setEnabled(false);
        setWindowFlag(Qt::WindowCloseButtonHint, false);
    }

    m_message->setText(m_text);
    if (!m_okCaption.isEmpty()) {
        m_ok->setText(m_okCaption);
    }
    if (!m_cancelCaption.isEmpty()) {
        m_cancel->setText(m_cancelCaption);
    }

    // The first tick comes after a full second, so a countdown of 10 shows 10 at once and answers
    // on the tenth tick.
    m_timerId = startTimer(1000);
    m_seconds->setText(QString::number(m_countdown));

    FitSize();
    if (m_focusOk) {
        m_ok->setFocus();
    }
    if (SoundPlayer()) {
        SoundPlayer()(kOpenSound);
    }
    // Comes after FitSize because centring needs the final size: a 269x95 box is placed 134 left
    // of and 47 above the window's centre.
    if (m_modeless && m_modelessMain) {
        const QPoint centre = m_modelessMain->geometry().center();
        move(centre - QPoint(width() / 2, height() / 2));
    }
}

void CGameMessageBox::FitSize() {
    int extraHeight = m_extraHeight;
    const int extraWidth = m_extraWidth;
    // Without given sizes the box takes the text's height. Given sizes are kept while the
    // text fits in them; a text they would cut (a long deal result in a narrowed box) grows
    // the box instead of hiding its last lines under the buttons.
    const QFontMetrics metrics(m_message->font());
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, kMessageRect.width() + extraWidth, 100000),
                             Qt::TextWordWrap | Qt::AlignLeft, m_text);
    // With no extra height, a text 79 pixels tall exceeds the label's 47, so extraHeight becomes
    // 32: the box grows from 95 to 127 and the buttons move from y 69 to 101.
    if (needed.height() > kMessageRect.height() + extraHeight) {
        extraHeight = needed.height() - kMessageRect.height();
    }
    int width = kWidth;
    int height = kHeight;
    if (extraHeight != 0) {
        height += extraHeight;
        for (QWidget* moved : {static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_cancel),
                               static_cast<QWidget*>(m_seconds)}) {
            moved->move(moved->x(), moved->y() + extraHeight);
        }
        m_message->resize(m_message->width(), m_message->height() + extraHeight);
    }
    // A negative width narrows the box: -40 gives a width of 229 and a label of 155, and moves OK
    // from x 59 to 19.
    if (extraWidth != 0) {
        width += extraWidth;
        m_message->resize(m_message->width() + extraWidth, m_message->height());
        for (QWidget* moved : {static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_cancel),
                               static_cast<QWidget*>(m_seconds)}) {
            moved->move(moved->x() + extraWidth, moved->y());
        }
    }
    setFixedSize(width, height);
    // Done last, since it needs the final width and the shifted y. Hiding Cancel does not disable
    // it, so with a question style a timeout still answers Cancel.
    if (m_singleButton) {
        m_cancel->hide();
        m_ok->move((width - m_ok->width()) / 2, m_ok->y());
    }
}

void CGameMessageBox::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timerId) {
        QDialog::timerEvent(event);
        return;
    }
    // A countdown that starts at 0 or below is not positive after the first tick either, so it
    // answers after one second.
    --m_countdown;
    if (m_countdown > 0) {
        m_seconds->setText(QString::number(m_countdown));
        return;
    }
    Answer(m_cancel->isEnabled() ? kCancel : kOk);
}

void CGameMessageBox::Answer(int result) {
    if (m_answered) {
        return;
    }
    // Set before the dialog ends, so that a close event or another answer arriving during
    // QDialog::done finds the box already answered.
    m_answered = true;
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    // The base version is named on purpose: this class's done() would lead back here, meet the
    // flag and never end the dialog.
    QDialog::done(result);
    if (m_modeless) {
        // The call may come from a handler of this box or of one of its buttons, which must still
        // exist when it returns.
        deleteLater();
    }
}

void CGameMessageBox::done(int result) {
    // Escape and the window's close come here as a rejection: only an enabled Cancel answers.
    if (result == QDialog::Rejected) {
        if (m_cancel->isEnabled()) {
            Answer(kCancel);
        }
        return;
    }
    // QDialog::Accepted has the same value as kOk, so accept() answers OK.
    Answer(result);
}

void CGameMessageBox::closeEvent(QCloseEvent* event) {
    if (m_answered) {
        event->accept();
        return;
    }
    // The event is refused even when Cancel answers, because Answer ends the dialog itself. With
    // Cancel disabled the box stays open.
    event->ignore();
    if (m_cancel->isEnabled()) {
        Answer(kCancel);
    }
}

static bool IsOkKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
           key->key() == Qt::Key_Space;
}

void CGameMessageBox::keyPressEvent(QKeyEvent* event) {
    if (IsOkKey(event)) {
        Answer(kOk);
        return;
    }
    // Escape takes this way: QDialog turns it into a rejection, which reaches done().
    QDialog::keyPressEvent(event);
}

bool CGameMessageBox::eventFilter(QObject* watched, QEvent* event) {
    // Enter and Space answer OK wherever the focus is, before a button sees them.
    if (event->type() == QEvent::KeyPress && IsOkKey(static_cast<QKeyEvent*>(event))) {
        Answer(kOk);
        // Consuming the key keeps a focused Cancel from being pressed by Space.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

int ShowTimedMessage(QWidget* owner, const QString& caption, TimedMessage& message) {
    CGameMessageBox box(owner);
    box.SetTitle(caption);
    box.SetText(message.text);
    box.SetCaptions(message.okCaption, message.cancelCaption);
    box.SetCountdown(message.countdown);
    box.SetStyle(message.style);
    box.SetExtraSize(message.extraHeight, message.extraWidth);
    box.SetSingleButton(message.singleButton);
    box.SetFocusOk(message.focusOk);
    const int result = box.exec();
    // The message is both input and output: a countdown of 10 answered after three ticks comes
    // back as 7, and one that ran out comes back as 0.
    message.countdown = box.Countdown();
    return result;
}

CGameMessageBox* ShowTimedMessageModeless(QWidget* owner, const QString& caption,
                                          const TimedMessage& message) {
    auto* box = new CGameMessageBox(owner);  // owns itself: deleted when it is answered
    box->SetModeless(owner);
    box->SetTitle(caption);
    box->SetText(message.text);
    box->SetCaptions(message.okCaption, message.cancelCaption);
    // Otherwise the box keeps its initial 10 seconds.
    if (message.countdown > 0) {
        box->SetCountdown(message.countdown);
    }
    box->SetStyle(message.style);
    box->SetExtraSize(message.extraHeight, message.extraWidth);
    box->SetSingleButton(message.singleButton);
    box->SetFocusOk(message.focusOk);
    box->Open();
    box->show();
    // The pointer is valid only until the answered box is deleted from the event loop, so a caller
    // that keeps it needs a QPointer.
    return box;
}

}  // namespace kelt::ui
