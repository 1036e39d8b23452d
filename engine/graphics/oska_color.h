#pragma once
// Colours and colour gradients.

#include <cstdint>
#include <vector>

namespace oska {

// Four 32-bit floats, nominally 0..1; nothing clamps them.
struct Color {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    constexpr Color() = default;
    constexpr Color(float red, float green, float blue, float alpha = 1.0f)
        : r(red), g(green), b(blue), a(alpha) {}

    // Per component, alpha included; nothing is clamped, so a sum may pass 1
    // and a difference go below 0.
    constexpr Color operator+(const Color& o) const { return Color(r + o.r, g + o.g, b + o.b, a + o.a); }
    constexpr Color operator-(const Color& o) const { return Color(r - o.r, g - o.g, b - o.b, a - o.a); }
    // Every component, alpha included, multiplied by s.
    constexpr Color operator*(float s) const { return Color(r * s, g * s, b * s, a * s); }
    constexpr bool operator==(const Color&) const = default;

    void setR(float v) { r = v; }
    void setG(float v) { g = v; }
    void setB(float v) { b = v; }
    void setA(float v) { a = v; }

    // 8-bit setters: component = v / 255 (255 gives exactly 1.0).
    void setR8(std::uint8_t v);
    void setG8(std::uint8_t v);
    void setB8(std::uint8_t v);
    void setA8(std::uint8_t v);

    // int(component * 255), truncated towards zero and not clamped to 0..255
    // (1.5 gives 382). Values beyond the int range saturate; NaN gives 0.
    std::int32_t r8() const;
    std::int32_t g8() const;
    std::int32_t b8() const;
    std::int32_t a8() const;
};

// How a particle's colour changes over its life; stored by name.
enum class ColorEffects : std::int32_t {
    NOEFFECT = 0,
    CHANGE = 1,
    MULTICHANGE = 2,
};
// Names in value order.
inline constexpr const char* kColorEffectsNames[] = {"NOEFFECT", "CHANGE", "MULTICHANGE"};

// A colour gradient over a time axis, evaluated by linear blending of its
// two neighbouring keys.
class ColorInterpolation {
public:
    struct Key {
        Color c;                // the key's colour
        float t = 0.0f;         // the key's time
        std::int32_t i = 0;     // id, unique within its gradient
    };

    std::vector<Key> colors;    // kept sorted by time after every insertion
    std::int32_t uid_track = 0; // last key id handed out
    std::int32_t selected = 0;  // id of the selected key; 0 = none
    // The colour and time the editor offers for the next key (not saved).
    Color scratchColor{};
    float scratchTime = 0.0f;

    ColorInterpolation() = default;
    // One key at time 0, selected.
    explicit ColorInterpolation(const Color& color);

    // Adds a key with the next id, keeps the keys sorted and selects it when
    // asked. The next id is above every id already present, even when
    // uid_track was read lower than the keys' ids.
    void addKey(const Color& color, float time, bool select);
    // Erases the first key with that id (order of the rest kept); an unknown
    // id changes nothing. The selection is left as it is.
    void removeKey(std::int32_t id);
    // The key at that position; index must be below the key count.
    Key& key(std::uint32_t index);
    const Key& key(std::uint32_t index) const;
    Key* findKey(std::int32_t id);
    const Key* findKey(std::int32_t id) const;
    // Null when nothing is selected.
    Key* selectedKey();
    // Selects the key at that position (index must be valid).
    void selectKey(std::uint32_t index);
    void clearSelection() { selected = 0; }
    // Sorts by time ascending; the order of keys with equal times is not defined.
    void sortKeys();

    // No keys: (0, 0, 0, 1). Before the first key: its colour; after the last:
    // the last colour; otherwise the linear blend of the surrounding keys.
    // Allocates nothing; safe to call from several threads at once.
    Color evaluate(float time) const;
};

}  // namespace oska
