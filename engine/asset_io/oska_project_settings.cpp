#include "engine/asset_io/oska_project_settings.h"

#include <cerrno>
#include <cstring>

#include "engine/asset_io/oska_asset_source.h"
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
    if (!value.isObject()) return;
    const AssetSourceFile source(kPath);
    readJsonMembers(*this, value);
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
