#pragma once
// Base of the engine's systems, updated in a fixed order every step.

namespace oska {

class Engine;
class Area;
struct Event;

class System {
public:
    virtual const char* getName() const = 0;
    virtual void onInitialize(Engine& engine) {}
    virtual void onFrameBegin(Engine& engine, Area& area) {}
    virtual void onFrameUpdate(Engine& engine, Area& area, float dt) {}
    virtual void onFrameEnd(Engine& engine, Area& area) {}
    virtual void onEvent(Engine& engine, Area& area, const Event& event) {}
    virtual void onDeInitialize(Engine& engine) {}
    virtual void onEditorUpdate(Engine& engine, Area& area) {}
    virtual ~System() = default;

    // Only enabled systems take part in the begin, update and end phases.
    bool enabled = true;
};

}  // namespace oska
