#pragma once
// Where the asset names being read on this thread come from (the file, or
// script line, or editor field, and the field path inside it: see
// oska_content_mistakes.h), and the prefab instances a level keeps as they
// were saved.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_structures/oska_content_mistakes.h"

namespace oska {

// A prefab instance kept as it was saved because its link leads to no prefab:
// while a level is read these are gathered, and said in one line for each
// prefab (sayKeptInstances) rather than one for each instance.
struct KeptInstance {
    std::string prefab;
    std::string problem;  // "does not exist", "could not be read", ...
    std::string entity;
};

// Says, for each prefab and problem in order of first mention, one line naming
// the file read, the instances kept as they were saved and the prefab: a
// mistake of the file at the prefab's link, said once (SaidOnce) until the
// file changes.
void sayKeptInstances(const std::string& file, const KeptInstances& kept);

class Entity;

// Says a mistake an entity's content shows in play (a child its behaviour
// needs is missing, a body it holds has no numbers) once for its level, in
// `text` at `level`: the mistake is known by the file its area was read from
// ("(no file)" for an area read from none), the place (what is missing, say)
// and the message, never by the entity, which is named in the line (by its
// path) and counted. True when the line was logged.
bool sayEntityMistake(const char* function, int line, std::uint32_t level, const Entity& entity,
                      std::string_view place, std::string_view what, std::string_view text);
// The entity as such lines name it: its path (a child as "Parent/Child").
std::string entityShown(const Entity& entity);

}  // namespace oska
