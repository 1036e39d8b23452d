#include "engine/graphics/oska_uniform_names.h"

#include <algorithm>

#include "engine/data_structures/oska_log.h"

namespace oska {

void UniformNames::load(std::string label, const char* const* names, const LookUp& lookUp) {
    m_label = std::move(label);
    m_loaded = static_cast<bool>(lookUp);
    m_locations.clear();
    m_reported.clear();
    for (const char* const* name = names; name && *name; ++name) {
        const std::int32_t at = m_loaded ? lookUp(*name) : -1;
        m_locations.emplace_back(*name, at);
        if (m_loaded && at < 0) report(*name, "");
    }
}

void UniformNames::clear() {
    m_loaded = false;
    for (auto& entry : m_locations) entry.second = -1;
}

std::int32_t UniformNames::location(std::string_view name) const {
    for (const auto& [known, at] : m_locations) {
        if (known == name) return at;  // a listed name the shader lacks was reported at load
    }
    report(name, " (not among the names looked up for it)");
    return -1;
}

void UniformNames::report(std::string_view name, const char* why) const {
    if (std::find(m_reported.begin(), m_reported.end(), name) != m_reported.end()) return;
    m_reported.emplace_back(name);
    OSKA_ERROR("%s has no uniform \"%.*s\"%s: no value is set through that name", m_label.c_str(),
               static_cast<int>(name.size()), name.data(), why);
}

}  // namespace oska
