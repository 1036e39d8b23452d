#include "engine/core/oska_engine.h"

#include <cstdlib>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include "engine/data_structures/oska_log.h"
#include "engine/oska_engine_init.h"

namespace oska {

namespace {

Engine* g_engine = nullptr;

void* heapBlock(std::size_t size) { return std::malloc(size); }

}  // namespace

// The three arenas come from the root allocator in order; with no block they
// stay empty.
Engine::ArenaRegions Engine::carveRegions(StackAllocator& root) {
    ArenaRegions r;
    r.general = root.allocate(kEngineArenaSize, 1);
    r.perStep = root.allocate(kEngineArenaSize, 1);
    r.perFrame = root.allocate(kEngineArenaSize, 1);
    return r;
}

namespace {

void* takeBlock(Engine::BlockSource source) {
    void* block = (source ? source : heapBlock)(kEngineMemorySize);
    OSKA_ASSERT(block != nullptr, "Could not allocate memory for the engine.");
    return block;
}

}  // namespace

Engine* getEngine() {
    OSKA_ASSERT(g_engine != nullptr, "The engine was not initialized for some reason!");
    return g_engine;
}

Engine::Engine(int argc, char** argv, BlockSource source)
    : m_memoryBlock(takeBlock(source)),
      m_root(m_memoryBlock, m_memoryBlock ? kEngineMemorySize : 0),
      m_regions(carveRegions(m_root)),
      m_general(m_regions.general, m_regions.general ? kEngineArenaSize : 0),
      m_perStep(m_regions.perStep, m_regions.perStep ? kEngineArenaSize : 0),
      m_perFrame(m_regions.perFrame, m_regions.perFrame ? kEngineArenaSize : 0),
      m_events(m_root),
      m_argc(argc),
      m_argv(argv) {
    if (m_memoryBlock) setLogArena(&m_perStep);
    g_engine = this;
}

Engine::~Engine() {
    if (!m_shutDown) shutdown();
    if (g_engine == this) g_engine = nullptr;
}

bool Engine::init() { return initialize(); }

bool Engine::initialize() {
    if (!m_memoryBlock) return false;
    dbg_push("Starting up oska engine version [%s]", kEngineVersion);
    for (int i = 0; i < m_argc; ++i) {
        log(LOG_VERBOSE, "oska::Engine::initialize", 169, "Args[%i] = \"%s\"", i, m_argv[i] ? m_argv[i] : "");
    }
    log(LOG_VERBOSE, "oska::Engine::initialize", 172, "Engine Memory: [%u] bytes",
        static_cast<unsigned>(kEngineMemorySize));
    m_events.addListener(this, &Engine::eventListener);
    if (GLFWwindow* window = getWindow()) glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    dbg_pop(1);
    m_initialized = true;
    return true;
}

void Engine::shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    setLogArena(nullptr);
    if (m_memoryBlock) {
        std::free(m_memoryBlock);
        m_memoryBlock = nullptr;
    }
}

void Engine::eventListener(void* user, const Event& event) { static_cast<Engine*>(user)->onEvent(event); }

void Engine::drainEvents() { m_events.flush(); }

void Engine::startFrame() {
    m_perFrame.clear();
    m_gameViewShownLastFrame = m_gameViewShown;
    m_gameViewShown = false;
}

void Engine::fixedUpdate(float dt) {
    if (m_pendingMode != m_mode) m_mode = m_pendingMode;
    beginFrame();
    updateFrame(dt);
    endFrame();
}

void Engine::beginFrame() { m_perStep.clear(); }

void Engine::updateFrame(float) {}

void Engine::endFrame() {}

void Engine::render(std::uint32_t targetFramebuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
    glViewport(0, 0, m_windowWidth, m_windowHeight);
    glClearColor(0.4f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Engine::onEvent(const Event& event) {
    if (event.type == EVENT_WINDOW_SIZE) {
        m_windowWidth = event.size.width;
        m_windowHeight = event.size.height;
    }
    if (event.type == EVENT_KEY_PRESS) {
        if (event.key.key == GLFW_KEY_ESCAPE && (event.key.mods & MOD_SHIFT)) stop();
    }
}

}  // namespace oska
