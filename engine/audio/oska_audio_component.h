#pragma once
// An entity's named sound effects.

namespace oska {

class Entity;

class AudioComponent {
public:
    static constexpr int kComponentIndex = 3;
};

}  // namespace oska
