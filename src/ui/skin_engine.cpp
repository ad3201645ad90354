/*
 * Applies a skin's ini colours to the application palette and serves pictures, icons and numbered
 * colours from that skin. Load stores path and folder, empties the picture cache, sets the palette
 * and emits skinChanged last, so that listeners already find the new skin. The look-ups rely on
 * the stored path and folder and return null or invalid values while no skin is loaded. Instance
 * gives the engine constructed last, until that one is destroyed.
 */
#include "ui/skin_engine.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

#include "ui/qt_color.h"
#include "ui/skin_config/skin_file.h"

namespace kelt::ui {

namespace {

CSkinEngine*& CurrentEngine() {
    static CSkinEngine* engine = nullptr;
    return engine;
}

struct PaletteKey {
    const char* key;
    QPalette::ColorRole role;
};

constexpr PaletteKey kPaletteKeys[] = {
    {"Window", QPalette::Window},
    {"WindowText", QPalette::WindowText},
    {"Base", QPalette::Base},
    {"AlternateBase", QPalette::AlternateBase},
    {"Text", QPalette::Text},
    {"Button", QPalette::Button},
    {"ButtonText", QPalette::ButtonText},
    {"Highlight", QPalette::Highlight},
    {"HighlightedText", QPalette::HighlightedText},
    {"Light", QPalette::Light},
    {"Mid", QPalette::Mid},
    {"Dark", QPalette::Dark},
};

}  // namespace

CSkinEngine::CSkinEngine(QObject* parent) : QObject(parent) {
    CurrentEngine() = this;
}

CSkinEngine::~CSkinEngine() {
    // An older engine destroyed late must not clear the pointer to its successor.
    if (CurrentEngine() == this) {
        CurrentEngine() = nullptr;
    }
}

CSkinEngine* CSkinEngine::Instance() {
    return CurrentEngine();
}

bool CSkinEngine::Load(const std::string& skinIniPath, int) {
    // Tested before any field changes, so a failed load leaves the current skin in force.
    if (!QFileInfo::exists(QString::fromStdString(skinIniPath))) {
        return false;
    }
    m_path = skinIniPath;
    m_dir = QString::fromStdString(CSkinFile(skinIniPath).Dir());
    // The cache is keyed by name alone; without this the former skin's pictures would be returned
    // for the same names.
    m_bitmaps.clear();
    ApplyPalette();
    emit skinChanged();
    return true;
}

bool CSkinEngine::Switch(const std::string& skinIniPath, int flags) {
    return Load(skinIniPath, flags);
}

void CSkinEngine::Drop() {
    m_path.clear();
    m_dir.clear();
    m_bitmaps.clear();
    // Without a saved palette no skin has touched the application's, and there is nothing to
    // restore.
    if (m_haveOriginal && qApp != nullptr) {
        QApplication::setPalette(m_original);
    }
}

void CSkinEngine::AttachFrame(QWidget* frame, int) {
    m_frame = frame;
}

void CSkinEngine::ApplyPalette() {
    if (qApp == nullptr) {
        return;
    }
    // Saved once, before the first skin is applied. Saving again on a later load would take a
    // skin's colours for the original.
    if (!m_haveOriginal) {
        m_original = QApplication::palette();
        m_haveOriginal = true;
    }
    // Starting from the original rather than the current palette keeps colours of the former skin
    // out of roles the new one doesn't set.
    QPalette palette = m_original;
    const CSkinFile skin(m_path);
    // A parsed colour is at most 0x00FFFFFF, so a value with the top byte set can only be the
    // fallback and marks an absent key, even against a real black.
    constexpr SkinColor kUnset = 0xFF000000u;
    for (const PaletteKey& entry : kPaletteKeys) {
        const SkinColor color = skin.ReadColor("SkinEngine", entry.key, kUnset);
        if (color != kUnset) {
            // The disabled group keeps the style's own colours, so that a disabled control
            // still looks disabled under every skin.
            palette.setColor(QPalette::Active, entry.role, ToQColor(color));
            palette.setColor(QPalette::Inactive, entry.role, ToQColor(color));
        }
    }
    m_palette = palette;
    QApplication::setPalette(palette);
}

QString CSkinEngine::FindImageFile(const QString& name, bool* hiDpi) const {
    *hiDpi = false;
    // A name with ".." anywhere is refused, so it can't climb out of the skin folder.
    if (m_dir.isEmpty() || name.isEmpty() || name.contains(QLatin1String(".."))) {
        return {};
    }
    const QFileInfo info(name);
    const QString stem = m_dir + info.completeBaseName();
    const bool wantHiDpi = qApp != nullptr && qApp->devicePixelRatio() > 1.0;
    if (wantHiDpi && QFileInfo::exists(stem + QStringLiteral("@2x.png"))) {
        *hiDpi = true;
        return stem + QStringLiteral("@2x.png");
    }
    QStringList candidates;
    if (!info.suffix().isEmpty()) {
        candidates << m_dir + name;
    }
    candidates << stem + QStringLiteral(".png") << stem + QStringLiteral(".bmp");
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            return candidate;
        }
    }
    return {};
}

QPixmap CSkinEngine::GetBitmapRes(const QString& name) const {
    const auto cached = m_bitmaps.constFind(name);
    if (cached != m_bitmaps.constEnd()) {
        return cached.value();
    }
    bool hiDpi = false;
    const QString file = FindImageFile(name, &hiDpi);
    QPixmap picture;
    if (!file.isEmpty() && picture.load(file) && hiDpi) {
        // Makes the double-size picture take its normal space: 64 pixels are laid out as 32 units.
        picture.setDevicePixelRatio(2.0);
    }
    // A failed look-up is stored too, as a null pixmap, so a file added later is not seen until
    // Load or Drop clears the cache.
    m_bitmaps.insert(name, picture);
    return picture;
}

QIcon CSkinEngine::GetIconRes(const QString& name) const {
    bool hiDpi = false;
    // Serves only as a test that the name is accepted and some file matches; the loop below
    // collects the files itself.
    const QString file = FindImageFile(name, &hiDpi);
    if (file.isEmpty()) {
        return {};
    }
    QIcon icon;
    // Both scales when both files are there, so the icon stays sharp at any ratio.
    const QFileInfo info(name);
    const QString stem = m_dir + info.completeBaseName();
    for (const QString& candidate :
         {m_dir + name, stem + QStringLiteral(".png"), stem + QStringLiteral("@2x.png")}) {
        // exists() is also true for a folder, hence the second test.
        if (QFileInfo::exists(candidate) && QFileInfo(candidate).isFile()) {
            icon.addFile(candidate);
        }
    }
    return icon;
}

QColor CSkinEngine::GetColor(int index) const {
    // No skin gives an invalid colour, which callers can tell from the mid grey that a loaded skin
    // gives for a missing key.
    if (m_path.empty()) {
        return {};
    }
    const std::string key = "Color" + std::to_string(index);
    const SkinColor color =
        CSkinFile(m_path).ReadColor("SkinEngine", key.c_str(), MakeSkinColor(128, 128, 128));
    return ToQColor(color);
}

}  // namespace kelt::ui
