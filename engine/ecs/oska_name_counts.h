#pragma once
// The numbers that naming an entity after a root-level scan would find,
// kept up to date instead of recomputed: for every stem a name extends by
// " (N)" groups, how many counted names ask for each next number.
//
// A name counts toward the stem it is (asking for 1, so a second one gets
// " (1)") and toward every stem it extends by whole " (N)" groups (asking for
// the last group's N + 1): "Tinted (1) (4)" asks "Tinted (1) (4)" for 1 and
// both "Tinted (1)" and "Tinted" for 5. nextNumber(stem) is the largest of
// those requests (0 when none), the number a new name of that stem takes.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace oska {

class NameCounts {
public:
    // Counts one more (or one fewer) entity of that name.
    void add(std::string_view name);
    void remove(std::string_view name);
    // The largest number the counted names ask of the stem; 0 when none does.
    std::uint32_t nextNumber(const std::string& stem) const;
    void clear() { m_stems.clear(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    template <typename F>
    static void forEachStem(std::string_view name, F&& visit);

    // stem -> (requested number -> how many names request it)
    std::unordered_map<std::string, std::map<std::uint32_t, std::uint32_t>, Hash, std::equal_to<>> m_stems;
};

}  // namespace oska
