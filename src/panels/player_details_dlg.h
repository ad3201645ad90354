#pragma once

#include <QDialog>
#include <QPixmap>
#include <functional>
#include <map>
#include <string>

#include "protocol/records/player_info.h"
#include "shell/widgets/player_details.h"

class QLabel;
class QLineEdit;

namespace kelt::panels {

// "%.2f%%" of won / (won + lost + drawn); "100%" without games.
QString WinRateText(const protocol::PlayerInfo& record);
// "%.2f%%" of broken connections / games; "0.00%" without games.
QString BreakRateText(const protocol::PlayerInfo& record);

// The player details window: one player's record in read-only fields, with "关闭" and "刷新".
// Made once, hidden instead of closed, refilled for every record the hall delivers.
class CPlayerDetailsDlg : public QDialog, public shell::IPlayerDetailsWindow {
    Q_OBJECT
public:
    static constexpr int kSoundClick = 29010;

    struct Services {
        std::string portraitDir;  // ends with '/'
        std::function<void(std::int32_t userId)> showPlayerInHall;
        std::function<void(int soundId)> playSoundDirect;
    };

    CPlayerDetailsDlg(Services services, QWidget* parent = nullptr);

    void ShowRecord(const protocol::PlayerInfo& record);
    void Fill(const protocol::PlayerInfo& record) override { ShowRecord(record); }
    // The text of a field by its control id (1040 .. 1056).
    QString FieldText(int id) const;
    const protocol::PlayerInfo& Record() const { return m_record; }
    void OnClose();
    void OnRefresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

private:
    QLineEdit* AddField(int id, const QString& label, int row);

    Services m_services;
    protocol::PlayerInfo m_record;
    QPixmap m_portrait;
    std::map<int, QLineEdit*> m_fields;
};

}  // namespace kelt::panels
