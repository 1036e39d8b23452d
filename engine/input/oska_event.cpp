/*
 * Queues input events and later hands them to the registered listeners in the order they arrived.
 * One block holds two halves of kCapacity events: append fills the first, and a flush copies the
 * events due into the second before calling any listener, so listeners can append while events are
 * being delivered. Gamepad names are kept in string arrays parallel to the two halves, and an
 * event's name pointer has to follow whenever the event moves.
 */
#include "engine/input/oska_event.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_log.h"
#include "engine/memory/oska_allocator.h"

namespace oska {

EventQueue::EventQueue(Allocator& allocator) : m_allocator(&allocator) {
    m_listeners.reserve(64);
    m_names.resize(kCapacity);
    m_deliveryNames.resize(kCapacity);
    void* memory = allocator.allocate(sizeof(Event) * kCapacity * 2, alignof(Event));
    // If the allocation failed, m_buffer stays null; append then refuses every event and the
    // flushes return at once.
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
        // Said once (SaidOnce), not for every event dropped.
        const std::string text = "The event queue is full (" + std::to_string(kCapacity) +
                                 " events); events are dropped, the first of type " +
                                 std::to_string(static_cast<unsigned>(event.type)) + ".";
        if (SaidOnce* memory = SaidOnce::current()) {
            memory->say("oska::EventQueue::append", __LINE__, SaidOnce::Mistake{"the event queue", {}, "full"}, {},
                        text, LOG_WARNING);
        } else {
            logContentLine(LOG_WARNING, "oska::EventQueue::append", __LINE__, text);
        }
        return false;
    }
    m_buffer[m_count++] = event;
    return true;
}

bool EventQueue::appendWithName(const Event& event, const char* name) {
    // Read before append raises m_count, so it is the slot the event is about to take.
    const std::uint32_t slot = m_count;
    if (!append(event)) return false;
    m_names[slot] = name ? name : "";
    // The event points at the queue's own copy, so the caller's string need not outlive the call.
    m_buffer[slot].gamepad.name = m_names[slot].c_str();
    return true;
}

void EventQueue::dispatch(const Event& event) {
    // Index loop: a listener may add listeners while an event is delivered.
    for (std::size_t i = 0; i < m_listeners.size(); ++i) {
        // Copied because a listener that adds another can make the vector reallocate during the
        // call. The size is read again each round, so the new listener gets this same event too.
        const Listener listener = m_listeners[i];
        if (listener.function) listener.function(listener.user, event);
    }
}

void EventQueue::flush() {
    m_held = 0;
    if (m_count == 0 || !m_buffer) return;
    deliverFront(m_count);
}

namespace {

// How many of the events can be delivered together: up to the first key or
// mouse-button event whose key or button already changed among them.
std::uint32_t withoutRepeats(const Event* events, std::uint32_t n) {
    std::vector<std::int32_t> keys;
    std::uint8_t buttons = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Event& e = events[i];
        if (e.type == EVENT_KEY_PRESS || e.type == EVENT_KEY_RELEASE) {
            // Press A, press B, release A returns 2: the release waits, so code that samples key
            // state between flushes can see A held.
            if (std::find(keys.begin(), keys.end(), e.key.key) != keys.end()) return i;
            keys.push_back(e.key.key);
        } else if (e.type == EVENT_MOUSE_PRESS || e.type == EVENT_MOUSE_RELEASE) {
            if (buttons & e.mouse.button) return i;
            buttons |= e.mouse.button;
        }
    }
    return n;
}

}  // namespace

void EventQueue::flushUntilRepeat(std::uint32_t limit) {
    m_held = 0;
    if (m_count == 0 || !m_buffer) return;
    const std::uint32_t n = std::min(limit, m_count);
    const std::uint32_t deliver = std::max<std::uint32_t>(1, withoutRepeats(m_buffer, n));
    // Counts the events within the limit that were kept back; those beyond the limit also stay
    // queued but are not counted. With 5 queued, a limit of 10 and a repeat at index 2, 2 are
    // delivered and 3 held.
    m_held = n - deliver;
    deliverFront(deliver);
}

void EventQueue::deliverFront(std::uint32_t n) {
    Event* delivery = m_buffer + kCapacity;
    for (std::uint32_t i = 0; i < n; ++i) {
        delivery[i] = m_buffer[i];
        const std::uint8_t type = delivery[i].type;
        if (type == EVENT_GAMEPAD_CONNECTED || type == EVENT_GAMEPAD_DISCONNECTED) {
            // The delivered event needs its own copy of the name, since its old slot may be
            // refilled before or while listeners run.
            m_deliveryNames[i] = m_names[i];
            delivery[i].gamepad.name = m_deliveryNames[i].c_str();
        }
    }
    // What stays moves to the front; listeners append behind it.
    for (std::uint32_t i = n; i < m_count; ++i) {
        Event& kept = m_buffer[i - n];
        kept = m_buffer[i];
        if (kept.type == EVENT_GAMEPAD_CONNECTED || kept.type == EVENT_GAMEPAD_DISCONNECTED) {
            m_names[i - n] = std::move(m_names[i]);
            // The string now lives in another slot, so the pointer copied with the event must be
            // taken afresh.
            kept.gamepad.name = m_names[i - n].c_str();
        }
    }
    // Lowered before dispatching, so whatever listeners append lands behind the kept events and
    // waits for a later flush. With 5 queued and 2 delivered, the kept ones fill slots 0 to 2 and
    // the next goes to slot 3.
    m_count -= n;
    for (std::uint32_t i = 0; i < n; ++i) dispatch(delivery[i]);
}

}  // namespace oska
