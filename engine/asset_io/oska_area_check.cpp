/*
 * Sorts a path into one of four states, each but Fine with a reason for the user. The checks run
 * from cheap to costly: the file system's answer, then the name, then opening, reading and parsing
 * the text, and the first that fails decides the result. The last step works on the parsed object
 * alone, so the area loader shares it for a document it has parsed itself.
 */
#include "engine/asset_io/oska_area_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "engine/asset_io/oska_file.h"
#include "engine/data_structures/oska_json.h"

namespace oska {

namespace {

constexpr const char* kAreaSuffix = ".area.json";

// The other kinds of file a project holds, told by the end of their names.
struct KnownKind {
    const char* suffix;
    const char* kind;
};
// The first match wins, so ".json" has to stay last: "hero.prefab.json" ends in both
// ".prefab.json" and ".json", and would otherwise be called a JSON file of another kind.
constexpr KnownKind kKnownKinds[] = {
    {".material.json", "a material file"},      {".prefab.json", "a prefab file"},
    {".spritesheet.json", "a sprite-sheet file"}, {".audiosfx.json", "a sound-effect file"},
    {".audiostream.json", "a music-stream file"}, {".timeline.json", "a timeline file"},
    {".png", "a PNG image"},                    {".jpg", "a JPEG image"},
    {".jpeg", "a JPEG image"},                  {".gif", "a GIF image"},
    {".lua", "a Lua script"},                   {".fnt", "a bitmap font"},
    {".pfx", "a particle-effect file"},         {".vs", "a vertex shader"},
    {".fs", "a fragment shader"},               {".json", "a JSON file of another kind"},
};

// Call it only for a name already found not to end in kAreaSuffix: "cave.area.json" would match
// the ".json" entry here.
std::string notAnAreaFile(const std::string& path) {
    for (const KnownKind& known : kKnownKinds) {
        if (endsWith(path.c_str(), known.suffix)) {
            return std::string("not an area file: it is ") + known.kind + " (an area's name ends in " + kAreaSuffix +
                   ")";
        }
    }
    return std::string("not an area file: its name does not end in ") + kAreaSuffix;
}

AreaFileCheck result(AreaFileState state, std::string reason) { return AreaFileCheck{state, std::move(reason)}; }

}  // namespace

AreaFileCheck checkAreaObject(const JsonValue& root) {
    const JsonValue* entities = root.find("entities");
    // One of the three members is enough, and a null "entities" counts as present; an empty object
    // is refused.
    if (!entities && !root.find("camera") && !root.find("bounds")) {
        return result(AreaFileState::NotAnArea,
                      "not an area: the object has none of an area's members (\"camera\", \"bounds\", \"entities\")");
    }
    if (entities && !entities->isArray() && !entities->isNull()) {
        return result(AreaFileState::Damaged, std::string("its \"entities\" is ") + jsonKindName(entities->kind()) +
                                                  ", not a list of entities");
    }
    // The default result is Fine with an empty reason, and the area loader takes that empty reason
    // as success.
    return {};
}

AreaFileCheck checkAreaFile(const std::string& path) {
    struct stat info {};
    if (path.empty()) return result(AreaFileState::Unreadable, "no file name given");
    if (::stat(path.c_str(), &info) != 0) return result(AreaFileState::Unreadable, std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return result(AreaFileState::Unreadable, "it is a folder, not a file");
    if (!S_ISREG(info.st_mode)) return result(AreaFileState::Unreadable, "it is not a regular file");
    // The name is judged only after stat, so a missing "hero.png" is Unreadable rather than
    // NotAnArea.
    if (!endsWith(path.c_str(), kAreaSuffix)) return result(AreaFileState::NotAnArea, notAnAreaFile(path));

    File file(path.c_str(), File::Read);
    if (!file.isOpen()) {
        // An open can fail with no system error recorded; EIO then keeps the reason from reading
        // like a success.
        return result(AreaFileState::Unreadable, std::strerror(file.openError() != 0 ? file.openError() : EIO));
    }
    const std::string text = file.readAll();

    JsonValue root;
    JsonParseFault fault;
    if (!JsonValue::parse(root, text, fault)) {
        // Two ints of at most 11 characters and the fixed text need 39 bytes with the terminator,
        // so 64 cannot cut the position short.
        char where[64];
        std::snprintf(where, sizeof(where), "line %d, column %d: ", fault.line, fault.column);
        return result(AreaFileState::Damaged, "the file is not valid JSON: " + std::string(where) + fault.what);
    }
    if (!root.isObject()) {
        return result(AreaFileState::NotAnArea,
                      std::string("not an area: the file holds ") + jsonKindName(root.kind()) + ", not an object");
    }
    return checkAreaObject(root);
}

}  // namespace oska
