/*
 * Runs the skin manager against a small tree of skin folders built for each test. A test adds
 * skins and may write the remembered path to the ini file, then creates a manager on that folder,
 * calls Load and reads back the path, the menu or single settings. The order matters, since Load
 * is what looks at the folders and the ini file. The engine is optional: most tests pass null and
 * check the manager alone, while the last one uses the engine without a manager.
 */
#include "ui/skin_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/profile.h"
#include "ui/skin_engine.h"
#include "ui/skin_menu.h"
#include "ui/test_app.h"

namespace kelt::ui {
namespace {

namespace fs = std::filesystem;

class SkinManagerTest : public ::testing::Test {
protected:
    // The folder name holds the process id and the test's name, so tests running in parallel do
    // not share files. What an earlier run left under the same name is removed first. The ini file
    // is only named here, not created.
    void SetUp() override {
        test::TestApp();
        m_root = fs::temp_directory_path() /
                 ("kelt-skins-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        // Paths are built by joining strings, so the folder must end with a slash.
        m_exeDir = m_root.string() + "/";
        m_ini = m_exeDir + "kelt.ini";
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Writes a minimal skin file and returns its path spelled the way the manager spells it,
    // because tests compare the two as strings. The stream is closed before returning, so a test
    // can append further sections.
    std::string AddSkin(const std::string& folder, const std::string& name) {
        fs::create_directories(m_root / "skins" / folder);
        const std::string path = m_exeDir + "skins/" + folder + "/skin.ini";
        std::ofstream(path) << "[SKIN]\nName=" << name << "\n";
        return path;
    }

    // Flattens the menu into pairs of command and text that can be compared at once. A separator
    // becomes -1 with no text, and a checked item gets a trailing "*".
    static std::vector<std::pair<int, QString>> MenuItems(const CSkinManager& manager) {
        CSkinMenu menu;
        manager.BuildMenu(menu);
        std::vector<std::pair<int, QString>> items;
        for (QAction* action : menu.actions()) {
            items.emplace_back(action->isSeparator() ? -1 : action->data().toInt(),
                               action->isSeparator() ? QString()
                               : action->isChecked() ? action->text() + "*"
                                                     : action->text());
        }
        return items;
    }

    fs::path m_root;
    std::string m_exeDir;
    std::string m_ini;
};

// With no skins to list, the separator is left out as well, so a single item remains.
TEST_F(SkinManagerTest, NoSkinsFolderGivesOnlyTheMoreSkinsItem) {
    CSkinManager manager(m_exeDir, m_ini, nullptr);
    manager.Load();
    EXPECT_FALSE(manager.HasSkin());
    const auto items = MenuItems(manager);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, CSkinManager::kMoreSkinsCommand);
    EXPECT_EQ(items[0].second, QStringLiteral("更多皮肤..."));
}

TEST_F(SkinManagerTest, EmptyPathLoadsTheDefaultSkinAndRemembersIt) {
    const std::string skin1 = AddSkin("skin1", "One");
    CSkinEngine engine;
    CSkinManager manager(m_exeDir, m_ini, &engine);
    manager.Load();
    EXPECT_EQ(manager.GetPath(), skin1);
    // The fallback to skin1 is also written to the ini file, so the choice is remembered.
    EXPECT_EQ(platform::GetPrivateProfileString("SKIN", "Path", "", m_ini), skin1);
    EXPECT_EQ(engine.Path(), skin1);
    manager.Unload();
    EXPECT_FALSE(manager.HasSkin());
    EXPECT_FALSE(engine.IsLoaded());
}

TEST_F(SkinManagerTest, MissingRememberedSkinFallsBackToTheDefault) {
    const std::string skin1 = AddSkin("skin1", "One");
    // The remembered path points into a folder that was never created, so Load has to turn to
    // skin1.
    platform::WritePrivateProfileString("SKIN", "Path", m_exeDir + "skins/gone/skin.ini", m_ini);
    CSkinManager manager(m_exeDir, m_ini, nullptr);
    manager.Load();
    EXPECT_EQ(manager.GetPath(), skin1);
}

TEST_F(SkinManagerTest, MenuListsSkinsWithTheCurrentOneChecked) {
    AddSkin("a", "A");
    const std::string b = AddSkin("b", "B");
    AddSkin("c", "C");
    // A folder without a skin file is skipped and takes no number, so the three skins keep
    // consecutive commands.
    fs::create_directories(m_root / "skins" / "not-a-skin");
    platform::WritePrivateProfileString("SKIN", "Path", b, m_ini);
    CSkinManager manager(m_exeDir, m_ini, nullptr);
    manager.Load();
    EXPECT_EQ(manager.IndexOfCurrent(), 1);
    // A skin's command is 20001 plus its index, so the current skin b at index 1 is 20002 and
    // carries the check mark.
    const std::vector<std::pair<int, QString>> expected = {{20001, "A"},
                                                           {20002, "B*"},
                                                           {20003, "C"},
                                                           {-1, QString()},
                                                           {20000, QStringLiteral("更多皮肤...")}};
    EXPECT_EQ(MenuItems(manager), expected);
    EXPECT_EQ(manager.SkinPathOfCommand(20003), m_exeDir + "skins/c/skin.ini");
    // A command past the listed skins gives an empty path. The check after it shows that paths are
    // compared without regard to case.
    EXPECT_EQ(manager.SkinPathOfCommand(20065), "");
    EXPECT_TRUE(manager.IsCurrent(m_exeDir + "skins/B/SKIN.INI"));
}

TEST_F(SkinManagerTest, ReadsTheClientKeysOfTheCurrentSkin) {
    const std::string path = AddSkin("skin1", "One");
    // Appended before the manager loads the skin, so the new sections are there when it reads the
    // file.
    std::ofstream(path, std::ios::app) << "[CommColors]\nTableColor=0 80 0\n[DLGBAR]\nBTNWidth=60\n"
                                       << "[JPGResource]\nBack=back.jpg\n";
    CSkinManager manager(m_exeDir, m_ini, nullptr);
    manager.Load();
    EXPECT_EQ(manager.ReadColor("CommColors", "TableColor", 16384), MakeSkinColor(0, 80, 0));
    EXPECT_EQ(manager.ReadColor("CommColors", "Missing", 16384), 16384u);
    EXPECT_EQ(manager.GetButtonWidth(), 60);
    // The file sets only the button width, so the interval, the splitter width and the frame
    // colours below are defaults.
    EXPECT_EQ(manager.GetButtonInterval(), 4);
    EXPECT_EQ(manager.GetSplitterWidth(), 8);
    EXPECT_EQ(manager.GetJpgResource("Back"), m_exeDir + "skins/skin1/back.jpg");
    EXPECT_EQ(manager.GetDir(), m_exeDir + "skins/skin1/");
    EXPECT_EQ(manager.GetFrameColors()[3], MakeSkinColor(255, 255, 255));
}

TEST_F(SkinManagerTest, EngineHandsOutNamedPicturesOfTheSkinFolder) {
    const std::string path = AddSkin("skin1", "One");
    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(m_exeDir + "skins/skin1/SplitterVerBK.png")));
    ASSERT_TRUE(picture.save(QString::fromStdString(m_exeDir + "skins/skin1/Count1.png")));
    std::ofstream(path, std::ios::app) << "[SkinEngine]\nColor2=1 2 3\nWindow=10 20 30\n";
    CSkinEngine engine;
    ASSERT_TRUE(engine.Load(path, 1));
    EXPECT_EQ(engine.GetBitmapRes("SplitterVerBK").size(), QSize(8, 4));
    EXPECT_TRUE(engine.GetBitmapRes("SplitterHorBK").isNull());
    // The picture is found by its base name: asking for an .ico finds Count1.png.
    EXPECT_FALSE(engine.GetIconRes("Count1.ico").isNull());
    EXPECT_TRUE(engine.GetIconRes("bomb.ico").isNull());
    // The path leads to a picture that exists, yet it is refused because the name contains
    // folders.
    EXPECT_TRUE(engine.GetBitmapRes("../skin1/Count1").isNull());
    EXPECT_EQ(engine.GetColor(2), QColor(1, 2, 3));
    // Loading a skin changes the palette of the whole application, so Drop must undo this as well
    // as release the pictures; otherwise the colours would stay for later tests.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(10, 20, 30));
    engine.Drop();
    EXPECT_TRUE(engine.GetBitmapRes("SplitterVerBK").isNull());
    EXPECT_NE(QApplication::palette().color(QPalette::Window), QColor(10, 20, 30));
}

}  // namespace
}  // namespace kelt::ui
