/*
 * Times named, nested scopes into a tree that is cleared and rebuilt as each profiled frame
 * starts. One static state record holds the tree, the arena its nodes come from and the node now
 * open. Initialization comes first; then a frame opens the root, scopes open and close below it,
 * and the frame's end closes the root and clears the current node, so a scope outside a frame is
 * refused. Iterators only read the nodes, and those under the root last until the next frame
 * clears the arena.
 */
#include "engine/debug/oska_debug_profiler.h"

#include <chrono>
#include <new>

#include "engine/data_structures/oska_log.h"
#include "engine/memory/oska_allocator.h"

namespace oska {

namespace {

std::uint64_t steadyNanoseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The root is allocated apart from the arena, so it outlives the clearing at each frame start. A
// null `root` means not initialized; a null `current` means no scope can be recorded.
struct ProfilerState {
    Allocator* allocator = nullptr;
    ProfileNode* root = nullptr;
    LinearAllocator* arena = nullptr;
    void* arenaMemory = nullptr;
    ProfileNode* current = nullptr;
    Profiler::Counter counter = steadyNanoseconds;
    std::uint64_t ticksPerSecond = 1'000'000'000;
    float msPerTick = 1.0e-6f;
};

ProfilerState& state() {
    static ProfilerState s;
    return s;
}

// The child slots stay unset; with `childCount` at 0 no loop here reads them.
void initNode(ProfileNode* node, const char* name, ProfileNode* parent) {
    node->name = name;
    node->parent = parent;
    node->childCount = 0;
    node->calls = 0;
    node->depth = 0;
    node->start = 0;
    node->totalMs = 0.0f;
}

// A node in the arena, or null when the arena is full.
ProfileNode* makeNode(const char* name, ProfileNode* parent) {
    void* memory = state().arena->allocate(sizeof(ProfileNode), alignof(ProfileNode));
    if (!memory) return nullptr;
    auto* node = static_cast<ProfileNode*>(memory);
    initNode(node, name, parent);
    return node;
}

ProfileNode* findChild(const ProfileNode* node, const char* name) {
    for (std::uint64_t i = 0; i < node->childCount; ++i) {
        if (node->children[i]->name == name) return node->children[i];
    }
    return nullptr;
}

void openNode(ProfileNode* node) {
    ProfilerState& s = state();
    s.current = node;
    ++node->calls;
    // Only the outermost opening reads the clock, so a recursive scope is not timed twice: three
    // nested openings give 3 calls and one time span.
    if (node->depth++ == 0) node->start = s.counter();
}

// Closes one opening of `node`; at its outermost opening the time is added
// and the parent becomes the current node.
void closeNode(ProfileNode* node) {
    ProfilerState& s = state();
    if (node->depth == 0) return;
    // An inner close leaves the node current: after two openings the first close takes the depth
    // from 2 to 1 and stops, the second reaches 0 and adds the time.
    if (--node->depth != 0) return;
    // With the default counter, a difference of 2,500,000 ticks times 1.0e-6 adds 2.5 ms.
    if (node->calls > 0) node->totalMs += static_cast<float>(s.counter() - node->start) * s.msPerTick;
    s.current = node->parent;
}

}  // namespace

// ---- Profiler ----------------------------------------------------------------

bool Profiler::initialize(Allocator& allocator) {
    ProfilerState& s = state();
    if (s.root) shutdown();

    // Taken in this order and given back in the reverse one, so a stack
    // allocator works as well.
    void* root = allocator.allocate(sizeof(ProfileNode), 8);
    // A failed step makes the later ones null too, so testing `memory` alone covers all three.
    void* arena = root ? allocator.allocate(sizeof(LinearAllocator), 8) : nullptr;
    void* memory = arena ? allocator.allocate(kArenaSize, 8) : nullptr;
    if (!OSKA_ASSERT(memory != nullptr, "The profiler could not allocate its memory.")) {
        if (arena) allocator.deallocate(arena);
        if (root) allocator.deallocate(root);
        return false;
    }

    s.allocator = &allocator;
    s.root = static_cast<ProfileNode*>(root);
    initNode(s.root, kRootName, nullptr);
    s.arenaMemory = memory;
    s.arena = new (arena) LinearAllocator(memory, kArenaSize);
    s.current = nullptr;
    // Uses the rate already set, so a counter installed before initialization keeps its scale.
    s.msPerTick = 1000.0f / static_cast<float>(s.ticksPerSecond);
    return true;
}

void Profiler::shutdown() {
    ProfilerState& s = state();
    if (!s.root) return;
    s.allocator->deallocate(s.arenaMemory);
    s.arena->~LinearAllocator();
    s.allocator->deallocate(s.arena);
    s.allocator->deallocate(s.root);
    s.arenaMemory = nullptr;
    s.arena = nullptr;
    s.root = nullptr;
    s.current = nullptr;
    s.allocator = nullptr;
}

void Profiler::beginFrame() {
    ProfilerState& s = state();
    // Zeroing both counters keeps them equal, so frames count from zero when profiling is switched
    // on again.
    if (!s_settings.enabled) {
        s_settings.framesEnded = 0;
        s_settings.framesStarted = 0;
        s.current = nullptr;
        return;
    }
    if (!s.root) return;

    ProfileNode* root = s.root;
    // The names are copied out first because the child nodes live in the arena that is about to be
    // cleared.
    const char* names[ProfileNode::kMaxChildren];
    const std::uint64_t count = root->childCount < ProfileNode::kMaxChildren ? root->childCount
                                                                             : ProfileNode::kMaxChildren;
    for (std::uint64_t i = 0; i < count; ++i) names[i] = root->children[i]->name;

    s.arena->clear();
    root->childCount = 0;
    root->calls = 0;
    root->depth = 0;
    root->totalMs = 0.0f;

    // Last frame's scopes get empty nodes in their old order, so one that does not run this frame
    // still shows, with 0 calls, and still takes one of the root's slots.
    for (std::uint64_t i = 0; i < count; ++i) {
        if (findChild(root, names[i])) continue;
        ProfileNode* node = makeNode(names[i], root);
        if (!node) break;
        root->children[root->childCount++] = node;
    }

    openNode(root);
    ++s_settings.framesStarted;
}

void Profiler::endFrame() {
    ProfilerState& s = state();
    if (!s_settings.enabled || !s.root) return;
    // A frame that was never started (profiling switched on in the middle of
    // a step) is not counted, so started and ended stay paired.
    if (s.root->depth == 0) return;
    closeNode(s.root);
    s.current = nullptr;
    ++s_settings.framesEnded;
}

bool Profiler::isFrameComplete() {
    return state().root != nullptr && s_settings.framesEnded == s_settings.framesStarted;
}

std::uint64_t Profiler::memoryUsed() {
    const ProfilerState& s = state();
    return s.arena ? s.arena->offset() : 0;
}

std::uint64_t Profiler::memoryCapacity() {
    const ProfilerState& s = state();
    return s.arena ? s.arena->size() : 0;
}

ProfileIterator Profiler::rootIterator() {
    OSKA_ASSERT(s_settings.enabled, "To view profiling statistics you need to have profiling enabled.");
    return ProfileIterator(nullptr, 0);
}

const ProfileNode* Profiler::root() { return state().root; }

// Call it between frames: an open scope's start was read from the old counter and would be
// subtracted from the new one's value.
void Profiler::setCounter(Counter counter, std::uint64_t ticksPerSecond) {
    ProfilerState& s = state();
    if (!counter || ticksPerSecond == 0) {
        s.counter = steadyNanoseconds;
        s.ticksPerSecond = 1'000'000'000;
    } else {
        s.counter = counter;
        s.ticksPerSecond = ticksPerSecond;
    }
    s.msPerTick = 1000.0f / static_cast<float>(s.ticksPerSecond);
}

bool Profiler::openScope(const char* name) {
    ProfilerState& s = state();
    if (!s_settings.enabled || !s.current) return false;
    ProfileNode* node = s.current;
    // A scope opened directly inside itself reopens the same node; one reached through another
    // scope (A, B, A) gets a node of its own under B.
    if (node->name != name) {
        ProfileNode* parent = node;
        node = findChild(parent, name);
        if (!node) {
            // A full child table or a full arena: the scope is not recorded.
            if (parent->childCount >= ProfileNode::kMaxChildren) return false;
            node = makeNode(name, parent);
            if (!node) return false;
            parent->children[parent->childCount++] = node;
        }
    }
    openNode(node);
    return true;
}

// Closes whatever is current, so scopes must close in the reverse order of opening, and only after
// an `openScope` that returned true; otherwise an enclosing scope would be closed early.
void Profiler::closeScope() {
    ProfilerState& s = state();
    if (!s_settings.enabled || !s.current) return;
    closeNode(s.current);
}

// ---- ProfileIterator -----------------------------------------------------------

const ProfileNode* ProfileIterator::current() const {
    if (!m_parent) return m_index == 0 ? Profiler::root() : nullptr;
    return m_index < m_parent->childCount ? m_parent->children[m_index] : nullptr;
}

ProfileIterator ProfileIterator::firstChild() const {
    const ProfileNode* node = current();
    // Past the end there are no children: a position that is already done.
    return node ? ProfileIterator(node, 0) : ProfileIterator(nullptr, 1);
}

ProfileIterator ProfileIterator::end() const {
    // The root has no siblings, so its end is index 1.
    return ProfileIterator(m_parent, m_parent ? m_parent->childCount : 1);
}

bool ProfileIterator::isDone() const { return current() == nullptr; }

const char* ProfileIterator::name() const {
    const ProfileNode* node = current();
    return node ? node->name : nullptr;
}

std::uint64_t ProfileIterator::callCount() const {
    const ProfileNode* node = current();
    return node ? node->calls : 0;
}

std::uint64_t ProfileIterator::childCount() const {
    const ProfileNode* node = current();
    return node ? node->childCount : 0;
}

float ProfileIterator::totalTime() const {
    const ProfileNode* node = current();
    return node ? node->totalMs : 0.0f;
}

}  // namespace oska
