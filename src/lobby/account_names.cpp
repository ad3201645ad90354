#include "lobby/account_names.h"

#include "platform/gbk.h"

namespace kelt::lobby {

bool IsValidAccountName(const std::string& utf8) {
    std::string gbk;
    if (!platform::Utf8ToGbk(utf8, gbk) || gbk.empty() || gbk.size() > 31) {
        return false;
    }
    size_t characters = 0;
    for (unsigned char c : utf8) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
        if ((c & 0xc0) != 0x80) {
            ++characters;
        }
    }
    const auto blank = [](char c) { return c == ' '; };
    return characters >= 2 && characters <= 16 && !blank(utf8.front()) && !blank(utf8.back());
}

bool IsValidPassword(const std::string& password) {
    return password.size() >= 8 && password.size() <= 128;
}

}  // namespace kelt::lobby
