#pragma once
// Settings that belong to the project as a whole, stored in
// "assets/engine_init.json": the vertical gravity the physics applies and the
// names of the sprite mask layers.

#include <string>
#include <tuple>
#include <vector>

#include "engine/scripting/oska_reflection.h"

namespace oska {

class ProjectSettings {
public:
    static constexpr const char* kPath = "assets/engine_init.json";

    float gravity = 0.0f;
    std::vector<std::string> spriteMaskLayers;

    // Reads the file into the members. Keys the file lacks leave their members
    // alone; a missing or unreadable file (logged) or text that is not an
    // object changes nothing. A key of the wrong kind reads as 0 / an empty
    // list, a list element that is not a string as an empty name.
    void load();

    // Writes exactly "gravity" and "sprite mask layers" as multi-line JSON
    // (indent step 2). The old file is replaced only once the new text has
    // been written completely; on failure the old file stays, one error line
    // is logged and the result is false.
    bool save() const;

    // The reflected member table: "gravity", then "sprite mask layers".
    static auto members() {
        return std::make_tuple(makeMember("gravity", &ProjectSettings::gravity),
                               makeMember("sprite mask layers", &ProjectSettings::spriteMaskLayers));
    }
};

}  // namespace oska
