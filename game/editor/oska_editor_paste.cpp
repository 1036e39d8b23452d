// Copy and paste of entities as JSON text (declared in oska_editor_undo.h).
//
// A copy writes the outermost of the entities given (a child given with its
// parent goes with the parent), each as it stands in the world. A paste
// makes them again around one place: the one entity itself, or several as
// children of a new "Pasted Entity", their places relative to their centre.
// A reference among them names, in the copies, the copy of its entity; a
// reference to an entity outside them names what it named when copied
// (followed by identity while this program knows it, else by its path in
// the level pasted into).

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_handle.h"
#include "engine/ecs/oska_entity_path.h"
#include "engine/ecs/oska_entity_ref.h"
#include "game/editor/oska_editor_placement.h"
#include "game/editor/oska_editor_undo.h"

namespace editor {
namespace {

// What the last copy made in this program put on the clipboard, and what
// its text's paths named then: each copied entity's path (the references
// among the copies were written against them) and the entity each other
// reference's path named. Text from elsewhere (another program's copy) has
// no note: its entities are taken for roots of the level they came from.
struct CopyNote {
    std::string text;
    std::vector<std::string> paths;
    std::unordered_map<std::string, oska::EntityHandle> named;
};
CopyNote g_copied;

bool namesCopied(std::string_view path, const std::vector<std::string>& copied) {
    for (const std::string& base : copied)
        if (oska::EntityPath(path).isAtOrBelow(base)) return true;
    return false;
}

// An entity object's written name, or the fallback.
std::string writtenName(const oska::JsonValue& object, const char* fallback) {
    const oska::JsonValue* name = object.find("name");
    return name && name->isString() ? name->getString() : std::string(fallback);
}

// The transform as it would be written with these values (the origin as it is).
void writeValues(const LocalValues& values, oska::JsonValue& transform) {
    if (!transform.isObject()) return;
    oska::writeJsonValue(values.position, transform["position"]);
    oska::writeJsonValue(values.rotation, transform["rotation"]);
    oska::writeJsonValue(values.scale, transform["scale"]);
}

// At most a few paths, quoted, for one line.
std::string listed(const std::set<std::string>& paths) {
    constexpr std::size_t kShown = 5;
    std::string out;
    std::size_t shown = 0;
    for (const std::string& path : paths) {
        if (shown == kShown) {
            out += " and " + std::to_string(paths.size() - kShown) + " more";
            break;
        }
        out += (shown++ ? ", \"" : "\"") + oska::printableExcerpt(path, 200) + "\"";
    }
    return out;
}

}  // namespace

std::string copyEntitiesToText(const std::vector<oska::Entity*>& entities) {
    const std::vector<oska::Entity*> outermost = outermostEntities(entities);
    if (outermost.empty()) return "[]";
    CopyNote note;
    oska::JsonValue array;
    array.setArray();
    for (const oska::Entity* entity : outermost) {
        oska::JsonValue& object = array.getArray().emplace_back();
        oska::Entity::write(*entity, object);
        // Pasted, it is a root or a new entity's child: it is written as it
        // stands in the world.
        LocalValues world;
        if (entity->parent() && valuesKeepingWorld(entity->transform(), nullptr, world))
            writeValues(world, object["transform"]);
        note.paths.push_back(oska::EntityPath::of(entity));
    }
    oska::Area& area = outermost.front()->area();
    oska::EntityPath::forEachStored(std::as_const(array), [&](const oska::JsonValue& reference) {
        const std::string& path = oska::EntityPath::storedPath(reference);
        if (path.empty() || namesCopied(path, note.paths) || note.named.count(path)) return;
        if (oska::Entity* target = oska::EntityPath(path).find(area)) note.named.emplace(path, oska::EntityHandle(target));
    });
    note.text = oska::JsonValue::toString(array, true);
    g_copied = std::move(note);
    return g_copied.text;
}

oska::Entity* pasteEntitiesFromText(oska::Area* area, const char* text) {
    if (!area || !text) return nullptr;
    oska::JsonValue value;
    if (!oska::JsonValue::parse(value, text) || !value.isArray() || value.size() == 0) return nullptr;
    auto& elements = value.getArray();
    for (const oska::JsonValue& element : elements)
        if (!element.isObject()) return nullptr;

    // Where the copied entities stood when their references were written.
    const bool noted = g_copied.text == text && g_copied.paths.size() == elements.size();
    std::vector<std::string> copiedPaths;
    for (std::size_t i = 0; i < elements.size(); ++i)
        copiedPaths.push_back(noted ? g_copied.paths[i] : writtenName(elements[i], ""));

    // The references are bound when the read ends; a path that names
    // nothing here is said below, once, as a warning.
    const oska::EntityRef::Reading reading(area, oska::EntityRef::Reading::Quiet{});
    oska::Entity* pasted = area->createEntity("Pasted Entity");
    if (!pasted) return nullptr;
    // The copies are named before they are read: their paths are what the
    // references among them are written to name.
    std::vector<oska::Entity*> copies;
    if (elements.size() == 1) {
        copies.push_back(pasted);
    } else {
        pasted->setName(pasted->name());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            oska::Entity* child = pasted->addChild(std::string());
            if (!child) {
                pasted->deleteSelf();
                return nullptr;
            }
            copies.push_back(child);
        }
    }
    const char* fallback = elements.size() == 1 ? "Pasted Entity" : "Pasted Entity's child";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // Two copies of one entity are told apart, as new entities are.
        copies[i]->setName(writtenName(elements[i], fallback));
        elements[i]["name"] = copies[i]->name();
    }

    std::set<std::string> namingNothing;
    oska::EntityPath::forEachStored(value, [&](oska::JsonValue& reference) {
        std::string& path = oska::EntityPath::storedPath(reference);
        if (path.empty()) return;
        for (std::size_t i = 0; i < copiedPaths.size(); ++i) {
            if (const auto rest = oska::EntityPath(path).restBelow(copiedPaths[i])) {
                path = oska::EntityPath::of(copies[i]) + std::string(*rest);
                return;
            }
        }
        if (noted) {
            const auto known = g_copied.named.find(path);
            oska::Entity* target = known == g_copied.named.end() ? nullptr : known->second.get();
            if (target && &target->area() == area && !target->isDeleted()) {
                path = oska::EntityPath::of(target);
                return;
            }
        }
        if (!oska::EntityPath(path).find(*area)) namingNothing.insert(path);
    });

    try {
        for (std::size_t i = 0; i < elements.size(); ++i) oska::Entity::read(*copies[i], elements[i]);
    } catch (const std::exception& error) {
        OSKA_WARN("Could not paste the clipboard's entities: %s", error.what());
        pasted->deleteSelf();
        return nullptr;
    }
    // Several stand around their centre, which is where the paste puts them.
    if (copies.size() > 1) {
        glm::vec2 centre(0.0f);
        for (const oska::Entity* copy : copies) centre += glm::vec2(copy->transform().localPosition());
        centre /= static_cast<float>(copies.size());
        for (oska::Entity* copy : copies) {
            const glm::vec3 at = copy->transform().localPosition();
            copy->transform().setPosition(glm::vec3(at.x - centre.x, at.y - centre.y, at.z));
        }
    }
    if (!namingNothing.empty())
        OSKA_WARN("Pasted references name no entity of this level: %s (kept as written).",
                  listed(namingNothing).c_str());
    return pasted;
}

}  // namespace editor
