/*
 * Joins the chat output, an input line with history and a face button into one pane and connects
 * them to the services it was given. Typed text and chosen faces take the same road: the shared
 * send interval is checked, the text goes to the send service, and a line of the user's own is
 * appended to the output. Incoming lines go straight to the output. Chat is shown with links off
 * and a small size limit, which a notice lifts while it is appended.
 */
#include "chat/game_chat_view.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QTextStream>
#include <chrono>

#include "chat/chat_rich_edit.h"
#include "chat/face_picker.h"
#include "platform/gbk.h"
#include "protocol/chat_lines.h"
#include "protocol/text_format.h"
#include "ui/icon_button.h"

namespace kelt::chat {

namespace {

constexpr int kInputListHeight = 200;
constexpr int kHistoryLineMax = 1023;

// The text as the request's GBK field can hold it, back in UTF-8.
std::string CutForRequest(const QString& text, std::size_t maxBytes) {
    // The limit counts GBK bytes, where a Chinese character takes two, not the three of UTF-8: 61
    // bytes have room for 30 of them. Converting back lets the echo and the history show the text
    // as it was cut.
    const std::string gbk = platform::Utf8ToGbk(text.toStdString());
    return platform::GbkToUtf8(platform::CutGbk(gbk, maxBytes));
}

void MakeWhite(QWidget* widget) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, Qt::white);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

}  // namespace

CGameChatView::CGameChatView(ChatViewServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
    MakeWhite(this);
    m_output = new CChatRichEdit(this);
    m_faceButton = new ui::CIconButton(this);
    m_faceButton->SetFlat(true);
    m_faceButton->setFocusPolicy(Qt::NoFocus);
    m_input = new QComboBox(this);
    m_input->setEditable(true);
    m_output->setAccessibleName(QStringLiteral("聊天记录"));
    m_faceButton->setAccessibleName(QStringLiteral("表情"));
    m_input->setAccessibleName(QStringLiteral("聊天输入"));
    m_input->lineEdit()->setAccessibleName(QStringLiteral("聊天输入"));  // it takes the focus
    // SendInput adds the history entry itself; the default policy would add the typed text on
    // Enter as well.
    m_input->setInsertPolicy(QComboBox::NoInsert);
    m_input->setMaxVisibleItems(std::max(1, kInputListHeight / 20));
    // A long history entry would otherwise widen the box's size hint.
    m_input->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    const QFont inputFont = QApplication::font();
    m_input->setFont(inputFont);
    m_faceButton->setFont(inputFont);
    connect(m_input->lineEdit(), &QLineEdit::returnPressed, this, [this] { SendInput(); });
    connect(m_faceButton, &QPushButton::clicked, this, [this] { ShowFacePicker(); });
    connect(m_output, &CChatRichEdit::clearRequested, this, [this] { ClearChat(); });
    connect(m_output, &CChatRichEdit::linkClicked, this,
            [this](const QString& text, int) { OpenLink(text); });
    SetMaxTextSize(kChatTextSize);
    EnableLinks(false);
    m_input->setFocus();
}

CGameChatView::~CGameChatView() = default;

std::int64_t CGameChatView::Now() const {
    if (m_services.tickMs) {
        return m_services.tickMs();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool CGameChatView::SentTooRecently() const {
    // The flag lets the first send through whatever the clock reads. After a send at 5000, 6999 is
    // still too early (1999 < 2000) and 7000 is allowed.
    return m_everSent && Now() - m_lastSend < kSendIntervalMs;
}

void CGameChatView::AppendChat(const std::string& markup) {
    m_output->AppendMarkup(markup);
}

void CGameChatView::OnTableEntered() {
    m_input->show();
}

void CGameChatView::SendInput() {
    const std::string text = CutForRequest(m_input->currentText(), kMaxChatBytes);
    if (text.empty() || SentTooRecently()) {
        return;  // a text held back stays in the box
    }
    if (m_services.sendChat) {
        m_services.sendChat(text);
    }
    const bool emphasis = m_services.ownChatEmphasis && m_services.ownChatEmphasis();
    m_output->AppendMarkup(protocol::chat_lines::OwnChat(emphasis, text));
    m_input->setEditText(QString());
    m_input->addItem(QString::fromStdString(text));
    // The first item added to an empty combo box becomes current and fills the edit line, so the
    // line is cleared again.
    m_input->setEditText(QString());
    m_lastSend = Now();
    m_everSent = true;
}

void CGameChatView::SendFace(int number) {
    if (SentTooRecently()) {
        return;  // a second face within the interval is dropped
    }
    // Face 7 goes out as "<><z=7>". The input line is not touched, so a half-typed text survives.
    const std::string text = protocol::FormatText("<><z=%d>", number);
    if (m_services.sendChat) {
        m_services.sendChat(text);
    }
    m_output->AppendMarkup(protocol::FormatText(" 我说：%s\n", text.c_str()));
    m_lastSend = Now();
    m_everSent = true;
}

void CGameChatView::ShowNotice(const std::string& text) {
    SetMaxTextSize(kNoticeTextSize);
    EnableLinks(true);
    m_output->AppendMarkup(text);
    // Formats are fixed when text is inserted, so going back does not alter the notice. The chat
    // values are set here, not the ones in force before the call.
    EnableLinks(false);
    SetMaxTextSize(kChatTextSize);
}

void CGameChatView::SetInputText(const QString& text) {
    m_input->setEditText(text);
}

void CGameChatView::ClearChat() {
    m_output->ClearChat();
}

void CGameChatView::SetMaxTextSize(int twips) {
    m_output->SetMaxTextSize(twips);
}

void CGameChatView::EnableLinks(bool on) {
    m_output->EnableLinks(on);
}

void CGameChatView::SetFaceDir(const QString& folder) {
    m_faceDir = folder;
    m_output->SetFaceDir(folder);
    // A picker that exists reloads now; one made later reads m_faceDir in ShowFacePicker.
    if (m_picker != nullptr) {
        m_picker->LoadFaces(folder);
    }
}

void CGameChatView::SetFaceButtonIcon(const QIcon& icon) {
    m_faceButton->SetIcon(icon);
    m_faceButton->setIconSize(QSize(16, 16));
}

void CGameChatView::ShowFaceButton(bool on) {
    m_faceButtonShown = on;
    m_faceButton->setVisible(on);
    LayOut();
}

bool CGameChatView::LoadInputHistory(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().left(kHistoryLineMax).trimmed();
        m_input->addItem(line);
    }
    return true;
}

void CGameChatView::ShowFacePicker() {
    // Made and connected on the first use only; a second connection would send each face twice.
    if (m_picker == nullptr) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_picker = new CFacePicker(this);
        m_picker->LoadFaces(m_faceDir);
        connect(m_picker, &CFacePicker::faceChosen, this, [this](int n) { SendFace(n); });
        QApplication::restoreOverrideCursor();
    }
    // The button's top right corner becomes the picker's bottom right, so the picker opens above
    // the button.
    const QPoint topRight = m_faceButton->mapToGlobal(QPoint(m_faceButton->width(), 0));
    m_picker->ShowAt(topRight.x(), topRight.y());
}

void CGameChatView::OpenLink(const QString& runText) {
    std::string target = m_output->FindLink(runText.toStdString());
    // Addresses found in plain text have no stored target, and a link run may have none either;
    // the text itself is opened then.
    if (target.empty()) {
        target = runText.toStdString();
    }
    const QString trimmed = QString::fromStdString(target).trimmed();
    if (trimmed.isEmpty() || !m_services.openUrl) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_services.openUrl(trimmed.toStdString());
    QApplication::restoreOverrideCursor();
}

void CGameChatView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void CGameChatView::LayOut() {
    const int w = width();
    const int h = height();
    if (w == 0 || h == 0) {
        return;
    }
    // The input's preferred height gives the bottom row and the face button's side. In a pane of
    // 400 x 300 with a row of 24, the output gets 400 x 276, the input 376 x 24 and the button the
    // last 24 x 24.
    int row = m_input->sizeHint().height();
    if (row <= 0) {
        row = 20;
    }
    m_output->setGeometry(0, 0, w, h - row);
    if (m_faceButtonShown) {
        m_input->setGeometry(0, h - row, w - row, row);
        m_faceButton->setGeometry(w - row, h - row, row, row);
    } else {
        m_input->setGeometry(0, h - row, w, row);
        m_faceButton->setGeometry(w, h - row, 0, 0);
    }
}

CChatView::CChatView(ChatViewServices services, QWidget* parent)
    : CGameChatView(std::move(services), parent) {
    SetFaceButtonIcon(FaceButtonIcon());
}

CChatView2::CChatView2(QWidget* parent) : QWidget(parent) {
    MakeWhite(this);
}

QIcon FaceButtonIcon() {
    QPixmap picture(16, 16);
    // A new pixmap has undefined content.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 100, 0), 1));
    p.setBrush(QColor(255, 214, 64));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setBrush(QColor(60, 40, 0));
    p.drawEllipse(QRectF(4.5, 5, 2, 2.5));
    p.drawEllipse(QRectF(9.5, 5, 2, 2.5));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: 200 to 340
    // degrees is the lower part of the ellipse, the smile.
    p.drawArc(QRectF(4, 6, 8, 6), 200 * 16, 140 * 16);
    return QIcon(picture);
}

}  // namespace kelt::chat
