#pragma once
// Sprite-sheet frame animation: plays a named animation of a sheet and (through
// the frame animation system) writes the current frame's rectangle into the
// owner's sprite.

#include <cstdint>
#include <string>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/graphics/oska_sprite_sheet_frame.h"

namespace oska {

class Entity;
class JsonValue;
class SpriteSheet;

class AnimationComponent {
public:
    static constexpr int kComponentIndex = 6;

    bool is_playing = true;                    // false holds the first frame
    float frameTimer = 0.0f;                   // seconds left on the current frame
    const SpriteSheetFrames* frames = nullptr; // the current animation inside the sheet, not owned
    std::uint32_t currentFrame = 0;
    float speed = 1.0f;                        // negative plays backwards
    bool repeat = true;
    AssetHandle<SpriteSheet> spritesheet;
    std::string current_animation;             // key "current animation"
    bool finished = false;

    // Plays the named animation of the loaded sheet. A different name always
    // restarts; a name the sheet lacks leaves no animation (and the old name).
    // The repeat flag is stored whatever the sheet holds.
    void play(const std::string& name, bool repeatAnimation, bool restart);
    // Restarts the named animation with the component's own repeat flag.
    void play(const std::string& name) { play(name, repeat, true); }
    bool isFinished() const { return frames == nullptr || finished; }

    // Replaces the sheet and looks the current animation up in the new one,
    // so the frame list never points into a sheet that may be released.
    void setSpriteSheet(const AssetHandle<SpriteSheet>& sheet);

    // Looks the current animation up again when the sheet was replaced
    // without setSpriteSheet (a direct handle assignment), so `frames` never
    // refers into a sheet the component no longer holds.
    void revalidateFrames();

    // Speed 0 plays no animation: the frame shown is held. Content that gives
    // it (a file, a script) is told so in this text ("the value 0 is no
    // speed ..."), `written` being the value as it was given.
    static std::string zeroSpeedNote(const std::string& written);
    // Reads "speed" from JSON: a number a float holds is stored as written,
    // 0 too (said, see zeroSpeedNote); another value is said and changes
    // nothing.
    static void readSpeed(AnimationComponent& animation, const JsonValue& json);
    // Reads "current animation" from JSON: plays the named animation (play),
    // and keeps the name as written, so a save writes it back, also when
    // the sheet has no animation of that name (said: nothing plays).
    static void readCurrentAnimation(AnimationComponent& animation, const JsonValue& json);

    Entity* owner() const { return m_owner; }
    void setOwner(Entity* owner) { m_owner = owner; }

private:
    Entity* m_owner = nullptr;
    const SpriteSheet* m_framesSheet = nullptr;  // the sheet `frames` was found in
};

}  // namespace oska
