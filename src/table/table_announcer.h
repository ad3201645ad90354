#pragma once

#include <functional>
#include <string>

#include "table/table_event.h"

namespace kelt::table {

// Said and shown when the own auto-play came on because the clock ran out twice.
inline constexpr const char* kAutoPlayByTimeoutsNotice =
    "连续两次超时，已自动托管；点“取消托管”接着自己出牌";

// What a screen reader should say about the table, from the model's events: whose turn it is,
// what was just played or passed, and the result. The text is the last action followed by the
// turn ("张三 出 黑桃5。轮到 你 出牌"); it changes only on the events a player hears about.
class CTableAnnouncer {
public:
    // The name of a chair's player (UTF-8); the own chair is called "你".
    using NameOf = std::function<std::string(int chair)>;

    explicit CTableAnnouncer(NameOf names) : names_(std::move(names)) {}
    void SetOwnChair(int chair) { ownChair_ = chair; }

    // True when the event changed the text.
    bool OnTableEvent(const TableEvent& event);
    const std::string& Text() const { return text_; }

private:
    std::string Name(int chair) const;
    void Compose();

    NameOf names_;
    int ownChair_ = -1;
    std::string action_;
    std::string turn_;
    std::string text_;
};

}  // namespace kelt::table
