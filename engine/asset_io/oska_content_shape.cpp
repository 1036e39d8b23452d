/*
 * Checks JSON from content files against the shape the engine reads, and reports what does not fit
 * while the rest of the read goes on. The simpler checks look at a value's kind or an object's
 * keys and tell the caller what to skip. sayValuesNotRead instead compares two whole trees:
 * findNotRead walks them and gathers the differences in a NotRead, from which one message is
 * worded. That function and the two checks for zero sizes depend on thread state set by the
 * reader, and stay silent unless t_assetSource names a file and KeptIdentities is off.
 */
#include "engine/asset_io/oska_content_shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/asset_io/oska_component_json.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/ecs/oska_entity_handle.h"

namespace oska {

namespace {

// Every component's name, in storage order.
const auto& componentKeys() {
    // Built once, on the first call. The views point at the text componentNameOf returns, so that
    // text has to live as long as the program.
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
    // The marker names the field for as long as it is in scope, so it needs a name of its own and
    // must stand before the report.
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
    // Null passes without a message and is read like an object with no fields.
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

namespace {

// The first leaf of a whole that another does not hold alike, and how many
// there are.
struct NotRead {
    std::string field;
    // Both pointers lead into the trees being compared, so a NotRead must not outlive them. They
    // and the field are set by the first difference only; a count of 0 means they were never set.
    const JsonValue* written = nullptr;
    const JsonValue* held = nullptr;
    std::size_t count = 0;
};

// Numbers are alike within a float's precision (a float field writes back
// its float, and files written with fewer digits hold a neighbour of it).
bool alikeValues(const JsonValue& a, const JsonValue& b) {
    if (a.isNumber() && b.isNumber()) {
        const double x = a.getNumber(), y = b.getNumber();
        // The tolerance grows with the written number but never drops below 1e-6: for 1000 it is
        // 0.001, for 0.1 it is 0.000001. The equality test comes first because two equal
        // infinities subtract to NaN, which would fail the comparison.
        return x == y || std::fabs(x - y) <= 1e-6 * std::max(1.0, std::fabs(x));
    }
    if (a.kind() != b.kind()) return false;
    if (a.isString()) return a.getString() == b.getString();
    if (a.isBool()) return a.getBool() == b.getBool();
    return a.isNull();
}

void findNotRead(const JsonValue& written, const JsonValue* held, std::string& path, NotRead& out) {
    const auto differs = [&] {
        if (out.count++ == 0) {
            out.field = path;
            out.written = &written;
            out.held = held;
        }
    };
    if (written.isObject()) {
        if (!held || !held->isObject()) {
            // An empty object with no counterpart loses nothing, so it is not counted.
            if (written.getObject().empty() && !held) return;
            return differs();
        }
        for (const auto& entry : written.getObject()) {
            const std::size_t length = path.size();
            if (!path.empty()) path += '/';
            path += entry.key;
            findNotRead(entry.value, held->find(entry.key), path, out);
            // Cuts the path back for the next sibling: "Combat" grows to "Combat/armor" and
            // returns to "Combat".
            path.resize(length);
        }
        return;
    }
    if (written.isArray()) {
        // Lists of different lengths cannot be paired element by element, so the whole list counts
        // as one difference.
        if (!held || !held->isArray() || held->size() != written.size()) return differs();
        for (std::size_t i = 0; i < written.size(); ++i) {
            const JsonValue& element = written.getArray()[i];
            if (element.isObject() || element.isArray()) {
                const std::size_t length = path.size();
                path += '/' + std::to_string(i);
                findNotRead(element, &held->getArray()[i], path, out);
                path.resize(length);
            } else if (!alikeValues(element, held->getArray()[i])) {
                // A list of plain values is reported whole and counted once: [1, 2, 3] against [1,
                // 5, 6] adds one, not two.
                return differs();
            }
        }
        return;
    }
    if (!held || !alikeValues(written, *held)) differs();
}

}  // namespace

void sayScaleOfZero(const JsonValue& transform, float x, float y) {
    if (t_assetSource.file.empty() || KeptIdentities::on()) return;
    const JsonValue* scale = transform.find("scale");
    if (!scale || !scale->isObject()) return;
    for (const char* axis : {"x", "y"}) {
        // An axis the file does not write is skipped, since its 0 did not come from there. The
        // return below keeps it to one message when both are 0.
        if ((axis[0] == 'x' ? x : y) != 0.0f || !scale->find(axis)) continue;
        const AssetSourceField member("scale");
        const AssetSourceField at(axis);
        reportContentMistake("oska::Entity::read", __LINE__,
                             "a scale of 0 draws the entity and its children at no size, so none of them is seen; "
                             "it is read as written.");
        return;
    }
}

void sayFontSizeOfZero(const JsonValue& text, float fontSize) {
    if (t_assetSource.file.empty() || KeptIdentities::on() || fontSize != 0.0f || !text.find("font_size")) return;
    const AssetSourceField size("font_size");
    reportContentMistake("oska::Entity::read", __LINE__,
                         "a font size of 0 draws no text, so the text is not seen; it is read as written.");
}

void sayValuesNotRead(const JsonValue& written, const JsonValue* held, std::string_view field, const char* why) {
    if (t_assetSource.file.empty() || KeptIdentities::on()) return;
    NotRead notRead;
    std::string path(field);
    findNotRead(written, held, path, notRead);
    if (notRead.count == 0) return;
    const AssetSourceFromEntity fromEntity;
    const AssetSourceField named(notRead.field);
    // The count includes the value named in the message, so 3 differences give "2 more".
    const std::string more = notRead.count > 1 ? " (" + std::to_string(notRead.count - 1) +
                                                     " more of its values are not read either)"
                                               : std::string();
    if (notRead.held) {
        reportContentMistake("oska::Entity::read", __LINE__,
                             "the value %s is not read: %s, which gives %s, and a save writes that%s.",
                             jsonValueAsWritten(*notRead.written).c_str(), why,
                             jsonValueAsWritten(*notRead.held).c_str(), more.c_str());
    } else {
        reportContentMistake("oska::Entity::read", __LINE__,
                             "the value %s is not read: %s, which gives nothing here, and a save leaves it out%s.",
                             jsonValueAsWritten(*notRead.written).c_str(), why, more.c_str());
    }
}

}  // namespace oska
