#include "loadtest/echo_script.h"

#include <fstream>
#include <sstream>

#include "protocol/codes.h"

namespace kelt::loadtest {

std::vector<TableDeal::ChairSend> TableDeal::SendsOf(int32_t chair) const {
    std::vector<ChairSend> sends;
    uint64_t received = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const EchoStep& step = steps[i];
        if (step.chair == chair) {
            sends.push_back({step.bytes, received, i});
        }
        for (const EchoOutput& out : step.outputs) {
            if (out.chair == chair) {
                received += out.bytes;
            }
        }
    }
    return sends;
}

std::vector<const EchoStep*> TableDeal::StepsOf(int32_t chair) const {
    std::vector<const EchoStep*> mine;
    for (const EchoStep& step : steps) {
        if (step.chair == chair) {
            // Points into steps, so the result holds only while the deal lives and its steps stay
            // unchanged.
            mine.push_back(&step);
        }
    }
    return mine;
}

uint64_t TableDeal::BytesTo(int32_t chair) const {
    uint64_t total = 0;
    for (const EchoStep& step : steps) {
        for (const EchoOutput& out : step.outputs) {
            total += out.chair == chair ? out.bytes : 0;
        }
    }
    return total;
}

namespace {

// A table's trace cut into deals as it is read.
struct TableCut {
    std::vector<TableDeal> deals;  // deals.back() is the one being read
    int32_t lastRequest = 0;
    bool started = false;
};

}  // namespace

platform::Result<std::vector<TableDeal>> ReadTableDeals(const std::string& tracePath, int tables) {
    std::vector<TableDeal> found;
    std::vector<TableDeal>* deals = &found;
    std::ifstream in(tracePath);
    if (!in) {
        return platform::Status::Fail("cannot read " + tracePath);
    }
    std::vector<TableCut> cuts(static_cast<size_t>(tables));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        char kind = 0;
        int32_t table = -1;
        int32_t chair = -1;
        fields >> kind >> table >> chair;
        if (!fields || table < 0 || table >= tables || chair < 0 || chair >= 5) {
            continue;  // not yet at a table
        }
        TableCut& cut = cuts[static_cast<size_t>(table)];
        if (kind == 'i') {
            int32_t request = 0;
            uint32_t bytes = 0;
            fields >> request >> bytes;
            // A deal begins with the first ready mark after anything else.
            if (request == protocol::GR_START_GAME && cut.lastRequest != protocol::GR_START_GAME) {
                cut.deals.emplace_back();
                cut.started = true;
            }
            cut.lastRequest = request;
            if (cut.started) {
                cut.deals.back().steps.push_back({chair, bytes, {}});
            }
        } else if (kind == 'o' && cut.started && !cut.deals.back().steps.empty()) {
            uint32_t bytes = 0;
            fields >> bytes;
            cut.deals.back().steps.back().outputs.push_back({chair, bytes});
        }
    }
    deals->clear();
    for (int t = 0; t < tables; ++t) {
        TableCut& cut = cuts[static_cast<size_t>(t)];
        // The last deal may be cut short by the end of the trace: only deals followed by
        // another count as complete.
        if (cut.deals.size() < 2) {
            return platform::Status::Fail("the trace holds no complete deal of table " +
                                          std::to_string(t));
        }
        deals->push_back(std::move(cut.deals[cut.deals.size() >= 3 ? 1 : 0]));
    }
    return found;
}

}  // namespace kelt::loadtest
