#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelt::protocol {

// Level id -> level name (GBK), filled from the hall's roster; it only grows.
class CLevelNames {
public:
    // Stores the "|"-separated names (at most 60) under 0, 1, 2, ... up to the first empty one;
    // a name already present is replaced.
    void LoadList(std::string_view gbkList);
    void Set(std::int32_t id, std::string gbk) { names_[id] = std::move(gbk); }
    // Empty when the id is unknown.
    std::string Get(std::int32_t id) const;
    std::size_t Size() const { return names_.size(); }

private:
    std::unordered_map<std::int32_t, std::string> names_{17};
};

}  // namespace kelt::protocol
