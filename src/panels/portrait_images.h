#pragma once

#include <QPixmap>
#include <string>
#include <vector>

#include "protocol/sinks/portrait_lists.h"

namespace kelt::panels {

// The application's two portrait lists (32 x 32 and 16 x 16 at the same indexes), filled from
// the portrait folder's "<id>_0.bmp" files with teal RGB(0,128,128) as the transparent colour;
// a missing or unreadable file gives the default portrait.
class CPortraitImages : public protocol::IPortraitLists {
public:
    explicit CPortraitImages(std::string portraitDir) : m_dir(std::move(portraitDir)) {}

    int AddPortraitImage(std::int32_t portraitId) override;
    QPixmap Large(int index) const;
    QPixmap Small(int index) const;
    int Count() const { return static_cast<int>(m_large.size()); }
    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
    std::vector<QPixmap> m_large;
    std::vector<QPixmap> m_small;
};

// A portrait picture at 32 x 32: the file when it loads, else the default portrait.
QPixmap LoadPortraitPicture(const std::string& portraitDir, std::int32_t portraitId);
// The program's default portrait (a drawn head and shoulders).
QPixmap DefaultPortrait();

}  // namespace kelt::panels
