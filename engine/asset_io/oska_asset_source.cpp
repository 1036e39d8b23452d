#include "engine/asset_io/oska_asset_source.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"

namespace oska {

std::string assetSourceFile() {
    const AssetSourceState& s = t_assetSource;
    return s.file.empty() ? std::string("(no file)") : std::string(s.file);
}

std::string assetSourceField() {
    const AssetSourceState& s = t_assetSource;
    std::string path;
    const std::uint32_t kept = s.depth < AssetSourceState::kMaxFields ? s.depth : AssetSourceState::kMaxFields;
    for (std::uint32_t i = 0; i < kept; ++i) {
        if (!path.empty()) path += '/';
        path += s.fields[i];
    }
    if (s.depth > kept) path += "/...";
    return path.empty() ? std::string("(no field)") : path;
}

bool reportContentMistake(const char* function, int line, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);

    const AssetSourceState& s = t_assetSource;
    std::string where;
    if (!s.file.empty()) where = "[" + std::string(s.file) + "] ";
    if (s.depth > 0) where += "field \"" + assetSourceField() + "\"";
    if (!where.empty()) {
        if (where.back() == ' ') where.pop_back();
        text = where + ": " + text;
    } else if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    if (s.said && !s.said->insert(text).second) return false;
    log(LOG_ERROR, function, line, "%s", text.c_str());
    return true;
}

void sayKeptInstances(const std::string& file, const KeptInstances& kept) {
    // At most this many instances are named in a line; the rest are counted.
    constexpr std::size_t kNamed = 20;
    std::vector<bool> said(kept.size(), false);
    for (std::size_t first = 0; first < kept.size(); ++first) {
        if (said[first]) continue;
        std::string names;
        std::size_t count = 0;
        for (std::size_t i = first; i < kept.size(); ++i) {
            if (said[i] || kept[i].prefab != kept[first].prefab || kept[i].problem != kept[first].problem) continue;
            said[i] = true;
            if (count++ < kNamed) names += (count > 1 ? ", [" : "[") + kept[i].entity + "]";
        }
        if (count > kNamed) names += " and " + std::to_string(count - kNamed) + " more";
        const KeptInstance& k = kept[first];
        if (count == 1) {
            log(LOG_ERROR, "oska::Entity::read", __LINE__,
                "[%s] entity %s: the prefab [%s] %s; the entity is kept as it was saved, link included.",
                file.c_str(), names.c_str(), k.prefab.c_str(), k.problem.c_str());
        } else {
            log(LOG_ERROR, "oska::Entity::read", __LINE__,
                "[%s] %zu entities %s: the prefab [%s] %s; the entities are kept as they were saved, links "
                "included.",
                file.c_str(), count, names.c_str(), k.prefab.c_str(), k.problem.c_str());
        }
    }
}

void reportJsonKindMistake(const char* wanted, bool textWanted, const JsonValue& written) {
    const std::string value = jsonValueAsWritten(written);
    if (written.isString() && !textWanted) {
        reportContentMistake("oska::readJsonValue", __LINE__,
                             "the value %s is text, not %s; the field keeps its default.", value.c_str(), wanted);
    } else {
        reportContentMistake("oska::readJsonValue", __LINE__, "the value %s is not %s; the field keeps its default.",
                             value.c_str(), wanted);
    }
}

}  // namespace oska
