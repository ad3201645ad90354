// A stand-in for the user's client in the hall tests: takes the launch line, says hello over
// the hall link, waits for the roster and checks that it finds itself in it, writes what it
// found (the players, the area and the room) to the file named by KELT_PROBE_OUT, sends its exit
// report and then lingers (as a client still closing down would), so that only the report can end
// the hall quickly. With KELT_PROBE_LOST_RUNS=N the first N runs report a connection lost during a
// deal instead and end at once (the hall is to start them again); the file then holds one line per
// run. With KELT_PROBE_SERVER_RUNS=N the first N runs wait for the game server to go away and then
// report its loss outside a deal (as a client does whose table was between deals).
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/folders.h"
#include "platform/gbk.h"
#include "platform/loopback.h"
#include "protocol/hall_delivery.h"
#include "protocol/roster.h"
#include "shell/hall_key.h"
#include "shell/hall_link.h"
#include "shell/launch_command_line.h"

int main(int argc, char** argv) {
    using namespace kelt;
    shell::LaunchParams launch;
    const std::string line = shell::LaunchLineFromArguments(argc, argv);
    const char* outPath = std::getenv("KELT_PROBE_OUT");
    const char* lostRuns = std::getenv("KELT_PROBE_LOST_RUNS");
    int earlierRuns = 0;
    if (outPath != nullptr) {
        std::ifstream before(outPath);
        for (std::string l; std::getline(before, l);) {
            ++earlierRuns;
        }
    }
    const bool lost = lostRuns != nullptr && earlierRuns < std::atoi(lostRuns);
    const char* serverRuns = std::getenv("KELT_PROBE_SERVER_RUNS");
    const bool awaitServerLoss = serverRuns != nullptr && earlierRuns < std::atoi(serverRuns);
    std::ofstream out(outPath ? outPath : "/dev/null", std::ios::app);
    if (!shell::ParseLaunchCommandLine(line, 21204, launch)) {
        out << "bad launch line\n";
        return 1;
    }
    shell::HallKey key{};
    if (!shell::ReadHallKey(platform::GetPlatformIniPath(), key)) {
        out << "no hall key\n";
        return 1;
    }
    shell::CHallLinkClient link;
    shell::HallHello hello;
    hello.clientWindow = static_cast<int32_t>(::getpid());
    hello.userId = launch.userId;
    hello.tableNo = launch.tableNo;
    hello.chairNo = launch.chairNo;
    std::string error;
    if (!link.Connect(launch.hallWindow, key, hello, &error)) {
        out << "no link: " << error << "\n";
        return 1;
    }
    bool accepted = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepted && std::chrono::steady_clock::now() < end) {
        link.ReadDeliveries([&](uint32_t type, std::vector<uint8_t>& data) {
            if (type == shell::kHallDeliverRoster) {
                protocol::CRoster roster;
                accepted =
                    roster.ApplyRosterDelivery(data, launch.userId, launch.chairNo, launch.watcher);
                out << "roster " << (accepted ? "accepted" : "refused") << " players";
                for (int c = 0; c < 5; ++c) {
                    out << " " << roster.GetChairUser(c);
                }
                out << " at " << platform::GbkToUtf8(roster.Room().AreaName()) << "_"
                    << platform::GbkToUtf8(roster.Room().RoomName()) << "\n";
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out.flush();
    if (awaitServerLoss) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (platform::CanConnectLoopback(launch.serverPort) &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    protocol::ExitReport report;
    report.userId = launch.userId;
    report.tableNo = launch.tableNo;
    report.chairNo = launch.chairNo;
    report.gameId = launch.gameId;
    report.watcher = launch.watcher;
    report.wasPlaying = lost ? 1 : 0;
    const protocol::Bytes bytes = report.Encode();
    link.SendExitReport(lost, bytes);
    if (lost || awaitServerLoss) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return accepted ? 0 : 1;
}
