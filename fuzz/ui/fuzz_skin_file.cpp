// A skin's "skin.ini" as the client reads it: every key it looks up, the colours, the menu
// order and the wait bar's stripes. The input is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "ui/skin_config/skin_file.h"
#include "ui/skin_config/skin_menu_order.h"
#include "ui/skin_config/wait_bar_colors.h"

using namespace kelt::ui;

// Each input is saved to a temporary file, loaded through CSkinFile and queried. Many results are
// dropped because those calls just have to return. The traps fire for a stripe colour above 24
// bits, a menu order of the wrong length, or a text or name over its limit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    // Built once per process; the process id keeps fuzzers running side by side from overwriting
    // each other's input.
    static const std::string path = "/tmp/kelt-fuzz-skin-" + std::to_string(::getpid()) + ".ini";
    {
        // The inner block closes the stream, so the bytes are on file before CSkinFile opens it.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const CSkinFile skin(path);
    for (const char* key : {"LeftIn", "LeftOut", "RightIn", "RightOut"}) {
        skin.ReadColor("FRAMECOLOR", key, 0);
    }
    const SkinColor fg = skin.ReadColor("CommColors", "WaitBarfg", 1721902);
    const SkinColor bg = skin.ReadColor("CommColors", "WaitBarbg", 4363379);
    skin.ReadColor("CommColors", "TableColor", 0);
    std::array<SkinColor, 6> stripes = WaitBarStripes(fg, bg);
    RotateWaitBarStripes(stripes);
    for (SkinColor c : stripes) {
        if (c > 0xFFFFFF)
            __builtin_trap();
    }
    for (const char* key :
         {"AdvertLeft", "AdvertTop", "BTNHeight", "BTNInterval", "BTNTopOffset", "BTNWidth"}) {
        skin.ReadInt("DLGBAR", key, 0);
    }
    skin.ReadInt("SPLITTER", "HorHeight", 4);
    const int count = skin.ReadInt("SPLITTER", "VerWidth", 4);
    // The remainder is taken before abs, which gives 0 to 63 and keeps abs away from the smallest
    // int: -70 becomes -6, then 6.
    const std::vector<int> order = SkinMenuOrder(std::abs(count % 64));
    if (order.size() != static_cast<std::size_t>(std::abs(count % 64)))
        __builtin_trap();
    if (skin.ReadText("SKIN", "Path", 257).size() > 257 || skin.Name().size() > 255)
        __builtin_trap();
    skin.BitmapResource("CommDlgBK");
    skin.JpgResource("Background");
    return 0;
}
