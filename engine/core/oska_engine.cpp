#include "engine/core/oska_engine.h"

#include "engine/core/oska_editor_close.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_activity.h"
#include "engine/data_structures/oska_log.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/debug/oska_debug_profiler.h"
#include "engine/debug/oska_imgui_backend.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_input.h"
#include "engine/memory/oska_system_heap.h"
#include "engine/scripting/oska_script_environment.h"
#include "engine/oska_engine_init.h"

namespace oska {

namespace {
thread_local bool t_levelAsEdited = false;
}  // namespace

bool levelStandsAsEdited() {
    if (t_levelAsEdited) return true;
    const Engine* engine = getEngine();
    return engine && engine->getMode() == MODE_EDITOR;
}

LevelAsEdited::LevelAsEdited() : m_was(t_levelAsEdited) { t_levelAsEdited = true; }
LevelAsEdited::~LevelAsEdited() { t_levelAsEdited = m_was; }

namespace {

Engine* g_engine = nullptr;
bool g_editorOpen = false;
HoldEditorClose g_holdEditorClose = nullptr;

// Engines alive, oldest first; the newest is the current one (getEngine()).
// An engine made and dropped while another lives (a benchmark's or a tool's
// beside a long-lived one) gives the current place back to the one before.
std::vector<Engine*>& liveEngines() {
    static std::vector<Engine*> engines;
    return engines;
}

void* heapBlock(std::size_t size) { return std::malloc(size); }

// A mouse event in the pixels of the game's image: while the editor shows the
// game in a view, relative to that view.
Event inGameView(Event event, bool viewShown, const std::int32_t viewRect[4]) {
    const bool mouse = event.type == EVENT_MOUSE_PRESS || event.type == EVENT_MOUSE_MOVE ||
                       event.type == EVENT_MOUSE_RELEASE;
    if (mouse && viewShown) {
        event.mouse.x -= viewRect[0];
        event.mouse.y -= viewRect[1];
    }
    return event;
}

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
    // Before the first block: what a load frees goes back to the system.
    setUpSystemHeap();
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
      m_assets(&m_general),
      m_graphics(this),
      m_scripts(new ScriptEnvironment()),
      m_jobs(m_general),
      m_argc(argc),
      m_argv(argv) {
    if (m_memoryBlock) setLogArena(&m_perStep);
    liveEngines().push_back(this);
    g_engine = this;
    SaidOnce::setCurrent(&m_mistakes);
}

Engine::~Engine() {
    if (!m_shutDown) shutdown();
    std::vector<Engine*>& live = liveEngines();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (SaidOnce::current() == &m_mistakes) SaidOnce::setCurrent(live.empty() ? nullptr : &live.back()->m_mistakes);
    if (g_engine != this) return;
    g_engine = live.empty() ? nullptr : live.back();
    if (g_engine && !g_engine->m_shutDown && g_engine->m_memoryBlock) setLogArena(&g_engine->m_perStep);
}

bool Engine::initialize() {
    if (!m_memoryBlock) return false;
    dbg_push("Starting up oska engine version [%s]", kEngineVersion);
    m_settings.load();
    m_assets.scanAssetFolders();
    m_scripts->initialize();
    for (int i = 0; i < m_argc; ++i) {
        log(LOG_VERBOSE, "oska::Engine::initialize", 169, "Args[%i] = \"%s\"", i, m_argv[i] ? m_argv[i] : "");
    }
    log(LOG_VERBOSE, "oska::Engine::initialize", 172, "Engine Memory: [%u] bytes",
        static_cast<unsigned>(kEngineMemorySize));
    m_events.addListener(this, &Engine::eventListener);
    m_jobs.initialize();
    m_assets.setJobSystem(&m_jobs);
    // The graphics core needs a GL context; without a window the engine runs
    // headless and records nothing.
    if (getWindow() || m_graphicsWithoutWindow) m_graphics.initialize();  // builds the back end first

    dbg_push("ECS System(s) Initialization [%i]", static_cast<int>(m_systems.size()));
    for (std::size_t i = 0; i < m_systems.size(); ++i) {
        dbg_push("[%i/%i] %s Initialization", static_cast<int>(i + 1), static_cast<int>(m_systems.size()),
                 m_systems[i]->getName());
        m_systems[i]->onInitialize(*this);
        dbg_pop(1);
    }
    dbg_pop(1);

    dbg_push("Pushing the Base Engine Game State");
    pushState<BaseEngineState>();
    dbg_pop(1);

    Profiler::initialize(m_general);
    DebugDraw::init(&m_general, m_assets);
    ImGuiBackend::init(&m_general, m_assets, this);
    // The game draws its own cursor; the GUI must not change it.
    ImGuiBackend::leaveMouseCursorAlone();

    if (GLFWwindow* window = getWindow()) glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    ui::registerBindings(m_assets, m_scripts);
    dbg_pop(1);
    m_initialized = true;
    return true;
}

void Engine::shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    // Each step says what it is doing: the stop watchdog names the one that
    // does not finish (oska_stop_signals.h).
    std::optional<ActivityScope> step(std::in_place, "shutting down: the game states");
    ui::shutdown();
    // States, bottom first; queued operations that never applied are dropped.
    for (GameState* state : m_states) {
        state->stop(*this);
        state->exit(*this);
        m_general.destroy(state);
    }
    m_states.clear();
    for (const PendingStateOp& op : m_pendingStates) {
        if (op.kind == PendingStateOp::Push && op.state) m_general.destroy(op.state);
    }
    m_pendingStates.clear();
    g_editorOpen = false;
    step.emplace("shutting down: the area's entities");
    if (m_area) m_area->clearEntities();
    // How many other entities met each mistake said, before the engine goes.
    m_mistakes.sayCounts();
    step.emplace("shutting down: collecting Lua's garbage (finalisers run)");
    if (m_scripts) m_scripts->collectGarbage();
    m_assets.clearPrefabs();
    step.emplace("shutting down: the debug tools");
    ImGuiBackend::shutdown();
    DebugDraw::shutdown();
    Profiler::shutdown();
    step.emplace("shutting down: the systems");
    for (System* system : m_systems) {
        ActivityScope scope(system->getName());
        system->onDeInitialize(*this);
    }
    step.emplace("shutting down: closing the Lua state (finalisers run)");
    delete m_scripts;
    m_scripts = nullptr;
    step.emplace("shutting down: the systems");
    for (System* system : m_systems) system->~System();
    m_systems.clear();
    m_systemTable.clear();
    step.emplace("shutting down: the worker threads");
    m_jobs.shutdown();
    m_jobs.releaseMemory();
    step.emplace("shutting down: the graphics");
    if (gfx::isInitialized()) {
        m_graphics.shutdown();  // shuts the back end down too
    } else {
        m_graphics.releaseMaterials();
    }
    releaseAtlasPageWindow();
    gfx::beginFrame();  // recorded passes hold material handles: drop them before the purge
    step.emplace("shutting down: the assets");
    m_assets.setJobSystem(nullptr);
    m_assets.purge();
    setLogArena(nullptr);
    if (m_memoryBlock) {
        std::free(m_memoryBlock);
        m_memoryBlock = nullptr;
    }
}

void Engine::eventListener(void* user, const Event& event) { static_cast<Engine*>(user)->onEvent(event); }

void Engine::drainEvents() {
    if (m_eventsWaitForStep) return;
    m_events.flushUntilRepeat();
    m_eventsWaitForStep = m_events.heldBack() > 0;
}

void Engine::startFrame() {
    m_perFrame.clear();
    ImGuiBackend::newFrame();
    m_guiPassPending = true;
    m_gameViewShownLastFrame = m_gameViewShown;
    // When the editor shows the game view it fits the camera to the view.
    if (!m_gameViewShownLastFrame && m_area) m_area->camera.setWindowSize(m_windowWidth, m_windowHeight);
    m_gameViewShown = false;
    // Passes recorded during the steps name the scene framebuffer: make sure
    // it exists before the first step records it.
    if (m_area && gfx::isInitialized()) m_area->camera.bindFrameBuffer();
}

void Engine::setGameViewShown(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    m_gameViewShown = true;
    m_gameViewRect[0] = left;
    m_gameViewRect[1] = top;
    m_gameViewRect[2] = right;
    m_gameViewRect[3] = bottom;
}

float& Engine::globalFloat(const std::string& name) {
    GlobalValue& global = m_globals.findOrInsert(name);
    if (!std::holds_alternative<float>(global.value)) global.value = 0.0f;
    return std::get<float>(global.value);
}

bool Engine::removeGlobal(const std::string& name) {
    if (!m_globals.findValue(name)) return false;
    m_globals.remove(name);
    return true;
}

void Engine::fixedUpdate(float dt) {
    if (m_pendingMode != m_mode) {
        // Play stops (the editor's trial run ends): how many other entities
        // met each mistake said.
        if (m_pendingMode == MODE_EDITOR) m_mistakes.sayCounts();
        m_mode = m_pendingMode;
    }
    DebugDraw::clear();
    beginFrame();
    updateFrame(dt);
    endFrame();
    if (m_area) DebugDraw::render(m_area->camera);
    gfx::finishPasses();
    // The step has seen what was delivered before it: the rest of a press
    // and release inside one frame follows now.
    if (m_eventsWaitForStep) {
        m_events.flushUntilRepeat(m_events.heldBack());
        m_eventsWaitForStep = m_events.heldBack() > 0;
    }
}

void Engine::beginFrame() {
    Profiler::beginFrame();
    ProfileScope scope("beginFrame");
    if (m_area) m_area->flushDestroyed();
    if (m_game.beginStep) m_game.beginStep(*this);
    m_jobs.reclaimFinishedJobs();
    gfx::beginFrame();  // recording needs no GL context
    m_perStep.clear();
    applyStateChanges();
    ui::beginFrame();
    if (m_area && systemsMode() != MODE_EDITOR) {
        for (System* system : m_systems) {
            if (!system->enabled) continue;
            ProfileScope systemScope(system->getName());
            ActivityScope activity(system->getName());
            system->onFrameBegin(*this, *m_area);
        }
    }
}

void Engine::updateFrame(float dt) {
    ProfileScope scope("updateFrame");
    if (!m_area) return;
    // The game runs on the area this step: it is no longer what its file made it.
    if (systemsMode() != MODE_EDITOR) m_area->notePlayedStep();
    Event update(EVENT_UPDATE);
    update.dt = dt;
    m_events.dispatch(update);
    for (System* system : m_systems) {
        if (!system->enabled) continue;
        ProfileScope systemScope(system->getName());
        ActivityScope activity(system->getName());
        switch (systemsMode()) {
            case MODE_PLAYING: system->onFrameUpdate(*this, *m_area, dt * m_timeScale); break;
            case MODE_EDITOR: system->onEditorUpdate(*this, *m_area); break;
            case MODE_PAUSED: system->onFrameUpdate(*this, *m_area, 0.0f); break;
        }
    }
    // States draw bottom up, each on its own UI layer.
    ActivityScope activity("the game states' UI");
    for (GameState* state : m_states) {
        ui::setLayer(state->index);
        state->drawUI();
    }
}

void Engine::endFrame() {
    {
        ProfileScope scope("endFrame");
        if (m_area && systemsMode() != MODE_EDITOR) {
            for (System* system : m_systems) {
                if (!system->enabled) continue;
                ProfileScope systemScope(system->getName());
                ActivityScope activity(system->getName());
                system->onFrameEnd(*this, *m_area);
            }
        }
        ui::update(m_graphics);
        m_assets.processTextures(8);
    }
    Profiler::endFrame();
}

void Engine::setArea(Area* area) {
    if (area == m_area) return;
    // The level shown ends: how many other entities met each mistake said.
    if (m_area) m_mistakes.sayCounts();
    m_area = area;
    if (!area) return;
    // Its first second may say what its content holds; then the log takes a
    // few lines a second.
    m_mistakes.levelStarted();
    area->camera.setWindowSize(m_windowWidth, m_windowHeight);
    Event changed(EVENT_AREA_CHANGED);
    changed.area = area;
    m_events.dispatch(changed);
}

// ---- game states -------------------------------------------------------------

namespace {
std::int32_t resolveIndex(std::int32_t index, std::int32_t count) { return index >= 0 ? index : count + index; }
}  // namespace

void Engine::queuePush(GameState* state, std::int32_t index) {
    if (!state) return;
    state->index = -1;
    m_pendingStates.push_back(PendingStateOp{PendingStateOp::Push, state, index});
}

void Engine::popState(std::int32_t index) {
    if (!OSKA_ASSERT(!m_states.empty(), "Engine::popState called with no gamestate in the stack.")) return;
    m_pendingStates.push_back(PendingStateOp{PendingStateOp::Pop, getState(index), index});
}

void Engine::popState(GameState* state) {
    if (state) m_pendingStates.push_back(PendingStateOp{PendingStateOp::PopThis, state, -1});
}

GameState* Engine::getState(std::int32_t index) const {
    const std::int32_t i = resolveIndex(index, static_cast<std::int32_t>(m_states.size()));
    if (i < 0 || i >= static_cast<std::int32_t>(m_states.size())) return nullptr;
    return m_states[static_cast<std::size_t>(i)];
}

std::int32_t Engine::numStates() const {
    const auto n = static_cast<std::int32_t>(m_states.size());
    return g_editorOpen && n > 0 ? n - 1 : n;
}

bool Engine::isEditorOpen() const { return g_editorOpen; }

void setEditorCloseHold(HoldEditorClose hold) { g_holdEditorClose = hold; }

void Engine::restartState(std::int32_t index) {
    GameState* state = getState(index);
    if (!state) return;
    state->stop(*this);
    state->start(*this);
}

void Engine::toggleEditor() {
    if (g_editorOpen) {
        popState(-1);
        g_editorOpen = false;
        return;
    }
    // A program without an editor leaves it closed.
    GameState* editor = m_game.createEditorState ? m_game.createEditorState(*this) : nullptr;
    if (!editor) return;
    queuePush(editor);
    g_editorOpen = true;
}

void Engine::applyStateChanges() {
    if (m_pendingStates.empty()) return;
    ActivityScope activity("the game states' changes");
    std::vector<PendingStateOp> ops;
    ops.swap(m_pendingStates);
    for (const PendingStateOp& op : ops) {
        const auto count = static_cast<std::int32_t>(m_states.size());
        if (op.kind == PendingStateOp::Pop || op.kind == PendingStateOp::PopThis) {
            std::int32_t i = -1;
            if (op.kind == PendingStateOp::PopThis) {
                const auto found = std::find(m_states.begin(), m_states.end(), op.state);
                // Gone already (popped by an earlier operation): nothing to do.
                if (found == m_states.end()) continue;
                i = static_cast<std::int32_t>(found - m_states.begin());
            } else {
                i = resolveIndex(op.index, count);
            }
            // More pops than states: nothing outside the stack is touched.
            if (!OSKA_ASSERT(i >= 0 && i < count, "A queued pop names no state on the stack.")) continue;
            GameState* state = m_states[static_cast<std::size_t>(i)];
            m_states.erase(m_states.begin() + i);
            state->stop(*this);
            state->exit(*this);
            m_general.destroy(state);
        } else {
            std::int32_t i = resolveIndex(op.index, count + 1);
            if (i < 0) i = 0;
            if (i > count) i = count;
            m_states.insert(m_states.begin() + i, op.state);
            op.state->enter(*this);
            op.state->start(*this);
        }
    }
    for (std::size_t i = 0; i < m_states.size(); ++i) m_states[i]->index = static_cast<std::int32_t>(i);
}

void Engine::render(std::uint32_t targetFramebuffer) {
    if (m_area && gfx::isInitialized()) {
        m_area->camera.bindFrameBuffer();
        m_area->camera.clear();
        gfx::renderAllPasses(Camera::clearedSceneStart());
        if (m_gameViewShownLastFrame) {
            // The editor's game view shows the frame itself: nothing is
            // presented into the window, which is cleared for its windows.
            m_area->camera.presentFrameOffscreen();
            glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
            glViewport(0, 0, m_windowWidth, m_windowHeight);
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        } else {
            m_area->camera.presentFrame(targetFramebuffer);
        }
    } else {
        // Nothing to show: the window gets the default clear colour.
        glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
        glViewport(0, 0, m_windowWidth, m_windowHeight);
        glClearColor(0.4f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (m_guiPassPending) {
        Event draw(EVENT_DRAW_GUI);
        draw.engine = this;
        m_events.dispatch(draw);
        ImGuiBackend::render();
        m_guiPassPending = false;
    }
}

void Engine::onEvent(const Event& event) {
    if (event.type == EVENT_WINDOW_SIZE) {
        m_windowWidth = event.size.width;
        m_windowHeight = event.size.height;
    }
    ImGuiBackend::onEvent(event);
    GuiClaims claims;
    claims.keyboard = ImGuiBackend::hasKeyboard();
    if (event.type == EVENT_MOUSE_PRESS || event.type == EVENT_MOUSE_RELEASE || event.type == EVENT_SCROLL) {
        const glm::ivec2 at = m_guiGate.pointerFor(event);
        claims.pointer = ImGuiBackend::hasPointerAt(at.x, at.y);
    }
    if (m_guiGate.route(event, claims, this, &Engine::gameEventListener)) return;
    if (event.type == EVENT_KEY_PRESS) engineKeys(event.key, true);
    // Input keeps the mouse button for the gamepads' pointer, which presses
    // it while it is up; the game has no query of it.
    if (event.type == EVENT_MOUSE_PRESS || event.type == EVENT_MOUSE_RELEASE)
        Input::update(inGameView(event, m_gameViewShownLastFrame, m_gameViewRect), m_events);
}

void Engine::gameEventListener(void* user, const Event& event) { static_cast<Engine*>(user)->deliverToGame(event); }

void Engine::deliverToGame(const Event& incoming) {
    const Event event = inGameView(incoming, m_gameViewShownLastFrame, m_gameViewRect);
    Input::update(event, m_events);
    // States from the top down while each passes the event on. A state may
    // queue pops of itself here; the stack only changes at the next step.
    for (std::size_t i = m_states.size(); i-- > 0;) {
        if (!m_states[i]->onEvent(event)) break;
    }
    if (event.type == EVENT_KEY_PRESS) engineKeys(event.key, false);
    if (m_area) {
        for (System* system : m_systems) system->onEvent(*this, *m_area, event);
    }
}

void Engine::requestStop() {
    if (m_game.holdStop && m_game.holdStop(*this)) return;
    stop();
}

bool Engine::requestLeave(LeaveRequest request) {
    if (m_game.holdLeave && m_game.holdLeave(*this, request)) return false;
    if (request.leave) request.leave();
    return true;
}

bool Engine::requestWaits() const { return m_game.requestWaits && m_game.requestWaits(*this); }

void Engine::giveBackMode(EngineMode set, EngineMode found) {
    if (m_pendingMode != set && g_editorOpen && m_game.modeAfterEditor) {
        m_game.modeAfterEditor(*this, found);
        return;
    }
    m_pendingMode = found;
}

void Engine::engineKeys(const KeyEvent& key, bool guiHasKeyboard) {
    if (key.key == GLFW_KEY_GRAVE_ACCENT && !guiHasKeyboard && !(g_editorOpen && g_holdEditorClose && g_holdEditorClose(*this)))
        toggleEditor();
    if (key.key == GLFW_KEY_ESCAPE && (key.mods & MOD_SHIFT)) requestStop();
    if (key.key == GLFW_KEY_F11) toggleFullscreen();
}

bool BaseEngineState::onEvent(const Event& event) { return ui::onEvent(event); }

}  // namespace oska
