/*
 * Plays the deals of a tournament and turns the results into a report. For each deal a deck and a
 * banker are drawn from one seed, and the same player objects are rotated over the chairs;
 * TallyGame adds each game to the report and to the running sums of the levels. After the five
 * seatings, a level's average for the deal becomes one sample of its Series. Once all deals are
 * played, FiguresOf reduces the sums to figures, which FormatReport prints as text.
 */
#include "arena/tournament.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "arena/arena_game.h"

namespace kelt::arena {

namespace {

using Clock = std::chrono::steady_clock;

// Running sums of one series of per-deal values.
struct Series {
    double sum = 0.0, squares = 0.0;
    long n = 0;
    void Add(double x) {
        sum += x;
        squares += x * x;
        ++n;
    }
    // The variance comes from the running sums with n - 1 as divisor, so the values need not be
    // kept. For the values 1 and 3: sum 4, squares 10, mean 2, variance (10 - 8) / 1 = 2 and half
    // width 1.96 * sqrt(2 / 2) = 1.96. A single value gives a half width of 0.
    Interval Get() const {
        if (n == 0)
            return {};
        const double mean = sum / static_cast<double>(n);
        const double variance =
            n > 1 ? (squares - static_cast<double>(n) * mean * mean) / static_cast<double>(n - 1)
                  : 0.0;
        // Rounding can leave the variance of nearly equal values slightly below zero, and its
        // square root would be NaN.
        return {mean, 1.96 * std::sqrt(std::max(0.0, variance) / static_cast<double>(n))};
    }
};

// Sums of one level over the whole run. units takes one value per deal, while the other members
// grow with each chair's game or, for millis, with each timed move.
struct LevelTally {
    Series units;
    std::vector<double> millis;
    std::array<double, 3> unitsAs{};
    std::array<long, 3> gamesAs{};
    long games = 0, won = 0, lost = 0, drawn = 0;
};

// 0 banker, 1 partner, 2 opponent: the index into unitsAs and gamesAs, and the order of the
// report's columns. The banker is tested first, so a chair recorded as both counts as banker.
int RoleOf(int chair, const rules::RoundResult& r) {
    if (chair == r.banker)
        return 0;
    return chair == r.partner ? 1 : 2;
}

using Players = std::vector<std::unique_ptr<strategy::IComputerPlayer>>;
using SlotOf = std::array<std::size_t, rules::kChairs>;

// The returned vector owns the players. The seatings only borrow raw pointers from it, so it has
// to outlive every game.
Players MakePlayers(const ArenaOptions& options) {
    const std::size_t slots = options.players.size();
    std::vector<std::unique_ptr<strategy::IComputerPlayer>> players;
    for (std::size_t i = 0; i < slots; ++i) {
        strategy::PlayerOptions po;
        // Slots of the same level get different seeds: with seed 1, slots 0 to 4 get 1000003 to
        // 1000007.
        po.seed = options.seed * 1000003ULL + i;
        po.budget = options.budget;
        players.push_back(strategy::MakeComputerPlayer(options.players[i], po));
    }
    return players;
}

// One game of a deal into the report and the levels' tallies (dealUnits: the deal's units
// by level).
void TallyGame(const ArenaOptions& options, const SlotOf& slotOf, const GameRecord& game,
               TournamentReport& report, std::array<LevelTally, 3>& tally,
               std::array<double, 3>& dealUnits) {
    const rules::RoundResult& r = game.result;
    ++report.games;
    report.refused += game.refused;
    report.mismatches += game.mismatches;
    report.shown += game.shown ? 1 : 0;
    if ((r.flags & rules::SR_DECIDED) == 0) {
        ++report.drawn;
    } else if (rules::BankerSideWon(r.flags)) {
        ++report.bankerSideWon;
    } else {
        ++report.otherSideWon;
    }
    for (int c = 0; c < rules::kChairs; ++c) {
        // The numeric value of the level is the index into tally and dealUnits, so both arrays
        // must grow if a level with a value above 2 is added.
        const auto level =
            static_cast<std::size_t>(options.players[slotOf[static_cast<std::size_t>(c)]]);
        LevelTally& t = tally[level];
        const int units = r.units[static_cast<std::size_t>(c)];
        dealUnits[level] += units;
        ++t.games;
        // A level's wins go by the sign of the chair's units, whereas the sides above go by the
        // round's flags.
        t.won += units > 0 ? 1 : 0;
        t.lost += units < 0 ? 1 : 0;
        t.drawn += units == 0 ? 1 : 0;
        const int role = RoleOf(c, r);
        t.unitsAs[static_cast<std::size_t>(role)] += units;
        ++t.gamesAs[static_cast<std::size_t>(role)];
    }
    // The chair is led back through slotOf to the level that sat there in this seating. It serves
    // as an index, so each record must name a real chair and not the initial -1.
    for (const MoveTime& m : game.moves) {
        const auto level =
            static_cast<std::size_t>(options.players[slotOf[static_cast<std::size_t>(m.chair)]]);
        tally[level].millis.push_back(std::chrono::duration<double, std::milli>(m.spent).count());
    }
}

LevelFigures FiguresOf(const ArenaOptions& options, strategy::Level level, LevelTally& t) {
    LevelFigures f;
    f.level = level;
    f.seats = static_cast<int>(std::count(options.players.begin(), options.players.end(), level));
    f.games = t.games;
    f.units = t.units.Get();
    // Points are units times a constant, so the half width scales by the same factor: 0.5 +- 0.2
    // units at 10 points per unit become 5 +- 2.
    f.points = {f.units.mean * options.basePoints, f.units.halfWidth * options.basePoints};
    f.won = t.won;
    f.lost = t.lost;
    f.drawn = t.drawn;
    for (std::size_t role = 0; role < 3; ++role) {
        f.gamesAs[role] = t.gamesAs[role];
        f.unitsAs[role] =
            t.gamesAs[role] ? t.unitsAs[role] / static_cast<double>(t.gamesAs[role]) : 0.0;
    }
    f.moves = static_cast<long>(t.millis.size());
    if (!t.millis.empty()) {
        double sum = 0.0;
        for (double ms : t.millis) sum += ms;
        f.meanMillis = sum / static_cast<double>(t.millis.size());
        // The upper middle element is taken as the median, for 4 moves the third smallest.
        // nth_element reorders the times, so nothing after it may rely on the order of play.
        auto middle = t.millis.begin() + static_cast<long>(t.millis.size() / 2);
        std::nth_element(t.millis.begin(), middle, t.millis.end());
        f.medianMillis = *middle;
        f.maxMillis = *std::max_element(t.millis.begin(), t.millis.end());
    }
    return f;
}

}  // namespace

TournamentReport RunTournament(const ArenaOptions& options) {
    TournamentReport report;
    const Clock::time_point start = Clock::now();
    const Players players = MakePlayers(options);
    // A set, so a level that fills several slots is sampled and reported once.
    std::set<strategy::Level> levels(options.players.begin(), options.players.end());
    std::array<LevelTally, 3> tally{};

    for (int deal = 0; deal < options.deals; ++deal) {
        // Deck and banker depend on the seed and the deal number alone, so another line-up meets
        // the same cards. Seed 1, deal 3 gives 7922.
        const std::uint64_t dealSeed = options.seed * 7919ULL + static_cast<std::uint64_t>(deal);
        const rules::Deck deck = rules::ShuffleDeck(dealSeed);
        const int banker = rules::DrawFirstBanker(dealSeed);
        std::array<double, 3> dealUnits{};
        for (int rotation = 0; rotation < rules::kChairs; ++rotation) {
            // Seating `rotation`: chair c is played by slot (c + rotation) mod 5.
            std::array<strategy::IComputerPlayer*, rules::kChairs> seated{};
            SlotOf slotOf{};
            for (int c = 0; c < rules::kChairs; ++c) {
                // In seating 1, chair 0 is played by slot 1 and chair 4 by slot 0. Over the five
                // seatings each slot sits once in every chair.
                slotOf[static_cast<std::size_t>(c)] =
                    static_cast<std::size_t>((c + rotation) % rules::kChairs);
                seated[static_cast<std::size_t>(c)] =
                    players[slotOf[static_cast<std::size_t>(c)]].get();
            }
            TallyGame(options, slotOf, PlayGame(deck, banker, seated), report, tally, dealUnits);
        }
        for (strategy::Level level : levels) {
            const long seats = std::count(options.players.begin(), options.players.end(), level);
            // The divisor is the level's number of results in this deal. Four slots of one level
            // give 4 * 5 = 20, so a total of -10 units enters as -0.5.
            tally[static_cast<std::size_t>(level)].units.Add(
                dealUnits[static_cast<std::size_t>(level)] /
                static_cast<double>(seats * rules::kChairs));
        }
        ++report.deals;
        if (options.progressEvery > 0 && report.deals % options.progressEvery == 0)
            std::fprintf(stderr, "kelt-arena: %d of %d deals\n", report.deals, options.deals);
    }

    for (strategy::Level level : levels) {
        report.levels.push_back(FiguresOf(options, level, tally[static_cast<std::size_t>(level)]));
    }
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return report;
}

std::string FormatReport(const ArenaOptions& options, const TournamentReport& report) {
    std::string out;
    char line[512];
    std::string lineup;
    for (strategy::Level l : options.players)
        lineup += std::string(lineup.empty() ? "" : " ") + strategy::LevelName(l);
    std::snprintf(line, sizeof line,
                  "kelt-arena: %d deals x 5 seatings = %ld games, seed %llu, players %s, "
                  "search %d playouts%s, %.1f s\n",
                  report.deals, report.games, static_cast<unsigned long long>(options.seed),
                  lineup.c_str(), options.budget.playouts,
                  options.budget.maxMillis > 0 ? " (time-limited)" : "", report.seconds);
    out += line;
    std::snprintf(line, sizeof line,
                  "sides: banker side won %ld, other side won %ld, drawn %ld; black five shown "
                  "in %ld; refused plays %ld, view mismatches %ld\n",
                  report.bankerSideWon, report.otherSideWon, report.drawn, report.shown,
                  report.refused, report.mismatches);
    out += line;
    out +=
        "level seats   games  units/game (95% CI)    points/game (95% CI)   won%  lost%  "
        "as banker/partner/opponent   ms/move mean median max\n";
    for (const LevelFigures& f : report.levels) {
        const double g = f.games ? static_cast<double>(f.games) : 1.0;
        std::snprintf(line, sizeof line,
                      "%s  %d  %8ld  %+7.3f +- %.3f       %+7.3f +- %.3f       %5.1f  %5.1f  "
                      "%+6.2f %+6.2f %+6.2f         %.3f %.3f %.1f\n",
                      strategy::LevelName(f.level), f.seats, f.games, f.units.mean,
                      f.units.halfWidth, f.points.mean, f.points.halfWidth, 100.0 * f.won / g,
                      100.0 * f.lost / g, f.unitsAs[0], f.unitsAs[1], f.unitsAs[2], f.meanMillis,
                      f.medianMillis, f.maxMillis);
        out += line;
    }
    // The search's time per move against the cheapest level's, measured on the same machine in
    // the same run.
    const LevelFigures* fastest = nullptr;
    // The reference is the level with the smallest median among those that made a move; on a tie
    // the earlier one stays.
    for (const LevelFigures& f : report.levels) {
        if (f.moves > 0 && (fastest == nullptr || f.medianMillis < fastest->medianMillis))
            fastest = &f;
    }
    for (const LevelFigures& f : report.levels) {
        // The ratio needs a reference median above zero. A median of 12 ms against 0.004 ms prints
        // as x3000.
        if (fastest == nullptr || &f == fastest || fastest->medianMillis <= 0.0)
            continue;
        std::snprintf(line, sizeof line, "time per move %s/%s: median x%.0f, max x%.0f\n",
                      strategy::LevelName(f.level), strategy::LevelName(fastest->level),
                      f.medianMillis / fastest->medianMillis,
                      fastest->maxMillis > 0.0 ? f.maxMillis / fastest->maxMillis : 0.0);
        out += line;
    }
    return out;
}

}  // namespace kelt::arena
