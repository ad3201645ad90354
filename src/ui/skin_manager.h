#pragma once

#include <QIcon>
#include <array>
#include <map>
#include <string>

#include "ui/skin_config/skin_color.h"

class QWidget;

namespace kelt::ui {

class CSkinEngine;
class CSkinMenu;

// Knows the installed skins (the sub-folders of <program folder>/skins/ that hold a
// "skin.ini"), the current skin remembered in the game's ini ("SKIN"/"Path"), the keys of the
// skin file that the client reads, and the skin menu.
class CSkinManager {
public:
    static constexpr int kMoreSkinsCommand = 20000;
    static constexpr int kFirstSkinCommand = 20001;
    static constexpr int kMaxSkinCommands = 64;

    // exeDir ends with '/'; the engine may be null (no skin drawing, as in the tests).
    CSkinManager(std::string exeDir, std::string gameIniPath, CSkinEngine* engine);
    virtual ~CSkinManager();

    virtual void Load();
    virtual void Unload();
    virtual void Enumerate();
    virtual void SetPath(const std::string& path);
    virtual bool HasSkin() const { return !m_path.empty(); }
    virtual bool IsCurrent(const std::string& path) const;
    virtual int IndexOfCurrent() const;
    // The skin menu with its right edge at x and its top at y; the chosen command id or 0.
    virtual int ShowMenu(int x, int y, QWidget* owner);
    // Fills a menu as ShowMenu shows it: the skins, a separator, "更多皮肤...".
    void BuildMenu(CSkinMenu& menu) const;
    virtual std::string GetPath() const { return m_path; }
    virtual std::string GetDir() const;
    virtual std::string GetJpgResource(const char* key) const;
    virtual std::string GetBitmapResource(const char* key) const;
    virtual std::string GetName(const std::string& skinPath) const;
    virtual QIcon LoadSkinIcon(const std::string& skinPath) const;
    virtual SkinColor ReadColor(const char* section, const char* key, SkinColor fallback) const;
    virtual int GetDlgBarBKLeftWidth() const;
    virtual int GetAdvertLeft() const;
    virtual int GetAdvertTop() const;
    virtual int GetButtonWidth() const;
    virtual int GetButtonHeight() const;
    virtual int GetSplitterWidth() const;
    virtual int GetSplitterHeight() const;
    // "LeftIn", "LeftOut", "RightIn", "RightOut".
    virtual std::array<SkinColor, 4> GetFrameColors() const;
    int GetButtonTopOffset() const;
    int GetButtonInterval() const;

    // The skin list: index -> full path of its "skin.ini".
    const std::map<int, std::string>& SkinList() const { return m_skins; }
    std::string SkinPathOfCommand(int commandId) const;
    std::string DefaultSkinPath() const;

    // The skin chosen in the menu, waiting for the switch.
    const std::string& PendingPath() const { return m_pending; }
    void SetPendingPath(std::string path) { m_pending = std::move(path); }

    CSkinEngine* Engine() const { return m_engine; }

private:
    int ReadInt(const char* section, const char* key, int fallback) const;

    std::string m_exeDir;
    std::string m_gameIni;
    CSkinEngine* m_engine;
    std::string m_path;
    std::string m_pending;
    std::map<int, std::string> m_skins;
};

// Paths compared the way the skin list compares them: ASCII case ignored.
bool SamePathIgnoringCase(const std::string& a, const std::string& b);

}  // namespace kelt::ui
