// A name a stranger registers with. A name that passes must be kept as it is found again (its
// NFKC form passes and is the same), fit the clients' field and hold no markup, control or
// invisible characters; its skeleton is that of its kept form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lobby/account_names.h"

using namespace kelt::lobby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    CheckedName checked;
    std::string why;
    if (!CheckAccountName(name, &checked, &why)) {
        if (why.empty()) {
            std::abort();
        }
        return 0;
    }
    CheckedName again;
    if (!CheckAccountName(checked.name, &again, &why) || again.name != checked.name ||
        again.skeleton != checked.skeleton || NormalizedName(name) != checked.name ||
        checked.name.size() > 64 || checked.skeleton.empty()) {
        std::abort();
    }
    for (unsigned char c : checked.name) {
        if (c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '&') {
            std::abort();
        }
    }
    return 0;
}
