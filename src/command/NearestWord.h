#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velkor
{

// The candidate that `word` most likely misspells: one that differs from it
// by case only, or by one letter added, dropped, changed or swapped with its
// neighbour (case aside). Empty where `word` is one of them, or near none.
std::optional<std::string> nearestWord(const std::string& word, const std::vector<std::string>& candidates);

} // namespace velkor
