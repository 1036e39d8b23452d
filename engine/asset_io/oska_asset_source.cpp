/*
 * Reports content mistakes that concern entities: prefab instances kept because their link failed,
 * and mistakes noticed in play. Both functions hand a finished line to the current SaidOnce
 * memory, keyed by file, place and message, and write straight to the log when there is none.
 */
#include "engine/asset_io/oska_asset_source.h"

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"

namespace oska {

void sayKeptInstances(const std::string& file, const KeptInstances& kept) {
    // At most this many instances are named in a line; the rest are counted.
    constexpr std::size_t kNamed = 20;
    // Marks instances already put in a line. Each unmarked one opens a group and gathers the later
    // ones with the same prefab and problem: for prefabs A, B, A with one problem, the first line
    // takes 0 and 2, the second takes 1.
    std::vector<bool> said(kept.size(), false);
    for (std::size_t first = 0; first < kept.size(); ++first) {
        if (said[first]) continue;
        std::string names;
        std::size_t count = 0;
        for (std::size_t i = first; i < kept.size(); ++i) {
            if (said[i] || kept[i].prefab != kept[first].prefab || kept[i].problem != kept[first].problem) continue;
            said[i] = true;
            // count rises for every match, but only the first 20 add a name, so 23 entities give
            // 20 names and " and 3 more".
            if (count++ < kNamed) names += (count > 1 ? ", [" : "[") + kept[i].entity + "]";
        }
        if (count > kNamed) names += " and " + std::to_string(count - kNamed) + " more";
        const KeptInstance& k = kept[first];
        const std::string text =
            count == 1 ? "[" + file + "] entity " + names + ": the prefab [" + k.prefab + "] " + k.problem +
                             "; the entity is kept as it was saved, link included."
                       : "[" + file + "] " + std::to_string(count) + " entities " + names + ": the prefab [" +
                             k.prefab + "] " + k.problem +
                             "; the entities are kept as they were saved, links included.";
        const std::string place = "prefab link [" + k.prefab + "]";
        // Instances read from no file share the text "(no file)", so they are logged each time
        // instead of being remembered under it.
        if (SaidOnce* memory = file != "(no file)" ? SaidOnce::current() : nullptr) {
            memory->say("oska::Entity::read", __LINE__, SaidOnce::Mistake{file, place, k.problem}, {}, text);
        } else {
            logContentLine(LOG_ERROR, "oska::Entity::read", __LINE__, text);
        }
    }
}

std::string entityShown(const Entity& entity) { return EntityRef::pathOf(&entity); }

bool sayEntityMistake(const char* function, int line, std::uint32_t level, const Entity& entity,
                      std::string_view place, std::string_view what, std::string_view text) {
    SaidOnce* memory = SaidOnce::current();
    // Without a memory nothing holds back repeats, so the line is logged on every call and the
    // answer is true.
    if (!memory) {
        logContentLine(level, function, line, text);
        return true;
    }
    const std::string& file = entity.area().path();
    return memory->say(function, line, SaidOnce::Mistake{file.empty() ? "(no file)" : file, place, what},
                       entityShown(entity), text, level, entity.serial());
}

}  // namespace oska
