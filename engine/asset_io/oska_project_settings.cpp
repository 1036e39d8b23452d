/*
 * Loading and saving go through the same reflected member table, so both directions agree on the
 * keys. load parses the file into a JSON value and touches the members only once that value proves
 * to be an object. save builds the whole text in memory before the file is written. Layer names
 * given twice are reported but stay in the list.
 */
#include "engine/asset_io/oska_project_settings.h"

#include <cerrno>
#include <cstring>

#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_content_shape.h"
#include "engine/asset_io/oska_file.h"
#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {

// Reads and parses a whole JSON file; the null value when it does not open.
JsonValue loadJsonFile(const char* path) {
    JsonValue value;
    File file(path, File::Read);
    if (!file.isOpen()) {
        log(LOG_ERROR, "oska::Assets::loadJson", __LINE__, "Failed to reading json file [%s]", path);
        return value;
    }
    JsonValue::parse(value, file.readAll(), path);
    return value;
}

}  // namespace

void ProjectSettings::load() {
    const JsonValue value = loadJsonFile(kPath);
    const AssetSourceFile source(kPath);
    // A file that did not open arrives here as the null value, which is no object either, so the
    // members keep what they held.
    if (!isContentObject(value, "the project's settings (an object)", "every setting keeps its default")) return;
    readJsonMembers(*this, value);
    // A layer is known by its name: a name given twice finds the first.
    const AssetSourceField field("sprite mask layers");
    for (std::size_t i = 0; i < spriteMaskLayers.size(); ++i) {
        // Compares each name with those before it and stops at the first match, so a layer is
        // reported at most once, against its earliest namesake: for A, B, A, A, layers 2 and 3 are
        // both reported against layer 0.
        for (std::size_t j = 0; j < i; ++j) {
            if (spriteMaskLayers[j] != spriteMaskLayers[i]) continue;
            reportContentMistake("oska::ProjectSettings::load", __LINE__,
                                 "the layer name [%s] is given twice (layers %zu and %zu); the name finds only "
                                 "layer %zu.",
                                 printableExcerpt(spriteMaskLayers[i], 200).c_str(), j, i, j);
            break;
        }
    }
}

bool ProjectSettings::save() const {
    JsonValue value;
    value.setObject();
    writeJsonMembers(*this, value);
    const std::string text = JsonValue::toString(value, true);
    if (!writeFileAtomically(kPath, text)) {
        log(LOG_ERROR, "oska::ProjectSettings::save", 40, "Failed to save settings to [%s]: %s", kPath,
            std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace oska
