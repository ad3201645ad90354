#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <string>

class QWidget;

namespace kelt::ui {

// kelt's own skin engine: loads a skin folder, gives the application the skin's palette, and
// hands out the skin's named pictures and icons. Named images are files in the skin folder:
// the name itself when it has an extension (for instance "Count1.ico"), else name.png or
// name.bmp; a "name@2x.png" beside a picture is used on screens of device pixel ratio 2.
// The engine's own part of "skin.ini" is section "SkinEngine" (palette colours, the skin
// colours "Color0".."Color9"). Calls that only tuned the drawing of single windows do nothing.
class CSkinEngine : public QObject {
    Q_OBJECT
public:
    explicit CSkinEngine(QObject* parent = nullptr);
    ~CSkinEngine() override;

    static CSkinEngine* Instance();  // the application's engine, or null

    bool Load(const std::string& skinIniPath, int flags);
    bool Switch(const std::string& skinIniPath, int flags);
    void Drop();
    void AttachFrame(QWidget* frame, int flags);

    bool IsLoaded() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

    // A named picture of the current skin, or a null pixmap.
    QPixmap GetBitmapRes(const QString& name) const;
    // A named icon of the current skin, or a null icon.
    QIcon GetIconRes(const QString& name) const;
    // A skin colour by index (index 2 is the separator line of the settings dialog); invalid
    // when no skin is loaded.
    QColor GetColor(int index) const;
    // The palette of the current skin (the application's palette when none is loaded).
    QPalette Palette() const { return m_palette; }

    // Tuning calls of the former library; the Qt drawing needs none of them.
    void RemoveControlSkin(QWidget*, int) {}
    void BeforeHide(QWidget*) {}
    void SetBackgroundDC(QWidget*, const QImage&) {}
    void SetDialogEraseBkgnd(QWidget*, int) {}

signals:
    void skinChanged();

private:
    QString FindImageFile(const QString& name, bool* hiDpi) const;
    void ApplyPalette();

    std::string m_path;
    QString m_dir;
    QPalette m_palette;
    QPalette m_original;
    bool m_haveOriginal = false;
    QPointer<QWidget> m_frame;
    mutable QHash<QString, QPixmap> m_bitmaps;
};

}  // namespace kelt::ui
