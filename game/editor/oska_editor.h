#pragma once
// The editor singleton's state that the renderers read: its debug-draw flags
// and the cursor it keeps in view and world units.

#include <cstdint>

#include <glm/vec2.hpp>

namespace editor {

class Editor {
public:
    enum DebugDraw : std::uint32_t {
        CURSOR_POS = 64,
    };

    static bool isDebugDrawOn(std::uint32_t flag) { return (s_debugDrawFlags & flag) == flag; }
    static void setDebugDraw(std::uint32_t flag, bool on) {
        s_debugDrawFlags = on ? (s_debugDrawFlags | flag) : (s_debugDrawFlags & ~flag);
    }

    // The cursor, kept on cursor-move events: in view units (16 × 9) and in
    // world units.
    static inline glm::vec2 cursorView{0.0f, 0.0f};
    static inline glm::vec2 cursorWorld{0.0f, 0.0f};

private:
    static inline std::uint32_t s_debugDrawFlags = 0;
};

inline glm::vec2 getCursorWorldPosition() { return Editor::cursorView; }

}  // namespace editor
