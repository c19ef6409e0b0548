#pragma once

#include <optional>

// The element at index, or none when index is negative or not below the count.
template <typename Container>
std::optional<typename Container::value_type> getValue(const Container& items, long long index) {
  if (index < 0 || index >= static_cast<long long>(items.size())) {
    return std::nullopt;
  }
  return items[static_cast<typename Container::size_type>(index)];
}
