#pragma once
#include <ranges>
#include <vector>

namespace launchercore::EnumerableUtil {

// A new list with the sequence's elements in enumeration order; the sequence is walked once,
// so single-pass ranges work.
template <std::ranges::input_range Sequence>
std::vector<std::ranges::range_value_t<Sequence>> ToList(Sequence&& sequence) {
    std::vector<std::ranges::range_value_t<Sequence>> list;
    for (auto&& element : sequence) list.push_back(std::forward<decltype(element)>(element));
    return list;
}

}  // namespace launchercore::EnumerableUtil
