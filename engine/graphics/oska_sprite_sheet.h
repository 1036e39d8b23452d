#pragma once
// Frame rectangles of one image and the animations over them.

#include <string>
#include <vector>

#include "engine/data_structures/oska_hash_table.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_sprite_sheet_frame.h"
#include "engine/scripting/oska_reflection.h"

namespace oska {

template <>
struct MemberTable<SpriteSheetFrame> {
    static auto make() {
        return std::make_tuple(makeMember("frame_index", &SpriteSheetFrame::frame_index),
                               makeMember("frame_time", &SpriteSheetFrame::frame_time));
    }
};

class SpriteSheet {
public:
    using Animation = SpriteSheetFrames;

    // The first animation of a name stays.
    void emplace(const std::string& name, Animation frames) { animations.emplace(name, std::move(frames)); }
    const Animation* find(std::string_view name) const { return animations.findValue(name); }

    HashTable<std::string, Animation, 128> animations;
    std::vector<Rect2f> frameUVs;
};

}  // namespace oska
