#pragma once
// The one engine object: memory, events, modes and the fixed step.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_project_settings.h"
#include "engine/core/oska_game_module.h"
#include "engine/core/oska_game_state.h"
#include "engine/core/oska_system.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_hash_table.h"
#include "engine/data_structures/oska_log.h"
#include "engine/input/oska_event.h"
#include "engine/input/oska_gui_gate.h"
#include "engine/threading/oska_job.h"
#include "engine/memory/oska_allocator.h"

namespace oska {

constexpr const char* kEngineVersion = "2.0.5";
constexpr std::uint64_t kEngineMemorySize = 100'000'000;
constexpr std::uint64_t kEngineArenaSize = 25'000'000;

enum EngineMode : std::int32_t {
    MODE_PAUSED = 0,
    MODE_EDITOR = 1,
    MODE_PLAYING = 2,
};

// The value of a named engine global: none, bool, float or text.
struct GlobalValue {
    std::variant<std::monostate, bool, float, std::string> value;
};

class ScriptEnvironment;

class Engine {
public:
    using BlockSource = void* (*)(std::size_t);

    // Takes the memory block from `source` (the system heap by default).
    Engine(int argc, char** argv, BlockSource source = nullptr);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // What the program adds to the engine: its start-up registrations and its
    // editor. Set before init(); the engine keeps a copy.
    void setGameModule(const GameModule& module) { m_game = module; }
    const GameModule& gameModule() const { return m_game; }

    // Start-up registrations (the systems, then the game module's), then
    // initialize(). False when the engine cannot run.
    bool init();
    bool initialize();
    void shutdown();

    // Delivers the events queued since the last delivery, in order. A key or
    // mouse button pressed and released (or the reverse) within them is
    // delivered in two parts: the rest waits for the end of the next fixed
    // step, so that step sees the press and a later one the release; until
    // then new events wait behind it.
    void drainEvents();
    void startFrame();
    // One fixed step; at its end the events held back by the last delivery
    // are delivered (again in parts where a key or button repeats).
    void fixedUpdate(float dt);
    void beginFrame();
    void updateFrame(float dt);
    void endFrame();
    void render(std::uint32_t targetFramebuffer);

    // Every event, in order: the GUI back end first; then, for what the GUI
    // leaves to the game (see oska_gui_gate.h), input, the game states from
    // the top down, the engine's keys and the systems.
    void onEvent(const Event& event);

    // ---- systems --------------------------------------------------------
    // Adds a system of type T (built in the root allocator) at the end of the
    // update order.
    template <typename T, typename... Args>
    T* addSystem(Args&&... args) {
        T* system = m_root.create<T>(std::forward<Args>(args)...);
        if (!system) return nullptr;
        m_systems.push_back(system);
        m_systemTable.insert(std::type_index(typeid(T)), system);
        return system;
    }
    template <typename T>
    T* getSystem() {
        System** found = m_systemTable.findValue(std::type_index(typeid(T)));
        if (!found) {
            ::oska::assertHandler("engine/core/oska_engine.h", 181, "The requested system T was not added to the Engine.");
            return nullptr;
        }
        return static_cast<T*>(*found);
    }
    // The system of type T, or null without an assertion.
    template <typename T>
    T* findSystem() {
        System** found = m_systemTable.findValue(std::type_index(typeid(T)));
        return found ? static_cast<T*>(*found) : nullptr;
    }
    const std::vector<System*>& systems() const { return m_systems; }

    // ---- game states ----------------------------------------------------
    template <typename T, typename... Args>
    T* pushState(Args&&... args) {
        return pushStateAt<T>(-1, std::forward<Args>(args)...);
    }
    template <typename T, typename... Args>
    T* pushStateAt(std::int32_t index, Args&&... args) {
        T* state = m_general.create<T>(std::forward<Args>(args)...);
        if (!state) return nullptr;
        state->index = -1;
        m_pendingStates.push_back(PendingStateOp{PendingStateOp::Push, state, index});
        return state;
    }
    // Queues a state that was made elsewhere in the general arena.
    void queuePush(GameState* state, std::int32_t index = -1);
    void popState(std::int32_t index = -1);
    // Queues the removal of that state, found where it stands when the
    // queue applies; a state gone by then is not looked for again.
    void popState(GameState* state);
    GameState* getState(std::int32_t index) const;
    std::int32_t numStates() const;
    std::int32_t stackSize() const { return static_cast<std::int32_t>(m_states.size()); }
    void restartState(std::int32_t index);
    void toggleEditor();
    bool isEditorOpen() const;
    void applyStateChanges();

    // ---- globals --------------------------------------------------------
    // The float value of a global; a missing one, or one holding something
    // else, becomes 0.0 first.
    float& globalFloat(const std::string& name);
    bool removeGlobal(const std::string& name);
    GlobalValue* findGlobal(const std::string& name) { return m_globals.findValue(name); }

    // ---- editor's game view -------------------------------------------------
    void setGameViewShown(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    bool gameViewShownLastFrame() const { return m_gameViewShownLastFrame; }
    // What a mouse event's position loses on its way to the states: the game
    // view's top-left window pixel while the editor shows it, (0, 0) otherwise.
    glm::ivec2 mouseEventOffset() const {
        return m_gameViewShownLastFrame ? glm::ivec2(m_gameViewRect[0], m_gameViewRect[1]) : glm::ivec2(0, 0);
    }

    // ---- area -----------------------------------------------------------
    Area* getArea() const { return m_area; }
    void setArea(Area* area);
    // Ends the program after this frame, without asking (signals use it).
    void stop() { m_running = false; }
    // A user's request to quit (Shift+Escape, a quit confirmed in a menu):
    // the program's module may hold it to ask first (GameModule::holdStop);
    // otherwise it is stop().
    void requestStop();
    // A game state's request to take the active area away (a restart of the
    // level, another screen in place of the one shown): the program's module
    // may hold it to ask first (GameModule::holdLeave), and runs the leave
    // itself on the answer that goes on; otherwise the leave runs now. True
    // when it ran now.
    bool requestLeave(LeaveRequest request);
    // A quit or leave request the program held still waits for its answer:
    // the game raises no question of its own meanwhile.
    bool requestWaits() const;
    bool isRunning() const { return m_running; }

    EngineMode getMode() const { return m_mode; }
    EngineMode getPendingMode() const { return m_pendingMode; }
    // Takes effect at the start of the next fixed step.
    void setPendingMode(EngineMode mode) { m_pendingMode = mode; }
    // A game state that set the pending mode `set` (a menu pausing the
    // engine) gives back the mode it found, `found`, as it closes: taken at
    // the next step while the mode is still the one it set. When another has
    // set one since and the editor is open (the editor opened over the menu),
    // the editor keeps the engine, and `found` is the mode it returns to when
    // it closes (GameModule::modeAfterEditor).
    void giveBackMode(EngineMode set, EngineMode found);
    // While set, a paused step runs the systems as editor mode does (their
    // editor update only), so that nothing the game derives while it stands
    // still reaches the area: the editor sets it while the engine is paused
    // from editor mode and nothing has played since. Read each step, after
    // the game module's step hook.
    void setPausedLikeEditor(bool held) { m_pausedLikeEditor = held; }
    // The mode the systems run in this step.
    EngineMode systemsMode() const {
        return m_mode == MODE_PAUSED && m_pausedLikeEditor ? MODE_EDITOR : m_mode;
    }

    float timeScale() const { return m_timeScale; }
    void setTimeScale(float scale) { m_timeScale = scale; }
    float frameTime() const { return m_frameTime; }
    void setFrameTime(float ms) { m_frameTime = ms; }

    std::int32_t windowWidth() const { return m_windowWidth; }
    std::int32_t windowHeight() const { return m_windowHeight; }
    int argc() const { return m_argc; }
    char** argv() const { return m_argv; }

    bool hasMemory() const { return m_memoryBlock != nullptr; }
    StackAllocator& rootAllocator() { return m_root; }
    FreeListAllocator& generalAllocator() { return m_general; }
    LinearAllocator& stepAllocator() { return m_perStep; }
    LinearAllocator& frameAllocator() { return m_perFrame; }
    EventQueue& eventQueue() { return m_events; }
    ScriptEnvironment* scriptEnvironment() const { return m_scripts; }
    ProjectSettings& projectSettings() { return m_settings; }
    Assets& assets() { return m_assets; }
    // What the log has said about mistakes in content (SaidOnce::current()
    // while this engine is the live one).
    SaidOnce& mistakes() { return m_mistakes; }
    JobSystem& jobs() { return m_jobs; }
    Graphics& graphics() { return m_graphics; }
    // Builds the graphics core at initialisation on the GL context current
    // then, although there is no window (rendering tests).
    void enableGraphicsWithoutWindow() { m_graphicsWithoutWindow = true; }

private:
    struct ArenaRegions {
        void* general = nullptr;
        void* perStep = nullptr;
        void* perFrame = nullptr;
    };
    static ArenaRegions carveRegions(StackAllocator& root);
    static void eventListener(void* user, const Event& event);
    static void gameEventListener(void* user, const Event& event);
    // An event of the game's: input, the states, the engine's keys, the systems.
    void deliverToGame(const Event& event);
    // The grave accent toggles the editor (not while the GUI has the
    // keyboard: it may be typed), Shift+Escape stops, F11 toggles full screen.
    void engineKeys(const KeyEvent& key, bool guiHasKeyboard);

    void* m_memoryBlock = nullptr;
    StackAllocator m_root;
    ArenaRegions m_regions;  // carved from the root before the arenas are built
    FreeListAllocator m_general;
    LinearAllocator m_perStep;
    LinearAllocator m_perFrame;
    EventQueue m_events;
    GuiGate m_guiGate;
    std::vector<System*> m_systems;
    HashTable<std::type_index, System*, 128> m_systemTable;
    std::vector<GameState*> m_states;
    std::vector<PendingStateOp> m_pendingStates;
    Area* m_area = nullptr;
    SaidOnce m_mistakes;
    Assets m_assets;
    Graphics m_graphics;

    EngineMode m_mode = MODE_PLAYING;
    bool m_pausedLikeEditor = false;
    EngineMode m_pendingMode = MODE_PLAYING;
    float m_timeScale = 1.0f;
    float m_frameTime = 0.0f;
    ScriptEnvironment* m_scripts = nullptr;
    std::int32_t m_windowWidth = 0;
    std::int32_t m_windowHeight = 0;
    JobSystem m_jobs;
    int m_argc = 0;
    char** m_argv = nullptr;
    bool m_gameViewShownLastFrame = false;
    bool m_gameViewShown = false;
    std::int32_t m_gameViewRect[4] = {0, 0, 0, 0};
    bool m_running = true;
    HashTable<std::string, GlobalValue, 128> m_globals;
    ProjectSettings m_settings;
    bool m_initialized = false;
    bool m_shutDown = false;
    bool m_guiPassPending = false;
    // Events were held back at the last delivery and wait for a step's end.
    bool m_eventsWaitForStep = false;
    bool m_graphicsWithoutWindow = false;
    GameModule m_game;
};


// The engine; asserts and returns null when none was built.
Engine* getEngine();

// Whether the level stands as edited: in the editor's mode, or while a copy
// of it is written just before a trial run plays (LevelAsEdited). Entities
// then stand where they spawn, and what a behaviour takes from where its
// entity stands (a patrol's spawn point, a float's height) is written from
// there, as a read of the level gives it.
bool levelStandsAsEdited();
class LevelAsEdited {
public:
    LevelAsEdited();
    ~LevelAsEdited();
    LevelAsEdited(const LevelAsEdited&) = delete;
    LevelAsEdited& operator=(const LevelAsEdited&) = delete;

private:
    bool m_was;
};

}  // namespace oska
