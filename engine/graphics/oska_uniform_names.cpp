/*
 * Turns a shader's uniform names into locations once, at load, and answers later queries from that
 * table with a linear search. A name that cannot be resolved yields -1 and goes through one
 * reporting path, which uses the SaidOnce memory when there is one and otherwise logs on each
 * call.
 */
#include "engine/graphics/oska_uniform_names.h"

#include <algorithm>

#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_log.h"

namespace oska {

void UniformNames::load(std::string label, const char* const* names, const LookUp& lookUp) {
    m_label = std::move(label);
    m_loaded = static_cast<bool>(lookUp);
    m_locations.clear();
    // Loaded again, its missing names are said again.
    if (SaidOnce* memory = SaidOnce::current()) memory->forget(m_label);
    for (const char* const* name = names; name && *name; ++name) {
        // Missing names are stored too, with -1, so location() finds them and stays silent.
        const std::int32_t at = m_loaded ? lookUp(*name) : -1;
        m_locations.emplace_back(*name, at);
        if (m_loaded && at < 0) report(*name, "");
    }
}

void UniformNames::clear() {
    m_loaded = false;
    // The names stay listed, so asking for one after the shader is gone gives -1 without an error
    // line.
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
    const std::string text =
        m_label + " has no uniform \"" + std::string(name) + "\"" + why + ": no value is set through that name";
    // The uniform's name is part of the place, so two missing uniforms of one shader count as
    // separate mistakes.
    const std::string place = "uniform \"" + std::string(name) + "\"";
    SaidOnce* memory = SaidOnce::current();
    if (!memory) {
        logContentLine(LOG_ERROR, "oska::UniformNames::report", __LINE__, text);
        return;
    }
    memory->say("oska::UniformNames::report", __LINE__, SaidOnce::Mistake{m_label, place, why}, {}, text);
}

}  // namespace oska
