#pragma once
// Sprite, camera and audio helpers.

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class AutoTiler final : public oska::Behavior {
public:
    explicit AutoTiler(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Auto Tiler"; }
};

class AttachToCamera final : public oska::Behavior {
public:
    explicit AttachToCamera(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Attach To Camera"; }
};

class SpriteColorInterp final : public oska::Behavior {
public:
    explicit SpriteColorInterp(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "SpriteColorInterp"; }
};

class GifStreamingControl final : public oska::Behavior {
public:
    explicit GifStreamingControl(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "Gif Stream Control"; }
};

class AudioToEntity final : public oska::Behavior {
public:
    explicit AudioToEntity(oska::Entity* owner) : oska::Behavior(owner) {}
    const char* getName() const override { return "AudioToEntity"; }
};

}  // namespace game
