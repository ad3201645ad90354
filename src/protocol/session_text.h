#pragma once

#include <string>

#include "platform/gbk.h"

namespace kelt::protocol {

// Record texts are GBK; everything shown is UTF-8.
inline std::string Utf8(const std::string& gbk) {
    return platform::GbkToUtf8(gbk);
}

}  // namespace kelt::protocol
