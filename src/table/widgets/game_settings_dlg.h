#pragma once

#include <QDialog>
#include <QPoint>
#include <functional>

#include "shell/game_settings.h"
#include "shell/table_look.h"

namespace kelt::shell {
class CCardGameApp;
}

class QCheckBox;
class QComboBox;
class QPushButton;

namespace kelt::table {

// The game settings (dialog 145, "设置"): four switches and the banker's plate colour. The
// colour is previewed on the table as soon as it is picked and put back on Cancel.
class CGameSettingsDlg : public QDialog {
    Q_OBJECT
public:
    // preview: sets the application's banker colour (a colour number) and repaints the table.
    CGameSettingsDlg(const kelt::shell::GameSettings& settings, std::function<void(int)> preview,
                     QWidget* parent = nullptr);

    const kelt::shell::GameSettings& Settings() const { return settings_; }
    QPushButton* RestoreButton() const { return restore_; }
    QPushButton* ColorButton() const { return color_; }
    QCheckBox* Box(int id) const;
    // kelt's own table look: the card size and the card counter.
    void SetLook(const kelt::shell::TableLook& look);
    const kelt::shell::TableLook& Look() const { return look_; }
    QComboBox* CardSizeBox() const { return cardSize_; }
    QCheckBox* CounterBox() const { return counter_; }

    // The colour chooser's result, also used by the tests in place of the system dialog.
    void ChooseColor(int colorRef);
    void OnRestoreDefault();
    void accept() override;
    void reject() override;

    // The colour chooser may be replaced (tests).
    void SetColorPicker(std::function<bool(int& colorRef)> picker) { picker_ = std::move(picker); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnBankerColor();
    void UpdateColorButton();

    kelt::shell::GameSettings settings_;
    int openingColor_;
    std::function<void(int)> preview_;
    std::function<bool(int&)> picker_;
    QCheckBox* silence_;
    QCheckBox* silenceForPass_;
    QCheckBox* rejectLook_;
    QCheckBox* wide_;
    kelt::shell::TableLook look_;
    QComboBox* cardSize_;
    QComboBox* uiScale_;
    QCheckBox* reduceMotion_ = nullptr;
    QCheckBox* counter_;
    QPushButton* color_;
    QPushButton* restore_;
    QObject* lastSounded_ = nullptr;
    QPoint lastPoint_;
};

class CTableView;

// Main frame command 1002: runs the dialog; on OK takes the values, and a changed "WidthFlag"
// is written at once and changes the table's card spacing.
void OnGameSettings(QWidget* owner, kelt::shell::CCardGameApp& app, CTableView* view);

}  // namespace kelt::table
