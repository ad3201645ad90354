/*
 * Three adapters keep the table model apart from the connection, session and roster types. The
 * model reads the round status and sends its requests through two interfaces, and the session
 * drives the model through a third. Calls that need no conversion are forwarded inline, the rest
 * in the source file. The adapters hold references and own none of the objects behind them, so
 * connection, identity, roster, status block and model must outlive them.
 */
#pragma once

#include <functional>

#include "protocol/card_game_connection.h"
#include "protocol/client_identity.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "protocol/sinks/table_events.h"
#include "protocol/table_session.h"
#include "table/table_model.h"
#include "table/table_requests.h"

// The table model wired to the protocol layer: the session's table events decoded into model
// calls, the model's requests sent on the game connection, and the round status block.
namespace kelt::table {

// A window on the status block, not a copy: each read sees the block's current value, and a write
// is visible to everyone else who uses the block.
class CRoundStatusView : public IRoundStatus {
public:
    explicit CRoundStatusView(protocol::CRoundStatus& status) : status_(status) {}
    std::int32_t Value(int index) const override;
    void SetValue(int index, std::int32_t value) override;

private:
    protocol::CRoundStatus& status_;
};

// Reduces the connection's replies to what the model needs. Most requests come back as a bool;
// PlayCards hands on the full answer.
class CConnectionRequests : public ITableRequests {
public:
    // restart: sets the restart-on-exit flag, disconnects and closes the table window.
    CConnectionRequests(protocol::CCardGameConnection& connection,
                        const protocol::ClientIdentity& identity, std::function<void()> restart)
        : connection_(connection), identity_(identity), restart_(std::move(restart)) {}

    // With a session, the ready request goes through it so that the ready line is written.
    void SetSession(protocol::CTableSession* session) { session_ = session; }

    bool StartGame(std::string& errorText) override;
    protocol::PlayAnswer PlayCards(std::span<const std::int32_t> cards) override;
    bool Pass(int& nextChair, bool& nextLeads) override;
    // The connection returns a result that also carries a text; here it is cut down to whether the
    // request was sent.
    bool PlayForChair(int chair) override { return connection_.PlayForChair(chair).sent; }
    bool PassForChair(int chair) override { return connection_.PassForChair(chair).sent; }
    bool SetAutoPlay(bool on) override { return connection_.SetAutoPlay(on); }
    bool ShowBlackFive(bool show) override { return connection_.ShowBlackFive(show); }
    bool AnswerExit(std::int32_t requesterUserId, int requesterChair, std::int32_t value,
                    int agree) override;
    bool FetchTableStatus() override { return connection_.FetchTableStatus(); }
    void RestartClient() override {
        // Calling an empty std::function throws, so an owner that supplies no restart action makes
        // this a no-op.
        if (restart_)
            restart_();
    }
    bool ConnectionEnded() const override { return connection_.StreamEnded(); }

private:
    protocol::CCardGameConnection& connection_;
    // Read when StartGame builds its request, so a change of table or chair is picked up without
    // rebuilding this object.
    const protocol::ClientIdentity& identity_;
    std::function<void()> restart_;
    // Not owned. While it is null, StartGame talks to the connection directly.
    protocol::CTableSession* session_ = nullptr;
};

// The session's table pane, played by the model. Seat names reach the model as UTF-8.
class CTableEventsBridge : public protocol::ITableEvents {
public:
    CTableEventsBridge(CTableModel& model, const protocol::CRoster& roster,
                       const protocol::ClientIdentity& identity)
        : model_(model), roster_(roster), identity_(identity) {}

    // Answered from the model, so the session keeps no second record of whether a deal is running.
    bool IsGameRunning() const override { return model_.DealRunning(); }
    void OnTableEntered(bool resumed) override;
    void OnPlayerEntered(int chair) override;
    void OnPlayerLeft(int chair) override { model_.OnSeatLeft(chair); }
    void OnSeatsRebuilt() override;
    void OnPlayerReady(int chair) override { model_.OnPlayerReady(chair); }
    void OnDealStart() override { model_.OnGameStart(); }
    void OnGameResult(const protocol::GameResultNote& result) override;
    // The interface demands an override, but a banner change alters nothing in the table model;
    // OnAnswerExit is empty in the same way.
    void OnBannerChanged() override {}
    void OnCardsPlayed(const protocol::CardsPlayedNote& note) override;
    void OnPassed(const protocol::PassedNote& note) override;
    void OnHandShown(const protocol::HandShownNote& note) override;
    void OnLookCards(const protocol::LookCardsNote& note) override;
    void OnLookCardsAnswer(const protocol::AnswerLookCardsRecord& answer) override;
    void OnBlackFiveShown(int chair) override { model_.OnBlackFiveShown(chair); }
    void OnAutoPlayAllowed() override { model_.OnAutoPlayAllowed(); }
    void OnAutoPlayChanged(int chair, bool on) override { model_.OnAutoPlayChanged(chair, on); }
    void OnAskExit(const protocol::AskExitNote& note) override;
    void OnAnswerExit(const protocol::AnswerExitRecord&) override {}
    void OnTableFlag() override { model_.OnTableFlag(); }
    void ResetTable() override { model_.ResetTable(); }

protected:
    // Gives a derived bridge access to the model without making it public.
    CTableModel& Model() { return model_; }

private:
    void FillSeats();

    CTableModel& model_;
    // The entry event carries just a chair, so the roster must already hold the new occupant when
    // OnPlayerEntered is called.
    const protocol::CRoster& roster_;
    const protocol::ClientIdentity& identity_;
};

}  // namespace kelt::table
