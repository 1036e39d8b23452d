/*
 * Reads and writes a behaviour's JSON: the base part handles the update frequency first, then
 * hands the same object to the class's virtual deserialize or serialize.
 */
#include "engine/ecs/oska_behavior.h"

#include <string_view>

#include "engine/asset_io/oska_asset_source.h"
#include "engine/data_structures/oska_json.h"

namespace oska {

void Behavior::load(JsonValue* data, bool fromCopy) {
    if (fromCopy) setFlags(LOADING_COPY);
    readBaseFields(data);
    // Cleared only after deserialize has run, so that hook can test the flag.
    clearFlags(LOADING_COPY);
}

void Behavior::readBaseFields(JsonValue* data) {
    std::uint8_t frequency = 1;
    {
        const AssetSourceField field("m_UpdateFrequency");
        readJsonFieldOr<std::uint8_t>(&frequency, "m_UpdateFrequency", data, std::uint8_t{1});
    }
    setUpdateFrequency(frequency);
    // Comes after setUpdateFrequency, so a frequency set inside deserialize stays; null data skips
    // the hook.
    if (data) deserialize(*data);
}

void Behavior::deserialize(JsonValue& data) {
    if (t_assetSource.file.empty() || !data.isObject()) return;
    static constexpr std::string_view kNames[] = {"m_UpdateFrequency"};
    for (const auto& entry : data.getObject())
        if (std::string_view(entry.key) != kNames[0]) reportUnknownJsonKey(entry.key, "field", kNames, 1);
}

void Behavior::save(JsonValue* out) {
    if (!out) return;
    (*out)["m_UpdateFrequency"] = static_cast<double>(m_updateFrequency);
    serialize(*out);
}

}  // namespace oska
