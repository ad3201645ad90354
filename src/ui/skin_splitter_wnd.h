#pragma once

#include <QPixmap>
#include <QSplitter>
#include <QSplitterHandle>

namespace kelt::ui {

// The frame's splitter: 5-pixel bars, no shared pane borders, a 1-pixel outer border; in
// drawing mode 2 its bars are tiled with the skin's bar pictures.
class CSkinSplitterWnd : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kBarSize = 5;
    static constexpr int kBitmapBars = 2;

    explicit CSkinSplitterWnd(Qt::Orientation orientation, QWidget* parent = nullptr);

    void SetDrawMode(int mode);
    void SetBarBitmaps(const QPixmap& vertical, const QPixmap& horizontal);
    int DrawMode() const { return m_mode; }
    const QPixmap& VerticalBitmap() const { return m_vertical; }
    const QPixmap& HorizontalBitmap() const { return m_horizontal; }

protected:
    QSplitterHandle* createHandle() override;

private:
    int m_mode = 0;
    QPixmap m_vertical;
    QPixmap m_horizontal;
};

class CSkinSplitterHandle : public QSplitterHandle {
    Q_OBJECT
public:
    CSkinSplitterHandle(Qt::Orientation orientation, CSkinSplitterWnd* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CSkinSplitterWnd* m_owner;
};

}  // namespace kelt::ui
