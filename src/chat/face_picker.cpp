/*
 * Builds a pop-up grid of face buttons from a folder's numbered bitmaps and reports the number
 * chosen. LoadFaces discards the old grid first, so it can be called again for another folder.
 * m_buttons and m_faces grow together, so an index means the same slot in both. A click goes
 * through ChooseFace, which hides the picker before it signals.
 */
#include "chat/face_picker.h"

#include <QBitmap>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <algorithm>

#include "platform/profile.h"
#include "ui/icon_button.h"

namespace kelt::chat {

namespace {

// The leading decimal number of a file name, 0 when it has none.
int LeadingNumber(const QString& name) {
    int value = 0;
    for (QChar c : name) {
        // The limit is tested before each digit, so the result stays at or below 1000009 and
        // cannot overflow an int.
        if (!c.isDigit() || value > 100000) {
            break;
        }
        value = value * 10 + c.digitValue();
    }
    return value;
}

}  // namespace

CFacePicker::CFacePicker(QWidget* owner) : QFrame(owner, Qt::Popup) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

int CFacePicker::LoadFaces(const QString& folder) {
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_faces.clear();
    QDir dir(folder);
    struct Face {
        int number;
        QString path;
    };
    std::vector<Face> found;
    for (const QFileInfo& info :
         dir.entryInfoList({QStringLiteral("*.bmp")}, QDir::Files | QDir::NoDotAndDotDot)) {
        const int number = LeadingNumber(info.fileName());
        if (number > 0) {
            found.push_back({number, info.filePath()});
        }
    }
    // Directory order differs between file systems; by number the picker looks the same
    // everywhere.
    std::sort(found.begin(), found.end(),
              [](const Face& a, const Face& b) { return a.number < b.number; });
    // The names are simply joined, which is why the folder must end with '/'.
    const std::string ini = (folder + QStringLiteral("face.ini")).toStdString();
    for (const Face& face : found) {
        if (static_cast<int>(m_faces.size()) >= kMaxFaces) {
            break;  // the picker has 256 slots; further faces are left out
        }
        QImage image;
        // An unreadable bitmap takes no slot, so the grid has no gaps.
        if (!image.load(face.path, "BMP")) {
            continue;
        }
        QPixmap picture = QPixmap::fromImage(
            image.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // Exactly white pixels become transparent. This runs after the smooth scaling, so edge
        // pixels blended with white stay visible.
        picture.setMask(picture.createMaskFromColor(Qt::white));
        const int index = static_cast<int>(m_faces.size());
        auto* button = new ui::CIconButton(this);
        // The accessible name counts positions from 1, while the tool tip and the signal use the
        // file's number.
        button->setAccessibleName(QStringLiteral("表情 %1").arg(index + 1));
        // Index 23 is column 3 of row 2, which puts the button at x 72, y 48.
        button->setGeometry((index % kPerRow) * kCell, (index / kPerRow) * kCell, kCell, kCell);
        button->SetIcon(QIcon(picture));
        button->setIconSize(QSize(kIconSize, kIconSize));
        button->SetFlat(true);
        button->SetColor(ui::CIconButton::kBackgroundOver, Qt::white);
        button->SetColor(ui::CIconButton::kBackgroundAway, Qt::white);
        button->OffsetColor(ui::CIconButton::kBackgroundOver, -255 / 4);
        button->SetTooltipText(QString::fromStdString(platform::GetPrivateProfileString(
            "Remark", std::to_string(face.number), "", ini, 255)));
        // The click handler captures this copy by value, because the list of found faces is gone
        // when a click comes.
        const int number = face.number;
        connect(button, &QPushButton::clicked, this, [this, number] { ChooseFace(number); });
        m_buttons.push_back(button);
        m_faces.push_back(face.number);
    }
    resize(PickerSize());
    return FaceCount();
}

QSize CFacePicker::PickerSize() const {
    // Rounds up: 21 faces need 3 rows, and no faces give a height of 0.
    const int rows = (FaceCount() + kPerRow - 1) / kPerRow;
    return {kCell * kPerRow, kCell * rows};
}

void CFacePicker::ShowAt(int right, int bottom) {
    const QSize size = PickerSize();
    setGeometry(right - size.width(), bottom - size.height(), size.width(), size.height());
    show();
}

void CFacePicker::ChooseFace(int number) {
    hide();
    // Any number outside 1 to kMaxFaces only closes the picker.
    if (number >= 1 && number <= kMaxFaces) {
        emit faceChosen(number);
    }
}

}  // namespace kelt::chat
