#include "engine/asset_io/oska_content_shape.h"

#include <array>
#include <string>
#include <string_view>

#include "engine/asset_io/oska_component_json.h"
#include "engine/data_structures/oska_content_mistakes.h"

namespace oska {

namespace {

// Every component's name, in storage order.
const auto& componentKeys() {
    static const auto names = [] {
        std::array<std::string_view, kComponentKinds> out{};
        std::size_t i = 0;
        forEachComponentKind([&]<typename T>() { out[i++] = componentNameOf<T>(); });
        return out;
    }();
    return names;
}

}  // namespace

const JsonValue* contentMember(const JsonValue& object, const char* key, JsonValue::Kind kind, const char* wanted,
                               const char* consequence) {
    const JsonValue* member = object.isObject() ? object.find(key) : nullptr;
    if (!member || member->isNull()) return nullptr;
    if (member->kind() == kind) return member;
    const AssetSourceField field(key);
    reportContentMistake("oska::Entity::read", __LINE__, "the value %s is %s, not %s; %s.",
                         jsonValueAsWritten(*member).c_str(), jsonKindName(member->kind()), wanted, consequence);
    return nullptr;
}

void checkComponentNames(const JsonValue& components) {
    const auto& names = componentKeys();
    for (const auto& entry : components.getObject()) {
        const std::string_view key(entry.key);
        bool known = false;
        for (const std::string_view name : names) known = known || name == key;
        if (known) continue;
        const AssetSourceField field("components");
        reportUnknownJsonKey(key, "component", names.data(), names.size());
    }
}

bool isComponentObject(const JsonValue& value) {
    if (value.isObject() || value.isNull()) return true;
    reportContentMistake("oska::Entity::read", __LINE__,
                         "the value %s is %s, not an object of the component's fields; the component is read with its "
                         "defaults.",
                         jsonValueAsWritten(value).c_str(), jsonKindName(value.kind()));
    return false;
}

bool isEntityObject(const JsonValue& element, const char* list) {
    if (element.isObject()) return true;
    const AssetSourceField field(list);
    reportContentMistake("oska::Entity::read", __LINE__, "the value %s is %s, not an entity's object; no entity is made of it.",
                         jsonValueAsWritten(element).c_str(), jsonKindName(element.kind()));
    return false;
}

void checkContentKeys(const JsonValue& object, const std::string_view* names, std::size_t count) {
    if (!object.isObject()) return;
    for (const auto& entry : object.getObject()) {
        const std::string_view key(entry.key);
        bool known = false;
        for (std::size_t i = 0; i < count && !known; ++i) known = names[i] == key;
        if (!known) reportUnknownJsonKey(key, "field", names, count);
    }
}

bool isContentObject(const JsonValue& root, const char* wanted, const char* consequence) {
    if (root.isObject()) return true;
    if (root.isNull()) return false;
    reportContentMistake("oska::Assets::read", __LINE__, "the file holds %s, not %s; %s.", jsonKindName(root.kind()),
                         wanted, consequence);
    return false;
}

}  // namespace oska
