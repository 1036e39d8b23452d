/*
 * Checks the editor's field widgets by running them inside real ImGui frames and feeding mouse,
 * character and key input between those frames. Each test wraps a widget in a lambda. The
 * fixture's helpers redraw that lambda once per frame, join the returned change flags, and keep
 * the last item's rectangle and ID for later position and identity checks. Input reaches the
 * widgets through the mouse position, the button state and ImGui's IO fields, so it has to be set
 * before the frame that should see it. Tree nodes start closed, and a path queued in toOpen is
 * opened by the next frame() before the widget is drawn. Expected values are mostly worked out
 * from pixel distances, row heights and drag speeds, with the live ImGui style supplying the
 * sizes.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine/asset_io/oska_project_settings.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_parallax_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "game/editor/oska_editor_inspect.h"
#include "support/oska_gui_frames.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

// Field widgets drawn in frames of a GUI context of their own, with mouse and
// keyboard input injected between frames.
class InspectWidgets : public EditorFixture, protected GuiFrames {
protected:
    // The GUI context has to exist before the IO is touched, and the base fixture is set up before
    // it; TearDown() undoes the two in reverse order.
    void SetUp() override {
        EditorFixture::SetUp();
        openGui();
        ImGuiIO& io = ImGui::GetIO();
        // These are indices into IO.KeysDown. type() presses Enter by setting KeysDown[1], so the
        // two numbers must stay equal.
        io.KeyMap[ImGuiKey_Enter] = 1;
        io.KeyMap[ImGuiKey_Backspace] = 2;
        frame([] { return false; });
    }
    void TearDown() override {
        closeGui();
        EditorFixture::TearDown();
    }

    // One frame with the widget drawn first in a fixed window; returns what
    // the widget returned. The widget's top-left corner and the last item are kept.
    bool frame(const std::function<bool()>& widget) {
        // The queued nodes are opened inside the frame because openTree() needs a current window
        // for its ID stack and state storage. The queue is emptied at once, yet a node stays open
        // in later frames because the window's storage keeps its state.
        beginFrame();
        for (const auto& path : toOpen) openTree(path);
        toOpen.clear();
        const bool result = widget();
        // These queries refer to the item submitted last, so they are read after the widget and
        // before the frame ends. For a widget with several rows they describe the bottom one, not
        // the first.
        itemMin = ImGui::GetItemRectMin();
        itemMax = ImGui::GetItemRectMax();
        lastItemId = ImGui::GetItemID();
        activeId = ImGui::GetActiveID();
        endFrame();
        return result;
    }
    // Marks a tree node open.
    void openTree(const IdPath& path) {
        pushPath(path);
        // ImGui keeps a tree node's open state as an integer in the window's storage under the
        // node's ID, with 1 meaning open. Writing it directly saves a click on the node.
        ImGui::GetStateStorage()->SetInt(ImGui::GetID(path.back().c_str()), 1);
        popPath(path);
    }
    // The ID of an item reached through the pushed IDs.
    ImGuiID idOf(const IdPath& path) {
        // Runs a frame of its own, so it must not be called from within a widget. As an argument
        // of press() it is evaluated first, and its frame is over before press() starts. It leaves
        // itemMin, lastItemId and toOpen untouched, so results of the previous frame() stay
        // readable and queued nodes stay queued.
        ImGuiID id = 0;
        frameNoInput([&] {
            pushPath(path);
            id = ImGui::GetID(path.back().c_str());
            popPath(path);
        });
        return id;
    }
    // Draws the body without going through frame(). The window's name seeds the IDs in it, so
    // "Fields" has to be the window the widgets are drawn in for idOf() to match their IDs.
    void frameNoInput(const std::function<void()>& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(700.0f, 700.0f));
        ImGui::Begin("Fields", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        body();
        ImGui::End();
        ImGui::Render();
    }

    // Presses at `at` (one frame to hover, one pressed, one released);
    // true when any of the frames returned true.
    bool click(ImVec2 at, const std::function<bool()>& widget) {
        // ImGui decides what is under the mouse from earlier layout, so the pointer rests on the
        // spot for one frame before the button goes down. Some widgets report on the press and
        // others on the release, which is why the results of all three frames are joined. Moving
        // the mouse away takes effect in the next frame.
        mouse = at;
        down = false;
        bool any = frame(widget);
        down = true;
        any |= frame(widget);
        down = false;
        any |= frame(widget);
        mouse = kAway;
        return any;
    }
    // Presses at `at`, moves right by `steps` × 10 pixels, one step per frame,
    // then releases.
    bool drag(ImVec2 at, int steps, const std::function<bool()>& widget) {
        // The movement is spread over frames because a drag field adds up the mouse movement of
        // each frame. Four steps give 40 pixels, which at a speed of 0.01 per pixel adds 0.4. One
        // more frame with the mouse away lets a late change still be counted.
        mouse = at;
        down = false;
        bool any = frame(widget);
        down = true;
        any |= frame(widget);
        for (int i = 1; i <= steps; ++i) {
            mouse = ImVec2(at.x + 10.0f * static_cast<float>(i), at.y);
            any |= frame(widget);
        }
        down = false;
        any |= frame(widget);
        mouse = kAway;
        any |= frame(widget);
        return any;
    }
    // Types the text into the focused field and presses Enter.
    bool type(const std::string& text, const std::function<bool()>& widget) {
        // The field must already have the focus, usually from click(). Characters go in one per
        // frame as plain char values, so the text should be ASCII. Enter is held for one frame and
        // released in the next, so that a later call sees a new key press.
        bool any = false;
        for (char c : text) {
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
            any |= frame(widget);
        }
        ImGui::GetIO().KeysDown[1] = true;
        any |= frame(widget);
        ImGui::GetIO().KeysDown[1] = false;
        any |= frame(widget);
        return any;
    }
    // Activates the item with that ID as a click would, in the next frame.
    bool press(ImGuiID id, const std::function<bool()>& widget) {
        // Activation goes by ID and needs no mouse position. An ID that no drawn item carries
        // activates nothing, so press() then returns false; tests use this to show that a button
        // is absent.
        ImGui::ActivateItem(id);
        bool any = frame(widget);
        any |= frame(widget);
        return any;
    }

    // The first row of the widget, a few pixels in.
    ImVec2 firstField() const { return ImVec2(start.x + 4.0f, start.y + ImGui::GetFrameHeight() * 0.5f); }
    // Picks entry n of the open combo.
    bool pickComboEntry(int n, const std::function<bool()>& widget) {
        // Works on a combo that an earlier click() has opened. Entries are one text line plus
        // spacing apart, so entry n is centred at the start position + n lines + half the font
        // size. A popup that is not there gives false, which fails the caller's expectation.
        frame(widget);  // the popup settles where it stays
        // ImGui names combo popups by their nesting depth; 00 is a combo opened outside any other
        // popup.
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        if (!popup || !popup->Active) return false;
        const ImVec2 first = popup->DC.CursorStartPos;
        const ImVec2 at(first.x + 10.0f, first.y + ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(n) +
                                             ImGui::GetFontSize() * 0.5f);
        return click(at, widget);
    }
    bool comboOpen() {
        // ImGui keeps a window's record after it closes, so finding the name is not enough and
        // Active has to be checked too.
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        return popup && popup->Active;
    }

    // Results of the latest frame() call, overwritten by the next one, including those made inside
    // click(), drag(), type() and press().
    ImVec2 itemMin, itemMax;
    ImGuiID lastItemId = 0;
    ImGuiID activeId = 0;
    // Paths for the next frame() to open. The last element is the node's own label, the ones
    // before it are the IDs it sits under.
    std::vector<IdPath> toOpen;
};

// Every drag overload: 40 pixels to the right write speed × 40 and report the change.
TEST_F(InspectWidgets, DragFieldsWriteSpeedTimesDistanceAndReportTheChange) {
    std::int8_t i8 = 0;
    std::uint8_t u8 = 0;
    std::int16_t i16 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    float f = 0.0f;
    double d = 0.0;
    glm::vec2 v2(0.0f);
    glm::vec3 v3(0.0f);
    glm::vec4 v4(0.0f);
    Rect2f rect(1.0f, 2.0f, 4.0f, 6.0f);
    Color colour(1.0f, 1.0f, 1.0f, 1.0f);
    ParallaxBG layer;
    // One row per overload. The value is read back as a double through a lambda, so that all types
    // share one loop and one tolerance.
    struct Case {
        const char* name;
        std::function<bool()> widget;
        std::function<double()> value;
        double expected;
    };
    // The expected numbers fix each overload's speed per pixel over 40 pixels: 2.0 means 0.05, 0.4
    // means 0.01, and the rect going from 1.0 to 1.2 means 0.005. Red starts at 1.0 and rises by
    // 40/255 to about 1.157, so colours may go above 1.
    const std::vector<Case> cases = {
        {"int8", [&] { return editor::inspect("v", &i8); }, [&] { return double(i8); }, 2.0},
        {"uint8", [&] { return editor::inspect("v", &u8); }, [&] { return double(u8); }, 2.0},
        {"int16", [&] { return editor::inspect("v", &i16); }, [&] { return double(i16); }, 2.0},
        {"uint16", [&] { return editor::inspect("v", &u16); }, [&] { return double(u16); }, 2.0},
        {"int32", [&] { return editor::inspect("v", &i32); }, [&] { return double(i32); }, 2.0},
        {"uint32", [&] { return editor::inspect("v", &u32); }, [&] { return double(u32); }, 2.0},
        {"int64", [&] { return editor::inspect("v", &i64); }, [&] { return double(i64); }, 2.0},
        {"uint64", [&] { return editor::inspect("v", &u64); }, [&] { return double(u64); }, 2.0},
        {"float", [&] { return editor::inspect("v", &f, 0.01f); }, [&] { return double(f); }, 0.4},
        {"double", [&] { return editor::inspect("v", &d); }, [&] { return d; }, 0.4},
        {"vec2", [&] { return editor::inspect("v", &v2); }, [&] { return double(v2.x); }, 0.4},
        {"vec3", [&] { return editor::inspect("v", &v3); }, [&] { return double(v3.x); }, 2.0},
        {"vec4", [&] { return editor::inspect("v", &v4); }, [&] { return double(v4.x); }, 2.0},
        {"rect x", [&] { return editor::inspect("v", &rect); }, [&] { return double(rect.x0); }, 1.2},
        {"colour red", [&] { return editor::inspect("v", &colour); }, [&] { return double(colour.r); },
         1.0 + 40.0 / 255.0},
        {"parallax bounds", [&] { return editor::inspect("v", &layer); }, [&] { return double(layer.bounds.x0); }, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The widget is drawn once to lay it out, then once more to show that drawing alone
        // reports no change, and only then dragged.
        frame(c.widget);
        EXPECT_FALSE(frame(c.widget)) << "untouched";
        EXPECT_TRUE(drag(firstField(), 4, c.widget));
        EXPECT_NEAR(c.value(), c.expected, 1e-3);
    }
    // The rect moved and kept its size; the other colour components stayed.
    EXPECT_NEAR(rect.x1 - rect.x0, 3.0f, 1e-5f);
    // Only the first component lies under the mouse; its neighbours must keep their starting
    // values.
    EXPECT_FLOAT_EQ(rect.y0, 2.0f);
    EXPECT_FLOAT_EQ(colour.g, 1.0f);
    EXPECT_FLOAT_EQ(v3.y, 0.0f);
}

// The size is signed and must survive a move. x0 goes from 3 to 3.2 and x1 follows from 1 to 1.2,
// so the width is still -2; sorting the corners or taking an absolute size would break this.
TEST_F(InspectWidgets, ARectWithMinimumAboveMaximumKeepsItsNegativeSize) {
    Rect2f rect(3.0f, 5.0f, 1.0f, 4.0f);  // width -2, height -1
    const auto widget = [&] { return editor::inspect("r", &rect); };
    frame(widget);
    EXPECT_TRUE(drag(firstField(), 4, widget));
    EXPECT_NEAR(rect.x0, 3.2f, 1e-5f);
    EXPECT_NEAR(rect.x1 - rect.x0, -2.0f, 1e-5f);
    EXPECT_NEAR(rect.y1 - rect.y0, -1.0f, 1e-5f);
}

TEST_F(InspectWidgets, ChecksSetterAdaptersAndTextFields) {
    // A checkbox reports on the release of the button, which click() covers by joining its frames.
    bool flag = false;
    const auto checkbox = [&] { return editor::inspect("flag", &flag); };
    frame(checkbox);
    EXPECT_TRUE(click(firstField(), checkbox));
    EXPECT_TRUE(flag);

    // A text longer than the string's first buffer grows it.
    std::string text;
    const auto field = [&] { return editor::inspect("text", &text, ImGuiInputTextFlags_None); };
    frame(field);
    // This click only gives the field the focus; without it the typed characters would go nowhere.
    click(firstField(), field);
    const std::string typed = "a rather long text that outgrows the small buffer";
    EXPECT_TRUE(type(typed, field));
    EXPECT_EQ(text, typed);

    std::string notes = "x";
    const auto multiline = [&] { return editor::inspectMultiline("notes", &notes, ImGuiInputTextFlags_None); };
    frame(multiline);
    click(firstField(), multiline);
    // In a multi-line field Enter adds a line break instead of finishing the edit, and the
    // insertion point depends on where the click landed. The test therefore looks for the typed
    // pair anywhere in the text instead of comparing the whole.
    EXPECT_TRUE(type("yz", multiline));
    EXPECT_NE(notes.find("yz"), std::string::npos);

    // Setters run only when the widget changed the copy.
    struct Settings {
        float speed = 1.0f;
        int calls = 0;
    } settings;
    const auto setter = [&] {
        return editor::inspectSetter(
            "speed", settings.speed, settings,
            [](Settings& s, float v) {
                s.speed = v;
                ++s.calls;
            },
            0.01f);
    };
    frame(setter);
    EXPECT_FALSE(frame(setter));
    EXPECT_EQ(settings.calls, 0);
    EXPECT_TRUE(drag(firstField(), 4, setter));
    EXPECT_NEAR(settings.speed, 1.4f, 1e-4f);
    // The drag changes the value over several frames and the setter may run in each of them, so
    // only a lower bound is checked.
    EXPECT_GE(settings.calls, 1);

    glm::vec2 pos(0.0f);
    const auto vecSetter = [&] {
        // The setter forces y to 7, which the widget itself would not do. y is therefore the
        // marker: 0 while nothing is changed, 7 once the write went through the setter.
        return editor::inspectWithSetter(
            "pos", pos, [&](const glm::vec2& v) { pos = glm::vec2(v.x, 7.0f); }, 0.01f);
    };
    frame(vecSetter);
    EXPECT_FALSE(frame(vecSetter));
    EXPECT_EQ(pos.y, 0.0f);
    EXPECT_TRUE(drag(firstField(), 4, vecSetter));
    EXPECT_EQ(pos.y, 7.0f);
}

// Every enumeration overload: choosing the last name stores its index.
TEST_F(InspectWidgets, EnumerationCombosStoreTheChosenIndex) {
    BlendMode blend = NONE;
    CameraTargetFramingPriority priority = CameraTargetFramingPriority::PRIMARY;
    ColliderType collider = ColliderType{};
    ColorEffects effect = ColorEffects::NOEFFECT;
    CombatEntityType combat = CombatEntityType{};
    HDRDisplayMethod display = ORIGINAL;
    HDRPostBloomMethod bloom = BLUR;
    HDRconfigurations configuration = CURRENT;
    ParticleEmitterMotion motion = ParticleEmitterMotion{};
    ParticleEmitterSpawnShape shape = ParticleEmitterSpawnShape{};
    StandardShader shader = COLORED;
    Camera::ResolutionType resolution = Camera::RESOLUTION_1280_720;
    EaseType ease = EaseType::LINEAR;
    struct Case {
        const char* name;
        std::function<bool()> widget;
        std::function<int()> value;
        int count;
    };
    const std::vector<Case> cases = {
        {"blend", [&] { return editor::inspect("e", &blend); }, [&] { return int(blend); }, 4},
        {"priority", [&] { return editor::inspect("e", &priority); }, [&] { return int(priority); }, 3},
        {"collider", [&] { return editor::inspect("e", &collider); }, [&] { return int(collider); }, 2},
        {"effect", [&] { return editor::inspect("e", &effect); }, [&] { return int(effect); }, 3},
        {"combat", [&] { return editor::inspect("e", &combat); }, [&] { return int(combat); }, 3},
        {"display", [&] { return editor::inspect("e", &display); }, [&] { return int(display); }, 4},
        {"bloom", [&] { return editor::inspect("e", &bloom); }, [&] { return int(bloom); }, 5},
        {"configuration", [&] { return editor::inspect("e", &configuration); }, [&] { return int(configuration); }, 14},
        {"motion", [&] { return editor::inspect("e", &motion); }, [&] { return int(motion); }, 3},
        {"shape", [&] { return editor::inspect("e", &shape); }, [&] { return int(shape); }, 4},
        {"shader", [&] { return editor::inspect("e", &shader); }, [&] { return int(shader); }, 9},
        {"resolution", [&] { return editor::inspect("e", &resolution); }, [&] { return int(resolution); }, 3},
        {"ease", [&] { return editor::inspect("e", &ease); }, [&] { return int(ease); }, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame(c.widget);
        // Opening the list must not count as a change. The assertion after it ends the test here
        // if no popup appeared, since picking an entry would then mean nothing.
        EXPECT_FALSE(click(firstField(), c.widget)) << "opening changes nothing";
        ASSERT_TRUE(comboOpen());
        // Long lists scroll; the second entry is always visible.
        EXPECT_TRUE(pickComboEntry(1, c.widget));
        // Entry 1 is picked in each list, so the enumeration's integer value must equal the
        // position of its name in the list.
        EXPECT_EQ(c.value(), 1);
        // The popup is drawn for the last time in the frame of the pick, so one more frame passes
        // before it is checked to be gone.
        frame(c.widget);
        EXPECT_FALSE(comboOpen());
    }
}

TEST_F(InspectWidgets, EnumNamesAndOutOfRangeValues) {
    // Spot checks that tie names to their indices. The combos store an index, so a name inserted
    // or moved in a table would silently change what a choice means.
    EXPECT_STREQ(editor::kHdrConfigurationNames[11], "FAST_IN_POW_0.5_TINT_EXP_SCALE");
    EXPECT_EQ(std::size(editor::kHdrConfigurationNames), 14u);
    EXPECT_STREQ(editor::kHdrPostBloomNames[4], "COLOR+BLOOM+WARP+CONSOLE");
    EXPECT_STREQ(editor::kColliderTypeNames[0], "POLYGON");
    EXPECT_STREQ(editor::kResolutionNames[1], "1920 x 1080");
    // A value outside the table draws an empty preview and stays as it is.
    BlendMode odd = static_cast<BlendMode>(17);
    frame([&] { return editor::inspect("odd", &odd); });
    EXPECT_EQ(static_cast<int>(odd), 17);
    // The curve plot runs from the curve at 0 to the curve at 1.
    EXPECT_FLOAT_EQ(editor::easeCurveSample(EaseType::LINEAR, 0), 0.0f);
    // Sample 99 is the curve at 1, so the index is spread over 99 steps, 0 to 99. A curve type
    // outside the enumeration yields 0, even at sample 50.
    EXPECT_NEAR(editor::easeCurveSample(EaseType::QUADRATIC_IN, 99), 1.0f, 1e-5f);
    EXPECT_EQ(editor::easeCurveSample(static_cast<EaseType>(40), 50), 0.0f);
    EaseType ease = EaseType::CUBIC_OUT;
    // The plot is drawn only below the open node. The combo is row 0 and the node row 1, so a last
    // item starting more than 1.5 rows down has to be the plot.
    toOpen.push_back({"ease", "ease curve"});
    frame([&] { return editor::inspect("ease", &ease); });
    EXPECT_GT(itemMin.y, start.y + ImGui::GetFrameHeightWithSpacing() * 1.5f) << "the plot below the open node";
}

TEST_F(InspectWidgets, FlagsAndTheCollisionBitfieldShowTwelveNamedAndTenUnknownBits) {
    std::uint32_t word = 0;
    // The mask 0x6 covers bits 1 and 2, and one click on the checkbox sets both.
    const auto flag = [&] { return editor::inspectFlag("two bits", &word, 0x6u); };
    frame(flag);
    EXPECT_TRUE(click(firstField(), flag));
    EXPECT_EQ(word, 0x6u);
    word = 0x2u;  // any bit of the mask ticks it; unticking clears both
    EXPECT_TRUE(click(firstField(), flag));
    EXPECT_EQ(word, 0u);

    std::uint32_t mask = 0;
    const auto bitfield = [&] { return editor::inspectBitfield("families", &mask); };
    toOpen.push_back({"families"});
    frame(bitfield);
    // Rows below the tree node: 12 families, then UNKNOWN_BIT for 12, 14, …, 30.
    std::vector<std::uint32_t> expected;
    // Twelve named bits plus the even bits 12 to 30, which are (30 - 12) / 2 + 1 = 10, make the 22
    // rows.
    for (int bit = 0; bit < 12; ++bit) expected.push_back(1u << bit);
    for (int bit = 12; bit <= 30; bit += 2) expected.push_back(1u << bit);
    ASSERT_EQ(expected.size(), 22u);
    // The last checkbox has the node and 21 checkboxes above it, so about 22 rows. The tolerance
    // of 0.6 allows for a tree node row that is not as high as a framed one.
    const float rows = (itemMin.y - start.y) / ImGui::GetFrameHeightWithSpacing();
    EXPECT_NEAR(rows, 22.0f, 0.6f) << "the last checkbox sits 22 rows below the node";
    // The rows labelled UNKNOWN_BIT share one label, so each sits under an ID of its bit number;
    // without that they would act as one checkbox.
    EXPECT_EQ(lastItemId, idOf({"families", "#30", "UNKNOWN_BIT"}));
    // Each checkbox flips its own bit only.
    const float nodeHeight = itemMin.y - start.y - 21.0f * ImGui::GetFrameHeightWithSpacing();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // 30 pixels in skips the tree's indent and lands on the checkbox.
        const ImVec2 at(start.x + 30.0f, start.y + nodeHeight +
                                             ImGui::GetFrameHeightWithSpacing() * static_cast<float>(i) +
                                             ImGui::GetFrameHeight() * 0.5f);
        EXPECT_TRUE(click(at, bitfield));
        EXPECT_EQ(mask, expected[i]);
        // Clearing the mask makes the next click start from an unticked box, so the result is
        // exactly that row's bit.
        mask = 0;
    }
}

TEST_F(InspectWidgets, ABitGridClickTogglesOneBitAndHoldingDoesNotRepeat) {
    // Worked through with 6.5 and 4: a square is 6.5 + 2 × 4 = 14.5 wide and squares start 16.5
    // apart, leaving a gap of 2. Sixteen squares (232), fifteen gaps (30) and the extra 6.5
    // between columns 7 and 8 give a width of 268.5.
    const editor::BitGridLayout layout = editor::bitGridLayout(6.5f, 4.0f);
    EXPECT_FLOAT_EQ(layout.side, 14.5f);
    EXPECT_FLOAT_EQ(layout.size.x, 14.5f * 16.0f + 6.5f + 30.0f);
    EXPECT_FLOAT_EQ(layout.size.y, 2.0f * 14.5f + 2.0f);
    // Column 7 starts at 115.5 and column 8 at 132 + 6.5 = 138.5, so the extra gap falls between
    // the bytes. Bit 23 is in the second row, and bit 31 ends at 247.5 + 6.5 + 14.5 = 268.5, the
    // full width.
    EXPECT_FLOAT_EQ(layout.squareMin(7).x, 7.0f * 16.5f);
    EXPECT_FLOAT_EQ(layout.squareMin(8).x, 8.0f * 16.5f + 6.5f);
    EXPECT_FLOAT_EQ(layout.squareMin(23).y, 16.5f);
    EXPECT_FLOAT_EQ(layout.squareMin(31).x + layout.side, layout.size.x);

    std::uint32_t mask = 0x1u;
    int hovered = -1;
    const auto grid = [&] { return editor::inspectBitGrid("grid", &mask, &hovered); };
    frame(grid);
    // The same layout as the widget's, computed from the live font and style, so that the click
    // position follows them.
    const editor::BitGridLayout real =
        editor::bitGridLayout(ImGui::GetFontSize() * 0.5f, ImGui::GetStyle().FramePadding.x);
    EXPECT_FLOAT_EQ(itemMax.y - itemMin.y, std::max(real.size.y, ImGui::GetFontSize()));
    // Bit 21 is column 5 of the second row, since 21 = 16 + 5.
    const ImVec2 corner = real.squareMin(21);
    const ImVec2 at(start.x + corner.x + real.side * 0.5f, start.y + corner.y + real.side * 0.5f);

    mouse = at;
    // The pointer rests here for a frame before the press, which also shows that the hovered bit
    // is reported without a click.
    frame(grid);
    EXPECT_EQ(hovered, 21);
    down = true;
    // The bit flips on the press, not on the release. The following frames with the button held
    // must not flip it back, as an even number of repeats would go unnoticed in the mask alone.
    EXPECT_TRUE(frame(grid));
    EXPECT_EQ(mask, 0x1u | (1u << 21));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(frame(grid)) << "held";
    down = false;
    EXPECT_FALSE(frame(grid));
    EXPECT_EQ(mask, 0x1u | (1u << 21));
    // A second click clears it again.
    down = true;
    EXPECT_TRUE(frame(grid));
    down = false;
    frame(grid);
    EXPECT_EQ(mask, 0x1u);
}

TEST_F(InspectWidgets, LayerListRemovesAddsAndHidesTheComboWhenFull) {
    const std::vector<std::string> project = {"front", "back", "glow"};
    std::vector<std::string> layers = {"front"};
    const auto widget = [&] { return editor::inspectLayers("layers", &layers, project); };
    // The ID depends only on the path, so it can be taken while the node is still closed and the
    // combo not yet drawn.
    const ImGuiID comboId = idOf({"layers", "add layer"});

    toOpen.push_back({"layers"});
    frame(widget);
    EXPECT_EQ(lastItemId, comboId) << "the combo follows the names";
    // "back" is the first layer not in the list.
    click(ImVec2(itemMin.x + 10.0f, (itemMin.y + itemMax.y) * 0.5f), widget);
    ASSERT_TRUE(comboOpen());
    EXPECT_TRUE(pickComboEntry(0, widget));
    EXPECT_EQ(layers, (std::vector<std::string>{"front", "back"}));

    // The list is filled directly, so a frame has to be drawn before the last item reflects it.
    layers = project;
    frame(widget);
    EXPECT_NE(lastItemId, comboId) << "no combo when every project layer is listed";

    // "x" of the second name removes it.
    EXPECT_TRUE(press(idOf({"layers", "#1", "x"}), widget));
    EXPECT_EQ(layers, (std::vector<std::string>{"front", "glow"}));
}

TEST_F(InspectWidgets, StringListAddsBeforeAndAfterAndRemoves) {
    std::vector<std::string> list;
    const auto widget = [&] { return editor::inspectStringList("names", list); };
    EXPECT_FALSE(frame(widget)) << "closed";
    toOpen.push_back({"names"});
    // idOf() draws a frame without opening queued nodes, so "names" is still queued when press()
    // draws its first frame, and the button exists in time to be activated.
    EXPECT_TRUE(press(idOf({"names", "Add Element"}), widget));
    ASSERT_EQ(list, (std::vector<std::string>{""}));
    list = {"a", "b"};
    // Each element is a tree node under its index, and its buttons exist only while that node is
    // open. The open state belongs to the index, not to the string, so it stays in place when
    // elements shift.
    toOpen.push_back({"names", "#0", "Element"});
    toOpen.push_back({"names", "#1", "Element"});
    frame(widget);
    EXPECT_TRUE(press(idOf({"names", "#0", "Element", "Add Before"}), widget));
    EXPECT_EQ(list, (std::vector<std::string>{"", "a", "b"}));
    // After the insertion "b" has moved to index 2, which has not been opened yet. Index 1 is
    // already open from before and now holds "a", the element removed further down.
    toOpen.push_back({"names", "#2", "Element"});
    frame(widget);
    EXPECT_TRUE(press(idOf({"names", "#2", "Element", "Add After"}), widget));
    EXPECT_EQ(list, (std::vector<std::string>{"", "a", "b", ""}));
    EXPECT_TRUE(press(idOf({"names", "#1", "Element", "Remove"}), widget));
    EXPECT_EQ(list, (std::vector<std::string>{"", "b", ""}));
    list = {"only"};
    EXPECT_TRUE(press(idOf({"names", "#0", "Element", "Remove"}), widget));
    EXPECT_TRUE(list.empty());
    frame(widget);
    // With no elements left, the add button is the only row below the node and therefore the last
    // item.
    EXPECT_EQ(lastItemId, idOf({"names", "Add Element"}));

    // Both requests in one frame: the insertion first, then the removal.
    editor::ListEditRequest request;
    // Inserting at 0 gives "new", "a", "b"; removing index 1 from that takes "a". The removal
    // index thus counts in the list after the insertion, and swapping the two steps would leave
    // "new", "a".
    request.insertAt = 0;
    request.removeAt = 1;
    std::vector<std::string> values = {"a", "b"};
    EXPECT_TRUE(request.apply(values, std::string("new")));
    EXPECT_EQ(values, (std::vector<std::string>{"new", "b"}));
}

TEST_F(InspectWidgets, ProjectSettingsShowGravityFirstUnclamped) {
    ProjectSettings settings;
    // At 0.01 per pixel the drag adds 0.4, so 9 becomes 9.4. The second drag from -50 to -49.6
    // shows that neither the sign nor the size of the value is limited.
    settings.gravity = 9.0f;
    const auto widget = [&] { return editor::inspectProjectSettings(&settings); };
    frame(widget);
    EXPECT_FALSE(frame(widget));
    EXPECT_TRUE(drag(firstField(), 4, widget));
    EXPECT_NEAR(settings.gravity, 9.4f, 1e-4f);
    settings.gravity = -50.0f;
    EXPECT_TRUE(drag(firstField(), 4, widget));
    EXPECT_NEAR(settings.gravity, -49.6f, 1e-4f);
}

// A reflected record with one member reached only through a value getter.
struct Tuning {
    float speed = 1.0f;
    float weight = 2.0f;
    // Lets the test tell a write through the setter from one made straight to the member.
    int setterCalls = 0;
    // Returns a copy, so this getter gives no address to edit, and the table below adds no other
    // way to reach the member.
    float getWeight() const { return weight; }
    void setSpeed(const float& value) {
        speed = value;
        ++setterCalls;
    }
};

TEST_F(InspectWidgets, ReflectedMembersAreVisitedLastFirstAndUnreachableOnesAreSkippedWithAWarning) {
    Tuning tuning;
    // "weight" has only the value getter, while "speed" has its member pointer and a setter.
    // Visiting from the last entry to the first still ends on "speed", because "weight" draws
    // nothing.
    const auto table = std::make_tuple(makeMember<Tuning, float>("weight").withValueGetter(&Tuning::getWeight),
                                       makeMember("speed", &Tuning::speed).withConstRefSetter(&Tuning::setSpeed));
    LogCapture log;
    bool changed = false;
    const auto widget = [&] {
        // The flag is passed by reference, so it is cleared before each frame to keep an earlier
        // change from being reported again.
        changed = false;
        editor::inspectT(&tuning, table, changed);
        return changed;
    };
    frame(widget);
    EXPECT_TRUE(log.contains("property [weight] could not be inspected"));
    EXPECT_EQ(lastItemId, idOf({"speed"})) << "only the usable member is drawn";
    EXPECT_FALSE(frame(widget));
    EXPECT_EQ(tuning.setterCalls, 0);
    EXPECT_TRUE(drag(firstField(), 4, widget));
    EXPECT_NEAR(tuning.speed, 1.4f, 1e-4f);
    // The right value alone would also come from a direct write through the member pointer; the
    // call count shows the setter was used.
    EXPECT_GE(tuning.setterCalls, 1) << "written back through the descriptor";
    EXPECT_FLOAT_EQ(tuning.weight, 2.0f);
}

TEST_F(InspectWidgets, JsonArrayChildrenAreLabelledByIndex) {
    JsonValue array = JsonValue(JsonValue::ArrayType{JsonValue(1.0), JsonValue(2.0), JsonValue(3.0)});
    const auto widget = [&] { return editor::inspect("list", &array); };
    toOpen.push_back({"list", "list"});
    frame(widget);
    // A child is labelled with its index and also sits under an ID of that index, so the last of
    // three elements ends in "2", "2".
    EXPECT_EQ(lastItemId, idOf({"list", "list", "2", "2"}));
    const float step = ImGui::GetFrameHeightWithSpacing();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Rows are found upwards from the last child: element 0 is two rows above it, element 2 is
        // that row itself. The last item is the same after each drag, so itemMin stays usable.
        const float y = itemMin.y - step * static_cast<float>(2 - i) + ImGui::GetFrameHeight() * 0.5f;
        EXPECT_FALSE(drag(ImVec2(itemMin.x + 4.0f, y), 4, widget)) << "the JSON field reports no change";
        // The elements start at 1, 2 and 3 and gain 0.4 each. The value is the only evidence of
        // the edit, because the widget returns false even when it writes.
        EXPECT_NEAR(array.checkedAt(static_cast<std::size_t>(i)).getNumber(), i + 1.4, 1e-4);
    }
    JsonValue object = {{"on", true}, {"name", "x"}, {"none", JsonValue()}};
    frame([&] { return editor::inspect("object", &object); });
}

TEST_F(InspectWidgets, AssetFieldsHideClearWhenEmptyAndAcceptOnlyTheirOwnPayload) {
    AssetHandle<Texture2D> texture;
    AssetHandle<AudioStream> sound;
    AssetHandle<RenderMaterial2> material;
    const auto fields = [&] {
        // Joining with |= calls each field in every frame. A short-circuiting || would skip
        // drawing the later fields as soon as one had changed, and shift the layout.
        bool changed = editor::inspect("texture", &texture);
        changed |= editor::inspect("sound", &sound);
        changed |= editor::inspect("material", &material);
        return changed;
    };
    frame(fields);
    // No "clear" or "edit" without a handle.
    EXPECT_FALSE(press(idOf({"texture", "clear"}), fields));
    EXPECT_FALSE(press(idOf({"material", "edit"}), fields));
    material = game.engine().assets().createMaterial("inspected material", TEXTURED, ALPHA_BLENDING);
    ASSERT_NE(material.entry(), nullptr);
    // "edit" selects the material in the editor without touching the handle, so it reports no
    // change; "clear" further down empties the handle and does.
    EXPECT_FALSE(press(idOf({"material", "edit"}), fields));
    ASSERT_EQ(ed().selectionCount(), 1u);
    EXPECT_EQ(ed().selection.items[0].material(), material);
    ed().clearSelection();
    EXPECT_TRUE(press(idOf({"material", "clear"}), fields));
    EXPECT_EQ(material.entry(), nullptr);

    // A texture-kind drag is accepted by the texture field only; an unknown
    // name gives an empty handle.
    const ImVec2 source(600.0f, 650.0f);
    std::string name = "no such texture";
    const auto withSource = [&](const char* type) {
        // The type is captured by value because the returned lambda outlives this call's
        // parameter. The other captures are locals of the test and live long enough.
        return [&, type] {
            const bool changed = fields();
            ImGui::SetCursorScreenPos(ImVec2(source.x - 10.0f, source.y - 10.0f));
            ImGui::Button("source", ImVec2(20.0f, 20.0f));
            if (ImGui::BeginDragDropSource()) {
                // The extra byte carries the terminating zero, so the receiver can read the
                // payload as a C string.
                ImGui::SetDragDropPayload(type, name.c_str(), name.size() + 1);
                ImGui::EndDragDropSource();
            }
            return changed;
        };
    };
    // The strings are crossed with the enumerators: a texture drag carries "DROP_AUDIO" and an
    // audio drag "DROP_TEXTURE". The drops below use them that way, and whoever creates or accepts
    // a payload has to go through this table.
    EXPECT_STREQ(editor::DropPayload[editor::DROP_PAYLOAD_TEXTURE], "DROP_AUDIO");
    EXPECT_STREQ(editor::DropPayload[editor::DROP_PAYLOAD_AUDIO], "DROP_TEXTURE");
    const ImVec2 textureField = firstField();
    const float step = ImGui::GetFrameHeightWithSpacing();
    const ImVec2 soundField(textureField.x, textureField.y + step);
    // Hovers and presses on the source button, then moves in eighths of the way so that ImGui
    // first starts the drag and then sees the payload over the target. The drop is delivered in
    // the frame of the release, so the button is let go while the mouse is still on the target.
    const auto dropOn = [&](ImVec2 target, const char* type) {
        const auto widget = withSource(type);
        mouse = source;
        down = false;
        frame(widget);
        down = true;
        frame(widget);
        bool any = false;
        for (int i = 1; i <= 8; ++i) {
            mouse = ImVec2(source.x + (target.x - source.x) * i / 8.0f, source.y + (target.y - source.y) * i / 8.0f);
            any |= frame(widget);
        }
        down = false;
        any |= frame(widget);
        mouse = kAway;
        any |= frame(widget);
        return any;
    };
    EXPECT_FALSE(dropOn(soundField, "DROP_AUDIO")) << "the sound field refuses a texture";
    EXPECT_TRUE(dropOn(textureField, "DROP_AUDIO"));
    // The drop counts as a change although no such texture exists; the handle ends up empty and
    // its name reads "<null>".
    EXPECT_EQ(texture.entry(), nullptr);
    EXPECT_STREQ(texture.name(), "<null>");
    EXPECT_TRUE(dropOn(soundField, "DROP_TEXTURE"));
}

TEST_F(InspectWidgets, EntityReferenceTakesADroppedEntityAndClears) {
    Entity* target = make("Target");
    EntityRef ref;
    const ImVec2 source(600.0f, 650.0f);
    const auto widget = [&] {
        // The field comes first, so that it sits at firstField(); the source button is then placed
        // by absolute position and does not move it.
        const bool changed = editor::inspect("target", &ref);
        ImGui::SetCursorScreenPos(ImVec2(source.x - 10.0f, source.y - 10.0f));
        ImGui::Button("source", ImVec2(20.0f, 20.0f));
        if (ImGui::BeginDragDropSource()) {
            editor::setEntityDragPayload(*target);
            ImGui::EndDragDropSource();
        }
        return changed;
    };
    frame(widget);
    const ImVec2 field = firstField();
    mouse = source;
    frame(widget);
    // Same gesture as for assets: press on the button, eight moves to the field, release on it.
    // The reference must then give both the entity's handle and its path.
    down = true;
    frame(widget);
    bool any = false;
    for (int i = 1; i <= 8; ++i) {
        mouse = ImVec2(source.x + (field.x - source.x) * i / 8.0f, source.y + (field.y - source.y) * i / 8.0f);
        any |= frame(widget);
    }
    down = false;
    any |= frame(widget);
    mouse = kAway;
    frame(widget);
    EXPECT_TRUE(any);
    EXPECT_EQ(ref.handle().get(), target);
    EXPECT_EQ(ref.path(), "Target");
    EXPECT_TRUE(press(idOf({"target", "clear"}), widget));
    EXPECT_FALSE(ref.hasPath());
}

TEST_F(InspectWidgets, PrefabReferenceListsTheTreeLeavesAndClears) {
    editor::PrefabTree& tree = editor::getPrefabTree();
    // The tree is shared and reached by reference, so its children are kept here and put back once
    // the checks are done.
    const auto saved = tree.children;
    // One prefab at the top and one inside a folder. The combo lists only the leaves, so entry 0
    // is the drone and entry 1 the bomber; the folder takes no entry.
    tree.children = {
        {"Drone.prefab", "assets/prefabs/Drone.prefab.json", {}},
        {"Enemies", "assets/prefabs/Enemies", {{"Bomber.prefab", "assets/prefabs/Enemies/Bomber.prefab.json", {}}}}};
    std::string path;
    const auto widget = [&] { return editor::inspect("spawn", &path); };
    frame(widget);
    EXPECT_EQ(lastItemId, idOf({"spawn", "spawn"})) << "no clear or edit while empty";
    click(firstField(), widget);
    ASSERT_TRUE(comboOpen());
    EXPECT_TRUE(pickComboEntry(1, widget));
    EXPECT_EQ(path, "assets/prefabs/Enemies/Bomber.prefab.json");
    // "edit" leaves the path alone and so reports no change, but it makes this the edited prefab
    // and asks for the prefab window, which is closed again at the end of the test.
    EXPECT_FALSE(press(idOf({"spawn", "edit"}), widget));
    EXPECT_EQ(ed().editedPrefab, path);
    EXPECT_TRUE(editor::isWindowOpenRequested(editor::WINDOW_PREFAB_MASTERS));
    EXPECT_TRUE(press(idOf({"spawn", "clear"}), widget));
    EXPECT_TRUE(path.empty());
    tree.children = saved;
    editor::closeWindow(ed().windows, editor::WINDOW_PREFAB_MASTERS);
}

TEST_F(InspectWidgets, ParallaxListAddsDefaultLayers) {
    std::vector<ParallaxBG> layers;
    const auto widget = [&] { return editor::inspectVector(&layers); };
    // This list takes no label, so its button sits directly under the window's ID, without a
    // parent in the path.
    EXPECT_TRUE(press(idOf({"Add Element"}), widget));
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].texture_coords, Rect2f(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(layers[0].tint, Color(1.0f, 1.0f, 1.0f, 1.0f));
    // Marks the first layer. The one added after it must have speed 0, which shows a default layer
    // and not a copy of its neighbour; the same mark later shows which of the two was removed.
    layers[0].speed = glm::vec2(5.0f, 0.0f);
    toOpen.push_back({"#0", "Element"});
    EXPECT_TRUE(press(idOf({"#0", "Element", "Add After"}), widget));
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1].speed, glm::vec2(0.0f));
    EXPECT_TRUE(press(idOf({"#0", "Element", "Remove"}), widget));
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].speed, glm::vec2(0.0f));
}

// ---- colour gradient ----------------------------------------------------------------

TEST_F(InspectWidgets, GradientDisplayColourScalesHdrDown) {
    // The largest component is 4, so the colour channels are divided by it: 4, 2, 0 becomes 1,
    // 0.5, 0 while alpha stays 1. In the second colour no channel exceeds 1, so it passes
    // unchanged.
    const Color shown = editor::displayColor(Color(4.0f, 2.0f, 0.0f, 1.0f));
    EXPECT_EQ(shown, Color(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(editor::displayColor(Color(0.2f, 0.4f, 0.6f, 0.5f)), Color(0.2f, 0.4f, 0.6f, 0.5f));
}

TEST_F(InspectWidgets, GradientBarClickAddsAKeyWhereClickedAndCreateDeleteWork) {
    ColorInterpolation gradient;
    const auto widget = [&] { return editor::inspect("g", &gradient); };
    frame(widget);
    // The bar leaves half a key arrow's width free at each end.
    const float margin = ImGui::GetFrameHeight() * 0.5f;
    // The window's width less its padding on both sides and the two margins. A time t lies at
    // bar.x + width × t.
    const float width = 700.0f - 2.0f * ImGui::GetStyle().WindowPadding.x - 2.0f * margin;
    // The bar is 30 high at the top; click three quarters along.
    const ImVec2 bar(start.x + margin, start.y);
    gradient.addKey(Color(0.0f, 0.0f, 0.0f, 1.0f), 0.0f, false);
    gradient.addKey(Color(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, false);
    frame(widget);
    EXPECT_TRUE(click(ImVec2(bar.x + width * 0.75f, bar.y + 15.0f), widget));
    ASSERT_EQ(gradient.colors.size(), 3u);
    // The new key takes its time from the click and its colour from the gradient at that point:
    // three quarters from black to white is 0.75. Keys are kept sorted by time, so it lands
    // between the two others.
    EXPECT_NEAR(gradient.colors[1].t, 0.75f, 1e-3f);
    EXPECT_NEAR(gradient.colors[1].c.r, 0.75f, 1e-3f);
    // The selection holds the key's own number i, not its index, so it still names the same key
    // after sorting; 0 means nothing is selected.
    EXPECT_EQ(gradient.selected, gradient.colors[1].i);

    // Deselect, then "create node" adds the scratch key; "delete existing" removes it.
    EXPECT_FALSE(press(idOf({"g", "deselect"}), widget));
    EXPECT_EQ(gradient.selected, 0);
    gradient.scratchTime = 0.25f;
    gradient.scratchColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(press(idOf({"g", "create node"}), widget));
    ASSERT_EQ(gradient.colors.size(), 4u);
    // The scratch time is stored as it is, so it can be compared exactly. 0.25 sorts between the
    // keys at 0 and 0.75.
    EXPECT_EQ(gradient.colors[1].t, 0.25f);
    EXPECT_EQ(gradient.selected, gradient.colors[1].i);
    // Noted before the button is pressed, because the deleted key can afterwards only be asked for
    // by its number.
    const std::int32_t removed = gradient.selected;
    EXPECT_TRUE(press(idOf({"g", "delete existing"}), widget));
    ASSERT_EQ(gradient.colors.size(), 3u);
    EXPECT_EQ(gradient.findKey(removed), nullptr);
}

TEST_F(InspectWidgets, DraggingAKeyArrowPastItsNeighbourResortsAndKeepsItSelected) {
    ColorInterpolation gradient;
    gradient.addKey(Color(1.0f, 0.0f, 0.0f, 1.0f), 0.2f, false);
    gradient.addKey(Color(0.0f, 0.0f, 1.0f, 1.0f), 0.4f, false);
    // The key is followed by its number, since its index is expected to change from 0 to 1.
    const std::int32_t moving = gradient.colors[0].i;
    const auto widget = [&] { return editor::inspect("g", &gradient); };
    frame(widget);
    const float margin = ImGui::GetFrameHeight() * 0.5f;
    const float width = 700.0f - 2.0f * ImGui::GetStyle().WindowPadding.x - 2.0f * margin;
    // The arrows stand in a row directly below the bar, which is 30 high; half a frame height
    // further down is the arrow's middle.
    const ImVec2 arrow(start.x + margin + width * 0.2f, start.y + 30.0f + ImGui::GetFrameHeight() * 0.5f);
    // 4 × 10 px past the drag threshold, then more: beyond 0.4.
    const int steps = static_cast<int>(width * 0.3f / 10.0f) + 2;
    EXPECT_TRUE(drag(arrow, steps, widget));
    ASSERT_EQ(gradient.colors.size(), 2u);
    EXPECT_EQ(gradient.colors[1].i, moving);
    EXPECT_GT(gradient.colors[1].t, 0.4f);
    EXPECT_EQ(gradient.selected, moving);

    // Typing a time beyond 1 for the selected key stores 1.
    // Ctrl+click turns the drag field into a text field with its text selected.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Adds up what stands above the time field: the bar, the row of arrows, a gap of 2 and one
    // more row, then half a frame height to the field's middle.
    const float timeY = start.y + 30.0f + ImGui::GetFrameHeight() + 2.0f + ImGui::GetFrameHeightWithSpacing() +
                        ImGui::GetFrameHeight() * 0.5f;
    ImGui::GetIO().KeyCtrl = true;
    click(ImVec2(start.x + style.WindowPadding.x, timeY), widget);
    // Ctrl has to be up again before typing, because ImGui ignores typed characters while it is
    // held.
    ImGui::GetIO().KeyCtrl = false;
    type("1.5", widget);
    EXPECT_EQ(gradient.findKey(moving)->t, 1.0f);
}

TEST_F(InspectWidgets, AnEmptyGradientOffersCreateNodeAndANarrowOneDrawsNothing) {
    ColorInterpolation gradient;
    frame([&] { return editor::inspect("g", &gradient); });
    EXPECT_EQ(lastItemId, idOf({"g", "create node"}));
    EXPECT_EQ(gradient.evaluate(0.0f), Color(0.0f, 0.0f, 0.0f, 1.0f));
    bool drawn = true;
    frame([&] {
        // Four pixels leave no width for the bar once the space for the arrows is taken off. The
        // widget must then return false and leave the cursor where it was, so that it takes up no
        // height.
        ImGui::BeginChild("narrow", ImVec2(4.0f, 100.0f));
        const ImVec2 before = ImGui::GetCursorPos();
        drawn = editor::inspect("g", &gradient);
        const ImVec2 after = ImGui::GetCursorPos();
        ImGui::EndChild();
        EXPECT_EQ(after.y, before.y);
        return drawn;
    });
    EXPECT_FALSE(drawn);
}

// ---- the label column ----------------------------------------------------------------

// Fields of one column end at one x, leaving room for the column's widest
// label; a column of its own sizes itself apart; a label longer than half the
// width goes above its field, which takes the whole width.
TEST_F(InspectWidgets, TheFieldsOfAColumnEndTogetherBesideItsWidestLabel) {
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    std::vector<ImRect> fields;
    std::vector<ImVec2> cursors;
    const std::string wide(80, 'w');  // far wider than half the window
    const auto widget = [&] {
        fields.clear();
        cursors.clear();
        const auto field = [&](const char* label, float* value) {
            // Noted before the field is drawn, so that a label placed on a line of its own shows
            // up as distance between this point and the field.
            cursors.push_back(ImGui::GetCursorScreenPos());
            editor::inspect(label, value);
            fields.push_back(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
        };
        field("a", &a);
        field("a longer label", &b);
        {
            // Lives only until the closing brace, so "c" is the one field drawn while this column
            // is in force.
            const editor::LabelColumn own("own");
            field("c", &c);
        }
        field(wide.c_str(), &d);
        return false;
    };
    frame(widget);
    // The row "a" has to leave room for a longer label that is drawn after it. Its final width
    // therefore needs a frame in which the whole column has already been seen, and the second
    // frame is the one measured.
    frame(widget);
    ASSERT_EQ(fields.size(), 4u);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float right = start.x + 700.0f - 2.0f * style.WindowPadding.x;
    const float spacing = style.ItemInnerSpacing.x;
    const float longer = ImGui::CalcTextSize("a longer label").x;
    // Each item is its field and its label.
    EXPECT_FLOAT_EQ(fields[0].Max.x - ImGui::CalcTextSize("a").x, right - longer);
    EXPECT_FLOAT_EQ(fields[1].Max.x, right);
    // Its own column holds only "c": its field is wider than the others.
    EXPECT_FLOAT_EQ(fields[2].Max.x, right);
    // Compares where the two fields end without their labels: "c" needs less room than "a longer
    // label", so its field reaches further right.
    EXPECT_GT(fields[2].Max.x - ImGui::CalcTextSize("c").x - spacing, fields[1].Max.x - longer - spacing);
    // The long label has a line of its own; the field below it spans the width.
    EXPECT_GT(fields[3].Min.y, cursors[3].y + ImGui::GetFontSize() * 0.5f);
    EXPECT_FLOAT_EQ(fields[3].Min.x, start.x);
    EXPECT_FLOAT_EQ(fields[3].Max.x, right);
}

// ---- helpers -----------------------------------------------------------------------

TEST_F(InspectWidgets, WasItemActiveLastFrameFollowsTheActiveItem) {
    float value = 0.0f;
    bool wasActive = false;
    const auto widget = [&] {
        const bool changed = editor::inspect("v", &value);
        // Asks about the item drawn last, so it has to come straight after the field and before
        // anything else is submitted.
        wasActive = editor::wasItemActiveLastFrame();
        editor::helpTooltip({"first line", "second line"});
        return changed;
    };
    frame(widget);
    EXPECT_FALSE(wasActive);
    mouse = firstField();
    frame(widget);
    down = true;
    // The answer lags by one frame: false in the frame of the press, true in the next one while
    // the button is held.
    frame(widget);
    EXPECT_FALSE(wasActive) << "activated this frame";
    frame(widget);
    EXPECT_TRUE(wasActive);
    down = false;
    frame(widget);
    // In the frame of the release the field was still active one frame earlier, so a second frame
    // is needed before the answer is false.
    frame(widget);
    EXPECT_FALSE(wasActive);
}

}  // namespace
}  // namespace oska::test
