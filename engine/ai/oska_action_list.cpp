/*
 * Runs lists of actions, one active list at a time. The manager's update picks the active list and
 * tells it whether it has just become active; the list then walks its doubly linked nodes from
 * head to tail, where earlier actions can hold back later ones that share a lane. A list owns its
 * actions: finished ones are deleted during the walk, the others by clear.
 */
#include "engine/ai/oska_action_list.h"

#include "engine/data_structures/oska_log.h"

namespace oska {

AIActionList::AIActionList(AIActionList&& other) noexcept : manager(other.manager), head(other.head), tail(other.tail) {
    other.head = other.tail = nullptr;
}

// The old actions are deleted before the pointers to them are overwritten. Without the self check,
// clear would destroy the very nodes about to be taken.
AIActionList& AIActionList::operator=(AIActionList&& other) noexcept {
    if (this != &other) {
        clear();
        manager = other.manager;
        head = other.head;
        tail = other.tail;
        other.head = other.tail = nullptr;
    }
    return *this;
}

void AIActionList::update(float dt, bool entered) {
    std::uint8_t blocked = 0;
    AIAction* action = head;
    while (action) {
        // Lanes are bits: after a blocking action on lanes 1, one with lanes 3 is skipped (1 & 3
        // is 1) while one with lanes 2 still runs.
        if ((blocked & action->lanes) != 0) {
            action = action->next;
            continue;
        }
        if (entered) {
            action->flags |= AIAction::ENTERED;
            action->onEnter();
        } else {
            action->flags &= ~AIAction::ENTERED;
        }
        action->update(*this, dt);
        // Comes before the removal below, so an action that finishes now still blocks its lanes
        // for the rest of this pass.
        if (action->flags & AIAction::BLOCKING) blocked = static_cast<std::uint8_t>(blocked | action->lanes);
        if (action->flags & AIAction::FINISHED) {
            action->onExit();
            action = remove(action);
            continue;
        }
        action = action->next;
    }
}

void AIActionList::clear() {
    AIAction* action = head;
    head = tail = nullptr;
    while (action) {
        AIAction* next = action->next;
        delete action;
        action = next;
    }
}

// Unlinks and deletes an action of this list without calling onExit, and returns its successor, or
// null after the tail.
AIAction* AIActionList::remove(AIAction* action) {
    if (!action) return nullptr;
    AIAction* next = action->next;
    if (action->prev) {
        action->prev->next = next;
    } else {
        head = next;
    }
    if (next) {
        next->prev = action->prev;
    } else {
        tail = action->prev;
    }
    delete action;
    return next;
}

// The action must not be linked anywhere yet, since both its links are overwritten. When either
// pointer is null nothing is linked or deleted.
void AIActionList::insertAfter(AIAction* after, AIAction* action) {
    if (!after || !action) {
        OSKA_ERROR("Cannot insert a missing action or after one.");
        return;
    }
    action->prev = after;
    action->next = after->next;
    if (after->next) {
        after->next->prev = action;
    } else {
        tail = action;
    }
    after->next = action;
}

std::size_t AIActionList::size() const {
    std::size_t n = 0;
    for (const AIAction* a = head; a; a = a->next) ++n;
    return n;
}

AIActionList& AIActionManager::addList(const std::string& name) {
    auto found = m_listIndices.find(name);
    if (found != m_listIndices.end()) {
        OSKA_WARN("There is an action list named [%s] already.", name.c_str());
        return m_lists[found->second];
    }
    m_listIndices.emplace(name, m_lists.size());
    return m_lists.emplace_back(this);
}

AIActionList& AIActionManager::grabList(const std::string& name) {
    auto found = m_listIndices.find(name);
    if (found == m_listIndices.end()) {
        OSKA_ERROR("There is no action list named [%s].", name.c_str());
        // Empties the shared fallback, so that actions added to it after an earlier failed lookup
        // do not linger.
        m_nullList.clear();
        return m_nullList;
    }
    return m_lists[found->second];
}

AIActionList& AIActionManager::getList(std::size_t index) {
    if (!OSKA_ASSERT(index < m_lists.size(), "Invalid index, out of bounds error.")) {
        m_nullList.clear();
        return m_nullList;
    }
    return m_lists[index];
}

bool AIActionManager::hasList(const std::string& name) const { return m_listIndices.count(name) != 0; }

const std::string& AIActionManager::listName(std::size_t index) const {
    static const std::string kNone;
    for (const auto& [name, i] : m_listIndices) {
        if (i == index) return name;
    }
    return kNone;
}

std::size_t AIActionManager::indexOf(const AIActionList& list) const {
    for (std::size_t i = 0; i < m_lists.size(); ++i) {
        // Compares addresses, so the fallback list is not found and gives SIZE_MAX.
        if (&m_lists[i] == &list) return i;
    }
    return SIZE_MAX;
}

void AIActionManager::setActiveList(const std::string& name) {
    auto found = m_listIndices.find(name);
    if (found == m_listIndices.end()) {
        OSKA_ERROR("There is no action list named [%s].", name.c_str());
        return;
    }
    setActiveListIndex(found->second);
}

void AIActionManager::setActiveListIndex(std::size_t index) {
    OSKA_ASSERT(index < m_lists.size(), "Invalid list selected as active.");
    m_active = index;
}

void AIActionManager::update(float dt) {
    // The index is copied because the active list may change during the update. If list 0, already
    // entered, selects 1, this pass finishes list 0 and the next finds 1 against a previous 0 and
    // enters it.
    const std::size_t i = m_active;
    if (i >= m_lists.size()) return;
    const bool entered = i != m_previousActive;
    m_lists[i].update(dt, entered);
    // A list made active during an entering update counts as entered.
    if (entered) m_previousActive = m_active;
}

}  // namespace oska
