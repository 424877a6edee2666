/*
 * Looks for the candidate a mistyped word was probably meant to be, comparing upper-cased copies
 * one by one. The first candidate within a single edit is returned, so the order of the list
 * decides between equally near ones.
 */
#include "command/NearestWord.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace velkor
{

namespace
{
std::string folded(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return upper;
}

// Whether one letter added, dropped, changed or swapped with its neighbour
// turns `a` into `b` (or they are the same).
bool withinOneEdit(std::string_view a, std::string_view b)
{
    if (a.size() > b.size())
        std::swap(a, b);
    if (b.size() - a.size() > 1)
        return false;
    size_t first = 0;
    while (first < a.size() && a[first] == b[first])
        ++first;
    if (a.size() < b.size())
        return a.substr(first) == b.substr(first + 1);
    if (first == a.size() || a.substr(first + 1) == b.substr(first + 1))
        return true;
    return first + 1 < a.size() && a[first] == b[first + 1] && a[first + 1] == b[first] &&
           a.substr(first + 2) == b.substr(first + 2);
}
}

std::optional<std::string> nearestWord(const std::string& word, const std::vector<std::string>& candidates)
{
    // Compared with case, so a word that is wrong in case only still gets its candidate.
    if (std::find(candidates.begin(), candidates.end(), word) != candidates.end())
        return std::nullopt;
    const std::string text = folded(word);
    for (const std::string& candidate : candidates)
        if (withinOneEdit(text, folded(candidate)))
            return candidate;
    return std::nullopt;
}

} // namespace velkor
