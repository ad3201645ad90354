#pragma once

#include <QWidget>

namespace kelt::ui {
class CIconButton;
class CSkinEngine;
}  // namespace kelt::ui

namespace kelt::shell {

// The empty bar across the top of the frame. It is the owner of the skin menu and holds the
// skin button at its right end; its background is the skin's "DlgBarBK" picture, tiled.
class CDialogBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 26;
    static constexpr int kDialogBarId = 141;

    CDialogBar(ui::CSkinEngine* engine, QWidget* parent);

    ui::CIconButton* SkinButton() const { return m_skinButton; }
    void ApplySkin();

signals:
    // The skin button was pressed; its rectangle in the bar's coordinates.
    void skinMenuRequested(const QRect& buttonRect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ui::CSkinEngine* m_engine;
    ui::CIconButton* m_skinButton;
};

}  // namespace kelt::shell
