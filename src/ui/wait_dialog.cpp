/*
 * Shows a frameless window with centred text above an animated bar, for a limited time if asked.
 * ShowText sets the text, centres the window and may start the hide timer, whose tick ends in
 * HideDialog. The bar's own timer hangs on the show and hide events instead, so it runs only while
 * the dialog is shown.
 */
#include "ui/wait_dialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include "ui/dialog_font.h"
#include "ui/plain_text.h"
#include "ui/skin_config/skin_file.h"
#include "ui/skin_picture.h"
#include "ui/wait_bar.h"

namespace kelt::ui {

namespace {
constexpr QSize kDialogSize(280, 76);
constexpr QRect kTextRect(10, 10, 260, 34);
constexpr QRect kBarRect(20, 52, 240, 10);
constexpr int kBarInterval = 200;
}  // namespace

CWaitDialog::CWaitDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_text(new QLabel(this)),
      m_bar(new CWaitBar(this)) {
    setFont(DialogFont());
    setModal(false);
    setFixedSize(kDialogSize);
    MakePlain(m_text);
    m_text->setGeometry(kTextRect);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_bar->setGeometry(kBarRect);
}

CWaitDialog::~CWaitDialog() {
    StopHideTimer();
}

void CWaitDialog::ShowText(const QString& text, int hideAfterSeconds) {
    m_text->setText(text);
    // A timer left over from the previous text would hide this one too early. With 0 seconds or
    // less no new timer follows, and the text stays until the dialog is hidden.
    StopHideTimer();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // On a free area of 1920 x 1080 at (0, 0) the centre is (959, 539), which puts the 280 x
        // 76 dialog at (819, 501).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    update();
    if (hideAfterSeconds > 0) {
        m_hideTimerId = startTimer(hideAfterSeconds * 1000);
    }
}

void CWaitDialog::HideDialog() {
    StopHideTimer();
    hide();
}

QString CWaitDialog::Text() const {
    return m_text->text();
}

void CWaitDialog::OnSkinChanged(const std::string& skinIniPath) {
    m_skinPath = skinIniPath;
    const CSkinFile skin(skinIniPath);
    // Dropped first, so that an empty path leaves no picture of the former skin and paintEvent
    // fills with the palette's button colour.
    m_background = QPixmap();
    if (!skinIniPath.empty()) {
        m_background = LoadSkinPicture(QString::fromStdString(skin.BitmapResource("CommDlgBK")));
    }
    m_bar->SetColors(skin.ReadColor("CommColors", "WaitBarfg", MakeSkinColor(46, 70, 26)),
                     skin.ReadColor("CommColors", "WaitBarbg", MakeSkinColor(115, 148, 66)));
    update();
}

void CWaitDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_background.isNull()) {
        painter.drawPixmap(rect(), m_background);
    } else {
        painter.fillRect(rect(), palette().button());
    }
    painter.setPen(palette().mid().color());
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height; without the
    // shrinking, the right and bottom edges would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CWaitDialog::showEvent(QShowEvent* event) {
    m_bar->Start(kBarInterval);
    QDialog::showEvent(event);
}

void CWaitDialog::hideEvent(QHideEvent* event) {
    m_bar->Stop();
    QDialog::hideEvent(event);
}

void CWaitDialog::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_hideTimerId) {
        QDialog::timerEvent(event);
        return;
    }
    HideDialog();
}

void CWaitDialog::StopHideTimer() {
    if (m_hideTimerId != 0) {
        killTimer(m_hideTimerId);
        m_hideTimerId = 0;
    }
}

}  // namespace kelt::ui
