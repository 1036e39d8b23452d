// The GUI back end without a window or an OpenGL context: the library's
// settings, the key map, the theme, input events and frames.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/debug/oska_imgui_backend.h"
#include "engine/graphics/oska_texture.h"
#include "engine/input/oska_event.h"
#include "engine/memory/oska_allocator.h"
#include "support/oska_test_support.h"

using oska::Event;
using oska::ImGuiBackend;

namespace {

Event keyEvent(std::uint8_t type, int key) {
    Event e(type);
    e.key = oska::KeyEvent{0, key};
    return e;
}
// The button is a bit value (1, 2 or 4), not an index; move events pass 0.
Event mouseEvent(std::uint8_t type, std::uint8_t button, int x = 0, int y = 0) {
    Event e(type);
    e.mouse = oska::MouseEvent{0, x, y, button, 0};
    return e;
}
Event sizeEvent(int w, int h) {
    Event e(oska::EVENT_WINDOW_SIZE);
    e.size = oska::SizeEvent{w, h};
    return e;
}

// The back end is reached through static calls, so each test gets its own init and shutdown around
// a fresh fixture object. TearDown runs before the members are destroyed, which keeps the
// allocator and the assets alive until the back end has let go of them.
class GuiBackendTest : public ::testing::Test {
protected:
    void SetUp() override { ImGuiBackend::init(&m_allocator, m_assets); }
    void TearDown() override { ImGuiBackend::shutdown(); }

    oska::MallocAllocator m_allocator;
    // Declared after m_allocator because it is built from its address; members are destroyed in
    // reverse order, so the allocator goes last.
    oska::Assets m_assets{&m_allocator};
};

// One frame with a window, as GUI code would make it.
void drawFrame() {
    // newFrame and render bracket all library calls that build windows. The position and size set
    // here apply to the next Begin only, and End is needed whatever Begin returns.
    ImGuiBackend::newFrame();
    ImGui::SetNextWindowPos(ImVec2(4, 4));
    ImGui::SetNextWindowSize(ImVec2(40, 40));
    ImGui::Begin("Test window");
    ImGui::Text("hello");
    ImGui::End();
    ImGuiBackend::render();
}

}  // namespace

TEST_F(GuiBackendTest, LibrarySettingsAndFont) {
    // An assertion rather than an expectation: without a context, GetIO below would have nothing
    // to return.
    ASSERT_TRUE(ImGuiBackend::isInitialized());
    const ImGuiIO& io = ImGui::GetIO();
    // A null file name turns off the library's own reading and writing of its settings file.
    EXPECT_EQ(io.IniFilename, nullptr);
    EXPECT_STREQ(io.BackendRendererName, "emberlane_custom");
    EXPECT_TRUE(io.ConfigWindowsMoveFromTitleBarOnly);
    EXPECT_FALSE(ImGuiBackend::hasPlatformBackend());  // no window here
    EXPECT_FALSE(ImGuiBackend::hasRenderer());         // no OpenGL context here

    // Stops the test if the list is empty, since element 0 is read next.
    ASSERT_EQ(io.Fonts->ConfigData.Size, 1);
    EXPECT_NE(std::string(io.Fonts->ConfigData[0].Name).find("LiberationSans-Regular.ttf"), std::string::npos);
    EXPECT_FLOAT_EQ(io.Fonts->ConfigData[0].SizePixels, 18.0f);
    EXPECT_TRUE(io.Fonts->IsBuilt());

    // The font atlas is also registered as an asset under this name, with the payload kind of a
    // texture.
    oska::AssetEntry* font = m_assets.findEntry("ImGuiBackend::font");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind(), oska::payloadKind(oska::AssetType::TEXTURE));
    ASSERT_NE(ImGuiBackend::fontTexture(), nullptr);
    EXPECT_TRUE(ImGuiBackend::fontTexture()->standalone);
    // The library hands TexID back in its draw commands, so the texture pointer itself serves as
    // the identifier.
    EXPECT_EQ(io.Fonts->TexID, static_cast<ImTextureID>(ImGuiBackend::fontTexture()));
}

TEST_F(GuiBackendTest, KeysAreMappedByTheLibrarysKeyNames) {
    // The library's numbering (Insert 9, keypad Enter 15, A 16 …) comes from
    // its own enumeration: map by name, never by number.
    const struct {
        int glfw;
        ImGuiKey_ gui;
    } pairs[] = {
        {GLFW_KEY_TAB, ImGuiKey_Tab},     {GLFW_KEY_LEFT, ImGuiKey_LeftArrow},     {GLFW_KEY_RIGHT, ImGuiKey_RightArrow},
        {GLFW_KEY_UP, ImGuiKey_UpArrow},  {GLFW_KEY_DOWN, ImGuiKey_DownArrow},     {GLFW_KEY_PAGE_UP, ImGuiKey_PageUp},
        {GLFW_KEY_PAGE_DOWN, ImGuiKey_PageDown}, {GLFW_KEY_HOME, ImGuiKey_Home},   {GLFW_KEY_END, ImGuiKey_End},
        {GLFW_KEY_DELETE, ImGuiKey_Delete}, {GLFW_KEY_BACKSPACE, ImGuiKey_Backspace}, {GLFW_KEY_SPACE, ImGuiKey_Space},
        {GLFW_KEY_ENTER, ImGuiKey_Enter}, {GLFW_KEY_ESCAPE, ImGuiKey_Escape},     {GLFW_KEY_A, ImGuiKey_A},
        {GLFW_KEY_C, ImGuiKey_C},         {GLFW_KEY_V, ImGuiKey_V},               {GLFW_KEY_X, ImGuiKey_X},
        {GLFW_KEY_Y, ImGuiKey_Y},         {GLFW_KEY_Z, ImGuiKey_Z},
    };
    const ImGuiIO& io = ImGui::GetIO();
    // Entries are counted by walking the map. Twenty entries, together with the twenty distinct
    // keys found below, prove that the map holds no extra key.
    int entries = 0;
    for (const auto& bucket : ImGuiBackend::keyMap()) {
        (void)bucket;
        ++entries;
    }
    EXPECT_EQ(entries, 20);
    for (const auto& p : pairs) {
        const int* gui = ImGuiBackend::keyMap().findValue(p.glfw);
        // Must stop here on a missing key, as the pointer is dereferenced on the next line.
        ASSERT_NE(gui, nullptr) << p.glfw;
        EXPECT_EQ(*gui, p.gui) << p.glfw;
        // KeyMap runs the other way: it is indexed by the library's key and yields the GLFW code,
        // so both directions have to agree.
        EXPECT_EQ(io.KeyMap[p.gui], p.glfw) << p.glfw;
    }
    EXPECT_EQ(ImGuiKey_A, 16);  // the numbering this build of the library uses
}

TEST_F(GuiBackendTest, ThemeColoursFollowTheTable) {
    // Base colours are written in 0 to 255; their fourth component is unused, because each row
    // brings its own alpha.
    const ImVec4 text(236, 240, 241, 0), head(41, 128, 185, 0), area(57, 79, 105, 0), body(44, 62, 80, 0),
        pops(33, 46, 60, 0);
    const struct {
        ImGuiCol_ colour;
        ImVec4 base;
        float alpha;
    } table[] = {
        {ImGuiCol_Text, text, 1.00f},
        {ImGuiCol_TextDisabled, text, 0.58f},
        {ImGuiCol_WindowBg, body, 1.00f},
        {ImGuiCol_ChildBg, area, 0.58f},
        {ImGuiCol_PopupBg, pops, 0.92f},
        {ImGuiCol_Border, body, 0.00f},
        {ImGuiCol_BorderShadow, body, 0.00f},
        {ImGuiCol_FrameBg, area, 1.00f},
        {ImGuiCol_FrameBgHovered, head, 0.78f},
        {ImGuiCol_FrameBgActive, head, 1.00f},
        {ImGuiCol_TitleBg, area, 1.00f},
        {ImGuiCol_TitleBgActive, head, 1.00f},
        {ImGuiCol_TitleBgCollapsed, area, 0.75f},
        {ImGuiCol_MenuBarBg, area, 0.00f},
        {ImGuiCol_ScrollbarBg, area, 1.00f},
        {ImGuiCol_ScrollbarGrab, head, 0.21f},
        {ImGuiCol_ScrollbarGrabHovered, head, 0.78f},
        {ImGuiCol_ScrollbarGrabActive, head, 1.00f},
        {ImGuiCol_CheckMark, head, 0.80f},
        {ImGuiCol_SliderGrab, head, 0.50f},
        {ImGuiCol_SliderGrabActive, head, 1.00f},
        {ImGuiCol_Button, area, 0.50f},
        {ImGuiCol_ButtonHovered, area, 0.86f},
        {ImGuiCol_ButtonActive, area, 1.00f},
        {ImGuiCol_Header, head, 0.76f},
        {ImGuiCol_HeaderHovered, head, 0.86f},
        {ImGuiCol_HeaderActive, head, 1.00f},
        {ImGuiCol_Separator, head, 0.32f},
        {ImGuiCol_SeparatorHovered, head, 0.78f},
        {ImGuiCol_SeparatorActive, head, 1.00f},
        {ImGuiCol_ResizeGrip, head, 0.15f},
        {ImGuiCol_ResizeGripHovered, head, 0.78f},
        {ImGuiCol_ResizeGripActive, head, 1.00f},
        {ImGuiCol_PlotLines, text, 0.63f},
        {ImGuiCol_PlotLinesHovered, head, 1.00f},
        {ImGuiCol_PlotHistogram, text, 0.63f},
        {ImGuiCol_PlotHistogramHovered, head, 1.00f},
        {ImGuiCol_TextSelectedBg, head, 0.43f},
        {ImGuiCol_ModalWindowDimBg, area, 0.73f},
    };
    const ImVec4* colours = ImGui::GetStyle().Colors;
    for (const auto& row : table) {
        const ImVec4& c = colours[row.colour];
        // Channels are scaled to 0 to 1, so the red of text, 236, becomes about 0.925. The alpha
        // is already in that range and is compared as it stands.
        EXPECT_FLOAT_EQ(c.x, row.base.x / 255.0f) << ImGui::GetStyleColorName(row.colour);
        EXPECT_FLOAT_EQ(c.y, row.base.y / 255.0f) << ImGui::GetStyleColorName(row.colour);
        EXPECT_FLOAT_EQ(c.z, row.base.z / 255.0f) << ImGui::GetStyleColorName(row.colour);
        EXPECT_FLOAT_EQ(c.w, row.alpha) << ImGui::GetStyleColorName(row.colour);
    }
    // Colours outside the table keep the library's defaults.
    ImGuiStyle defaults;
    // A separate style object gives the defaults to compare with, leaving the style under test
    // untouched.
    ImGui::StyleColorsDark(&defaults);
    for (ImGuiCol_ kept : {ImGuiCol_Tab, ImGuiCol_DragDropTarget, ImGuiCol_NavHighlight}) {
        EXPECT_EQ(colours[kept].x, defaults.Colors[kept].x) << ImGui::GetStyleColorName(kept);
        EXPECT_EQ(colours[kept].w, defaults.Colors[kept].w) << ImGui::GetStyleColorName(kept);
    }
}

// Input reaches the library at the start of the next frame; checks run inside it.
template <typename F>
void inNextFrame(F&& check) {
    // newFrame delivers the queued input before the check looks at it. The check gets the live io
    // object by reference, and render then closes the frame so that the next call can open
    // another.
    ImGuiBackend::newFrame();
    check(ImGui::GetIO());
    ImGuiBackend::render();
}

TEST_F(GuiBackendTest, ModifiersFollowEitherKeyOfAPair) {
    const struct {
        int left;
        int right;
        // A pointer to member lets one loop body test all four flags.
        bool ImGuiIO::*flag;
    } pairs[] = {
        {GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL, &ImGuiIO::KeyCtrl},
        {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, &ImGuiIO::KeyShift},
        {GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT, &ImGuiIO::KeyAlt},
        {GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER, &ImGuiIO::KeySuper},
    };
    for (const auto& p : pairs) {
        // Each round goes right down, left down and right up, left up. The flag has to stay set
        // through the middle step, so clearing it on any release of a pair would fail here.
        ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_PRESS, p.right));
        inNextFrame([&](ImGuiIO& io) {
            EXPECT_TRUE(io.KeysDown[p.right]);
            EXPECT_TRUE(io.*p.flag) << p.left;
        });
        ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_PRESS, p.left));
        ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_RELEASE, p.right));
        inNextFrame([&](ImGuiIO& io) { EXPECT_TRUE(io.*p.flag) << "the left key is still down: " << p.left; });
        ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_RELEASE, p.left));
        inNextFrame([&](ImGuiIO& io) { EXPECT_FALSE(io.*p.flag) << p.left; });
    }
    // Catches a flag left set by an earlier round.
    inNextFrame([](ImGuiIO& io) { EXPECT_FALSE(io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper); });
}

TEST_F(GuiBackendTest, KeyEvents) {
    ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_PRESS, GLFW_KEY_A));
    ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_REPEAT, GLFW_KEY_B));  // repeats change nothing
    // onEvent only queues the key; the library's array changes when the next frame starts.
    EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_A]) << "not before the next frame";
    inNextFrame([](ImGuiIO& io) {
        EXPECT_TRUE(io.KeysDown[GLFW_KEY_A]);
        // B was never pressed, so a repeat on its own must not count as a press.
        EXPECT_FALSE(io.KeysDown[GLFW_KEY_B]);
    });
    ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_RELEASE, GLFW_KEY_A));
    inNextFrame([](ImGuiIO& io) { EXPECT_FALSE(io.KeysDown[GLFW_KEY_A]); });
    // Codes outside the library's array are ignored (no write out of bounds).
    ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_PRESS, -1));
    // GLFW uses -1 for an unknown key, and 512 is the first index past the end of the array;
    // 100000 is far beyond it.
    ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_PRESS, 512));
    ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_PRESS, 100000));
    inNextFrame([](ImGuiIO& io) {
        // Looks at every slot, so a bad code that landed on some other key would show up too.
        for (bool keyDown : io.KeysDown) EXPECT_FALSE(keyDown);
    });
}

TEST_F(GuiBackendTest, MouseButtonsMoveScrollAndSize) {
    const struct {
        std::uint8_t bit;
        int button;
    } buttons[] = {{1, 0}, {2, 1}, {4, 2}};
    // Bits map to indexes: 1 to 0, 2 to 1 and 4 to 2. Press and release are checked in separate
    // frames.
    for (const auto& b : buttons) {
        ImGuiBackend::onEvent(mouseEvent(oska::EVENT_MOUSE_PRESS, b.bit));
        inNextFrame([&](ImGuiIO& io) { EXPECT_TRUE(io.MouseDown[b.button]) << int(b.bit); });
        ImGuiBackend::onEvent(mouseEvent(oska::EVENT_MOUSE_RELEASE, b.bit));
        inNextFrame([&](ImGuiIO& io) { EXPECT_FALSE(io.MouseDown[b.button]) << int(b.bit); });
    }
    // Only a single known bit counts. The value 3 combines bits 1 and 2, yet must press neither
    // button; 0, 8 and 16 match no mapped button.
    for (std::uint8_t ignored : {0, 3, 8, 16}) {
        ImGuiBackend::onEvent(mouseEvent(oska::EVENT_MOUSE_PRESS, ignored));
        inNextFrame([&](ImGuiIO& io) {
            for (bool buttonDown : io.MouseDown) EXPECT_FALSE(buttonDown) << int(ignored);
        });
    }

    // A negative coordinate, as when the pointer is outside the window, passes through without
    // clamping.
    ImGuiBackend::onEvent(mouseEvent(oska::EVENT_MOUSE_MOVE, 0, 12, -3));
    inNextFrame([](ImGuiIO& io) {
        EXPECT_EQ(io.MousePos.x, 12.0f);
        EXPECT_EQ(io.MousePos.y, -3.0f);
    });

    Event scroll(oska::EVENT_SCROLL);
    // The first value is horizontal and the second vertical: 0.5 - 1.5 gives -1 and 1 + 2 gives 3.
    scroll.scroll = oska::ScrollEvent{0.5, 1.0};
    ImGuiBackend::onEvent(scroll);
    // The same Event object is reused, so onEvent must have taken what it needs from the first
    // one; otherwise the vertical sum would be 4.
    scroll.scroll = oska::ScrollEvent{-1.5, 2.0};
    ImGuiBackend::onEvent(scroll);
    inNextFrame([](ImGuiIO& io) {
        EXPECT_FLOAT_EQ(io.MouseWheel, 3.0f);  // two events before a frame add up
        EXPECT_FLOAT_EQ(io.MouseWheelH, -1.0f);
    });

    ImGuiBackend::onEvent(sizeEvent(320, 200));
    // Unlike keys and buttons, a size does not wait for a frame.
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 320.0f);  // at once
    EXPECT_EQ(ImGui::GetIO().DisplaySize.y, 200.0f);
}

// Events arrive in bursts, one per rendered frame; at a few frames a second
// one burst holds a whole tap or click. Each change reaches the library in a
// frame of its own, in order, and where it happened.
TEST_F(GuiBackendTest, ChangesInsideOneFrameReachTheLibraryInOrderOverSeveralFrames) {
    ImGuiBackend::onEvent(sizeEvent(320, 200));
    // One record per frame, copied while the frame is open, because the library overwrites its
    // click flags in the next one.
    struct Seen {
        bool enter, mouse;
        float x, y;
        bool clicked, doubleClicked;
        int clicks;
    };
    std::vector<Seen> seen;
    // Runs n frames and appends a record for each, so after a clear seen[0] is the first frame
    // that can show the new events.
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i)
            inNextFrame([&](ImGuiIO& io) {
                // The values must follow the member order of Seen, since this is a positional
                // initializer.
                seen.push_back({io.KeysDown[GLFW_KEY_ENTER], io.MouseDown[0], io.MousePos.x, io.MousePos.y,
                                io.MouseClicked[0], io.MouseDoubleClicked[0], io.MouseClickedCount[0]});
            });
    };
    // A tap of Enter.
    ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_PRESS, GLFW_KEY_ENTER));
    // Queued before any frame has shown the press. If both were applied in one frame, the key
    // would already be up when GUI code looked.
    ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_RELEASE, GLFW_KEY_ENTER));
    frames(3);
    // Guards the indexing below and in the later steps, which rely on one record per frame.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].enter);
    EXPECT_FALSE(seen[1].enter);

    // A click at (10, 20) followed by a move away: the click is seen there.
    seen.clear();
    // Expected split: the first frame has the move and the press at (10, 20), the second the
    // release there, and the third the move to (200, 150).
    ImGuiBackend::onEvent(mouseEvent(oska::EVENT_MOUSE_MOVE, 0, 10, 20));
    ImGuiBackend::onEvent(mouseEvent(oska::EVENT_MOUSE_PRESS, 1, 10, 20));
    ImGuiBackend::onEvent(mouseEvent(oska::EVENT_MOUSE_RELEASE, 1, 10, 20));
    ImGuiBackend::onEvent(mouseEvent(oska::EVENT_MOUSE_MOVE, 0, 200, 150));
    frames(3);
    EXPECT_TRUE(seen[0].mouse && seen[0].clicked);
    EXPECT_EQ(seen[0].x, 10.0f);
    EXPECT_EQ(seen[0].y, 20.0f);
    EXPECT_FALSE(seen[1].mouse);
    EXPECT_EQ(seen[1].x, 10.0f) << "released where it was pressed";
    EXPECT_EQ(seen[2].x, 200.0f);
    for (const Seen& s : seen) EXPECT_FALSE(s.doubleClicked);

    // Two clicks inside one frame: the second press is a double click, though
    // the library sees it two frames after the first.
    seen.clear();
    // Expected split over five frames: press, release, press, release, nothing new. The position
    // is far from the earlier click at (10, 20), so the first press here starts a new count
    // instead of joining that click.
    for (int i = 0; i < 2; ++i) {
        ImGuiBackend::onEvent(mouseEvent(oska::EVENT_MOUSE_PRESS, 1, 200, 150));
        ImGuiBackend::onEvent(mouseEvent(oska::EVENT_MOUSE_RELEASE, 1, 200, 150));
    }
    frames(5);
    EXPECT_TRUE(seen[0].clicked && !seen[0].doubleClicked);
    EXPECT_FALSE(seen[1].mouse);
    EXPECT_TRUE(seen[2].clicked && seen[2].doubleClicked);
    // The click count is checked as well as the flag, since a third click would raise the count
    // further.
    EXPECT_EQ(seen[2].clicks, 2);
    EXPECT_FALSE(seen[3].mouse);
    EXPECT_FALSE(seen[4].doubleClicked);

    // Two clicks far apart in time are two single clicks.
    seen.clear();
    ImGuiBackend::onEvent(mouseEvent(oska::EVENT_MOUSE_PRESS, 1, 200, 150));
    ImGuiBackend::onEvent(mouseEvent(oska::EVENT_MOUSE_RELEASE, 1, 200, 150));
    frames(2);
    // With a limit of zero, any time passed since the last click is too long. This stands in for a
    // long wait without slowing the test.
    ImGui::GetIO().MouseDoubleClickTime = 0.0f;
    ImGuiBackend::onEvent(mouseEvent(oska::EVENT_MOUSE_PRESS, 1, 200, 150));
    frames(1);
    ImGui::GetIO().MouseDoubleClickTime = 0.3f;
    // seen[2] is the frame of the second press: the two frames before it held the first click.
    EXPECT_TRUE(seen[2].clicked);
    EXPECT_FALSE(seen[2].doubleClicked);
}

TEST_F(GuiBackendTest, TypedTextAndEditingKeysKeepTheirOrder) {
    ImGuiBackend::onEvent(sizeEvent(320, 200));
    std::string text;
    // Rebuilds the text field from text each frame and takes the buffer back only when InputText
    // reports an edit. The lambda holds text by reference, so the result carries over between
    // frames.
    auto frame = [&] {
        ImGuiBackend::newFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 100));
        ImGui::Begin("Typing");
        // Focus is asked for once, in the very first frame, for the widget that follows.
        if (ImGui::GetFrameCount() == 1) ImGui::SetKeyboardFocusHere();
        // Zero-filled because string::copy writes no terminator; at most 31 characters are copied,
        // which leaves the last byte as zero.
        char buffer[32] = {};
        text.copy(buffer, sizeof(buffer) - 1);
        if (ImGui::InputText("##text", buffer, sizeof(buffer))) text = buffer;
        ImGui::End();
        ImGuiBackend::render();
    };
    // Two frames pass before typing, as the focus request takes effect only after the frame that
    // makes it.
    frame();
    frame();
    // "ab", a tap of Backspace, "c", all inside one frame.
    auto type = [](char c) {
        Event e(oska::EVENT_CHARACTER);
        e.character = oska::CharacterEvent{0, static_cast<std::uint32_t>(c)};
        // GLFW numbers its letters in a row, so 'c' gives GLFW_KEY_A + 2. The character comes
        // between press and release of its key.
        ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_PRESS, GLFW_KEY_A + (c - 'a')));
        ImGuiBackend::onEvent(e);
        ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_RELEASE, GLFW_KEY_A + (c - 'a')));
    };
    type('a');
    type('b');
    // Order decides the result: a, ab, a, ac. Were Backspace handled after all the characters, abc
    // would end as ab.
    ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_PRESS, GLFW_KEY_BACKSPACE));
    ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_RELEASE, GLFW_KEY_BACKSPACE));
    type('c');
    // Enough frames for queued changes that have to be spread out to arrive before the text is
    // compared.
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_EQ(text, "ac");

    // A letter pressed with Control or Alt held is a shortcut (Ctrl+S saves,
    // Alt+Q toggles a window), not text, though the window system also
    // reports its character.
    const struct {
        // The last row also carries the Shift bit, so the filter has to test for the Control bit
        // and not compare the whole value.
        int modifierKey;
        std::int32_t mods;
        char letter;
    } shortcuts[] = {{GLFW_KEY_LEFT_CONTROL, oska::MOD_CONTROL, 's'},
                     {GLFW_KEY_LEFT_ALT, oska::MOD_ALT, 'q'},
                     {GLFW_KEY_RIGHT_CONTROL, oska::MOD_CONTROL | oska::MOD_SHIFT, 'Z'}};
    for (const auto& shortcut : shortcuts) {
        Event character(oska::EVENT_CHARACTER);
        // The character event carries its own modifier bits, besides the press and release of the
        // modifier key sent around it.
        character.character = oska::CharacterEvent{shortcut.mods, static_cast<std::uint32_t>(shortcut.letter)};
        ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_PRESS, shortcut.modifierKey));
        ImGuiBackend::onEvent(character);
        ImGuiBackend::onEvent(keyEvent(oska::EVENT_KEY_RELEASE, shortcut.modifierKey));
        for (int i = 0; i < 4; ++i) frame();
        // A character that slipped through would be appended, for example acs after the first row.
        EXPECT_EQ(text, "ac") << shortcut.letter;
    }
}

TEST_F(GuiBackendTest, FramesPushTheWindowRoundingAndDrawNothingWithoutAContext) {
    ImGuiBackend::onEvent(sizeEvent(64, 64));
    ImGuiBackend::newFrame();
    // newFrame pushes this rounding and render pops it, so it holds only for windows built between
    // the two.
    EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowRounding, 2.0f);
    ImGui::SetNextWindowSize(ImVec2(40, 40));  // a sized window shows in its first frame
    ImGui::Begin("Window");
    ImGui::Text("text");
    ImGui::End();
    ImGuiBackend::render();
    EXPECT_NE(ImGui::GetStyle().WindowRounding, 2.0f);  // popped again
    ASSERT_NE(ImGui::GetDrawData(), nullptr);
    // Vertices exist even without OpenGL: the library builds its draw data on the CPU, and only
    // submitting it needs a context.
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);

    // A second render in the same frame, or one without a frame, does nothing.
    ImGuiBackend::render();
    // The count rises in newFrame, so an extra render must neither open a frame nor raise it.
    EXPECT_EQ(ImGui::GetFrameCount(), 1);
    drawFrame();
    EXPECT_EQ(ImGui::GetFrameCount(), 2);

    // A frame that is never rendered is closed by the next one.
    ImGuiBackend::newFrame();
    ImGui::Begin("Window");
    ImGui::End();
    drawFrame();
    EXPECT_EQ(ImGui::GetFrameCount(), 4);
    // The abandoned frame pushed a rounding too. It must be popped as well, or 2 would stay
    // behind.
    EXPECT_NE(ImGui::GetStyle().WindowRounding, 2.0f);
}

TEST(GuiBackend, FrameTimeComesFromTheEngineWhenThereIsOne) {
    oska::Engine engine(0, nullptr);
    // No fixture here, because this test hands an engine to init and borrows the allocator and the
    // assets from it.
    ImGuiBackend::init(&engine.generalAllocator(), engine.assets(), &engine);
    ImGuiBackend::onEvent(sizeEvent(64, 64));
    // The engine counts in milliseconds and the library in seconds, so 25 becomes 0.025.
    engine.setFrameTime(25.0f);
    drawFrame();
    EXPECT_FLOAT_EQ(ImGui::GetIO().DeltaTime, 0.025f);
    // A frame time of 0 keeps the step: the library refuses a zero step.
    engine.setFrameTime(0.0f);
    drawFrame();
    EXPECT_FLOAT_EQ(ImGui::GetIO().DeltaTime, 0.025f);
    drawFrame();
    // Comes before the engine goes out of scope, since the back end was set up with the engine's
    // allocator and assets.
    ImGuiBackend::shutdown();
    EXPECT_FALSE(ImGuiBackend::isInitialized());
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

TEST(GuiBackend, MissingFontFallsBackAndNoSettingsFileIsWritten) {
    oska::test::TempWorkingDirectory dir;  // no assets/ here
    oska::MallocAllocator allocator;
    oska::Assets assets(&allocator);
    // Created before init, so that the messages logged during start-up are captured.
    oska::test::LogCapture log;
    ImGuiBackend::init(&allocator, assets);
    // This reference points into the library's context and must not be used after shutdown.
    const ImGuiIO& io = ImGui::GetIO();
    ASSERT_EQ(io.Fonts->ConfigData.Size, 1);
    // ProggyClean is the font built into the library, which needs no file.
    EXPECT_NE(std::string(io.Fonts->ConfigData[0].Name).find("ProggyClean"), std::string::npos);
    bool warned = false;
    for (const auto& e : log.entries()) {
        // Both the level and the file name have to match, so an unrelated warning does not satisfy
        // the test.
        if (e.level == oska::LOG_WARNING && e.text.find("LiberationSans-Regular.ttf") != std::string::npos) warned = true;
    }
    EXPECT_TRUE(warned);
    EXPECT_TRUE(log.contains("Initialized The ImGui backend"));

    ImGuiBackend::onEvent(sizeEvent(64, 64));
    for (int i = 0; i < 3; ++i) drawFrame();
    // The library raises this flag to ask the application to save settings when it has no file
    // name of its own. Setting it by hand checks that the back end does not answer by writing a
    // file.
    ImGui::GetIO().WantSaveIniSettings = true;
    drawFrame();
    ImGuiBackend::shutdown();
    // Checked after shutdown, because the library may also save its settings while its context is
    // destroyed. The relative names resolve inside the temporary directory.
    EXPECT_FALSE(std::filesystem::exists("imgui.ini"));
    EXPECT_FALSE(std::filesystem::exists("imgui_log.txt"));
    // The entry itself outlives shutdown and can still be found; only its payload is gone, which
    // shows as kind 0.
    EXPECT_EQ(assets.findEntry("ImGuiBackend::font")->kind(), 0u);  // the handle was released
}
