#pragma once

#include <vector>

namespace kelt::ui {

// The order in which the skin menu lists skin indexes 0..count-1: the skin list is a hash map of
// 17 buckets whose iteration visits the indexes in groups of 16 (ascending groups), each group
// from its highest index down; the menu inserts every item at the top, so with at most 16 skins
// it reads in index order.
std::vector<int> SkinMenuOrder(int count);

}  // namespace kelt::ui
