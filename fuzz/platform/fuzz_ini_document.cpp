// Ini documents as the profile functions read and change them. The first bytes pick a
// section, a key and a value from a small alphabet and whether to set or remove; the rest is
// the document. Its text must parse back to the same answers, a value set must read back,
// and a removed key's first line must be gone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ini_document.h"

using kelt::platform::CIniDocument;

namespace {

std::string Name(std::uint8_t seed, const char* stem) {
    return std::string(stem) + static_cast<char>('a' + seed % 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > 1 << 16)
        return 0;
    const std::string section = Name(data[0], "S");
    const std::string key = Name(data[1], "k");
    const std::string value = "v" + std::to_string(data[2]);
    const bool remove = (data[3] & 1) != 0;
    CIniDocument doc(std::string(reinterpret_cast<const char*>(data + 4), size - 4));
    const auto before = doc.Get(section, key);
    if (CIniDocument(doc.Text()).Get(section, key) != before)
        __builtin_trap();
    if (remove) {
        if (doc.Remove(section, key) != before.has_value())
            __builtin_trap();
    } else {
        doc.Set(section, key, value);
        const auto after = doc.Get(section, key);
        if (!after || *after != value)
            __builtin_trap();
    }
    const std::string text = doc.Text();
    if (CIniDocument(text).Text() != text)
        __builtin_trap();
    if (CIniDocument(text).Get(section, key) != doc.Get(section, key))
        __builtin_trap();
    return 0;
}
