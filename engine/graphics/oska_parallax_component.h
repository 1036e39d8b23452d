#pragma once
// Layered backgrounds that scroll at their own speeds.

namespace oska {

class Entity;

class ParallaxComponent {
public:
    static constexpr int kComponentIndex = 2;
};

}  // namespace oska
