#pragma once

#include <QFrame>
#include <QString>
#include <vector>

namespace kelt::ui {
class CIconButton;
}

namespace kelt::chat {

// The face picker: a bordered pop-up of 24 x 24 buttons in rows of ten, one per face bitmap
// of the face folder (file "<n>.bmp", n > 0), each with its tool tip from "face.ini"
// ("Remark"/n). It hides itself when it loses the focus.
class CFacePicker : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaxFaces = 256;
    static constexpr int kCell = 24;
    static constexpr int kPerRow = 10;
    static constexpr int kIconSize = 20;

    explicit CFacePicker(QWidget* owner);

    // Loads the faces of the folder (ending with '/'); returns how many were loaded.
    int LoadFaces(const QString& folder);
    int FaceCount() const { return static_cast<int>(m_faces.size()); }
    // The face numbers in button order.
    const std::vector<int>& Faces() const { return m_faces; }
    QSize PickerSize() const;
    // Shows the picker with its right edge at `right` and its bottom edge at `bottom`
    // (global coordinates).
    void ShowAt(int right, int bottom);
    // What a click on the button of face `number` does (tests use it as the click).
    void ChooseFace(int number);

signals:
    void faceChosen(int number);

private:
    std::vector<int> m_faces;
    std::vector<ui::CIconButton*> m_buttons;
};

}  // namespace kelt::chat
