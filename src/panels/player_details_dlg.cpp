/*
 * Shows one player's record in a column of read-only fields that are found by control id. The
 * constructor creates the fields and enters them in m_fields; ShowRecord keeps a copy of the
 * record, formats it into them and loads the portrait, which paintEvent draws. The two links work
 * through the optional callbacks in Services. An id that ShowRecord sets must have been created in
 * the constructor.
 */
#include "panels/player_details_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "panels/portrait_images.h"
#include "protocol/session_text.h"
#include "protocol/wealth_title.h"
#include "ui/dialog_font.h"
#include "ui/hyperlink_static.h"
#include "ui/plain_text.h"

namespace kelt::panels {

namespace {

QString FromGbk(const std::string& gbk) {
    return QString::fromStdString(protocol::Utf8(gbk));
}

// The first count is cast before adding, so the sum is formed in double and large counts can't
// overflow an integer.
double Games(const protocol::PlayerInfo& r) {
    return static_cast<double>(r.GamesWon()) + r.GamesLost() + r.GamesDrawn();
}

QString Percent(double value) {
    return QString::asprintf("%.2f%%", value);
}

}  // namespace

// Three won and one lost give 3 / 4, shown as "75.00%". Zero games are caught first, because the
// division would not give a number.
QString WinRateText(const protocol::PlayerInfo& record) {
    const double games = Games(record);
    return games == 0 ? QStringLiteral("100%") : Percent(record.GamesWon() / games * 100.0);
}

// Broken connections are not part of the divisor, so the rate can pass 100%: 5 breaks in 4 games
// show "125.00%".
QString BreakRateText(const protocol::PlayerInfo& record) {
    const double games = Games(record);
    return games == 0 ? QStringLiteral("0.00%")
                      : Percent(record.BrokenConnections() / games * 100.0);
}

CPlayerDetailsDlg::CPlayerDetailsDlg(Services services, QWidget* parent)
    : QDialog(parent, Qt::Tool), m_services(std::move(services)) {
    setWindowTitle(QStringLiteral("详细信息"));
    setModal(false);
    setFont(ui::DialogFont());
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);

    auto* grid = new QGridLayout(this);
    // The portrait ends at y = 36, which leaves 6 pixels above the first row.
    grid->setContentsMargins(8, 42, 8, 8);  // the portrait sits above at (10, 4)
    grid->setVerticalSpacing(3);
    auto* name = new QLineEdit(this);  // 1040: centred at the top
    name->setAccessibleName(QStringLiteral("用户名"));
    name->setReadOnly(true);
    name->setAlignment(Qt::AlignCenter);
    name->setFrame(false);
    // Entered by hand, since this field has no caption and spans both columns, unlike those of
    // AddField.
    m_fields[1040] = name;
    grid->addWidget(name, 0, 0, 1, 2);
    int row = 1;
    const std::pair<int, const char*> fields[] = {
        {1042, "昵称"},     {1043, "财富等级"}, {1044, "银子"},     {1047, "级别"},
        {1049, "积分"},     {1045, "经验"},     {1048, "断线率"},   {1046, "网速"},
        {1050, "赢"},       {1051, "输"},       {1052, "和"},       {1053, "胜率"},
        {1054, "我的好友"}, {1055, "不受欢迎"}, {1056, "正在旁观"},
    };
    for (const auto& [id, label] : fields) {
        // Row 0 holds the name, so the fifteen fields take rows 1 to 15 and row ends at 16, where
        // the links go.
        AddField(id, QString::fromUtf8(label), row++);
    }
    auto* close = new ui::CHyperLinkStatic(QStringLiteral("关闭"), this, 1034);
    auto* refresh = new ui::CHyperLinkStatic(QStringLiteral("刷新"), this, 1035);
    connect(close, &ui::CHyperLinkStatic::clicked, this, [this] { OnClose(); });
    connect(refresh, &ui::CHyperLinkStatic::clicked, this, [this] { OnRefresh(); });
    auto* links = new QHBoxLayout;
    links->addStretch(1);
    links->addWidget(refresh);
    links->addSpacing(10);
    links->addWidget(close);
    grid->addLayout(links, row, 0, 1, 2);
    // Comes last, because the size hint counts just the rows added so far.
    setFixedSize(sizeHint().expandedTo(QSize(170, 0)));
}

// Needs the grid layout to be installed already: the cast is unchecked.
QLineEdit* CPlayerDetailsDlg::AddField(int id, const QString& label, int row) {
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* caption = ui::NewPlainLabel(label, this);
    caption->setAttribute(Qt::WA_TranslucentBackground);
    auto* field = new QLineEdit(this);
    field->setAccessibleName(label);
    field->setReadOnly(true);
    field->setMinimumWidth(90);
    grid->addWidget(caption, row, 0, Qt::AlignRight);
    grid->addWidget(field, row, 1);
    m_fields[id] = field;
    return field;
}

void CPlayerDetailsDlg::ShowRecord(const protocol::PlayerInfo& record) {
    // Kept so that OnRefresh knows whose record to ask for.
    m_record = record;
    m_portrait = LoadPortraitPicture(m_services.portraitDir, record.PortraitId());
    // at() throws for an id without a field, so a new line here needs a matching entry in the
    // constructor's table.
    const auto set = [this](int id, const QString& text) { m_fields.at(id)->setText(text); };
    set(1040, FromGbk(record.UserName()));
    set(1042, FromGbk(record.Nickname()));
    // A string_view need not end in a zero, so its length is passed along when it is converted.
    const std::string_view title = protocol::GetWealthTitle(record.Silver());
    set(1043, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    set(1044, QStringLiteral("%1两").arg(record.Silver()));
    set(1047, FromGbk(record.LevelName()));
    set(1049, QString::number(record.Points()));
    set(1045, QString::number(record.ExperienceMinutes()));
    set(1048, BreakRateText(record));
    set(1046, QString::number(record.NetworkSpeed()));
    set(1050, QString::number(record.GamesWon()));
    set(1051, QString::number(record.GamesLost()));
    set(1052, QString::number(record.GamesDrawn()));
    set(1053, WinRateText(record));
    set(1054, record.FriendFlag() != 0 ? QStringLiteral("是") : QString());
    set(1055, record.UnwelcomeFlag() != 0 ? QStringLiteral("是") : QString());
    set(1056, record.WatcherFlag() != 0 ? FromGbk(record.WatchedName()) : QString());
    // The fields repaint themselves, but the portrait is drawn by paintEvent and would otherwise
    // stay the old one.
    update();
}

QString CPlayerDetailsDlg::FieldText(int id) const {
    const auto found = m_fields.find(id);
    return found == m_fields.end() ? QString() : found->second->text();
}

void CPlayerDetailsDlg::OnClose() {
    if (m_services.playSoundDirect) {
        m_services.playSoundDirect(kSoundClick);
    }
    hide();
}

// QDialog calls this for Escape. It just hides the window, without the click sound, so the window
// can be filled and shown again.
void CPlayerDetailsDlg::reject() {
    hide();
}

void CPlayerDetailsDlg::OnRefresh() {
    if (m_services.playSoundDirect) {
        m_services.playSoundDirect(kSoundClick);
    }
    // Nothing changes in the window here; new values appear with the next ShowRecord. A user id of
    // 0 asks for nothing.
    if (m_services.showPlayerInHall && m_record.UserId() != 0) {
        m_services.showPlayerInHall(m_record.UserId());
    }
}

void CPlayerDetailsDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!m_portrait.isNull()) {
        // The target rectangle scales a portrait of another size to 32 by 32.
        painter.drawPixmap(QRect(10, 4, 32, 32), m_portrait);
    }
}

}  // namespace kelt::panels
