#pragma once
// Scope profiler of the fixed step.
//
// Every fixed step is one profiler frame: a tree of named scopes under the
// root "Engine Update", rebuilt from scratch each frame (only the order of
// the root's direct children is kept). Scope names are compared by address,
// so name them with texts that live as long as the program (literals, system
// names). Main thread only.
//
//     void PhysicsSystem::onFrameUpdate(...) {
//         oska::ProfileScope scope(getName());
//         ...
//     }

#include <cstddef>
#include <cstdint>

namespace oska {

class Allocator;

// The process-wide settings record the editor reads and writes.
struct ProfilerSettings {
    bool enabled = false;
    std::int32_t framesEnded = 0;
    std::int32_t framesStarted = 0;
};

struct ProfileNode {
    static constexpr std::size_t kMaxChildren = 128;

    const char* name;
    ProfileNode* parent;
    ProfileNode* children[kMaxChildren];
    std::uint64_t childCount;
    std::uint64_t calls;  // openings this frame
    std::uint64_t depth;  // how many times the scope is open now
    std::uint64_t start;  // counter value at the outermost opening
    float totalMs;        // milliseconds accumulated this frame
};

// A position in the scope tree: a parent node and an index into its
// children; a null parent designates the root itself (index 0).
class ProfileIterator {
public:
    ProfileIterator() = default;
    ProfileIterator(const ProfileNode* parent, std::uint64_t index) : m_parent(parent), m_index(index) {}

    // The node this position designates, or null past the end.
    const ProfileNode* current() const;
    // Child 0 of the node this position designates.
    ProfileIterator firstChild() const;
    // The position after the last sibling (index = the parent's child count).
    ProfileIterator end() const;
    bool isDone() const;

    ProfileIterator& operator++() {
        ++m_index;
        return *this;
    }
    ProfileIterator operator++(int) {
        ProfileIterator before = *this;
        ++m_index;
        return before;
    }
    ProfileIterator& operator--() {
        --m_index;
        return *this;
    }
    ProfileIterator operator--(int) {
        ProfileIterator before = *this;
        --m_index;
        return before;
    }
    void next() { ++m_index; }
    bool operator==(const ProfileIterator& other) const = default;

    // Values of the designated node (null / 0 past the end).
    const char* name() const;
    std::uint64_t callCount() const;
    std::uint64_t childCount() const;
    float totalTime() const;  // milliseconds

    const ProfileNode* parent() const { return m_parent; }
    std::uint64_t index() const { return m_index; }

private:
    const ProfileNode* m_parent = nullptr;
    std::uint64_t m_index = 0;
};

class Profiler {
public:
    static constexpr std::uint64_t kArenaSize = 16'000'000;
    static constexpr const char* kRootName = "Engine Update";

    // The performance counter: a tick source and its ticks per second.
    using Counter = std::uint64_t (*)();

    // Builds the root, the node arena and the tick scale from `allocator`.
    // False (after an assertion) when the allocator cannot hold them.
    static bool initialize(Allocator& allocator);
    // Gives the arena memory, the arena object and the root back.
    static void shutdown();

    static void beginFrame();
    static void endFrame();

    static ProfilerSettings& settings() { return s_settings; }
    // True when a root exists and every frame started has ended.
    static bool isFrameComplete();

    static std::uint64_t memoryUsed();
    static std::uint64_t memoryCapacity();

    // The root of the last frame's tree. Asserts when profiling is off.
    static ProfileIterator rootIterator();
    static const ProfileNode* root();

    // Replaces the performance counter (tests); null restores the steady
    // clock in nanoseconds.
    static void setCounter(Counter counter, std::uint64_t ticksPerSecond);

    // What ProfileScope does. openScope returns false when the scope is not
    // recorded (profiling off, no frame open, 128 children or a full arena).
    static bool openScope(const char* name);
    static void closeScope();

private:
    static inline ProfilerSettings s_settings{};
};

// Opens the named scope under the current one for its lifetime. A disabled
// profiler costs one test.
class ProfileScope {
public:
    explicit ProfileScope(const char* name)
        : m_recorded(Profiler::settings().enabled && Profiler::openScope(name)) {}
    ~ProfileScope() {
        if (m_recorded) Profiler::closeScope();
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    bool m_recorded;
};

}  // namespace oska
