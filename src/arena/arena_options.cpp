#include "arena/arena_options.h"

#include <charconv>
#include <sstream>

#include "rules/cards.h"

namespace kelt::arena {

namespace {

template <typename T>
bool ParseNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 0;
}

bool ParsePlayers(const std::string& text, std::vector<strategy::Level>& players) {
    std::vector<strategy::Level> parsed;
    std::istringstream in(text);
    std::string word;
    while (std::getline(in, word, ',')) {
        strategy::Level level;
        if (!strategy::ParseLevel(word, level))
            return false;
        parsed.push_back(level);
    }
    if (parsed.size() != static_cast<std::size_t>(rules::kChairs))
        return false;
    players = parsed;
    return true;
}

}  // namespace

const char* ArenaUsage() {
    return "usage: kelt-arena [--deals N] [--seed N] [--players L,L,L,L,L] [--playouts N]\n"
           "                  [--max-ms N] [--base-points N] [--progress N]\n"
           "  L is basic|medium|strong (初级|中级|高级); every deal is played once for each of\n"
           "  the five seatings of the players over the chairs.";
}

bool ParseArenaOptions(const std::vector<std::string>& args, ArenaOptions& options,
                       std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (i + 1 >= args.size()) {
            error = "missing value for " + name;
            return false;
        }
        const std::string& value = args[++i];
        bool ok = false;
        if (name == "--deals") {
            ok = ParseNumber(value, options.deals) && options.deals > 0;
        } else if (name == "--seed") {
            ok = ParseNumber(value, options.seed);
        } else if (name == "--players") {
            ok = ParsePlayers(value, options.players);
        } else if (name == "--playouts") {
            ok = ParseNumber(value, options.budget.playouts) && options.budget.playouts > 0;
        } else if (name == "--max-ms") {
            ok = ParseNumber(value, options.budget.maxMillis);
        } else if (name == "--base-points") {
            ok = ParseNumber(value, options.basePoints);
        } else if (name == "--progress") {
            ok = ParseNumber(value, options.progressEvery);
        } else {
            error = "unknown option " + name;
            return false;
        }
        if (!ok) {
            error = "bad value for " + name + ": " + value;
            return false;
        }
    }
    return true;
}

}  // namespace kelt::arena
