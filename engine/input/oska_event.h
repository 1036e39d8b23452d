#pragma once
// The engine's events: a type byte and a payload whose fields depend on the
// type. 24 bytes; payload fields a type does not use are zero.

#include <cstdint>
#include <string>
#include <vector>

namespace oska {

class Engine;
class Area;
class Allocator;

enum EventType : std::uint8_t {
    EVENT_UPDATE = 0,
    EVENT_DRAW_GUI = 1,
    EVENT_KEY_PRESS = 7,
    EVENT_KEY_REPEAT = 8,
    EVENT_KEY_RELEASE = 9,
    EVENT_CHARACTER = 10,
    EVENT_MOUSE_PRESS = 11,
    EVENT_MOUSE_MOVE = 12,
    EVENT_MOUSE_RELEASE = 13,
    EVENT_SCROLL = 14,
    EVENT_WINDOW_SIZE = 15,
    EVENT_WINDOW_CLOSE = 16,
    EVENT_ICONIFY = 17,
    EVENT_FOCUS = 18,
    EVENT_GAMEPAD_CONNECTED = 19,
    EVENT_GAMEPAD_DISCONNECTED = 20,
    EVENT_FILE_DROP = 21,
    EVENT_AREA_CHANGED = 22,
};

// GLFW's modifier bits as events carry them.
constexpr std::int32_t MOD_SHIFT = 0x1;
constexpr std::int32_t MOD_CONTROL = 0x2;
constexpr std::int32_t MOD_ALT = 0x4;
constexpr std::int32_t MOD_SUPER = 0x8;

struct KeyEvent {
    std::int32_t mods;
    std::int32_t key;
};

struct CharacterEvent {
    std::int32_t mods;
    std::uint32_t codepoint;
};

struct MouseEvent {
    std::uint8_t synthesized;
    std::int32_t x;
    std::int32_t y;
    std::uint8_t button;
    std::uint8_t held;
};

struct ScrollEvent {
    double x;
    double y;
};

struct SizeEvent {
    std::int32_t width;
    std::int32_t height;
};

struct WindowStateEvent {
    bool iconified;
    bool focused;
};

struct GamepadEvent {
    const char* name;
    std::int32_t id;
};

struct Event {
    std::uint8_t type = EVENT_UPDATE;
    union {
        float dt;
        Engine* engine;
        KeyEvent key;
        CharacterEvent character;
        MouseEvent mouse;
        ScrollEvent scroll;
        SizeEvent size;
        WindowStateEvent window;
        GamepadEvent gamepad;
        const char* path;
        Area* area;
    };

    Event() : scroll{0.0, 0.0} {}
    explicit Event(std::uint8_t t) : type(t), scroll{0.0, 0.0} {}
};
static_assert(sizeof(Event) == 24, "an event is 24 bytes");

using EventFunction = void (*)(void* user, const Event& event);

// Queued events wait for the next flush; dispatched ones reach the listeners
// at once. The queue holds up to 256 events between two flushes.
class EventQueue {
public:
    static constexpr std::uint32_t kCapacity = 256;

    explicit EventQueue(Allocator& allocator);
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    void addListener(void* user, EventFunction function);
    // False when the queue is full: the event is dropped, nothing queued is lost.
    bool append(const Event& event);
    // Appends a gamepad event whose name is copied into storage the queue
    // owns: the caller's text may go away before the event is delivered.
    bool appendWithName(const Event& event, const char* name);
    void dispatch(const Event& event);
    // Delivers every queued event in order.
    void flush();
    // Delivers the first `limit` queued events in order, up to (not
    // including) the first key or mouse-button event that reverses one
    // delivered by this call: a press and its release queued inside one
    // frame reach the listeners in two deliveries, so whoever looks at the
    // state in between sees the press. What is not delivered stays at the
    // front of the queue, ahead of events appended meanwhile; heldBack()
    // counts it.
    void flushUntilRepeat(std::uint32_t limit = kCapacity);
    std::uint32_t heldBack() const { return m_held; }

    std::uint32_t count() const { return m_count; }

private:
    struct Listener {
        void* user;
        EventFunction function;
    };
    Allocator* m_allocator;
    std::vector<Listener> m_listeners;
    // Delivers the first `n` queued events; the others move to the front.
    void deliverFront(std::uint32_t n);

    Event* m_buffer = nullptr;  // queue, then the delivery area
    std::uint32_t m_count = 0;
    std::uint32_t m_held = 0;
    std::vector<std::string> m_names;          // per queued event
    std::vector<std::string> m_deliveryNames;  // per delivered event
};

}  // namespace oska
