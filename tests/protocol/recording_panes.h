/*
 * A single fake stands in for the panes and application services that a session drives, and turns
 * most calls into short strings appended to one list, so a test can check order across panes. Chat
 * lines, message boxes and exit reports are kept in lists of their own with their full content.
 * Questions are answered at once from public fields, which a test may change between steps.
 * Nothing is carried out: no timer fires and no posted request comes back, so the test has to make
 * the follow-up call itself.
 */
#pragma once

#include <string>
#include <vector>

#include "protocol/hall_delivery.h"
#include "protocol/records/notifications.h"
#include "protocol/records/player_info.h"
#include "protocol/records/requests.h"
#include "protocol/sinks/advert_view_events.h"
#include "protocol/sinks/app_services.h"
#include "protocol/sinks/chat_lines_sink.h"
#include "protocol/sinks/message_boxes.h"
#include "protocol/sinks/player_list_events.h"
#include "protocol/sinks/table_events.h"
#include "protocol/sinks/wait_dialog_sink.h"

namespace kelt::protocol::test {

// Every pane the session talks to, writing what it was told into one event list.
class RecordingPanes : public IChatLines,
                       public ITableEvents,
                       public IPlayerListEvents,
                       public IAdvertView,
                       public IMessageBoxes,
                       public IWaitDialog,
                       public IAppServices {
public:
    // Chat lines and exit reports are not entered here, so their position relative to the events
    // can't be checked.
    std::vector<std::string> events;
    std::vector<std::string> chat;
    // Modal and modeless boxes share this list. Each also adds an event, so the n-th box event,
    // dismissals aside, belongs to the n-th entry.
    std::vector<TimedMessage> boxes;
    std::vector<ExitReport> exitReports;
    bool gameRunning = false;
    bool hallAlive = true;
    bool windowExists = true;
    // Every modal box gets this same answer until the test changes it. The default is to cancel,
    // so a test that needs consent must set it first.
    int boxAnswer = kAnswerCancel;
    int exitDialogAnswer = kExitDialogContinue;

    // IChatLines
    void AppendChat(const std::string& markup) override { chat.push_back(markup); }
    // Two of the base interfaces declare this signature, and this one override serves both. A
    // session that tells both panes therefore leaves two equal events.
    void OnTableEntered() override { events.push_back("entered"); }

    // ITableEvents
    bool IsGameRunning() const override { return gameRunning; }
    // This overload is separate from the one without arguments and writes a different string, so
    // the table's entry can be told from that of the other panes.
    void OnTableEntered(bool resumed) override {
        events.push_back(resumed ? "table.entered.resumed" : "table.entered");
    }
    void OnPlayerEntered(int chair) override { Add("table.playerEntered", chair); }
    void OnPlayerLeft(int chair) override { Add("table.playerLeft", chair); }
    void OnSeatsRebuilt() override { events.push_back("table.seats"); }
    void OnPlayerReady(int chair) override { Add("table.ready", chair); }
    void OnDealStart() override { events.push_back("table.deal"); }
    // The note is dropped, so the event proves the call but nothing about its content.
    void OnGameResult(const GameResultNote&) override { events.push_back("table.result"); }
    void OnBannerChanged() override { events.push_back("table.banner"); }
    // Of the note only the chair is kept: cards played from chair 3 give "table.played 3".
    void OnCardsPlayed(const CardsPlayedNote& n) override { Add("table.played", n.chair); }
    void OnPassed(const PassedNote& n) override { Add("table.passed", n.chair); }
    void OnHandShown(const HandShownNote& n) override { Add("table.handShown", n.chair); }
    void OnLookCards(const LookCardsNote& n) override { Add("table.lookCards", n.chair); }
    void OnLookCardsAnswer(const AnswerLookCardsRecord&) override {
        events.push_back("table.lookAnswer");
    }
    void OnBlackFiveShown(int chair) override { Add("table.blackFive", chair); }
    void OnAutoPlayAllowed() override { events.push_back("table.autoAllowed"); }
    // The state goes into the name and the chair into the number, so chair 3 switching on gives
    // "table.autoOn 3".
    void OnAutoPlayChanged(int chair, bool on) override {
        Add(on ? "table.autoOn" : "table.autoOff", chair);
    }
    void OnAskExit(const AskExitNote&) override { events.push_back("table.askExit"); }
    void OnAnswerExit(const AnswerExitRecord&) override { events.push_back("table.answerExit"); }
    void OnTableFlag() override { events.push_back("table.flag"); }
    void ResetTable() override { events.push_back("table.reset"); }
    // The banner is part of the event, so a test has to match the whole text.
    void ShowServerLost(const std::string& banner) override {
        events.push_back("table.serverLost " + banner);
    }
    // Returns immediately instead of waiting for a user, so code after the dialog runs in the same
    // call.
    int RunExitRequestDialog() override {
        events.push_back("table.exitDialog");
        return exitDialogAnswer;
    }

    // IPlayerListEvents (OnTableEntered is shared with the chat: one "entered" per pane)
    void AddPlayerRow(const PlayerInfo& r) override { Add("list.add", r.UserId()); }
    void RemovePlayerRow(std::int32_t userId) override { Add("list.remove", userId); }
    void UpdateFromResult(const GameResultNote&) override { events.push_back("list.result"); }
    // The number is the count of entries, not a user id as in the neighbouring list events.
    void UpdateFromScores(const ScoresNote& s) override {
        Add("list.scores", static_cast<int>(s.entries.size()));
    }
    void RefillPlayers() override { events.push_back("list.refill"); }
    void AskLookCards(std::int32_t watcherUserId) override { Add("list.askLook", watcherUserId); }

    // IMessageBoxes
    int ShowTimedMessage(const TimedMessage& m) override {
        boxes.push_back(m);
        events.push_back("box.modal");
        return boxAnswer;
    }
    void ShowTimedMessageModeless(const TimedMessage& m) override {
        boxes.push_back(m);
        events.push_back("box.modeless");
    }
    void DismissModeless() override { events.push_back("box.dismiss"); }

    // IWaitDialog
    void Show(const std::string& text, int seconds) override {
        // The seconds come before the text, so 30 and "x" give "wait.show 30 x".
        events.push_back("wait.show " + std::to_string(seconds) + " " + text);
    }
    void Hide() override { events.push_back("wait.hide"); }

    // IAppServices
    bool MainWindowExists() const override { return windowExists; }
    std::int32_t MainWindowId() const override { return 777; }
    void BringToForeground() override { events.push_back("app.foreground"); }
    void PostEnterTable() override { events.push_back("app.postEnter"); }
    void PostCloseRequest() override { events.push_back("app.postClose"); }
    void PostCloseRequestAfter(int ms) override { Add("app.postCloseAfter", ms); }
    void PostCloseConfirm() override { events.push_back("app.postCloseConfirm"); }
    void PostLeaveNow() override { events.push_back("app.postLeaveNow"); }
    void CloseMainWindow() override { events.push_back("app.close"); }
    void QuitNow() override { events.push_back("app.quit"); }
    void StopCommThread() override { events.push_back("app.stopComm"); }
    // The number is recorded without its unit: the pulse and notice timers take seconds, the close
    // timer milliseconds.
    void StartPulseTimer(int s) override { Add("app.pulseTimer", s); }
    void StartNoticeTimer(int s) override { Add("app.noticeTimer", s); }
    void StartCloseTimer(int ms) override { Add("app.closeTimer", ms); }
    void StartNoticeDownload() override { events.push_back("app.noticeDownload"); }
    bool HallAlive() const override { return hallAlive; }
    bool RestartOnExit() const override { return restartOnExit; }
    bool restartOnExit = false;
    // Leaves no event, so tests have to look at exitReports.
    void SendExitReport(const ExitReport& r) override { exitReports.push_back(r); }
    // The three numbers follow in parameter order, so (5, 1, 0) reads "hall 5 1 0".
    void SendHallMessage(std::int32_t m, std::int32_t a, std::int32_t b) override {
        events.push_back("hall " + std::to_string(m) + " " + std::to_string(a) + " " +
                         std::to_string(b));
    }
    bool WaitsForServer() const override { return waitsForServer; }
    bool waitsForServer = true;
    // failure is filled in even when the connection succeeds, so only the returned value tells the
    // outcome.
    bool ConnectAgain(const std::string& host, std::int32_t port, std::string& failure) override {
        events.push_back("app.connectAgain " + host + ":" + std::to_string(port));
        failure = "连不上";
        return connectOk;
    }
    bool connectOk = true;
    void ShowPlayerDetails(const PlayerInfo& r) override { Add("app.details", r.UserId()); }
    void PlaySound(int id) override { Add("app.sound", id); }
    bool RejectLookCardsAsks() const override { return rejectLook; }
    bool rejectLook = false;

    // Compares whole strings: "table.played" does not find "table.played 3". It says nothing of
    // order or of how often the event occurred.
    bool Has(const std::string& event) const {
        for (const auto& e : events) {
            if (e == event) {
                return true;
            }
        }
        return false;
    }

private:
    // The wide parameter takes chairs, user ids and times alike without narrowing.
    void Add(const char* name, long long value) {
        events.push_back(std::string(name) + " " + std::to_string(value));
    }
};

}  // namespace kelt::protocol::test
