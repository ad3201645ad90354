/*
 * Loads and saves the table settings in one ini section: reading falls back on TableLook's
 * defaults and brings odd values into range, while writing stores the fields as given.
 */
#include "shell/table_look.h"

#include <algorithm>

#include "platform/profile.h"

namespace kelt::shell {
namespace {

constexpr const char* kGameSet = "GAMESET";

}  // namespace

TableLook ReadTableLook(const std::string& path) {
    using platform::GetPrivateProfileInt;
    TableLook look;
    look.cardSize = GetPrivateProfileInt(kGameSet, "CardSize", look.cardSize, path);
    // Any number but 1 ends as automatic, so a 7 in the file reads as 0.
    if (look.cardSize != TableLook::kCardSizeClassic)
        look.cardSize = TableLook::kCardSizeAuto;
    look.cardCounter = GetPrivateProfileInt(kGameSet, "CardCounter", look.cardCounter, path) != 0;
    look.reduceMotion =
        GetPrivateProfileInt(kGameSet, "ReduceMotion", look.reduceMotion, path) != 0;
    // A 250 in the file reads as 200, a 50 as 100.
    look.uiScale = std::clamp(GetPrivateProfileInt(kGameSet, "UIScale", look.uiScale, path),
                              TableLook::kMinUiScale, TableLook::kMaxUiScale);
    return look;
}

bool WriteTableLook(const std::string& path, const TableLook& look) {
    using platform::WritePrivateProfileInt;
    bool ok = WritePrivateProfileInt(kGameSet, "CardSize", look.cardSize, path);
    // The call stands left of && so that an earlier failure does not skip this write.
    ok = WritePrivateProfileInt(kGameSet, "CardCounter", look.cardCounter, path) && ok;
    ok = WritePrivateProfileInt(kGameSet, "ReduceMotion", look.reduceMotion, path) && ok;
    return WritePrivateProfileInt(kGameSet, "UIScale", look.uiScale, path) && ok;
}

}  // namespace kelt::shell
