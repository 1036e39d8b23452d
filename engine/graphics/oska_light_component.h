#pragma once
// A light with occlusion and shadows.

namespace oska {

class Entity;

class LightComponent {
public:
    static constexpr int kComponentIndex = 4;
};

}  // namespace oska
