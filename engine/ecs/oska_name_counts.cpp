#include "engine/ecs/oska_name_counts.h"

#include <algorithm>
#include <limits>

namespace oska {

// Visits (stem, number) for the name itself (1) and for every place where the
// rest of the name is one or more " (N)" groups (the last group's N + 1,
// saturated at the largest 32-bit number). Groups are read from the end: a
// group's digits hold neither a space nor a parenthesis, so its bounds are
// unambiguous.
template <typename F>
void NameCounts::forEachStem(std::string_view name, F&& visit) {
    visit(name, 1u);
    std::uint32_t number = 0;
    bool first = true;
    std::size_t end = name.size();
    while (end >= 4 && name[end - 1] == ')') {
        std::size_t open = end - 1;
        while (open > 0 && name[open - 1] >= '0' && name[open - 1] <= '9') --open;
        if (open == end - 1 || open < 2 || name[open - 1] != '(' || name[open - 2] != ' ') break;
        if (first) {
            std::uint64_t value = 0;
            for (std::size_t i = open; i < end - 1; ++i)
                value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(name[i] - '0'),
                                                std::numeric_limits<std::uint32_t>::max());
            number = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(value + 1, std::numeric_limits<std::uint32_t>::max()));
            first = false;
        }
        end = open - 2;
        visit(name.substr(0, end), number);
    }
}

void NameCounts::add(std::string_view name) {
    forEachStem(name, [this](std::string_view stem, std::uint32_t number) {
        auto found = m_stems.find(stem);
        if (found == m_stems.end())
            found = m_stems.emplace(std::string(stem), std::map<std::uint32_t, std::uint32_t>()).first;
        ++found->second[number];
    });
}

void NameCounts::remove(std::string_view name) {
    forEachStem(name, [this](std::string_view stem, std::uint32_t number) {
        const auto found = m_stems.find(stem);
        if (found == m_stems.end()) return;
        const auto entry = found->second.find(number);
        if (entry == found->second.end()) return;
        if (--entry->second == 0) found->second.erase(entry);
        if (found->second.empty()) m_stems.erase(found);
    });
}

std::uint32_t NameCounts::nextNumber(const std::string& stem) const {
    const auto found = m_stems.find(std::string_view(stem));
    if (found == m_stems.end() || found->second.empty()) return 0;
    return found->second.rbegin()->first;
}

}  // namespace oska
