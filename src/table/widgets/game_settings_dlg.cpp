/*
 * Shows the settings dialog and carries its result to the running game. The dialog works on its
 * own copies of the settings and the look: the constructor and SetLook fill the controls, accept
 * reads them back, and OnGameSettings then stores both in the app and updates the view. The banker
 * colour takes a shorter path, as each choice is previewed on the table at once and reject has to
 * put the old colour back.
 */
#include "table/widgets/game_settings_dlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

#include "shell/game_app.h"
#include "table/widgets/game_sound.h"
#include "table/widgets/table_painter.h"
#include "table/widgets/table_view.h"

namespace kelt::table {

namespace {

constexpr int kHoverSound = 29011;

// The custom colours of the chooser live as long as the process.
std::array<QColor, 16>& CustomColors() {
    // The entries start as invalid colours, which OnBankerColor takes to mean that nothing has
    // been stored yet.
    static std::array<QColor, 16> colors;
    return colors;
}

}  // namespace

// The settings are copied, so the caller's object changes only through the preview or after
// acceptance. The opening colour is kept apart, because choosing a colour overwrites the one in
// the copy.
CGameSettingsDlg::CGameSettingsDlg(const kelt::shell::GameSettings& settings,
                                   std::function<void(int)> preview, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      openingColor_(settings.bankerColor),
      preview_(std::move(preview)) {
    setWindowTitle(QStringLiteral("设置"));
    silence_ = new QCheckBox(QStringLiteral("打牌时保持安静"), this);
    silenceForPass_ = new QCheckBox(QStringLiteral("屏蔽放弃敲桌声"), this);
    rejectLook_ = new QCheckBox(QStringLiteral("不接受看牌请求"), this);
    wide_ = new QCheckBox(QStringLiteral("加大纸牌的间距"), this);
    silence_->setObjectName(QStringLiteral("check1032"));
    silenceForPass_->setObjectName(QStringLiteral("check1069"));
    rejectLook_->setObjectName(QStringLiteral("check1067"));
    wide_->setObjectName(QStringLiteral("check1075"));
    // Three of the flags count as set for any value but 0, while the spacing box is ticked only
    // for 1. A widthFlag of 2 would show as unticked and be stored as 0 on acceptance.
    silence_->setChecked(settings_.silence != 0);
    silenceForPass_->setChecked(settings_.silenceForPass != 0);
    rejectLook_->setChecked(settings_.rejectKanPaiAsk != 0);
    wide_->setChecked(settings_.widthFlag == 1);

    cardSize_ = new QComboBox(this);
    cardSize_->setObjectName(QStringLiteral("cardSize"));
    cardSize_->setAccessibleName(QStringLiteral("纸牌大小"));
    // Each entry carries its setting as item data. SetLook and accept go by that data, so the
    // entries can be reordered or reworded without changing what is stored.
    cardSize_->addItem(QStringLiteral("随窗口放大"), kelt::shell::TableLook::kCardSizeAuto);
    cardSize_->addItem(QStringLiteral("标准大小"), kelt::shell::TableLook::kCardSizeClassic);
    uiScale_ = new QComboBox(this);
    uiScale_->setObjectName(QStringLiteral("uiScale"));
    uiScale_->setAccessibleName(QStringLiteral("界面缩放"));
    for (int percent = kelt::shell::TableLook::kMinUiScale;
         percent <= kelt::shell::TableLook::kMaxUiScale; percent += 25) {
        // The first percent sign and its digit are the placeholder and the last one stays as text,
        // so 125 reads as 125%.
        uiScale_->addItem(QStringLiteral("%1%").arg(percent), percent);
    }
    uiScale_->setToolTip(QStringLiteral("整个窗口放大，下次启动时生效"));
    counter_ = new QCheckBox(QStringLiteral("显示记牌器"), this);
    counter_->setObjectName(QStringLiteral("cardCounter"));
    reduceMotion_ = new QCheckBox(QStringLiteral("减少动画"), this);
    reduceMotion_->setObjectName(QStringLiteral("reduceMotion"));
    reduceMotion_->setToolTip(QStringLiteral("出牌、不出和结果框不再移动"));
    // Must follow the creation of the four look controls, since it writes to all of them. It shows
    // the default look until the caller sets another.
    SetLook(look_);

    color_ = new QPushButton(this);
    color_->setObjectName(QStringLiteral("button1046"));
    color_->setAccessibleName(QStringLiteral("庄家颜色"));
    color_->setFixedSize(48, 22);
    restore_ = new QPushButton(QStringLiteral("恢复默认"), this);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    // Enter then confirms the dialog.
    ok->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(silence_, 0, 0);
    grid->addWidget(silenceForPass_, 0, 1);
    grid->addWidget(rejectLook_, 1, 0);
    grid->addWidget(wide_, 1, 1);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("纸牌大小"), this));
    sizeRow->addWidget(cardSize_);
    sizeRow->addStretch();
    grid->addLayout(sizeRow, 2, 0);
    grid->addWidget(counter_, 2, 1);
    auto* scaleRow = new QHBoxLayout;
    auto* scaleLabel = new QLabel(QStringLiteral("界面缩放"), this);
    scaleLabel->setBuddy(uiScale_);
    scaleRow->addWidget(scaleLabel);
    scaleRow->addWidget(uiScale_);
    scaleRow->addWidget(new QLabel(QStringLiteral("（重新启动后生效）"), this));
    scaleRow->addStretch();
    grid->addLayout(scaleRow, 3, 0, 1, 2);
    grid->addWidget(reduceMotion_, 4, 0);
    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(new QLabel(QStringLiteral("庄家"), this));
    colorRow->addWidget(color_);
    colorRow->addWidget(restore_);
    colorRow->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // Installing this layout on the dialog and nesting the others in it gives them all an owner,
    // so none is deleted by hand.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(colorRow);
    layout->addLayout(buttons);

    connect(color_, &QPushButton::clicked, this, [this] { OnBankerColor(); });
    connect(restore_, &QPushButton::clicked, this, [this] { OnRestoreDefault(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Hover sound: the boxes and the dialog itself report their mouse moves here.
    setMouseTracking(true);
    // Without tracking, Qt reports mouse moves only while a button is held, and hovering would
    // stay silent.
    for (QCheckBox* box : {silence_, silenceForPass_, rejectLook_, wide_}) {
        box->setMouseTracking(true);
        box->installEventFilter(this);
    }
    // The dialog filters its own events too, because eventFilter needs the moves between the boxes
    // to notice that one was left.
    installEventFilter(this);
    UpdateColorButton();
}

// The ids are the numbers in the object names given in the constructor, so the two must be changed
// together. Any other id gives null, and the look controls have none.
QCheckBox* CGameSettingsDlg::Box(int id) const {
    switch (id) {
        case 1032:
            return silence_;
        case 1069:
            return silenceForPass_;
        case 1067:
            return rejectLook_;
        case 1075:
            return wide_;
        default:
            return nullptr;
    }
}

void CGameSettingsDlg::SetLook(const kelt::shell::TableLook& look) {
    look_ = look;
    cardSize_->setCurrentIndex(cardSize_->findData(look_.cardSize));
    counter_->setChecked(look_.cardCounter != 0);
    reduceMotion_->setChecked(look_.reduceMotion != 0);
    // A value between the steps (written by hand) is offered as it is.
    if (uiScale_->findData(look_.uiScale) < 0) {
        // The extra entry goes behind the regular steps and carries the exact value, so accept
        // hands it back unchanged instead of rounding it to a step.
        uiScale_->addItem(QStringLiteral("%1%").arg(look_.uiScale), look_.uiScale);
    }
    uiScale_->setCurrentIndex(uiScale_->findData(look_.uiScale));
}

// Keeps the swatch and the restore button in line with settings_.bankerColor. Restoring is offered
// only while the colour differs from the default.
void CGameSettingsDlg::UpdateColorButton() {
    const QColor c = ColorFromRef(settings_.bankerColor);
    color_->setStyleSheet(
        QStringLiteral("background-color: %1; border: 1px solid black;").arg(c.name()));
    restore_->setEnabled(settings_.bankerColor != kelt::shell::GameSettings::kDefaultBankerColor);
}

// Both the picker and the restore button end here, so the copy, the swatch and the preview change
// together. The preview is tested first because calling an empty std::function throws.
void CGameSettingsDlg::ChooseColor(int colorRef) {
    settings_.bankerColor = colorRef;
    UpdateColorButton();
    if (preview_) {
        preview_(colorRef);
    }
    update();
}

// When `picker_` is set it takes the place of the colour dialog, and its result tells whether a
// colour was picked. Without a pick nothing changes.
void CGameSettingsDlg::OnBankerColor() {
    int chosen = settings_.bankerColor;
    bool picked = false;
    if (picker_) {
        picked = picker_(chosen);
    } else {
        for (int i = 0; i < 16; ++i) {
            // Entries not yet stored are skipped, so the first opening keeps the custom colours Qt
            // already has.
            if (CustomColors()[i].isValid()) {
                QColorDialog::setCustomColor(i, CustomColors()[i]);
            }
        }
        const QColor c = QColorDialog::getColor(ColorFromRef(chosen), this, QStringLiteral("颜色"));
        // Read back even after a cancel, so custom colours defined in the chooser are kept
        // although none was picked.
        for (int i = 0; i < 16; ++i) {
            CustomColors()[i] = QColorDialog::customColor(i);
        }
        // getColor returns an invalid colour when the user cancels.
        picked = c.isValid();
        if (picked) {
            chosen = ColorToRef(c);
        }
    }
    if (picked) {
        ChooseColor(chosen);
    }
}

void CGameSettingsDlg::OnRestoreDefault() {
    ChooseColor(kelt::shell::GameSettings::kDefaultBankerColor);
}

// The controls are read before the base call, which ends exec and lets the caller fetch the
// copies. The banker colour is not read here, since ChooseColor has already stored it.
void CGameSettingsDlg::accept() {
    settings_.silence = silence_->isChecked() ? 1 : 0;
    settings_.silenceForPass = silenceForPass_->isChecked() ? 1 : 0;
    settings_.rejectKanPaiAsk = rejectLook_->isChecked() ? 1 : 0;
    settings_.widthFlag = wide_->isChecked() ? 1 : 0;
    look_.cardSize = cardSize_->currentData().toInt();
    look_.cardCounter = counter_->isChecked() ? 1 : 0;
    look_.reduceMotion = reduceMotion_->isChecked() ? 1 : 0;
    look_.uiScale = uiScale_->currentData().toInt();
    QDialog::accept();
}

// Qt also comes here for Escape and for closing the window, so those undo the preview as well.
void CGameSettingsDlg::reject() {
    // The preview is undone: the plates go back to the colour they had before.
    settings_.bankerColor = openingColor_;
    if (preview_) {
        preview_(openingColor_);
    }
    QDialog::reject();
}

// Plays one sound on entering a box and stays silent for further moves within it. The events are
// only observed and go on to the base class.
bool CGameSettingsDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        auto* move = static_cast<QMouseEvent*>(event);
        if (watched == this) {
            const QPoint d = move->position().toPoint() - lastPoint_;
            // Compares the squared distance since the last move. A step of (1, 1) gives 2 and is
            // taken as jitter, while (2, 0) gives 4 and counts as having left the box.
            if (d.x() * d.x() + d.y() * d.y() > 2) {
                lastSounded_ = nullptr;  // left the boxes: the next one entered sounds again
            }
            lastPoint_ = move->position().toPoint();
        } else if (watched != lastSounded_) {
            lastSounded_ = watched;
            PlayGameSound(kHoverSound, CGameSoundPlayer::kAsync);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Runs the dialog and applies its result. `view` may be null, in which case the settings still
// change but nothing is drawn.
void OnGameSettings(QWidget* owner, kelt::shell::CCardGameApp& app, CTableView* view) {
    // Remembered now, because the app's settings are overwritten before the comparison below.
    const int widthBefore = app.Settings().widthFlag;
    CGameSettingsDlg dlg(
        app.Settings(),
        [&app, view](int colorRef) {
            // Written straight into the app's settings, so that the redraw can show the colour
            // while the dialog is still open.
            app.Settings().bankerColor = colorRef;
            if (view != nullptr) {
                view->RedrawAll();
            }
        },
        owner);
    dlg.SetLook(app.Look());
    if (dlg.exec() != QDialog::Accepted) {
        // Nothing needs undoing here: reject has already sent the opening colour through the
        // preview, and the other choices were made on copies.
        return;
    }
    app.Settings() = dlg.Settings();
    app.Look() = dlg.Look();
    if (view != nullptr) {
        view->ApplyLook(app.Look());
    }
    // Writing the flag and spacing the cards anew are done only for a real change, so confirming
    // an untouched dialog skips both.
    if (app.Settings().widthFlag != widthBefore) {
        kelt::shell::WriteWidthFlag(app.GetGameIniPath(), app.Settings().widthFlag);
        if (view != nullptr) {
            view->ChangeCardSpacing(app.Settings().widthFlag);
        }
    }
    if (view != nullptr) {
        // Comes last, when colour, look and spacing are all in place.
        view->RedrawAll();
    }
}

}  // namespace kelt::table
