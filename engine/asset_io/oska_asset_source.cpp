#include "engine/asset_io/oska_asset_source.h"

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

}  // namespace oska
