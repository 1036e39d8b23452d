#pragma once
// The path of an entity: the names from a root down to it, joined by '/'
// ("Door Button/Hinge"). A name never holds '/' (Entity::setName takes it
// out), so a path splits into its names one way only; any other character,
// '\\' too, is part of a name.
//
// Every rule of a path is here: its names, its parent, whether it names an
// entity at or below another's path, the same path from another base, the
// path of an entity, what a path names (below an entity, or from the roots a
// save writes), and where a stored reference stands in a JSON value. A path
// is a view of text held elsewhere.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oska {

class Area;
class Entity;
class JsonValue;

class EntityPath {
public:
    static constexpr char kSeparator = '/';
    // The member of a JSON object a stored reference is written as.
    static constexpr const char* kStoredMember = "ref_path";

    constexpr EntityPath() = default;
    constexpr EntityPath(std::string_view text) : m_text(text) {}  // NOLINT: a path is its text
    EntityPath(const std::string& text) : m_text(text) {}          // NOLINT
    constexpr EntityPath(const char* text) : m_text(text) {}       // NOLINT

    std::string_view text() const { return m_text; }
    bool empty() const { return m_text.empty(); }

    // The first name ("Door Button" of "Door Button/Hinge"), and the path
    // below it ("Hinge"; empty for a path of one name).
    std::string_view firstName() const { return m_text.substr(0, m_text.find(kSeparator)); }
    EntityPath belowFirst() const {
        const std::size_t slash = m_text.find(kSeparator);
        return slash == std::string_view::npos ? EntityPath() : EntityPath(m_text.substr(slash + 1));
    }
    // The last name, and the path of the parent (empty for a root's path).
    std::string_view lastName() const {
        const std::size_t slash = m_text.rfind(kSeparator);
        return slash == std::string_view::npos ? m_text : m_text.substr(slash + 1);
    }
    EntityPath parent() const {
        const std::size_t slash = m_text.rfind(kSeparator);
        return slash == std::string_view::npos ? EntityPath() : EntityPath(m_text.substr(0, slash));
    }
    // Calls visit with each name, from the first; stops (false) once visit
    // returns false. An empty path is one empty name.
    template <class Visit>
    bool forEachName(Visit&& visit) const {
        std::size_t start = 0;
        while (true) {
            const std::size_t slash = m_text.find(kSeparator, start);
            if (!visit(m_text.substr(start, slash == std::string_view::npos ? m_text.npos : slash - start)))
                return false;
            if (slash == std::string_view::npos) return true;
            start = slash + 1;
        }
    }

    // Whether the path names base's entity or one below it (never for an
    // empty base).
    bool isAtOrBelow(EntityPath base) const { return restBelow(base).has_value(); }
    // What follows base in the path ("" for base itself, "/Hinge" below it),
    // when the path is at or below base.
    std::optional<std::string_view> restBelow(EntityPath base) const {
        const std::string_view b = base.m_text;
        if (b.empty() || m_text.size() < b.size() || m_text.compare(0, b.size(), b) != 0) return std::nullopt;
        if (m_text.size() != b.size() && m_text[b.size()] != kSeparator) return std::nullopt;
        return m_text.substr(b.size());
    }
    // The same entity's path with `base` standing at `to` ("Gate/Hinge"
    // from "Gate" to "Pair/Gate" is "Pair/Gate/Hinge"), when the path is at
    // or below base.
    std::optional<std::string> rebased(EntityPath base, std::string_view to) const {
        const auto rest = restBelow(base);
        if (!rest) return std::nullopt;
        std::string out(to);
        out += *rest;
        return out;
    }
    // The path of a child of that name below parent (a root's for an empty
    // parent).
    static std::string join(std::string_view parent, std::string_view name);

    // An entity's path: its ancestors' names from the root, then its own.
    static std::string of(const Entity* entity);

    // What the path names below base: each name the first child of the one
    // before (base's for the first) of that name that is not deleted. Null
    // when any is missing, and for an empty path.
    Entity* findBelow(const Entity& base) const;
    // What the path names from the area's roots: its first name a root's
    // that a save writes (the first of that name: entities the game makes
    // while it runs and never saves are never named by a path), the next
    // ones as findBelow's. Null when any is missing.
    Entity* find(Area& area) const;
    // How many entities the lookups above have looked at, over the
    // program's life (a root by its name's table entry, then the children on
    // the way down): what a lookup costs, for tests and benchmarks.
    static std::uint64_t entitiesLookedAt();

    // Calls visit with every object a stored reference is written as (one
    // holding a string "ref_path"), anywhere in the value, in the order they
    // are met; such an object is not looked into further.
    static void forEachStored(JsonValue& value, const std::function<void(JsonValue& reference)>& visit);
    static void forEachStored(const JsonValue& value, const std::function<void(const JsonValue& reference)>& visit);
    // The path a reference object holds (see forEachStored).
    static std::string& storedPath(JsonValue& reference);
    static const std::string& storedPath(const JsonValue& reference);

private:
    std::string_view m_text;
};

}  // namespace oska
