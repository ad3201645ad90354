/*
 * Finds the installed skins, keeps the path of the current one and reads its values by building a
 * CSkinFile on demand. Load settles m_path first, then fills m_skins through Enumerate, and
 * finally hands the path to the engine if there is one. The index in m_skins ties list and menu
 * together: BuildMenu adds it to kFirstSkinCommand and SkinPathOfCommand subtracts it again. A
 * menu choice changes nothing by itself, since ShowMenu just returns the id, and SetPath stores a
 * path without telling the engine.
 */
#include "ui/skin_manager.h"

#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "platform/profile.h"
#include "ui/skin_config/skin_file.h"
#include "ui/skin_config/skin_menu_order.h"
#include "ui/skin_engine.h"
#include "ui/skin_menu.h"

namespace kelt::ui {

bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes must be compared first, because this form of std::equal has no end for b. The
    // characters go through unsigned char since std::tolower is undefined for negative values.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

CSkinManager::CSkinManager(std::string exeDir, std::string gameIniPath, CSkinEngine* engine)
    : m_exeDir(std::move(exeDir)), m_gameIni(std::move(gameIniPath)), m_engine(engine) {}

CSkinManager::~CSkinManager() = default;

std::string CSkinManager::DefaultSkinPath() const {
    return m_exeDir + "skins/skin1/skin.ini";
}

void CSkinManager::Load() {
    const std::string remembered =
        platform::GetPrivateProfileString("SKIN", "Path", "", m_gameIni, 260);
    std::error_code error;
    if (!remembered.empty() && std::filesystem::is_regular_file(remembered, error)) {
        m_path = remembered;
    } else if (std::filesystem::is_regular_file(DefaultSkinPath(), error)) {
        // SetPath also writes the default to the ini, replacing a remembered path whose file is
        // gone. With neither file present, m_path stays as it was.
        SetPath(DefaultSkinPath());
    }
    Enumerate();
    if (!m_path.empty() && m_engine != nullptr) {
        m_engine->Load(m_path, 1);
    }
}

// The ini entry is left alone, so a later Load finds the same skin again.
void CSkinManager::Unload() {
    if (m_path.empty()) {
        return;
    }
    if (m_engine != nullptr) {
        m_engine->Drop();
    }
    m_path.clear();
}

void CSkinManager::Enumerate() {
    m_skins.clear();
    // Folders are taken in name order, as the original platform's file system listed them.
    std::vector<std::string> folders;
    std::error_code error;
    // With the error argument, a missing "skins" folder gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(m_exeDir + "skins", error)) {
        std::error_code typeError;
        if (entry.is_directory(typeError)) {
            folders.push_back(entry.path().filename().string());
        }
    }
    std::sort(folders.begin(), folders.end());
    int index = 0;
    for (const std::string& folder : folders) {
        const std::string ini = m_exeDir + "skins/" + folder + "/skin.ini";
        if (std::filesystem::is_regular_file(ini, error)) {
            // The index advances just for folders that hold a skin.ini, so the keys run from 0
            // without gaps. If "a", "b" and "c" exist and "b" has no ini, "a" gets 0 and "c" gets
            // 1.
            m_skins.emplace(index++, ini);
        }
    }
}

void CSkinManager::SetPath(const std::string& path) {
    m_path = path;
    platform::WritePrivateProfileString("SKIN", "Path", path, m_gameIni);
}

bool CSkinManager::IsCurrent(const std::string& path) const {
    return SamePathIgnoringCase(path, m_path);
}

// Compares path text, so the same file spelled with another separator is not found and gives -1.
int CSkinManager::IndexOfCurrent() const {
    for (const auto& [index, path] : m_skins) {
        if (SamePathIgnoringCase(path, m_path)) {
            return index;
        }
    }
    return -1;
}

int CSkinManager::ShowMenu(int x, int y, QWidget* owner) {
    CSkinMenu menu(owner);
    BuildMenu(menu);
    return menu.Track(x, y);
}

void CSkinManager::BuildMenu(CSkinMenu& menu) const {
    menu.LoadMenu(CSkinMenu::kSkinMenuResource);
    const std::vector<int> order = SkinMenuOrder(static_cast<int>(m_skins.size()));
    int position = 0;
    for (const int index : order) {
        // at() throws for an unknown index, so the order may hold only keys of m_skins.
        const std::string& path = m_skins.at(index);
        QAction* item = menu.InsertItem(position++, kFirstSkinCommand + index,
                                        QString::fromStdString(GetName(path)), LoadSkinIcon(path));
        item->setCheckable(true);
        item->setChecked(IsCurrent(path));
    }
    if (!m_skins.empty()) {
        menu.InsertSeparator(position);
    }
    // The item from LoadMenu carries another id, so it is replaced by one that makes Track return
    // kMoreSkinsCommand. With three skins the result is skins at 0 to 2, the separator at 3 and
    // this item at 4.
    menu.RemoveItemById(CSkinMenu::kMoreSkinsItem);
    menu.AppendItem(kMoreSkinsCommand, QStringLiteral("更多皮肤..."));
}

// Command 20001 gives index 0 and 20064 gives 63; 20000 gives -1 and 20065 gives 64, which both
// return an empty string.
std::string CSkinManager::SkinPathOfCommand(int commandId) const {
    const int index = commandId - kFirstSkinCommand;
    if (index < 0 || index >= kMaxSkinCommands) {
        return {};
    }
    const auto found = m_skins.find(index);
    return found == m_skins.end() ? std::string() : found->second;
}

std::string CSkinManager::GetDir() const {
    return CSkinFile(m_path).Dir();
}

std::string CSkinManager::GetJpgResource(const char* key) const {
    return CSkinFile(m_path).JpgResource(key);
}

std::string CSkinManager::GetBitmapResource(const char* key) const {
    return CSkinFile(m_path).BitmapResource(key);
}

std::string CSkinManager::GetName(const std::string& skinPath) const {
    return CSkinFile(skinPath).Name();
}

QIcon CSkinManager::LoadSkinIcon(const std::string& skinPath) const {
    const QString file = QString::fromStdString(CSkinFile(skinPath).Dir() + "skin.ico");
    if (!QFileInfo::exists(file)) {
        return {};
    }
    QIcon icon(file);
    // A QIcon built from an unreadable file need not be null, so the lack of sizes is what reveals
    // it.
    return icon.availableSizes().isEmpty() ? QIcon() : icon;
}

SkinColor CSkinManager::ReadColor(const char* section, const char* key, SkinColor fallback) const {
    return CSkinFile(m_path).ReadColor(section, key, fallback);
}

int CSkinManager::ReadInt(const char* section, const char* key, int fallback) const {
    return CSkinFile(m_path).ReadInt(section, key, fallback);
}

int CSkinManager::GetDlgBarBKLeftWidth() const {
    return ReadInt("BitmapResource", "DlgBarBKLeftWidth", 0);
}
int CSkinManager::GetAdvertLeft() const {
    return ReadInt("DLGBAR", "AdvertLeft", 3);
}
int CSkinManager::GetAdvertTop() const {
    return ReadInt("DLGBAR", "AdvertTop", 3);
}
int CSkinManager::GetButtonWidth() const {
    return ReadInt("DLGBAR", "BTNWidth", 0);
}
int CSkinManager::GetButtonHeight() const {
    return ReadInt("DLGBAR", "BTNHeight", 0);
}
int CSkinManager::GetButtonTopOffset() const {
    return ReadInt("DLGBAR", "BTNTopOffset", 0);
}
int CSkinManager::GetButtonInterval() const {
    return ReadInt("DLGBAR", "BTNInterval", 4);
}
int CSkinManager::GetSplitterWidth() const {
    return ReadInt("SPLITTER", "VerWidth", 8);
}
int CSkinManager::GetSplitterHeight() const {
    return ReadInt("SPLITTER", "HorHeight", 6);
}

// One CSkinFile serves all four reads; the array order is fixed as LeftIn, LeftOut, RightIn,
// RightOut.
std::array<SkinColor, 4> CSkinManager::GetFrameColors() const {
    const CSkinFile skin(m_path);
    return {skin.ReadColor("FRAMECOLOR", "LeftIn", 0),
            skin.ReadColor("FRAMECOLOR", "LeftOut", MakeSkinColor(128, 128, 128)),
            skin.ReadColor("FRAMECOLOR", "RightIn", MakeSkinColor(212, 208, 200)),
            skin.ReadColor("FRAMECOLOR", "RightOut", MakeSkinColor(255, 255, 255))};
}

}  // namespace kelt::ui
