/*
 * Shows the rendered scene as an image inside an editor window and queues the debug shapes for the
 * edited area. The window code fits the image into the space it has, tells the engine where it
 * landed, keeps the camera's window size in step and hands the texture to the GUI. The overlays
 * are queued by a separate update call, according to the editor's debug-draw flags. The hover
 * state stored while drawing is the fallback when a later question about the pointer cannot be
 * answered from the GUI's window list.
 */
#include "game/editor/oska_editor_game_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <glm/gtc/constants.hpp>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/debug/oska_imgui_backend.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_handles.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_selection.h"

namespace editor {

oska::Rect2i gameViewImageRect(float regionWidth, float regionHeight, float cursorY, int renderWidth,
                               int renderHeight) {
    // The region is cut to whole pixels before fitting, so a width of 1000.7 counts as 1000.
    oska::Rect2i rect = oska::Camera::letterbox(renderWidth, renderHeight, static_cast<std::int32_t>(regionWidth),
                                                static_cast<std::int32_t>(regionHeight));
    // Both edges move by the same whole number, so the height stays as fitted: with cursorY 20.6,
    // edges 10 and 550 become 30 and 570.
    const std::int32_t down = static_cast<std::int32_t>(cursorY);
    rect.y0 += down;
    rect.y1 += down;
    return rect;
}

bool gameViewNeedsResize(const oska::Camera& camera, const oska::Rect2i& rect, bool shownLastFrame) {
    const glm::ivec2 size = camera.windowSize();
    // Only the size is compared, since a moved image needs no new camera size. A view that was not
    // shown last frame asks for a resize even when the sizes agree.
    return rect.x1 - rect.x0 != size.x || rect.y1 - rect.y0 != size.y || !shownLastFrame;
}

oska::Rect2f trialRunNoticeRect(const glm::vec2& imageMin, const glm::vec2& imageMax) {
    // In the bottom left corner, inside the frame: the game's HUD (the health
    // bars, the shield, the stun shots and the band behind them) keeps to the
    // top of the view.
    const ImVec2 text = ImGui::CalcTextSize(kTrialRunNotice);
    // The padding is 8 pixels left and right and 4 above and below, because the text is centred in
    // this box when drawn. A 100 by 13 text gives a box of 116 by 21; with the image's bottom at
    // 600 and a frame of 4 it spans 575 to 596.
    const glm::vec2 size(text.x + 16.0f, text.y + 8.0f);
    const glm::vec2 at(imageMin.x + kTrialRunFrameThickness, imageMax.y - kTrialRunFrameThickness - size.y);
    return oska::Rect2f(at.x, at.y, at.x + size.x, at.y + size.y);
}

namespace {

// A trial run is plain to see: an amber frame round the view and what it
// means.
void drawTrialRunFrame(ImVec2 min, ImVec2 max) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 amber = IM_COL32(255, 176, 32, 255);
    // AddRect centres its stroke on the path, so moving the path in by half the thickness keeps
    // the whole stroke within the image.
    const float inset = kTrialRunFrameThickness * 0.5f;
    draw->AddRect(ImVec2(min.x + inset, min.y + inset), ImVec2(max.x - inset, max.y - inset), amber, 0.0f, 0,
                  kTrialRunFrameThickness);
    const oska::Rect2f notice = trialRunNoticeRect(glm::vec2(min.x, min.y), glm::vec2(max.x, max.y));
    draw->AddRectFilled(ImVec2(notice.x0, notice.y0), ImVec2(notice.x1, notice.y1), amber);
    const ImVec2 text = ImGui::CalcTextSize(kTrialRunNotice);
    draw->AddText(ImVec2(notice.x0 + (notice.width() - text.x) * 0.5f, notice.y0 + (notice.height() - text.y) * 0.5f),
                  IM_COL32(24, 16, 0, 255), kTrialRunNotice);
}

}  // namespace

void windowGameView(Editor& editor, oska::Engine& engine) {
    // Begin reads the padding, so it has to be pushed before it. Without padding the content
    // region reaches the window's edges.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    placeNextWindow(-1);
    // Behind every other window, as the tiled panes are.
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoBringToFrontOnFocus;
    const bool visible = ImGui::Begin("Game View", nullptr, kFlags);
    // The pointer over this window is the game's.
    oska::ImGuiBackend::markGameWindow();
    if (visible) {
        if (oska::Area* area = editor.editedArea) {
            const float cursorY = ImGui::GetCursorPosY();
            const ImVec2 region = ImGui::GetContentRegionAvail();
            // Relative to the window, like cursorY; the offsets below turn it into pixels of the
            // main viewport for the engine.
            const oska::Rect2i rect = gameViewImageRect(region.x, region.y, cursorY, oska::Camera::renderWidth(),
                                                        oska::Camera::renderHeight());
            const ImVec2 pos = ImGui::GetWindowPos();
            const ImVec2 origin = ImGui::GetMainViewport()->Pos;
            // With a window at 340 and the viewport at 100 the offset is 240, and an image edge at
            // 10 is reported as 250.
            const std::int32_t ox = static_cast<std::int32_t>(pos.x - origin.x);
            const std::int32_t oy = static_cast<std::int32_t>(pos.y - origin.y);
            const std::int32_t ax = rect.x0 + ox, bx = rect.x1 + ox, ay = rect.y0 + oy, by = rect.y1 + oy;
            // Asked before this frame's rectangle is reported, so that the answer is still about
            // the previous frame.
            const bool shownLast = engine.gameViewShownLastFrame();
            // The corners are sorted, so the engine gets the smaller coordinates first whichever
            // way round the rectangle is.
            engine.setGameViewShown(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
            if (gameViewNeedsResize(area->camera, rect, shownLast))
                area->camera.setWindowSize(rect.x1 - rect.x0, rect.y1 - rect.y0);
            // The tone-mapped frame when the HDR system runs, the plain scene otherwise.
            std::uint32_t texture = oska::Camera::sceneFrameBuffer().colorTexture;
            if (auto* hdr = engine.findSystem<oska::HDRControlSystem>(); hdr && hdr->enabled)
                texture = hdr->outputTarget();
            else
                oska::Camera::setShownWarp(0.0f);  // the plain frame is not warped
            // SetCursorPos takes window-relative coordinates, hence rect itself and not the offset
            // corners given to the engine.
            ImGui::SetCursorPos(ImVec2(static_cast<float>(rect.x0), static_cast<float>(rect.y0)));
            // The GUI draws textures it is given as engine textures: wrap the
            // frame's GL texture (not owned) in one that lives until the GUI renders.
            static oska::Texture2D frame(0u, 0u, 0u);
            frame = oska::Texture2D(texture, static_cast<std::uint32_t>(oska::Camera::renderWidth()),
                                    static_cast<std::uint32_t>(oska::Camera::renderHeight()));
            // The v coordinates are swapped because GL textures start at the bottom row while the
            // GUI draws from the top; without that the scene would stand on its head. The GUI
            // keeps the address of frame, which is why the same static object is refilled each
            // time.
            ImGui::Image(static_cast<ImTextureID>(&frame),
                         ImVec2(static_cast<float>(rect.x1 - rect.x0), static_cast<float>(rect.y1 - rect.y0)),
                         ImVec2(0.0f, 1.0f), ImVec2(1.0f, 0.0f));
            // The item rectangle is that of the last item submitted, so this has to follow the
            // Image call directly.
            if (trialRunOn(engine)) drawTrialRunFrame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        } else {
            // With no area to show, an empty rectangle is reported in place of the last one.
            engine.setGameViewShown(0, 0, 0, 0);
        }
        // Set only while the window is visible; otherwise the previous value stands.
        editor.gameViewHovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    }
    // End must be called even when Begin returned false, and the style pushed at the top is popped
    // on both paths.
    ImGui::End();
    ImGui::PopStyleVar();
}

bool gameViewAt(const Editor& editor, float x, float y) {
    ImGuiContext* gui = ImGui::GetCurrentContext();
    ImGuiWindow* view = gui ? ImGui::FindWindowByName("Game View") : nullptr;
    // Before the GUI has laid the view out, what it said last is all there is.
    if (!view || !(view->Active || view->WasActive)) return editor.gameViewHovered;
    // An open modal popup takes the mouse wherever it is, so the view cannot be under the pointer
    // then.
    if (ImGui::GetTopMostPopupModal()) return false;
    // The root window is compared, so a child window inside the view counts as the view, while a
    // window lying over it does not.
    const ImGuiWindow* window = oska::ImGuiBackend::frontWindowAt(*gui, x, y);
    return window && window->RootWindow == view;
}

void drawColliderOutline(oska::Entity& entity) {
    const auto* body = entity.getComponent<oska::RigidBodyComponent>();
    const auto* collider = entity.getComponent<oska::ColliderComponent>();
    // The position comes from the body and the shape from the collider, so one without the other
    // cannot be placed.
    if (!body || !collider) return;
    const glm::vec2 centre = body->position;
    if (collider->type == oska::ColliderType::Circle) {
        oska::DebugDraw::circle(centre.x, centre.y, collider->circle_radius, oska::Color(1.0f, 0.0f, 0.0f, 1.0f),
                                glm::two_pi<float>());
        return;
    }
    // Only vertices the list really holds are drawn.
    const std::size_t count = std::min<std::size_t>(collider->vertexCount, collider->polygon_vertices.size());
    // A single vertex has no edge, and stopping here also keeps v[count - 1] below from being read
    // on an empty list.
    if (count < 2) return;
    const auto& v = collider->polygon_vertices;
    const oska::ColliderRotation& m = collider->rotation;
    // Draws the open chain of edges: for 4 vertices 0-1, 1-2 and 2-3. The closing edge 3-0 follows
    // after the normals.
    for (std::size_t i = 0; i + 1 < count; ++i)
        oska::DebugDraw::line(centre + m.apply(v[i + 1]), centre + m.apply(v[i]), oska::Color(0.0f, 1.0f, 0.0f, 1.0f));
    // The normals start at the body's centre, not at their edges, and are turned but not moved
    // with the shape. Two lines overlap on each; the second begins nearer the centre, so its
    // colour stands alone between 0.05 and 0.2 of the length.
    for (const glm::vec2& normal : collider->polygon_normals) {
        const glm::vec2 n = m.apply(normal);
        oska::DebugDraw::line(centre + 0.2f * n, centre + n, oska::Color(1.0f, 1.0f, 0.0f, 1.0f));
        oska::DebugDraw::line(centre + 0.05f * n, centre + n, oska::Color(0.502f, 1.0f, 0.0f, 1.0f));
    }
    oska::DebugDraw::line(centre + m.apply(v[count - 1]), centre + m.apply(v[0]), oska::Color(0.0f, 1.0f, 0.0f, 1.0f));
}

std::vector<std::pair<glm::vec2, glm::vec2>> tileGridLines(const oska::Camera& camera) {
    std::vector<std::pair<glm::vec2, glm::vec2>> lines;
    // Two opposite corners of the view. They are sorted below, so it does not matter which way the
    // world's axes run against the view's.
    const glm::vec2 a = camera.viewToWorld(0.0f, 0.0f);
    const glm::vec2 b = camera.viewToWorld(16.0f, 9.0f);
    // Rounds down to an even number, below zero too: 5.3 gives 4 and -0.5 gives -2. Truncating
    // would pull negative edges inwards and leave a gap.
    auto even = [](float v) { return std::floor(v / 2.0f) * 2.0f; };
    const float x0 = even(std::min(a.x, b.x)), x1 = even(std::max(a.x, b.x));
    const float y0 = even(std::min(a.y, b.y)), y1 = even(std::max(a.y, b.y));
    // A view far too large for a grid draws none rather than millions of lines.
    if ((x1 - x0) > 4000.0f || (y1 - y0) > 4000.0f) return lines;
    // For a view from 0.5 to 9.5 the ends are 0 and 8, so lines fall on 0, 2, 4, 6, 8 and 10. The
    // extra cell covers the part that rounding down cut off the upper end.
    for (float y = y0; y <= y1 + 2.0f; y += 2.0f) lines.emplace_back(glm::vec2(x0, y), glm::vec2(x1 + 2.0f, y));
    for (float x = x0; x <= x1 + 2.0f; x += 2.0f) lines.emplace_back(glm::vec2(x, y0), glm::vec2(x, y1 + 2.0f));
    return lines;
}

void updateGameView(Editor& editor) {
    if (Editor::isDebugDrawOn(Editor::CAMERA_FRAMES)) {
        oska::Engine* engine = oska::getEngine();
        // Both the engine and the camera movement system may be absent; the frames are then left
        // out.
        if (const auto* movement = engine ? engine->findSystem<oska::CameraMovementSystem>() : nullptr) {
            oska::DebugDraw::rect(movement->positionRect(), oska::Color(1.0f, 0.0f, 0.0f, 0.5f));
            oska::DebugDraw::rect(movement->framingRect(), oska::Color(0.0f, 1.0f, 0.0f, 0.5f));
        }
    }
    if (oska::Area* area = editor.editedArea) {
        if (Editor::isDebugDrawOn(Editor::COLLIDER_BOXES))
            for (oska::Entity* e = area->activeEntities.head(); e; e = e->next()) drawColliderOutline(*e);
        if (Editor::isDebugDrawOn(Editor::CAMERA_TARGETS)) drawCameraTargets(area->activeEntities);
        if (Editor::isDebugDrawOn(Editor::SCENE_BOUNDS))
            oska::DebugDraw::rect(area->bounds, oska::Color(2.0f, 0.0f, 0.0f, 1.0f));
        if (Editor::isDebugDrawOn(Editor::PARTICLE_BOUNDS)) {
            for (oska::Entity* e = area->activeEntities.head(); e; e = e->next())
                if (const auto* emitter = e->getComponent<oska::ParticleEmitterComponent>())
                    oska::DebugDraw::rect(getParticleEmitterBounds(*emitter), oska::Color(0.0f, 1.4f, 0.0f, 1.0f));
        }
        if (Editor::isDebugDrawOn(Editor::TILE_MAP_GRID))
            for (const auto& [from, to] : tileGridLines(area->camera))
                oska::DebugDraw::line(from, to, oska::Color(0.3f, 0.2f, 0.4f, 1.0f));
    }
    // These calls run without an edited area too, so updateSelectionOverlay can be handed null.
    updateSelectionOverlay(editor.editedArea, editor.selection);
    addEditorHandles(editor);
    drawHandlesAndHover(editor);
}

}  // namespace editor
