#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hall/hall_config.h"
#include "hall/hall_pages.h"
#include "hall/hall_roster.h"
#include "hall/member_restart.h"
#include "platform/process.h"
#include "protocol/records/room_info.h"
#include "server/user_store.h"
#include "shell/hall_key.h"
#include "shell/hall_link.h"

namespace kelt::hall {

// What the hall starts at its table.
struct HallPlan {
    int bots = 4;               // computer players, chairs 0..bots-1
    bool client = true;         // start the GUI client for the user
    bool watch = false;         // the user watches chair 0 instead of playing
    bool watcherBot = false;    // a computer watcher at the user's chair asks to see his cards
    std::string botProgram;     // default: ProgramDir/kelt-bot
    std::string clientProgram;  // default: ProgramDir/kelt-client
    std::string botLevel;       // the computer players' --level; empty: kelt-bot's own
};

// The hall of the local game: places the users at one table (seat tickets in the shared user
// store), starts the computer players and the GUI client with their launch lines, hands each
// its roster over the hall link, serves the web pages, and ends when the user's client ends
// (at once on its exit report; after a grace time when it vanished without one, since a
// client that restarts itself comes back on its own). A computer player that dies is started
// again, so that it comes back into its deal; so is the user's client that lost its connection
// during a deal. Restarts back off and give up after a few quick failures.
class CHall : public shell::IHallLinkListener {
public:
    CHall(HallConfig config, HallPlan plan, server::CUserStore& store, const shell::HallKey& key);
    ~CHall() override;
    CHall(const CHall&) = delete;
    CHall& operator=(const CHall&) = delete;

    bool Start(std::string* error);
    // Runs until the user's client has ended (or, without a client, until stop is set).
    // Non-zero when the table could not go on (a player that would not start or stay).
    int Run(const std::atomic<bool>& stop);
    void Shutdown();

    int32_t HallWindow() const { return hallWindow_; }
    int WebPort() const { return pages_.Port(); }

    void OnHallClientHello(int clientId, const shell::HallHello& hello) override;
    void OnHallExitReport(int clientId, bool wasPlaying,
                          std::span<const std::uint8_t> report) override;
    void OnHallPostedMessage(int clientId, std::uint32_t message, std::int32_t param1,
                             std::int32_t param2) override;
    void OnHallClientGone(int clientId) override;

private:
    struct Member {
        HallSeat seat;
        bool bot = false;
        std::string program;
        std::vector<std::string> options;  // before the launch line
        int32_t tableNo = 0;               // a random-seat room moves players between tables
        platform::CProcess process;
        int clientId = -1;
        bool connected = false;      // it told the hall it reached the game server
        bool everHello = false;      // it reached the hall link at least once
        bool restartWanted = false;  // the user's client left a deal on a lost connection
        CMemberRestart restart;
    };

    bool PrepareUsers(std::string* error);
    void ExpireSeats();
    bool Launch(Member& m, std::string* error);
    void FollowSeatTicket(Member& m);
    std::string LaunchLine(const Member& m) const;
    void DeliverRoster(int clientId);
    void Supervise();
    void StartUserClient();
    void RestartEnded(Member& m, std::chrono::steady_clock::time_point now);
    void WatchUser();
    void GiveUp(const std::string& why);
    void EndTableWithout(const Member& gone, const std::string& why);

    HallConfig config_;
    HallPlan plan_;
    server::CUserStore& store_;
    shell::HallKey key_;
    shell::CHallLinkServer link_;
    CHallPages pages_;
    protocol::RoomInfo room_;
    int32_t hallWindow_ = 0;
    std::vector<std::unique_ptr<Member>> members_;
    bool userDone_ = false;
    // A player left for good: the table ends once its other clients have closed (or by then).
    std::chrono::steady_clock::time_point tableEndsBy_{};
    bool clientLaunched_ = false;
    CUserAway userAway_;
    int exitCode_ = 0;
    bool stopping_ = false;
};

}  // namespace kelt::hall
