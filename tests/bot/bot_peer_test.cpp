// kelt-bot as a real process against a scripted game server: it must start, enter, press
// start, answer the black-five question, play a whole deal by auto-play and start again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/temp_folder.h"
#include "protocol/codes.h"
#include "protocol/records/notifications.h"
#include "protocol/records/replies.h"
#include "protocol/records/requests.h"
#include "rules/black_five_table_logic.h"
#include "rules/cards.h"
#include "support/nxl_test_peer.h"

namespace kelt::bot {
namespace {

using namespace kelt::protocol;

const std::vector<std::uint8_t> kKey = {0x3a, 0x11, 0x92, 0x4c, 0x05, 0xe6, 0x77, 0x28,
                                        0x19, 0xaa, 0x6b, 0xdc, 0x0d, 0x8e, 0xff, 0x40};

// The bot's hand: distinct enough that no rest of it is ever one play, so it leads single
// cards, weakest first, until the last one.
const std::vector<std::int32_t> kHand = {
    rules::MakeCard(0, 1),  rules::MakeCard(1, 1),  rules::MakeCard(0, 4),  rules::MakeCard(1, 5),
    rules::MakeCard(0, 6),  rules::MakeCard(0, 8),  rules::MakeCard(0, 10), rules::MakeCard(0, 11),
    rules::MakeCard(0, 12), rules::MakeCard(0, 13), rules::kBlackFive};

// Sets only the request id and the payload. The serial that ties a reply to its request is no part
// of this; SendReply gets it as a separate argument.
net::MessageRecord Record(std::int32_t id, Bytes data) {
    net::MessageRecord r;
    r.header.SetRequestId(id);
    r.data = std::move(data);
    return r;
}

// A one-table server whose four other players always pass.
class ScriptedTable {
public:
    // Drives the whole table from the bot's own requests; nothing here runs on a timer. The lock
    // is held across the sends too, so the test thread sees each request either fully handled or
    // not yet begun. The mutex is not recursive, so nothing called from here may use the locking
    // getters.
    void Handle(kelt::test::NxlTestPeer& peer, const net::NxlDelivery& d) {
        const std::int32_t serial = d.origin.MessageSerial();
        std::lock_guard lock(mutex_);
        requests_.push_back(d.record.RequestId());
        switch (d.record.RequestId()) {
            case GR_CHECK_VERSION:
                peer.SendReply(Record(GE_OK, VersionReply{4, 1}.Encode()), serial);
                break;
            case GR_ENTER_GAME:
                peer.SendReply(Record(GE_ENTER_OK, {}), serial);
                break;
            case GR_START_GAME:
                // Only the first start leads to a deal. The second is just counted, and that count
                // is what the test waits for as proof that the bot went on after the result.
                if (++starts_ == 1) {
                    // Somebody asks to leave and a watcher asks to see the cards first.
                    AskExitNote ask;
                    ask.requesterUserId = 2003;
                    ask.requesterChairNo = 2;
                    // An arbitrary mark that the bot has to send back; GR_ANSWER_EXIT counts only
                    // answers carrying the same 77.
                    ask.value = 77;
                    ask.reason = "bye";
                    peer.SendMessage(Record(GN_ASK_EXIT, ask.Encode()));
                    UserValueNote watcher;
                    watcher.value = 3001;
                    peer.SendMessage(Record(GR_ASK_LOOK_CARDS, watcher.Encode()));
                    Deal(peer);
                }
                break;
            case GR_ANSWER_EXIT: {
                AnswerExitRecord answer;
                if (AnswerExitRecord::Decode(d.record.data, answer) && answer.value == 77) {
                    // Appended rather than overwritten, because the bot answers one request twice
                    // and the test checks both values and their order.
                    exitAnswers_.push_back(answer.agree);
                }
                break;
            }
            case GR_ANSWER_LOOK_CARDS: {
                AnswerLookCardsRecord answer;
                if (AnswerLookCardsRecord::Decode(d.record.data, answer) &&
                    answer.watcherUserId == 3001) {
                    // Unlike the exit answers, a later answer replaces an earlier one.
                    lookAnswer_ = answer.allow;
                }
                break;
            }
            case GR_SHOW_BLACK_FIVE: {
                ShowBlackFiveRecord show;
                if (ShowBlackFiveRecord::Decode(d.record.data, show))
                    shownFive_ = show.show;
                // Sent whatever the record decoded to. If decoding fails, shownFive_ stays at -1
                // and the test's check for 1 reports it.
                peer.SendMessage(Record(GN_AUTO_PLAY_ALLOWED, {}));
                break;
            }
            case GR_PLAY_CARDS: {
                PlayCardsRequest play;
                // A failed ASSERT returns from Handle, which works because Handle returns void.
                // The request then gets no reply and the guard releases the lock.
                ASSERT_TRUE(PlayCardsRequest::Decode(d.record.data, play));
                plays_.push_back(play.cards);
                // Counts down from the 11 that Deal sets. With single cards, ten plays leave 1 and
                // the eleventh gives 0, which ends the deal.
                left_ -= static_cast<int>(play.cards.size());
                // The reply goes out before the result or the passes, so the bot hears that its
                // play was accepted before it hears what followed.
                peer.SendReply(Record(GE_OK, TurnReply{4, 0}.Encode()), serial);
                if (left_ == 0) {
                    GameResultNote result;
                    result.flags = 0x1 | 0x1000000;  // the banker alone won
                    result.chairCount = 5;
                    // The changes sum to zero: the banker in chair 0 gains 8, the four others lose
                    // 2 each, and the slots past the five chairs stay 0.
                    result.pointsChange = {8, -2, -2, -2, -2, 0, 0, 0};
                    result.firstOutChair = 0;
                    for (auto& hand : result.hands) hand.fill(-1);
                    peer.SendMessage(Record(GN_GAME_RESULT, result.Encode()));
                    break;
                }
                // Everybody else passes; the turn comes back to chair 0, leading.
                for (int chair = 4; chair >= 1; --chair) {
                    // Adding 4 modulo 5 steps one chair down: 4 names 3, 3 names 2, 2 names 1 and
                    // 1 names 0. Only the pass of chair 1 sets nextLeads, so the bot leads every
                    // time and never has to beat a card.
                    PassedNote passed;
                    passed.chair = chair;
                    passed.nextChair = (chair + 4) % 5;
                    passed.nextLeads = chair == 1 ? 1 : 0;
                    peer.SendMessage(Record(GN_PASSED, passed.Encode()));
                }
                break;
            }
            default:
                break;
        }
    }

    int Starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    // Returns a copy made under the lock, so the caller can walk it while Handle adds more.
    std::vector<std::vector<std::int32_t>> Plays() const {
        std::lock_guard lock(mutex_);
        return plays_;
    }
    int ShownFive() const {
        std::lock_guard lock(mutex_);
        return shownFive_;
    }
    std::vector<std::int32_t> ExitAnswers() const {
        std::lock_guard lock(mutex_);
        return exitAnswers_;
    }
    int LookAnswer() const {
        std::lock_guard lock(mutex_);
        return lookAnswer_;
    }

private:
    // Called from Handle with mutex_ already held, so it must not lock again.
    void Deal(kelt::test::NxlTestPeer& peer) {
        GameStartNote start;
        start.values[0] = 1;   // game number
        start.values[2] = 10;  // base score
        start.values[3] = 0;   // chair to move
        start.values[4] = 0;   // first to receive: the banker
        start.values[6] = 20;  // turn time
        start.values[9] = 2;   // exit requests allowed
        // The cards fill values[11] to values[21], directly before the banker's slot 22. The 11
        // here, the 11 in left_ and the size of kHand must stay equal, or the deal never counts
        // down to exactly zero.
        for (int k = 0; k < 11; ++k) start.values[11 + k] = kHand[k];
        start.values[22] = 0;  // the bot is the banker
        left_ = 11;
        peer.SendMessage(Record(GN_GAME_START, start.Encode()));
    }

    // Guards all the fields below; mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<std::int32_t> requests_;
    std::vector<std::vector<std::int32_t>> plays_;
    int starts_ = 0;
    // Stays -1 until a valid answer arrives, which keeps no answer apart from an answer of 0.
    int shownFive_ = -1;
    // Cards the bot still holds in the current deal.
    int left_ = 0;
    std::vector<std::int32_t> exitAnswers_;
    int lookAnswer_ = -1;
};

// Writes two lower-case digits per byte, high half first, so 0x3a gives 3a and 0x05 keeps its
// leading zero as 05.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Polls the condition every 20 ms on the calling thread. The last call after the deadline catches
// a condition that came true during the final sleep. The steady clock keeps the timeout unaffected
// by changes to the system time.
template <class Done>
bool WaitFor(Done done, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The order of setup matters: the peer must be listening before its port can go into the bot's
// launch line, and the key file must be written before the bot starts.
TEST(BotAgainstScriptedServer, PlaysAWholeDealAndStartsTheNext) {
    kelt::test::NxlTestPeer::Options options;
    options.codec.key = kKey;
    options.codec.keyBits = 128;
    options.codec.cipherFlags = net::NXL_CIPHER_AES;
    kelt::test::NxlTestPeer peer(options);
    ScriptedTable table;
    peer.SetHandler(
        [&table](kelt::test::NxlTestPeer& p, const net::NxlDelivery& d) { table.Handle(p, d); });
    ASSERT_TRUE(peer.Start());

    const test::TempFolder folder;
    const std::filesystem::path dir = folder.Dir();
    {
        // The inner scope closes the stream, so the key has been written out before the bot
        // process is launched.
        std::ofstream ini(dir / "gchn.ini");
        ini << "[SYSTEM]\nServerKey=" << Hex(kKey) << "\n";
    }
    const std::string log = (dir / "bot.log").string();
    // game id | host | room | hall window | hall value | user | table | chair | watcher |
    // restarted | caption | port
    const std::string line = "7|127.0.0.1|3|0|0|2001|0|0|0|0|bot|" + std::to_string(peer.Port());

    // Programs and tests share one bin folder.
    const std::string binDir = platform::DirectoryOf(platform::GetOwnProgramPath());
    platform::ProcessOptions processOptions;
    // All three folders point at the temporary one, where gchn.ini lies, so the run does not
    // depend on settings installed on the machine.
    processOptions.environment = {"KELT_SYSTEM_DIR=" + dir.string() + "/",
                                  "KELT_EXE_DIR=" + dir.string() + "/",
                                  "KELT_HALL_DIR=" + dir.string() + "/"};
    platform::CProcess bot;
    std::string error;
    // The option for the black five is what makes the answer predictable: always is why ShownFive
    // is expected to be 1 below.
    ASSERT_TRUE(
        bot.Start(binDir + "kelt-bot",
                  {"--standalone", "--delay-ms", "0", "--black-five", "always", "--log", log, line},
                  processOptions, &error))
        << error;

    // The outcome is only stored here. Asserting at once would leave the test before the bot is
    // stopped and its log, the failure message, is read.
    const bool played = WaitFor([&] { return table.Starts() >= 2; }, 20000);
    // Losing the connection is the bot's signal to finish; it must then end by itself with exit
    // code 0.
    peer.CloseConnection();
    int code = -1;
    const bool ended = bot.Wait(10000, &code);
    if (!ended) {
        // A bot that ignores the lost connection is killed and waited for, so no process outlives
        // the test. This second Wait takes no code, so a forced end is not read as an exit code.
        bot.Kill(9);
        bot.Wait(2000);
    }
    std::ifstream logFile(log);
    const std::string logText((std::istreambuf_iterator<char>(logFile)), {});
    ASSERT_TRUE(played) << logText;
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(table.ShownFive(), 1);
    // The exit request is acknowledged at once, then agreed to; the watcher may look.
    EXPECT_EQ(table.ExitAnswers(), (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(table.LookAnswer(), 1);

    // Every card was played once, one at a time from the weakest up, each a valid lead.
    const std::vector<std::vector<std::int32_t>> plays = table.Plays();
    std::vector<std::int32_t> all;
    int lastStrength = 0;
    for (const auto& play : plays) {
        // Checked before play[0] is read, and fatal, so an empty play cannot be indexed.
        ASSERT_EQ(play.size(), 1u) << logText;
        // Not strictly greater, so cards of equal strength may follow each other in either order.
        EXPECT_GE(rules::CardStrength(play[0]), lastStrength);
        lastStrength = rules::CardStrength(play[0]);
        all.push_back(play[0]);
    }
    std::vector<std::int32_t> hand = kHand;
    // Both lists are sorted, so the comparison ignores order but still shows a card that was
    // missed or played twice.
    std::sort(hand.begin(), hand.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, hand);
    EXPECT_NE(logText.find("decided: black five shown"), std::string::npos);
}

}  // namespace
}  // namespace kelt::bot
