#pragma once
// Text drawn with a bitmap font at the entity's transform.

namespace oska {

class Entity;

class TextComponent {
public:
    static constexpr int kComponentIndex = 1;
};

}  // namespace oska
