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
    NotAnArea,   // another kind of file (by its name), or JSON that is no object
    Damaged,     // an *.area.json file whose text is not JSON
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

}  // namespace oska
