#pragma once

#include <string>

namespace kelt::lobby {

// A name as the lobby keeps it: its NFKC form, and the skeleton (ICU's confusables, case
// folded) that no other account may share, so that "alice", "ａｌｉｃｅ", "аlice" (Cyrillic а)
// and "ALICE" cannot be told apart by anyone looking at them and cannot all exist.
struct CheckedName {
    std::string name;
    std::string skeleton;
};

// Names, after NFKC: 2 to 16 characters, no markup characters (< > & " ' ` and the like), no
// control, format (invisible, bidirectional), private-use, unassigned or default-ignorable
// code points, no blank but U+0020 and none at either end, no two blanks in a row; each
// character has a GBK form (the clients' name fields are GBK) and the GBK form fits the
// 31-byte field. On refusal *why says what is wrong, for the user.
bool CheckAccountName(const std::string& utf8, CheckedName* out, std::string* why);
bool IsValidAccountName(const std::string& utf8);
// The NFKC form a name is looked up by (the text as given when it is no UTF-8).
std::string NormalizedName(const std::string& utf8);
// The confusable skeleton of a name (of its NFKC form, case folded).
std::string NameSkeleton(const std::string& utf8);
// Passwords: 8 to 128 bytes.
bool IsValidPassword(const std::string& password);

}  // namespace kelt::lobby
