#pragma once
// Health, armour and damage of an entity.

namespace oska {

class Entity;

class CombatComponent {
public:
    static constexpr int kComponentIndex = 0;
};

}  // namespace oska
