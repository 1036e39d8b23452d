#include "engine/input/oska_event.h"

#include <new>

#include "engine/data_structures/oska_log.h"
#include "engine/memory/oska_allocator.h"

namespace oska {

EventQueue::EventQueue(Allocator& allocator) : m_allocator(&allocator) {
    m_listeners.reserve(64);
    m_names.resize(kCapacity);
    m_deliveryNames.resize(kCapacity);
    void* memory = allocator.allocate(sizeof(Event) * kCapacity * 2, alignof(Event));
    if (memory) m_buffer = new (memory) Event[kCapacity * 2];
}

EventQueue::~EventQueue() {
    // The buffer lives in the engine's block, which goes away as a whole.
    m_buffer = nullptr;
}

void EventQueue::addListener(void* user, EventFunction function) { m_listeners.push_back({user, function}); }

bool EventQueue::append(const Event& event) {
    if (!m_buffer) return false;
    if (m_count >= kCapacity) {
        OSKA_WARN("The event queue is full; event of type %u dropped.", static_cast<unsigned>(event.type));
        return false;
    }
    m_buffer[m_count++] = event;
    return true;
}

bool EventQueue::appendWithName(const Event& event, const char* name) {
    const std::uint32_t slot = m_count;
    if (!append(event)) return false;
    m_names[slot] = name ? name : "";
    m_buffer[slot].gamepad.name = m_names[slot].c_str();
    return true;
}

void EventQueue::dispatch(const Event& event) {
    // Index loop: a listener may add listeners while an event is delivered.
    for (std::size_t i = 0; i < m_listeners.size(); ++i) {
        const Listener listener = m_listeners[i];
        if (listener.function) listener.function(listener.user, event);
    }
}

void EventQueue::flush() {
    if (m_count == 0 || !m_buffer) return;
    Event* delivery = m_buffer + kCapacity;
    const std::uint32_t n = m_count;
    for (std::uint32_t i = 0; i < n; ++i) {
        delivery[i] = m_buffer[i];
        const std::uint8_t type = delivery[i].type;
        if (type == EVENT_GAMEPAD_CONNECTED || type == EVENT_GAMEPAD_DISCONNECTED) {
            m_deliveryNames[i] = m_names[i];
            delivery[i].gamepad.name = m_deliveryNames[i].c_str();
        }
    }
    m_count = 0;
    for (std::uint32_t i = 0; i < n; ++i) dispatch(delivery[i]);
}

}  // namespace oska
