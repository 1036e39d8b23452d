#pragma once
// The locations of one shader's uniforms, looked up once by name when the
// shader is loaded and found again by name wherever a value is set.
//
// A value goes to the uniform of the name it is set through, never to a
// place in a list: reordering the names changes nothing. A name the shader
// lacks (misspelt, or another shader's) gets location -1, at which setting a
// value does nothing, and one error line naming the shader and the uniform,
// said once (SaidOnce: the shader's label is the source, the uniform the
// place) rather than at every frame that asks again, until the shader is
// loaded again.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oska {

class UniformNames {
public:
    // Where the shader keeps a uniform (-1: it has none of that name).
    using LookUp = std::function<std::int32_t(const char*)>;

    // Looks up every name of the null-terminated list for the shader called
    // `label` in the log; each the shader lacks is reported now. Without a
    // lookup (the shader did not load, which its loading reports) every
    // location is -1 and nothing is said about the names.
    void load(std::string label, const char* const* names, const LookUp& lookUp);
    // Forgets the locations (the shader is gone); the names stay.
    void clear();

    // The location of the uniform `name`; -1, reported once, when the
    // shader has none of that name or it was not among those looked up.
    std::int32_t location(std::string_view name) const;
    std::int32_t operator[](std::string_view name) const { return location(name); }

private:
    void report(std::string_view name, const char* why) const;

    std::string m_label;
    bool m_loaded = false;
    std::vector<std::pair<std::string, std::int32_t>> m_locations;
};

}  // namespace oska
