#pragma once
// Game flow is a stack of game states. Pushes and pops are queued and applied
// at the start of the next fixed step.

#include <cstdint>

namespace oska {

class Engine;
struct Event;

class GameState {
public:
    virtual void enter(Engine& engine) = 0;
    virtual void start(Engine& engine) = 0;
    virtual void stop(Engine& engine) = 0;
    virtual void exit(Engine& engine) = 0;
    // True passes the event on to the state below.
    virtual bool onEvent(const Event& event) = 0;
    virtual void drawUI() {}
    virtual ~GameState() = default;

    // Position in the stack (0 at the bottom); -1 until pushed.
    std::int32_t index = -1;
};

struct PendingStateOp {
    // PopThis removes `state` itself wherever it stands, and nothing when it
    // has left the stack by then.
    enum Kind : std::int32_t { Push = 0, Pop = 1, PopThis = 2 };
    std::int32_t kind;
    GameState* state;
    std::int32_t index;  // negative counts from the top
};

// The bottom of the stack: hands events to the game UI and ends every walk.
class BaseEngineState final : public GameState {
public:
    void enter(Engine&) override {}
    void start(Engine&) override {}
    void stop(Engine&) override {}
    void exit(Engine&) override {}
    bool onEvent(const Event& event) override;
};

}  // namespace oska
