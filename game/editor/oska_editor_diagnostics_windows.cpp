// Profiler, Audio Performance and Controller Status, and the order in which
// the editor draws its tool windows.

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine/audio/oska_audio_system.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/debug/oska_debug_profiler.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_physics_system.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_tool_windows.h"

namespace editor {

// Draws editor windows that show live engine state through immediate mode ImGui calls, so each
// pass reads the engine afresh and applies edits from checkboxes and sliders at once. One entry
// point calls the window functions in a fixed order, and each window defined here brackets its
// body with beginWindow and endWindow. What must outlast a pass is kept outside the drawing code:
// the timing ring and the last scope rows sit in the editor's ProfilerHistory, the chosen
// controller and the cursor flag in file-local variables handed out by reference. The profiler
// window records its samples while it draws, so its history grows from drawing, not from a
// separate update.
const char* const kControllerButtonLines[14] = {
    "A             : %s", "B             : %s", "X             : %s", "Y             : %s", "LB            : %s",
    "RB            : %s", "SELECT        : %s", "START         : %s", "LEFT  STICK   : %s", "RIGHT STICK   : %s",
    "D-PAD UP      : %s", "D-PAD RIGHT   : %s", "D-PAD DOWN    : %s", "D-PAD LEFT    : %s",
};
// Used directly as printf formats: each entry takes exactly one double, and its position is the
// axis index passed to Input::axisValue. Reordering the entries would put labels on the wrong
// axes.
const char* const kControllerAxisLines[6] = {
    "LEFT  X STICK : %f", "LEFT  Y STICK : %f", "RIGHT X STICK : %f",
    "RIGHT Y STICK : %f", "LEFT  TRIGGER : %f", "RIGHT TRIGGER : %f",
};

namespace {

// Zero-based, while the list shows it plus one: index 0 is "Controller 1".
int g_selectedController = 0;
bool g_showCursor = false;

}  // namespace

// Hands out the variable itself, so a caller can change the selection and the next draw of the
// controller window follows it. The window's own list offers 0 to kMaxJoysticks - 1.
int& selectedController() { return g_selectedController; }
bool& controllerShowCursor() { return g_showCursor; }

// The calls are unconditional because the windows defined below ask beginWindow themselves whether
// to draw their body.
void drawToolWindows(Editor& editor, oska::Engine& engine) {
    windowDebugDraw(editor);
    windowControllerStatus(editor);
    windowProfiler(editor, engine);
    windowCamera(editor, engine);
    windowHdrSettings(editor, engine);
    windowAudioPerformance(editor, engine);
    windowHistoryView(editor);
    windowProjectSettings(editor, engine);
}

// ---- Profiler -------------------------------------------------------------------------------

void updateProfilerHistory(ProfilerHistory& h, float frameMs, float cpuMs, bool profilingEnabled) {
    // Index 0 means a new pass over the ring: the extremes and the sum start over, so they
    // describe the current pass and not the whole session. The minimum starts at the largest float
    // so that the first frame replaces it.
    if (h.sampleIndex == 0) {
        h.minMs = std::numeric_limits<float>::max();
        h.avgMs = 0.0f;
        h.totalMs = 0.0f;
        h.maxMs = 0.0f;
    }
    h.maxMs = std::max(h.maxMs, frameMs);
    h.minMs = std::min(h.minMs, frameMs);
    // With profiling off, the extremes above still follow the frame time, but the sum, the ring,
    // the index and the average stay as they were.
    if (!profilingEnabled) return;
    h.totalMs += frameMs;
    h.cpuMs[h.sampleIndex] = cpuMs;
    // Not measured: this is the part of the frame the CPU scopes do not account for. A 16 ms frame
    // with 6 ms of CPU time gives 10 ms, and with no profiler root the CPU time is 0, so the whole
    // frame lands here.
    h.gpuMs[h.sampleIndex] = frameMs - cpuMs;
    h.lastFrameMs = frameMs;
    // The cast does the wrapping: 255 + 1 becomes 0. The ring therefore relies on kSamples being
    // 256; another size needs an explicit wrap here.
    h.sampleIndex = static_cast<std::uint8_t>(h.sampleIndex + 1);
    // After the wrap the index is 0 again: the average is over a full ring.
    const int samples = h.sampleIndex == 0 ? ProfilerHistory::kSamples : h.sampleIndex;
    // The sum restarts with the index, so both cover the same samples: after 10, 20 and 30 ms the
    // index is 3 and the average 60 / 3 = 20.
    h.avgMs = h.totalMs / static_cast<float>(samples);
}

// Works in double so that used * 100 cannot overflow 64 bits. The result is cut, not rounded: 2 of
// 3 gives 66. An empty arena reports 0 instead of dividing by zero.
int memoryPercent(std::uint64_t used, std::uint64_t total) {
    if (total == 0) return 0;
    return static_cast<int>(static_cast<double>(used) * 100.0 / static_cast<double>(total));
}

// Expects a three-column layout to be active. Each cell ends with NextColumn, so the last one
// moves on to the first column of the next row.
void profilerRow(const char* name, std::uint64_t used, std::uint64_t total) {
    ImGui::Separator();
    ImGui::Text("%s (%i%%)", name, memoryPercent(used, total));
    ImGui::NextColumn();
    ImGui::Text("%" PRIu64, used);
    ImGui::NextColumn();
    ImGui::Text("%" PRIu64, total);
    ImGui::NextColumn();
}

// Draws a node and, recursively, its children if the node is expanded. Along the way it copies
// each visited node into history.rows, which profilingSection replays when there is no complete
// frame to walk. Children of a collapsed node are not visited, so they are missing from the replay
// too.
void drawProfileNode(ProfilerHistory& history, const oska::ProfileIterator& node) {
    const oska::ProfileNode* current = node.current();
    if (!current) return;
    const auto calls = static_cast<std::uint32_t>(node.callCount());
    history.rows.push_back(ProfilerRow{history.depth, node.totalTime(), calls, node.name()});
    // The node's address serves as id, so scopes with the same name keep separate open states.
    ImGui::PushID(current);
    if (node.childCount() == 0) {
        ImGui::TextUnformatted(node.name());
        ImGui::NextColumn();
        ImGui::Text("%u", calls);
        ImGui::NextColumn();
        ImGui::Text("%fms", static_cast<double>(node.totalTime()));
        ImGui::NextColumn();
    } else {
        const bool open = ImGui::TreeNode(node.name());
        ImGui::NextColumn();
        ImGui::Text("%u", calls);
        ImGui::NextColumn();
        ImGui::Text("%fms", static_cast<double>(node.totalTime()));
        ImGui::NextColumn();
        if (open) {
            // The depth is what the recursive calls store in their rows. It must be restored after
            // the loop, or the following siblings would be recorded one level too deep.
            ++history.depth;
            const oska::ProfileIterator end = node.firstChild().end();
            for (oska::ProfileIterator child = node.firstChild(); !(child == end); ++child)
                drawProfileNode(history, child);
            --history.depth;
            ImGui::TreePop();
        }
    }
    ImGui::PopID();
}

namespace {

void memorySection(oska::Engine& engine) {
    if (!ImGui::CollapsingHeader("Memory Usage")) return;
    ImGui::Separator();
    ImGui::Columns(3, "memory", true);
    ImGui::TextUnformatted("Memory Arena");
    ImGui::NextColumn();
    ImGui::TextUnformatted("Memory Used (bytes)");
    ImGui::NextColumn();
    ImGui::TextUnformatted("Memory Total (bytes)");
    ImGui::NextColumn();
    oska::StackAllocator& root = engine.rootAllocator();
    // The root allocator is asked for what remains, so the used size is the difference; the other
    // rows get a used figure directly.
    profilerRow("Persistent", root.size() - root.remaining(), root.size());
    profilerRow("Working", engine.generalAllocator().used(), engine.generalAllocator().size());
    profilerRow("Temporary", engine.stepAllocator().offset(), engine.stepAllocator().size());
    profilerRow("Graphics Temp", engine.frameAllocator().offset(), engine.frameAllocator().size());
    profilerRow("Profiler", oska::Profiler::memoryUsed(), oska::Profiler::memoryCapacity());
    // Back to one column, or the sections below would be laid out inside this table.
    ImGui::Columns(1);
    ImGui::Separator();
}

void systemsSection(oska::Engine& engine) {
    if (!ImGui::CollapsingHeader("Systems")) return;
    for (oska::System* system : engine.systems()) {
        ImGui::PushID(system);
        // The checkbox edits a copy, and the system's flag is written only when the user toggles
        // it.
        bool enabled = system->enabled;
        if (ImGui::Checkbox(system->getName(), &enabled)) system->enabled = enabled;
        ImGui::PopID();
    }
    ImGui::Separator();
}

void statsSection(oska::Engine& engine) {
    if (!ImGui::CollapsingHeader("System Stats")) return;
    // Systems are looked up by type, and a system that is not found simply has no line here.
    if (const auto* sprites = engine.findSystem<oska::SpriteRendererSystem>())
        ImGui::Text("SpriteRenderer::numDrawnSprites     = (%u / %u)", sprites->plainCount() + sprites->maskedCount(),
                    sprites->cullCapacity());
    ImGui::Text("ThreadSystem::numThreads            = (  %u   )", engine.jobs().workerCount());
    if (const auto* particles = engine.findSystem<oska::ParticleRendererSystem>()) {
        ImGui::Text("ParticleRenderer::numParticles      = (%u / %u)", particles->numParticles, oska::particleBudget);
        ImGui::Text("ParticleRenderer::numCulledEmitters = (  %u   )", particles->numCulledEmitters);
    }
    if (const auto* physics = engine.findSystem<oska::PhysicsSystem>())
        ImGui::Text("PhysicsSystem::numContacts          = (  %u   )",
                    static_cast<unsigned>(physics->lastContacts.size()));
    if (auto* behaviors = engine.findSystem<oska::BehaviorSystem>()) {
        if (ImGui::CollapsingHeader("Behavior System")) {
            ImGui::Text("current tick #%u", static_cast<unsigned>(behaviors->tick()));
            ImGui::Checkbox("update frequency optimization", &behaviors->distanceThrottling);
        }
    }
    ImGui::Separator();
}

// A collapsed header returns before updateProfilerHistory, so the ring holds samples from passes
// in which this section was open, not from every frame.
void profilingSection(Editor& editor, oska::Engine& engine) {
    if (!ImGui::CollapsingHeader("CPU / GPU Profiling")) return;
    ProfilerHistory& h = editor.profilerHistory;
    oska::ProfilerSettings& settings = oska::Profiler::settings();
    // This is a reference to the profiler's own settings: a click takes effect at once, and
    // haveRoot below already sees the new value.
    ImGui::Checkbox("Profiling Enabled", &settings.enabled);
    const float e = engine.frameTime();
    const bool haveRoot = settings.enabled && oska::Profiler::root() != nullptr;
    const float cpu = haveRoot ? oska::Profiler::root()->totalMs : 0.0f;
    updateProfilerHistory(h, e, cpu, settings.enabled);

    ImGui::Columns(4, "frame times", true);
    for (const char* head : {"Frame Time (ms)", "Max (ms)", "Min (ms)", "Avg (ms)"}) {
        ImGui::TextUnformatted(head);
        ImGui::NextColumn();
    }
    for (float value : {e, h.maxMs, h.minMs, h.avgMs}) {
        ImGui::Text("%f", static_cast<double>(value));
        ImGui::NextColumn();
    }
    ImGui::Columns(1);
    ImGui::Separator();
    // Both plots share the pass maximum as their top, so their bars can be compared. They start at
    // slot 0, so new samples overwrite bars from left to right instead of scrolling.
    ImGui::PlotHistogram("CPU", h.cpuMs, ProfilerHistory::kSamples, 0, "cpu_time", 0.0f, h.maxMs, ImVec2(0, 60));
    ImGui::PlotHistogram("GPU", h.gpuMs, ProfilerHistory::kSamples, 0, "gpu_time", 0.0f, h.maxMs, ImVec2(0, 60));
    if (h.lastFrameMs != 0.0f) {
        // The newest sample is one slot before the write index. Adding kSamples first keeps the
        // result from going negative: with 256 slots, index 0 gives 255 and index 5 gives 4.
        const int last = (h.sampleIndex + ProfilerHistory::kSamples - 1) % ProfilerHistory::kSamples;
        ImGui::ProgressBar(h.cpuMs[last] / h.lastFrameMs, ImVec2(-1.0f, 0.0f), "CPU / GPU");
    }

    ImGui::Columns(3, "scopes", true);
    for (const char* head : {"name", "numCalls", "totalTime (ms)"}) {
        ImGui::TextUnformatted(head);
        ImGui::NextColumn();
    }
    ImGui::Separator();
    // The tree is walked only when the profiler has a complete frame. Rows and depth are reset
    // first because drawProfileNode appends to them.
    if (haveRoot && oska::Profiler::isFrameComplete()) {
        h.rows.clear();
        h.depth = 0;
        drawProfileNode(h, oska::Profiler::rootIterator());
    } else {
        // Otherwise the rows of the last walk are shown as a flat list, so the table does not go
        // blank, for instance while profiling is off.
        for (const ProfilerRow& row : h.rows) {
            // Stands in for the tree's nesting: depth 0 is indented by 10, depth 2 by 30. The same
            // amount is taken back before the next column.
            ImGui::Indent(static_cast<float>(row.depth + 1) * 10.0f);
            ImGui::TextUnformatted(row.name ? row.name : "?");
            ImGui::Unindent(static_cast<float>(row.depth + 1) * 10.0f);
            ImGui::NextColumn();
            ImGui::Text("%u", row.numCalls);
            ImGui::NextColumn();
            ImGui::Text("%fms", static_cast<double>(row.totalTimeMs));
            ImGui::NextColumn();
        }
    }
    ImGui::Columns(1);
}

}  // namespace

void windowProfiler(Editor& editor, oska::Engine& engine) {
    if (beginWindow(editor.windows, WINDOW_PROFILER, 0)) {
        memorySection(engine);
        systemsSection(engine);
        statsSection(engine);
        profilingSection(editor, engine);
    }
    // Called whether or not beginWindow returned true; the other windows here keep the same
    // pairing.
    endWindow(editor.windows, WINDOW_PROFILER);
}

// ---- Audio Performance -------------------------------------------------------------------------

void windowAudioPerformance(Editor& editor, oska::Engine& engine) {
    if (beginWindow(editor.windows, WINDOW_AUDIO_PERFORMANCE, 0)) {
        auto* audio = engine.findSystem<oska::AudioSystem>();
        if (!audio) {
            ImGui::TextUnformatted("The audio system is not running.");
        } else {
            // One snapshot serves the whole window, so the figures shown belong together.
            const oska::AudioStatistics stats = audio->statistics();
            ImGui::Text("Channels Playing: %d (%d in use)", stats.channelsPlaying, stats.channelsInUse);
            // SliderInt needs an int to edit, so the volume goes through a local copy and is set
            // on the system only when the slider changes it.
            int sfx = static_cast<int>(audio->getSfxVolume());
            const std::string sfxLabel = fitLabel("Master SFX Volume");
            if (ImGui::SliderInt(sfxLabel.c_str(), &sfx, 0, 100, "%d"))
                audio->setSfxVolume(static_cast<std::uint32_t>(sfx));
            int music = static_cast<int>(audio->getMusicVolume());
            const std::string musicLabel = fitLabel("Master Music Volume");
            if (ImGui::SliderInt(musicLabel.c_str(), &music, 0, 100, "%d"))
                audio->setMusicVolume(static_cast<std::uint32_t>(music));

            if (ImGui::TreeNode("Performance Analysis")) {
                ImGui::TextUnformatted("CPU Usage:");
                const float rows[5] = {stats.cpu.dsp, stats.cpu.stream, stats.cpu.geometry, stats.cpu.update,
                                       stats.cpu.total};
                const char* const names[5] = {"DSP", "Stream", "Geometry", "Update", "Total"};
                // The figures are percentages, while ProgressBar takes a fraction: 25 becomes
                // 0.25.
                for (int i = 0; i < 5; ++i) ImGui::ProgressBar(rows[i] / 100.0f, ImVec2(-1.0f, 0.0f), names[i]);
                ImGui::Separator();
                ImGui::Text("IO Usage:\nSample Bytes Read: %lld\nStream Bytes Read: %lld\nOther Bytes Read:  %lld",
                            static_cast<long long>(stats.files.sampleBytes),
                            static_cast<long long>(stats.files.streamBytes),
                            static_cast<long long>(stats.files.otherBytes));
                ImGui::Separator();
                ImGui::TextUnformatted("Memory Usage:");
                ImGui::Text("Current Allocated: %lld", static_cast<long long>(stats.memory.current));
                ImGui::Text("Max Allocated:     %lld", static_cast<long long>(stats.memory.peak));
                ImGui::Separator();
                ImGui::TreePop();
            }

            if (ImGui::TreeNode("Levels")) {
                // The spectrum analysis is switched with this node: on when it is found open, off
                // again in the else branch once it is collapsed. The levelsShown checks keep the
                // switch from being repeated on each pass.
                if (!audio->levelsShown()) audio->showLevels(true);
                const oska::audio::Spectrum spectrum = audio->spectrum();
                float values[32];
                for (int n = 0; n < spectrum.channels && n < 2; ++n) {
                    ImGui::PushID(n);
                    float maximum = 0.0f;
                    const int bins = std::min(spectrum.bins, 32);
                    for (int i = 0; i < 32; ++i) {
                        // Bins beyond those delivered, or a channel without data, count as 0, so
                        // the plot has 32 defined values. With 20 bins, bars 20 to 31 are flat.
                        values[i] = i < bins && spectrum.magnitude[n] ? spectrum.magnitude[n][i] : 0.0f;
                        // Found per channel, so each plot is scaled to its own peak and bar
                        // heights do not compare between channels.
                        maximum = std::max(maximum, values[i]);
                    }
                    char overlay[24];
                    std::snprintf(overlay, sizeof(overlay), "Channel: %d", n);
                    ImGui::PlotHistogram("", values, 32, 0, overlay, 0.0f, maximum, ImVec2(0.0f, 80.0f));
                    ImGui::PopID();
                }
                if (spectrum.channels == 0) ImGui::TextUnformatted("No spectrum yet.");
                ImGui::TreePop();
            } else if (audio->levelsShown()) {
                audio->showLevels(false);
            }
        }
    }
    endWindow(editor.windows, WINDOW_AUDIO_PERFORMANCE);
}

// ---- Controller Status ---------------------------------------------------------------------------

void windowControllerStatus(Editor& editor) {
    if (beginWindow(editor.windows, WINDOW_CONTROLLER_STATUS, 0)) {
        ImGui::Checkbox("Show Cursor", &g_showCursor);
        ImGui::BeginChild("left pane", ImVec2(125.0f, 0.0f), true);
        for (int i = 0; i < oska::kMaxJoysticks; ++i) {
            char label[32];
            std::snprintf(label, sizeof(label), "Controller %i", i + 1);
            if (ImGui::Selectable(label, g_selectedController == i)) g_selectedController = i;
        }
        // ImGui wants EndChild after every BeginChild, whatever that returned.
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::BeginChild("item view", ImVec2(0.0f, 0.0f), true);
        // Read after the list, so a click there already shows the new controller in this pass.
        const int j = g_selectedController;
        ImGui::Text("Status: %s", oska::Input::isJoystickPresent(j) ? "Connected" : "Disconnected");
        ImGui::Separator();
        // The button index also picks the format string, so kGamepadButtons must not exceed the 14
        // entries of kControllerButtonLines.
        for (int b = 0; b < oska::kGamepadButtons; ++b)
            ImGui::Text(kControllerButtonLines[b], oska::Input::isButtonDown(j, b) ? "Pressed" : "Released");
        for (int a = 0; a < 6; ++a)
            ImGui::Text(kControllerAxisLines[a], static_cast<double>(oska::Input::axisValue(j, a)));
        ImGui::EndChild();
    }
    endWindow(editor.windows, WINDOW_CONTROLLER_STATUS);
}

}  // namespace editor
