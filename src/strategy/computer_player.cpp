/*
 * Converts strength levels to and from their names and creates the player for a level. ParseLevel
 * compares against the two naming functions, so a changed name is accepted on input as well.
 */
#include "strategy/computer_player.h"

#include "strategy/basic_player.h"
#include "strategy/medium_player.h"
#include "strategy/strong_player.h"

namespace kelt::strategy {

const char* LevelName(Level level) {
    switch (level) {
        case Level::Basic:
            return "初级";
        case Level::Medium:
            return "中级";
        case Level::Strong:
            return "高级";
    }
    return "";
}

const char* LevelWord(Level level) {
    switch (level) {
        case Level::Basic:
            return "basic";
        case Level::Medium:
            return "medium";
        case Level::Strong:
            return "strong";
    }
    return "";
}

// The match is exact, including case; on false the caller's level is left untouched.
bool ParseLevel(const std::string& text, Level& level) {
    for (Level l : {Level::Basic, Level::Medium, Level::Strong}) {
        if (text == LevelWord(l) || text == LevelName(l)) {
            level = l;
            return true;
        }
    }
    return false;
}

// The options reach the strong player alone; the other two take no seed or budget. A value outside
// the enum gives null.
std::unique_ptr<IComputerPlayer> MakeComputerPlayer(Level level, const PlayerOptions& options) {
    switch (level) {
        case Level::Basic:
            return std::make_unique<CBasicPlayer>();
        case Level::Medium:
            return std::make_unique<CMediumPlayer>();
        case Level::Strong:
            return std::make_unique<CStrongPlayer>(options);
    }
    return nullptr;
}

}  // namespace kelt::strategy
