#pragma once
// A look at an area file before anything is built from it: whether it can be
// read, whether it is an area at all, and whether its text is whole JSON. The
// program asks this of every "-l" area before it opens its window, so that a
// bad start ends with a message rather than an empty level.

#include <string>

namespace oska {

enum class AreaFileState {
    Fine,        // a readable *.area.json file holding a JSON object
    Unreadable,  // missing, not a regular file, or not readable by this process
    NotAnArea,   // another kind of file (by its name), JSON that is no object, or
                 // an object with none of an area's members
    Damaged,     // an *.area.json file whose text is not JSON, or whose
                 // "entities" is neither a list nor null
};

struct AreaFileCheck {
    AreaFileState state = AreaFileState::Fine;
    // Why, for every state but Fine: the system's reason ("No such file or
    // directory"), the kind of file it is, or where and why the JSON breaks
    // ("line 3, column 7: expected ...").
    std::string reason;
};

// Reads the file whole (it is not kept). An area's name ends in ".area.json".
AreaFileCheck checkAreaFile(const std::string& path);

class JsonValue;

// Why an object cannot be read whole as an area, or empty when it can: it has
// none of an area's members ("camera", "bounds", "entities"; state
// NotAnArea), or its "entities" is neither a list nor null (Damaged). A
// level without entities is written with "entities" null, or may leave it
// out: either reads as an empty level.
AreaFileCheck checkAreaObject(const JsonValue& root);

}  // namespace oska
