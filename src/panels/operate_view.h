#pragma once

#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>

#include "ui/skinned_pane.h"

namespace kelt::ui {
class CIconButton;
class CSkinEngine;
}  // namespace kelt::ui

namespace kelt::panels {

// The x of each of the buttons 1001..1004 in a panel `width` wide; a button that does not
// fit is placed at width + 10, out of sight.
std::array<int, 4> OperateButtonPositions(int width);

// The strip at the top of the right-hand column: rules, settings, a spare button, leave.
class COperateView : public QWidget, public ui::ISkinnedPane {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 55;
    static constexpr int kButtonHeight = 36;
    static constexpr int kFirstButton = 1001;

    // onCommand gets 1001 (rules page), 1002 (settings), 1004 (leave); 1003 does nothing.
    COperateView(ui::CSkinEngine* engine, std::function<void(int)> onCommand,
                 std::function<QColor()> tableColor, QWidget* parent = nullptr);

    // ui::ISkinnedPane: fetches "OperateBK" and "CornerRightTop" again.
    void ApplySkin() override { LoadSkinImages(); }
    void LoadSkinImages();
    void OnCommand(int id);
    ui::CIconButton* Button(int id) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ui::CSkinEngine* m_engine;  // not owned; may be null
    std::function<void(int)> m_onCommand;
    std::function<QColor()> m_tableColor;
    std::array<ui::CIconButton*, 4> m_buttons{};
    QPixmap m_background;
    QPixmap m_corner;
};

}  // namespace kelt::panels
