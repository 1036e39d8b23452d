#pragma once
// Components of one kind in a contiguous array without holes, reached through
// stable generational handles.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/data_structures/oska_log.h"

namespace oska {

// Bits 0-15: slot index; bits 16-31: the slot's generation when issued.
using ComponentHandle = std::uint32_t;
constexpr ComponentHandle kNoComponent = 0xffff;
constexpr std::uint32_t kNoElement = 0xffff;
// Slot and element indices stay below 0xffff.
constexpr std::uint32_t kMaxComponentsPerPool = 0xffff;

struct ComponentSlot {
    std::uint32_t handle;
    std::uint32_t elementIndex;
    std::uint32_t nextFree;
};

template <typename T>
class ComponentPool {
public:
    struct Element {
        // Builds the component in place, from the arguments of its constructor.
        template <typename... Args>
        Element(std::in_place_t, ComponentHandle h, Args&&... args) : value(std::forward<Args>(args)...), handle(h) {}
        T value;
        ComponentHandle handle;
    };

    ComponentPool() = default;

    // Takes the head of the free list or appends a slot. Null when the slot
    // table is full.
    ComponentSlot* allocateSlot() {
        if (m_freeHead < m_slots.size()) return &m_slots[m_freeHead];
        if (m_slots.size() >= kMaxComponentsPerPool) return nullptr;
        const auto index = static_cast<std::uint32_t>(m_slots.size());
        m_slots.push_back(ComponentSlot{index, kNoElement, index + 1});
        return &m_slots.back();
    }

    // Constructs a new element at the end and gives it a slot. Returns
    // kNoComponent (after an assertion) when the pool is full.
    template <typename... Args>
    ComponentHandle emplace(Args&&... args) {
        if (!OSKA_ASSERT(m_elements.size() < kMaxComponentsPerPool, "A component pool can hold at most 65535 components.")) {
            return kNoComponent;
        }
        ComponentSlot* slot = allocateSlot();
        if (!OSKA_ASSERT(slot != nullptr, "A component pool can hold at most 65535 slots.")) return kNoComponent;
        slot->handle += 0x10000u;
        slot->elementIndex = static_cast<std::uint32_t>(m_elements.size());
        m_freeHead = slot->nextFree;
        const ComponentHandle handle = slot->handle;
        m_elements.emplace_back(std::in_place, handle, std::forward<Args>(args)...);
        ++m_changes;
        return handle;
    }

    ComponentHandle add(const T& value) { return emplace(value); }

    bool isValid(ComponentHandle h) const {
        const std::uint32_t i = h & 0xffffu;
        return i < m_slots.size() && m_slots[i].handle == h && m_slots[i].elementIndex != kNoElement;
    }

    T& get(ComponentHandle h) { return m_elements[m_slots[h & 0xffffu].elementIndex].value; }
    const T& get(ComponentHandle h) const { return m_elements[m_slots[h & 0xffffu].elementIndex].value; }

    void remove(ComponentHandle h) {
        if (!isValid(h)) return;
        const std::uint32_t i = h & 0xffffu;
        const std::uint32_t hole = m_slots[i].elementIndex;
        const std::size_t lastIndex = m_elements.size() - 1;
        if (hole != lastIndex) {
            Element& last = m_elements[lastIndex];
            m_elements[hole].value = std::move(last.value);
            m_elements[hole].handle = last.handle;
            m_slots[last.handle & 0xffffu].elementIndex = hole;
        }
        const auto slotCount = static_cast<std::uint32_t>(m_slots.size());
        m_slots[i].elementIndex = kNoElement;
        m_slots[i].nextFree = slotCount;
        if (m_freeHead == slotCount) {
            m_freeHead = i;
        } else {
            m_slots[m_freeTail].nextFree = i;
        }
        m_freeTail = i;
        m_elements.pop_back();
        ++m_changes;
    }

    // A copy goes to the end of target; this one is removed. No attach step.
    ComponentHandle moveTo(ComponentHandle h, ComponentPool& target) {
        if (!isValid(h)) return h;
        const ComponentHandle moved = target.add(get(h));
        if (moved == kNoComponent) return h;  // target full: the component stays here
        remove(h);
        return moved;
    }

    // The place of a valid handle's element in the pool's order.
    std::uint32_t indexOf(ComponentHandle h) const { return m_slots[h & 0xffffu].elementIndex; }

    // Puts the elements in another order, their handles kept: the element at
    // index order[i] goes to place i. Anything but a permutation of the
    // places is refused (after an assertion). Elements move by following
    // the permutation's cycles: one that stays in place is not touched.
    void reorder(const std::vector<std::uint32_t>& order) {
        const std::size_t n = m_elements.size();
        std::vector<bool> seen(n, false);
        bool whole = order.size() == n;
        for (std::size_t i = 0; whole && i < n; ++i) {
            whole = order[i] < n && !seen[order[i]];
            if (whole) seen[order[i]] = true;
        }
        if (!OSKA_ASSERT(whole, "A pool's new order must name every element once.")) return;
        std::vector<bool> placed(n, false);
        for (std::size_t start = 0; start < n; ++start) {
            if (placed[start] || order[start] == start) continue;
            Element held(std::move(m_elements[start]));
            std::size_t at = start;
            while (order[at] != start) {
                placed[at] = true;
                m_elements[at] = std::move(m_elements[order[at]]);
                at = order[at];
            }
            placed[at] = true;
            m_elements[at] = std::move(held);
        }
        for (std::size_t i = 0; i < n; ++i)
            m_slots[m_elements[i].handle & 0xffffu].elementIndex = static_cast<std::uint32_t>(i);
        ++m_changes;
    }

    void reserve(std::size_t count) { m_elements.reserve(count); }
    std::size_t size() const { return m_elements.size(); }
    // Advances whenever an element is added, removed or reordered (elements
    // may have moved): pointers and indices taken before a different count
    // are stale.
    std::uint64_t changes() const { return m_changes; }
    bool empty() const { return m_elements.empty(); }

    auto begin() { return m_elements.begin(); }
    auto end() { return m_elements.end(); }
    auto begin() const { return m_elements.begin(); }
    auto end() const { return m_elements.end(); }
    Element& elementAt(std::size_t i) { return m_elements[i]; }

    const std::vector<ComponentSlot>& slots() const { return m_slots; }
    std::uint64_t freeHead() const { return m_freeHead; }
    std::uint64_t freeTail() const { return m_freeTail; }

private:
    std::vector<Element> m_elements;
    std::vector<ComponentSlot> m_slots;
    std::uint64_t m_freeHead = 0;
    std::uint64_t m_freeTail = 0;
    std::uint64_t m_changes = 0;
};

}  // namespace oska
