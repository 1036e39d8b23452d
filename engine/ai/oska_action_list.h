#pragma once
// AI action lists: every behaviour owns a manager of named lists of actions,
// one of them active, plus a blackboard of named values. Each update runs the
// active list's actions from first to last. Actions run in lanes (an 8-bit
// mask): a blocking action skips the actions after it that share one of its
// lanes for the rest of that update; a finished action leaves its list and is
// deleted. The action types themselves belong to the game.

#include <any>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

namespace oska {

class AIActionList;
class AIActionManager;

class AIAction {
public:
    // Bits of `flags`.
    static constexpr std::int32_t FINISHED = 1;
    static constexpr std::int32_t BLOCKING = 2;
    // Written by the list before every call: set while the list is being
    // entered (its first update after it became active).
    static constexpr std::int32_t ENTERED = 8;

    explicit AIAction(const char* name) : name(name) {}
    AIAction(const AIAction&) = delete;
    AIAction& operator=(const AIAction&) = delete;

    // On the entering update of the list, before `update`, unless skipped.
    virtual void onEnter() {}
    // On every update of the list in which the action is not skipped.
    virtual void update(AIActionList& list, float dt) = 0;
    // Right after an `update` that left the action finished, before it is
    // deleted.
    virtual void onExit() {}
    // The action's own editor fields, drawn inside its node of the editor's
    // action-list inspector; nothing by default.
    virtual void inspect() {}
    virtual ~AIAction() = default;

    void finish() { flags |= FINISHED; }
    void setBlocking(bool blocking) { flags = blocking ? (flags | BLOCKING) : (flags & ~BLOCKING); }
    bool isFinished() const { return (flags & FINISHED) != 0; }
    bool isBlocking() const { return (flags & BLOCKING) != 0; }
    bool isEntered() const { return (flags & ENTERED) != 0; }

    // Label of the action's type; a string literal, not owned.
    const char* name;
    std::int32_t flags = 0;
    // The lanes the action runs in and, while it blocks, the lanes it blocks.
    std::uint8_t lanes = 1;
    AIAction* next = nullptr;
    AIAction* prev = nullptr;
};

// An ordered, doubly linked list of actions that owns them. Moved, never
// copied.
class AIActionList {
public:
    explicit AIActionList(AIActionManager* manager = nullptr) : manager(manager) {}
    AIActionList(const AIActionList&) = delete;
    AIActionList& operator=(const AIActionList&) = delete;
    AIActionList(AIActionList&& other) noexcept;
    AIActionList& operator=(AIActionList&& other) noexcept;
    ~AIActionList() { clear(); }

    // Runs the actions once; `entered` marks the list's first update after it
    // became active.
    void update(float dt, bool entered);
    // Deletes every action without calling onExit.
    void clear();
    // Unlinks and deletes the action; returns the action that followed it.
    AIAction* remove(AIAction* action);
    // Links action right after `after` (the tail when after was the tail).
    void insertAfter(AIAction* after, AIAction* action);
    // Creates an action of type T and appends it.
    template <typename T, typename... Args>
    T* add(Args&&... args) {
        T* action = new T(std::forward<Args>(args)...);
        if (tail) {
            insertAfter(tail, action);
        } else {
            head = tail = action;
        }
        return action;
    }

    bool empty() const { return head == nullptr; }
    std::size_t size() const;

    AIActionManager* manager;
    AIAction* head = nullptr;
    AIAction* tail = nullptr;
};

class AIActionManager {
public:
    AIActionManager() = default;
    // Lists and the null list point back at their manager: it stays in place.
    AIActionManager(const AIActionManager&) = delete;
    AIActionManager& operator=(const AIActionManager&) = delete;

    // A new empty list under the name; the existing list when the name is
    // taken (logged). Lists never move once added.
    AIActionList& addList(const std::string& name);
    // The named list; a missing name is logged and an empty list that belongs
    // to no name is returned.
    AIActionList& grabList(const std::string& name);
    // The list at index; an index out of range is reported and the empty
    // unnamed list is returned.
    AIActionList& getList(std::size_t index);
    bool hasList(const std::string& name) const;
    bool isValidIndex(std::size_t index) const { return index < m_lists.size(); }
    std::size_t listCount() const { return m_lists.size(); }
    // The name the list at index was added under; empty for an index out of
    // range.
    const std::string& listName(std::size_t index) const;
    // The index of one of this manager's lists; SIZE_MAX for any other list.
    std::size_t indexOf(const AIActionList& list) const;

    void setActiveList(const std::string& name);
    void setActiveListIndex(std::size_t index);
    std::size_t activeListIndex() const { return m_active; }

    // Updates the active list; its first update after it became active is an
    // entering one.
    void update(float dt);

    // Stores value under the name (replacing whatever was there) and returns
    // the stored value, whose address holds until it is replaced or the
    // manager is destroyed.
    template <typename T>
    T& setData(const std::string& name, const T& value) {
        std::any& slot = m_blackboard[name];
        slot = value;
        return *std::any_cast<T>(&slot);
    }
    // The stored value, or null when the name is absent or holds another type.
    template <typename T>
    T* getData(const std::string& name) {
        auto it = m_blackboard.find(name);
        return it == m_blackboard.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    // The stored value; throws std::bad_any_cast when the name is absent or
    // holds a value whose type is not exactly T.
    template <typename T>
    T& getDataRef(const std::string& name) {
        T* value = getData<T>(name);
        if (!value) throw std::bad_any_cast();
        return *value;
    }
    bool hasData(const std::string& name) const { return m_blackboard.count(name) != 0; }

private:
    std::unordered_map<std::string, std::any> m_blackboard;
    std::unordered_map<std::string, std::size_t> m_listIndices;
    // A deque keeps every list in place while lists are added, even during
    // an update of this manager.
    std::deque<AIActionList> m_lists;
    std::size_t m_previousActive = SIZE_MAX;
    std::size_t m_active = 0;
    // Handed out after a failed look-up; emptied every time.
    AIActionList m_nullList{this};
};

}  // namespace oska
