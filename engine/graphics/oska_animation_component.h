#pragma once
// Sprite-sheet frame animation.

namespace oska {

class Entity;

class AnimationComponent {
public:
    static constexpr int kComponentIndex = 6;
};

}  // namespace oska
