#pragma once
// The named bits of rigid bodies' collide_family and collide_against words
// (and of ray masks), bit 0 first, as the editor names them.

#include <cstdint>

namespace game {

inline constexpr std::uint32_t DRONE_FAMILY = 1u << 0;
inline constexpr std::uint32_t ENEMY_BULLET_FAMILY = 1u << 1;
inline constexpr std::uint32_t PLATFORM_FAMILY = 1u << 2;
inline constexpr std::uint32_t PLAYER_FAMILY = 1u << 3;
inline constexpr std::uint32_t DESTRUCTABLE_FAMILY = 1u << 4;
inline constexpr std::uint32_t HEALTHSTATION_FAMILY = 1u << 5;
inline constexpr std::uint32_t BARBED_WIRE_FAMILY = 1u << 6;
inline constexpr std::uint32_t PLAYER_BULLET_FAMILY = 1u << 7;
inline constexpr std::uint32_t PLAYER_SHIELD_FAMILY = 1u << 8;
inline constexpr std::uint32_t PLAYER_ZIVI_FAMILY = 1u << 9;
inline constexpr std::uint32_t PLAYER_RIDIZEV_FAMILY = 1u << 10;
inline constexpr std::uint32_t PLATFORM_NON_ONE_WAY_FAMILY = 1u << 11;

}  // namespace game
