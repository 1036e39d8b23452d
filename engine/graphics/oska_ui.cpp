/*
 * Runs an immediate-mode menu: each step, widget calls such as pushButton append draw commands to
 * one shared Context, test their rectangle against the pointer and report a click found earlier.
 * Per step, beginFrame comes first, then the widget calls, then update, which settles focus, hover
 * and press, prints and draws the recorded commands and empties the list. A click found in update
 * is stored in the item's record and returned by the same widget call in a later step. Colours
 * likewise follow the hover and press that the last update left. Layout runs through a shared
 * cursor, and appearance through one value stack per style variable.
 */
#include "engine/graphics/oska_ui.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_ui_lua.h"
#include "engine/input/oska_input.h"

namespace oska {
namespace ui {

// The variant must hold exactly T: get_if gives null for another alternative and nothing is
// converted, so reading a stored float as a Color throws bad_cast.
template <typename T>
T StyleValue::as() const {
    if (const T* v = std::get_if<T>(&m_value)) return *v;
    throw std::bad_cast();
}
// The template body is in this source file, so other translation units can link only against the
// types instantiated here. A new style type needs its own line.
template ButtonType StyleValue::as<ButtonType>() const;
template float StyleValue::as<float>() const;
template glm::vec2 StyleValue::as<glm::vec2>() const;
template Color StyleValue::as<Color>() const;

namespace {

// Blocking rectangles all use the address of this text as their id.
const char kBlockingName[] = "UI_ID_pushBlocking";

// The order must follow MenuSound: registerBindings loads these by index into menuSounds, and
// playMenuSound picks from there with the enum value.
const char* const kMenuSoundNames[2] = {"menuconfirm", "menuselection"};

// Supplies the bottom entry of each style stack. The type stored here is the one the getters must
// ask for: BUTTON_PADDING is a vec2, so it is read with getVec2. Variables without a default of
// their own get an empty StyleValue.
StyleValue defaultStyle(int var) {
    switch (var) {
        case UI_ELEMENT_MARGIN: return StyleValue(0.04f);
        case UI_LABEL_MIN_WIDTH: return StyleValue(4.0f);
        case TEXT_SIZE_NORMAL: return StyleValue(1.5f);
        case TEXT_COLOR: return StyleValue(Color(1.0f, 1.0f, 1.0f, 1.15f));
        case BUTTON_NORMAL: return StyleValue(Color(1.0f, 1.0f, 1.1f, 0.05f));
        case BUTTON_HOVER: return StyleValue(Color(1.0f, 1.145f, 1.21f, 1.0f));
        case BUTTON_DOWN: return StyleValue(Color(0.333f, 0.333f, 0.333f, 1.0f));
        case BUTTON_PADDING: return StyleValue(glm::vec2(0.18f, 0.05f));
        case BUTTON_MINIMUM_SIZE: return StyleValue(glm::vec2(0.0f, 0.0f));
        case BUTTON_HOVER_TEXT: return StyleValue(Color(0.0f, 0.1f, 0.1f, 0.95f));
        case BUTTON_TYPE: return StyleValue(STANDARD);
        case SCROLLBAR_BACKGROUND: return StyleValue(Color(1.0f, 1.0f, 1.0f, 1.0f));
        case SCROLLBAR_PADDING: return StyleValue();
        case SCROLLBAR_BUTTON_SIZE: return StyleValue();
        case SLIDER_THICKNESS: return StyleValue(0.07f);
        case SLIDER_DRAGGER_SIZE: return StyleValue(glm::vec2(0.1f, 0.37f));
        case SLIDER_BACKGROUND_COLOR: return StyleValue(Color(0.333f, 0.333f, 0.333f, 1.0f));
        case SLIDER_DRAGGER_COLOR: return StyleValue(Color(1.0f, 1.0f, 1.0f, 1.15f));
        case DIALOG_FOCUS_BACKGROUND: return StyleValue(Color(0.069f, 0.045f, 0.137f, 0.9f));
        case DIALOG_BACKGROUND0: return StyleValue(Color(0.0f, 0.0f, 0.0f, 1.2f));
        case DIALOG_BACKGROUND1: return StyleValue(Color(0.0f, 0.0f, 0.0f, 1.2f));
        case TITLE_GLOW: return StyleValue(Color(1.0f, 1.145f, 1.21f, 1.0f));
        default: return StyleValue();
    }
}

SoundObserver g_soundObserver;

// Texts that must live until the end of the step: bump-allocated from blocks
// that are kept and reused, so a step costs no allocation once they exist.
class StepTexts {
public:
    // Returned pointers stay valid when m_blocks grows, because a Block that moves hands over its
    // heap array without moving the characters. They hold until reset lets the space be used
    // again.
    char* allocate(std::size_t size) {
        while (m_current < m_blocks.size()) {
            Block& b = m_blocks[m_current];
            // The subtraction cannot wrap, as used never exceeds size. With 4000 of 4096 bytes
            // used, 96 are left, so a request for 128 moves on to the next block.
            if (b.size - b.used >= size) {
                char* p = b.data.get() + b.used;
                b.used += size;
                return p;
            }
            // The tail of the block passed over stays unused until reset, which keeps the search
            // short: full blocks are not looked at again in this step.
            ++m_current;
        }
        Block b;
        // A text longer than the usual block gets a block of exactly its own size, which is then
        // kept and reused like the others.
        b.size = std::max<std::size_t>(kBlockSize, size);
        b.data = std::make_unique<char[]>(b.size);
        b.used = size;
        m_blocks.push_back(std::move(b));
        m_current = m_blocks.size() - 1;
        return m_blocks.back().data.get();
    }
    // Frees nothing; the old characters are overwritten by later texts, so it must run after the
    // commands that point at them have been drawn.
    void reset() {
        for (Block& b : m_blocks) b.used = 0;
        m_current = 0;
    }

private:
    static constexpr std::size_t kBlockSize = 4096;
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    std::vector<Block> m_blocks;
    std::size_t m_current = 0;
};

StepTexts& stepTexts() {
    static StepTexts texts;
    return texts;
}

// Passes on the result of the assertion, so that callers can leave early instead of indexing
// styleStacks out of range.
bool validVar(GuiStyleVar var) {
    return OSKA_ASSERT(var >= 0 && var < GUI_STYLE_VAR_MAX, "UI style variable index out of range.");
}

// Creates an empty record on first use, so it is meant for ids of real widgets. itemState looks an
// id up without adding one.
ItemRecord& record(std::uint64_t id) { return context().items[id]; }

// The list holds the buttons and sliders pushed since beginFrame, so this also answers whether an
// item is part of the menu at present. A blocking rectangle is not in it.
bool inFocusList(std::uint64_t id) {
    const auto& list = context().focusList;
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The open drop-down or one of its list's items.
bool inOpenList(const Context& c, std::uint64_t id) {
    if (c.openDropDownId == 0 || id == 0) return false;
    return id == c.openDropDownId || std::find(c.dropDownItems.begin(), c.dropDownItems.end(), id) !=
                                         c.dropDownItems.end();
}

void playMenuSound(MenuSound which) {
    Context& c = context();
    // The observer is told before the checks below, so it hears of each menu sound even when no
    // audio is loaded or no engine exists.
    if (g_soundObserver) g_soundObserver(which);
    const AssetHandle<AudioStream>& sound = c.menuSounds[which];
    if (!sound.isLoaded()) return;
    Engine* engine = getEngine();
    if (!engine) return;
    if (AudioSystem* audio = engine->findSystem<AudioSystem>()) audio->play(sound);
}

// ---- text metrics ------------------------------------------------------------------------

const BitmapFont* labelFont() {
    TextSystem* text = TextSystem::instance();
    if (!text || !text->defaultFont().isLoaded()) return nullptr;
    return text->defaultFont().get();
}

// Gives 0 without a loaded font or for a null text, so a layout made then has only padding,
// minimum sizes and margins to go by.
float textWidth(const char* text) {
    const BitmapFont* font = labelFont();
    return font && text ? font->textWidth(text, getFloat(TEXT_SIZE_NORMAL)) : 0.0f;
}

float textHeight(const char* text) {
    const BitmapFont* font = labelFont();
    return font && text ? font->textHeight(text, getFloat(TEXT_SIZE_NORMAL)) : 0.0f;
}

// ---- commands ----------------------------------------------------------------------------

DrawCommand& addCommand(std::int32_t kind) {
    // The reference returned holds until the next command is added, as the list may move its
    // elements when it grows. Fill it in at once, or go back by index as buttonBody does.
    Context& c = context();
    c.drawList.emplace_back();
    DrawCommand& command = c.drawList.back();
    command.kind = kind;
    return command;
}

// Takes the style in force at the moment of the push, so a later pop or set does not change a
// label already recorded.
void addLabel(std::int32_t kind, const char* text, const Rect2f* box, const Rect2f* clip, std::uint8_t alignment) {
    if (!text) text = "";
    const Color color = getColor(TEXT_COLOR);
    const float size = getFloat(TEXT_SIZE_NORMAL);
    DrawCommand& command = addCommand(kind);
    TextRenderRequest& request = command.text;
    request.position = context().cursor;
    if (TextSystem* system = TextSystem::instance()) request.font = system->defaultFont();
    // The pointer is stored, not the characters: the text must stay alive and unchanged until
    // update has printed it. copyForStep makes a copy that lasts that long.
    request.text = text;
    request.length = std::strlen(text);
    request.size = size;
    request.alignment = alignment;
    request.color = color;
    if (box) command.rect = *box;
    if (clip) command.clip = *clip;
    // Pointed at the command's own box just before printing: the list may
    // move before then.
    request.rect = nullptr;
}

void addRect(std::int32_t kind, const Rect2f& rect, const Color& a, const Color& b) {
    DrawCommand& command = addCommand(kind);
    command.rect = rect;
    command.colors[0] = a;
    command.colors[1] = b;
}

// The cursor is the corner with the smaller x and y; widgets grow towards larger y, and the cursor
// moves that way after each of them.
Rect2f rectAtCursor(float w, float h) {
    const glm::vec3& p = context().cursor;
    return Rect2f(p.x, p.y, p.x + w, p.y + h);
}

// Hover test of an interactive item (see the header's overview).
void offerHover(std::uint64_t id) {
    Context& c = context();
    if (c.hoveredId == 0) {
        c.hoveredId = id;
        return;
    }
    // On equal layers the item pushed later wins, as it is drawn on top. With an item of layer 1
    // hovered, one pushed on layer 0 leaves the hover alone, and one on layer 1 takes it.
    if (c.layer >= record(c.hoveredId).layer) c.hoveredId = id;
}

// releaseOnLeave is true for buttons and false for sliders. The edges of the rectangle count as
// inside, so two touching items both match on the shared edge and the layer rule in offerHover
// decides.
void hoverTest(const Rect2f& rect, std::uint64_t id, bool releaseOnLeave) {
    Context& c = context();
    // Recorded whether or not the pointer is inside: after the next update takesPointerAt answers
    // from these rectangles.
    c.pointerTargets.push_back(rect);
    const glm::vec2 p = c.pointer;
    if (p.x >= rect.x0 && p.x <= rect.x1 && p.y >= rect.y0 && p.y <= rect.y1) {
        offerHover(id);
        return;
    }
    // A pointer steered by a gamepad does not take the hold away, nor does
    // leaving a dragged slider.
    if (c.pointerFromGamepad) return;
    if (!releaseOnLeave && c.mouseDown) return;
    if (c.hoveredId == id) c.hoveredId = 0;
    // Losing the hold is what cancels a click: pressAndClick needs the active item to be the
    // hovered one at release, so a button left while pressed does not fire.
    if (c.activeId == id) c.activeId = 0;
}

// The clicked flag of the item, cleared as it is read; the item takes the
// current layer.
bool takeClick(std::uint64_t id) {
    ItemRecord& r = record(id);
    // Set after the item's own hover test, so that items pushed later in the step compare
    // themselves with its present layer.
    r.layer = context().layer;
    if (!r.clicked) return false;
    // One release of the button gives one true result; without the clearing the widget would
    // report the click again in each step.
    r.clicked = false;
    return true;
}

// Steps 1 to 7 of a button: focus, rectangle, hover, colour, label, cursor.
void buttonBody(std::uint64_t id, const char* label, float w, float h, std::uint8_t alignment) {
    Context& c = context();
    const glm::vec2 pad = getVec2(BUTTON_PADDING);
    const glm::vec2 minimum = getVec2(BUTTON_MINIMUM_SIZE);
    const glm::vec3 p = c.cursor;
    // The order of pushing counts: the first item in this list is where the focus goes when
    // nothing else holds it.
    c.focusList.push_back(id);

    // The minimum applies to the content, before the padding. With the default padding of 0.18 by
    // 0.05, a label of 1.0 by 0.3 gives a button of 1.36 by 0.4.
    const Rect2f rect(p.x, p.y, p.x + std::max(w, minimum.x) + 2.0f * pad.x,
                      p.y + std::max(h, minimum.y) + 2.0f * pad.y);
    c.lastItem = rect;
    const ButtonType type = getButtonType(BUTTON_TYPE);
    // The button must be recorded before its label to be drawn beneath it, but its colour is known
    // only after the hover test. The index finds the command again.
    const std::size_t index = c.drawList.size();
    addRect(DRAW_BUTTON, rect, Color(), Color());
    c.drawList[index].buttonType = type;

    hoverTest(rect, id, true);

    bool hoverText = false;
    Color color;
    // Pressed goes before hovered. activeId may have been released a few lines up by the hover
    // test, while lastHoveredId is what the last update settled on, by pointer or by focus.
    if (id == c.activeId) {
        color = getColor(BUTTON_DOWN);
    } else if (id == c.lastHoveredId) {
        color = getColor(BUTTON_HOVER);
        pushColor(TEXT_COLOR, getColor(BUTTON_HOVER_TEXT));
        hoverText = true;
    } else {
        color = getColor(BUTTON_NORMAL);
    }
    c.drawList[index].colors[0] = color;

    // The label box stays ordered when the padding exceeds half the button.
    const Rect2f box(std::min(rect.x0 + pad.x, rect.x1 - pad.x), std::min(rect.y0 + pad.y, rect.y1 - pad.y),
                     std::max(rect.x0 + pad.x, rect.x1 - pad.x), std::max(rect.y0 + pad.y, rect.y1 - pad.y));
    if (hoverText) {
        // Takes the hover text colour off again when the block ends, also if pushLabel throws, so
        // the style stack stays balanced.
        ScopedPop restore(TEXT_COLOR);
        pushLabel(label, box, alignment);
    } else {
        pushLabel(label, box, alignment);
    }
    // Replaces the movement made by pushLabel: the next widget starts at the same x, one margin
    // below the button's lower edge.
    c.cursor = glm::vec3(p.x, rect.y1 + getFloat(UI_ELEMENT_MARGIN), p.z);
}

// Rectangles take the material and colour that the caller has set on graphics; the triangles carry
// the colour in their own vertices as well.
void drawButton(Graphics& graphics, const Rect2f& rect, ButtonType type, const Color& color) {
    const ButtonShape shape = buttonShape(rect, type);
    for (int i = 0; i < shape.rectCount; ++i) graphics.drawRect(shape.rects[i]);
    for (int i = 0; i < shape.triangleCount; ++i) {
        Vertex v[3];
        for (int k = 0; k < 3; ++k) {
            v[k].position = glm::vec4(shape.triangles[i][k], 0.0f, 1.0f);
            v[k].color = glm::vec4(color.r, color.g, color.b, color.a);
        }
        graphics.drawTriangles(v, 1);
    }
}

// The input's pointer in view units through the active area's camera; the
// UI's own pointer without one.
glm::vec2 inputPointer() {
    Engine* engine = getEngine();
    if (engine && engine->getArea()) return Input::cursorViewPosition();
    return context().pointer;
}

}  // namespace

Context& context() {
    static Context c;
    return c;
}

// ---- engine hooks -------------------------------------------------------------------------

void beginFrame() { context().focusList.clear(); }

namespace {

// The pointer moved onto a focusable item, or the real mouse pressed on one:
// the focus is that item's, so the next key moves from there. Over nothing
// (or a blocking rectangle) the focus stays where the keys left it. A press
// of the real mouse outside an open list closes the list and presses
// nothing. A gamepad's press (its A, emulated at the pointer it steers)
// leaves the focus to the d-pad.
void followPointer(Context& c) {
    // Both flags are taken and cleared, so one move or press counts for one update. A pointer at
    // rest therefore does not pull the focus back from the keys.
    const bool moved = c.pointerMoved;
    const bool pressed = c.pointerPressed && !c.pointerFromGamepad;
    c.pointerMoved = false;
    c.pointerPressed = false;
    // This is the hover found by the widgets pushed in this step, before pressAndClick lets the
    // focus override it.
    const std::uint64_t under = c.hoveredId;
    if (c.openDropDownId != 0 && !inOpenList(c, under)) {
        if (pressed) {
            closeDropDown();
            // Keeps the rest of this press from reaching any item: pressAndClick ignores the mouse
            // until the button is up again.
            c.pressSwallowed = true;
            return;
        }
        // Moved onto another control: the list gives way to it.
        if (moved && under != 0 && inFocusList(under)) closeDropDown();
    }
    if ((moved || pressed) && under != 0 && inFocusList(under)) {
        c.focusedId = under;
        c.focusFirstPending = false;
    }
}

// Navigation by keys and the d-pads of the first two gamepads: each newly
// pressed direction moves the focus to the focused widget's neighbour that
// way (or to the first widget of the focus list). Left and Right move a
// focused slider instead.
void navigate(Context& c) {
    // Rows are up, down, right and left. The row number is also compared with the DIRECTION
    // constants and indexes an item's neighbours, so the order has to agree with them.
    static const int kKeys[4][2] = {{GLFW_KEY_W, GLFW_KEY_UP},
                                    {GLFW_KEY_S, GLFW_KEY_DOWN},
                                    {GLFW_KEY_D, GLFW_KEY_RIGHT},
                                    {GLFW_KEY_A, GLFW_KEY_LEFT}};
    // One pad button for each row of kKeys, in the same order.
    static const int kPadButtons[4] = {10, 12, 11, 13};
    for (int dir = 0; dir < 4; ++dir) {
        bool fired = false;
        for (int k = 0; k < 2; ++k) {
            const bool down = Input::isKeyDown(kKeys[dir][k]);
            // Each key has a latch of its own: row 2 with its second key uses 2 * 2 + 1 = 5.
            // Pressing Up while W is held therefore still counts as a new press.
            bool& latch = c.navigationLatches[dir * 2 + k];
            if (down && !latch) fired = true;
            latch = down;
        }
        for (int pad = 0; pad < 2; ++pad) {
            if (Input::isJoystickPresent(pad) && Input::isJoystickButtonPressed(pad, kPadButtons[dir])) fired = true;
        }
        // Comes after the latches are updated, so a key already held while there is no menu does
        // not count as newly pressed once one opens.
        if (!fired || c.focusList.empty()) continue;
        c.focusFirstPending = false;
        // An item gone from the menu holds no place: the keys start afresh.
        if (c.focusedId != 0 && !inFocusList(c.focusedId)) c.focusedId = 0;
        if (c.focusedId != 0 && (dir == DIRECTION_RIGHT || dir == DIRECTION_LEFT) && record(c.focusedId).slider) {
            // Steps meant for another slider are dropped. For the same one they add up until it is
            // next pushed, and Right and Left in one update cancel out.
            if (c.sliderStepId != c.focusedId) c.sliderSteps = 0;
            c.sliderStepId = c.focusedId;
            c.sliderSteps += dir == DIRECTION_RIGHT ? 1 : -1;
            continue;
        }
        if (c.focusedId != 0) {
            // Callers link items by writing to the array that itemState returns; the items of a
            // drop-down are linked in dropDownItem.
            std::uint64_t next = record(c.focusedId).neighbours[dir];
            // Down from an open drop-down leads into its list.
            if (dir == DIRECTION_DOWN && c.focusedId == c.openDropDownId && !c.dropDownItems.empty())
                next = c.dropDownItems.front();
            // A neighbour of 0 leaves the focus where it is. One that is set but was not pushed in
            // this step clears the focus, and the line below then picks the first item.
            if (next != 0) c.focusedId = inFocusList(next) ? next : 0;
        }
        if (c.focusedId == 0) c.focusedId = c.focusList.front();
        // Keys that take the focus out of an open list close it.
        if (c.openDropDownId != 0 && !inOpenList(c, c.focusedId)) {
            c.openDropDownId = 0;
            c.dropDownItems.clear();
        }
    }
    // A list that has just opened: its first item.
    if (c.dropDownOpenedId != 0) {
        // pushDropDown marks the list as opened in the step of the click, and its items are pushed
        // right after, so the focus can enter it in this same update. The mark is cleared in any
        // case, so this is tried once.
        const bool open = c.openDropDownId == c.dropDownOpenedId && !c.dropDownItems.empty();
        if (open && inFocusList(c.dropDownItems.front())) {
            c.focusedId = c.dropDownItems.front();
            c.focusFirstPending = false;
        }
        c.dropDownOpenedId = 0;
    }
    // A menu that has just opened: its first widget, or the one given the
    // focus back when it is there.
    if (c.focusFirstPending && !c.focusList.empty()) {
        // Waits for a step that has pushed some widget, so a menu opened before its first widgets
        // exist still gets its focus.
        c.focusFirstPending = false;
        if (c.focusedId == 0 || !inFocusList(c.focusedId)) c.focusedId = c.focusList.front();
    }
}

// The focus overrides the pointer; then the hover sound, the press and the
// click; the state is kept for the next frame.
void pressAndClick(Context& c) {
    // Followed whether or not anything has the focus: an Enter held down
    // from before a menu opened does not choose its first button.
    const bool enterDown = Input::isKeyDown(GLFW_KEY_ENTER);
    const bool enterPressed = enterDown && !c.enterLatch;
    c.enterLatch = enterDown;
    // The real mouse presses only what lies under the pointer (the focus is
    // kept while it points at nothing); a gamepad's press, emulated at a
    // pointer that the d-pad does not move, presses the focused item.
    if (!c.mouseDown) c.pressSwallowed = false;
    // A press that closed a list stays ignored for as long as the button is held.
    const bool mouseDown = c.mouseDown && !c.pressSwallowed;
    const std::uint64_t under = c.hoveredId;
    // Reads hoveredId at the time of the call, after the focus may have replaced it, while under
    // keeps the item at the pointer. With the pointer over nothing and the focus on a button,
    // under is 0 and differs from hoveredId, so the real mouse presses nothing.
    const auto pressesHovered = [&] { return mouseDown && (under == c.hoveredId || c.pointerFromGamepad); };
    // Only an item pushed in this step is pressed: a focus left on the item
    // of a menu that has gone (play goes on) takes no Enter, which would
    // otherwise choose that item as soon as its menu opened again.
    if (c.focusedId != 0 && inFocusList(c.focusedId)) {
        c.hoveredId = c.focusedId;
        // Enter makes the item active with the mouse up, so the click below follows in this same
        // update. A mouse press waits there for the release.
        if (pressesHovered() || enterPressed) c.activeId = c.hoveredId;
    }

    // Hover sound, press and click.
    if (c.hoveredId != 0) {
        // Compared with the item of the last update, so the sound plays once on arrival and not
        // while the hover stays.
        if (c.hoveredId != c.lastHoveredId) playMenuSound(MENU_SELECTION);
        if (mouseDown) {
            if (pressesHovered()) c.activeId = c.hoveredId;
        } else if (c.activeId == c.hoveredId) {
            // The widget learns of this through takeClick when it is next pushed; nothing is
            // called from here.
            record(c.activeId).clicked = true;
            c.activeId = 0;
            playMenuSound(MENU_CONFIRM);
        }
    }

    // Kept for the next frame.
    c.lastActiveId = c.activeId;
    c.lastHoveredId = c.hoveredId;
    // Lets the hover tests of the next step start from nothing. activeId is kept, as a press can
    // last over many updates.
    c.hoveredId = 0;
}

// Clipped labels, each in a scissored pass of its own.
void drawClippedLabels(Graphics& graphics, Context& c) {
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    const std::uint8_t noCamera = Graphics::NO_CAMERA;
    for (DrawCommand& command : c.drawList) {
        if (command.kind != DRAW_CLIPPED_LABEL) continue;
        if (graphics.beginColored(Graphics::FILL | Graphics::SCISSOR | noCamera, white)) {
            graphics.setScissorRect(command.clip);
            // The list no longer grows at this point, so the address of the command's own box
            // stays good while it is printed.
            command.text.rect = &command.rect;
            // The label is an argument and not the format, so a percent sign in it is printed as
            // it stands.
            graphics.print(command.text, "%s", command.text.text);
            graphics.end();
        }
    }
}

// One command of the pass that draws everything but the clipped labels;
// true when it drew a button.
bool drawCommand(Graphics& graphics, DrawCommand& command) {
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    bool buttonDrawn = false;
    switch (command.kind) {
        case DRAW_LABEL:
        case DRAW_BOXED_LABEL:
            command.text.rect = command.kind == DRAW_BOXED_LABEL ? &command.rect : nullptr;
            graphics.print(command.text, "%s", command.text.text);
            command.text.font.release();
            break;
        case DRAW_CLIPPED_LABEL:
            // Already printed by drawClippedLabels; what is left to do is to let go of the font.
            command.text.font.release();
            break;
        case DRAW_RECT:
            graphics.setMaterial(graphics.colorMaterial());
            graphics.setColor(command.colors[0]);
            graphics.drawRect(command.rect);
            break;
        case DRAW_TEXTURED_RECT:
            // Set anew so that the colour of the command before does not carry over to the
            // texture.
            graphics.setColor(white);
            graphics.setMaterial(command.material);
            graphics.drawRect(command.rect);
            command.material.release();
            break;
        case DRAW_BUTTON:
            graphics.setMaterial(graphics.colorMaterial());
            graphics.setColor(command.colors[0]);
            drawButton(graphics, command.rect, command.buttonType, command.colors[0]);
            buttonDrawn = true;
            break;
        case DRAW_TRIANGLE: {
            graphics.setMaterial(graphics.colorMaterial());
            graphics.setColor(command.colors[0]);
            Vertex v[3];
            const Color& k = command.colors[0];
            for (int i = 0; i < 3; ++i) {
                v[i].position = glm::vec4(command.points[i], 0.0f, 1.0f);
                v[i].color = glm::vec4(k.r, k.g, k.b, k.a);
            }
            graphics.drawTriangles(v, 1);
            break;
        }
        case DRAW_HORIZONTAL_GRADIENT:
            graphics.setMaterial(graphics.colorMaterial());
            graphics.setHorizontalGradient(command.colors[0], command.colors[1]);
            graphics.drawRect(command.rect);
            break;
        case DRAW_VERTICAL_GRADIENT:
            graphics.setMaterial(graphics.colorMaterial());
            graphics.setVerticalGradient(command.colors[0], command.colors[1]);
            graphics.drawRect(command.rect);
            break;
        case DRAW_TEXTURE_DIMENSIONS:
            // Draws nothing itself: it applies to the commands after it until the next one of its
            // kind, and update puts the former rectangle back after the pass.
            graphics.setUVRect(glm::vec4(0.0f, 0.0f, command.dimensions.x, command.dimensions.y));
            break;
        default:
            break;
    }
    return buttonDrawn;
}

// The pointer, over menus with buttons.
void drawPointer(Graphics& graphics, const Context& c) {
    const std::uint8_t noCamera = Graphics::NO_CAMERA;
    const glm::vec2 p = inputPointer();
    if (graphics.beginColoredArc(Graphics::OUTLINE | noCamera, Color(1.1f, 1.2f, 1.3f, 0.8f))) {
        graphics.setLineStyle(Graphics::LineStyle{0.022f, Color(1.0f, 1.0f, 1.0f, 1.0f), 1});
        graphics.drawCircle(Graphics::Circle{p.x, p.y, 0.15f});
        graphics.drawCircle(Graphics::Circle{p.x, p.y, 0.25f});
        graphics.end();
    }
    if (graphics.beginColored(Graphics::FILL | noCamera, Color(1.1f, 1.2f, 1.3f, 0.85f))) {
        // Runs after pressAndClick, so lastHoveredId is already the item settled in this update,
        // and the inner disc turns dark over it without delay.
        if (c.lastHoveredId != 0) graphics.setColor(Color(0.1f, 0.2f, 0.3f, 0.85f));
        graphics.drawCircle(Graphics::Circle{p.x, p.y, 0.15f});
        graphics.setColor(Color(1.1f, 1.2f, 1.3f, 0.2f));
        graphics.drawCircle(Graphics::Circle{p.x, p.y, 0.25f});
        graphics.end();
    }
}

}  // namespace

void update(Graphics& graphics) {
    Context& c = context();
    // The order matters: the pointer sets the focus first, a key pressed in the same update then
    // moves on from there, and the press acts on the focus that results.
    followPointer(c);
    navigate(c);
    pressAndClick(c);
    // Has to come before the main pass, which releases the fonts these labels print with.
    drawClippedLabels(graphics, c);

    // Everything else in one pass.
    const std::uint8_t noCamera = Graphics::NO_CAMERA;
    bool buttonDrawn = false;
    // Saved before the commands run, as any of them may replace it.
    const glm::vec4 uvRect = graphics.uvRect();
    if (graphics.beginColored(Graphics::FILL | noCamera, Color(1.0f, 1.0f, 1.0f, 1.0f))) {
        for (DrawCommand& command : c.drawList) buttonDrawn |= drawCommand(graphics, command);
        graphics.end();
    }
    // Texture dimensions apply to the UI's own rectangles only.
    graphics.setUVRect(uvRect);

    // Also emptied when the pass could not begin, so old commands are not drawn on top of the next
    // step's.
    c.drawList.clear();
    // The finished rectangles stay readable for takesPointerAt while the next step collects its
    // own; swapping lets both lists keep their memory.
    c.lastPointerTargets.swap(c.pointerTargets);
    c.pointerTargets.clear();
    // The commands that pointed at these texts are gone by now. Done any earlier, a label could
    // print characters already overwritten.
    stepTexts().reset();
    if (buttonDrawn && c.pointerSeen) drawPointer(graphics, c);
}

// Notes the pointer and button state for the next update and returns false in each case, so it
// never claims an event for itself.
bool onEvent(const Event& event) {
    Context& c = context();
    switch (event.type) {
        case EVENT_MOUSE_PRESS:
        case EVENT_MOUSE_RELEASE: {
            c.mouseDown = event.type == EVENT_MOUSE_PRESS;
            // Remembered apart from mouseDown, so that update still learns of a press when the
            // release arrives before it runs.
            if (c.mouseDown) c.pointerPressed = true;
            c.pointerSeen = true;
            // Hover is tested where the click happened.
            Engine* engine = getEngine();
            // Without an active area there is no camera to convert with, and the pointer keeps its
            // last position.
            if (engine && engine->getArea()) c.pointer = Input::cursorViewPosition();
            break;
        }
        case EVENT_MOUSE_MOVE: {
            // The next update gives the focus to the item under the pointer.
            c.pointerMoved = true;
            c.pointerSeen = true;
            Engine* engine = getEngine();
            // Input has taken the move before the states see it.
            if (engine && engine->getArea()) c.pointer = Input::cursorViewPosition();
            break;
        }
        default: return false;
    }
    // Reached by mouse events alone. It tells update whether the pointer last came from the real
    // mouse or from a gamepad, which press by different rules.
    c.pointerFromGamepad = event.mouse.synthesized != 0;
    return false;
}

// Brings style, pointer, press and drop-down state back to the start, so a menu begins without
// leftovers. Sounds already held are kept when it is called again, and scripts may be null.
void registerBindings(Assets& assets, ScriptEnvironment* scripts) {
    Context& c = context();
    resetStyle();
    c.activeId = 0;
    c.hoveredId = 0;
    c.lastHoveredId = 0;
    c.lastActiveId = 0;
    c.focusFirstPending = false;
    c.pointerTargets.clear();
    c.lastPointerTargets.clear();
    c.pointer = glm::vec2(0.0f);
    c.pointerMoved = false;
    c.pointerPressed = false;
    c.pressSwallowed = false;
    c.pointerSeen = false;
    c.openDropDownId = 0;
    c.dropDownItems.clear();
    c.dropDownOpenedId = 0;
    c.sliderStepId = 0;
    c.sliderSteps = 0;
    c.mouseDown = false;
    c.cursor = glm::vec3(0.0f);
    for (int i = 0; i < 2; ++i) {
        if (!c.menuSounds[i].entry()) c.menuSounds[i] = assets.getAudioSfx(kMenuSoundNames[i], false);
    }
    if (scripts) registerLuaTables(*scripts);
}

void shutdown() {
    Context& c = context();
    // The Context is a static object that lives until the program exits, so its handles have to be
    // given back here and not in its destructor.
    c.menuSounds[0].release();
    c.menuSounds[1].release();
    // Recorded commands hold font and material handles.
    c.drawList.clear();
}

void setSoundObserver(SoundObserver observer) { g_soundObserver = std::move(observer); }

void resetStyle() {
    Context& c = context();
    for (int i = 0; i < GUI_STYLE_VAR_MAX; ++i) {
        // Drops what was pushed and leaves one entry for the default. The getters rely on it, and
        // pop refuses to remove it.
        c.styleStacks[i].resize(1);
        c.styleStacks[i][0] = defaultStyle(i);
    }
}

// ---- ids and queries --------------------------------------------------------------------------

std::uint64_t hashName(const char* text, std::uint64_t length) {
    std::uint64_t h = 0;
    if (!text) return h;
    for (std::uint64_t i = 0; i < length; ++i) {
        // The cast fixes the sign of bytes from 0x80 upwards, so a name hashes alike whether the
        // compiler's plain char is signed or not.
        const auto b = static_cast<std::int8_t>(text[i]);
        // Wraps modulo 2 to the 64th, which is well defined for unsigned values. For "ab" the
        // steps are 97, then 97 * 31 + 98 = 3105.
        h = h * 31u + static_cast<std::uint64_t>(static_cast<std::int64_t>(b));
    }
    return h;
}

std::uint64_t hashName(const char* text) { return text ? hashName(text, std::strlen(text)) : 0; }

std::uint64_t combineIds(std::uint64_t seed, std::uint64_t value) {
    // The two arguments are not interchangeable, since the shifted seed is mixed in as well. The
    // order in which scopes are nested thus becomes part of an id.
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

// Two widgets of the same name in one scope share an id and a record, and the one pushed first
// takes the click. A pushID around each tells them apart.
std::uint64_t idOf(const char* name) { return combineIds(context().idStack.back(), hashName(name)); }

void pushID(std::uint64_t value) {
    Context& c = context();
    c.idStack.push_back(combineIds(c.idStack.back(), value));
}

// The id follows the address, so an object that moves between steps gives its widgets new ids, and
// their focus and clicks are lost.
void pushID(const void* pointer) { pushID(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer))); }

void popID() {
    Context& c = context();
    // The bottom entry must stay, because idOf and pushID read the back of the stack without a
    // check.
    if (c.idStack.size() <= 1) {
        OSKA_WARN("popID at the root of the id stack is ignored");
        return;
    }
    c.idStack.pop_back();
}

// An address serves as the id, so it can differ from run to run and is of use only within one.
std::uint64_t blockingId() { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(kBlockingName)); }

// Holds for everything pushed from here on until it is set again; update does not put it back.
void setLayer(std::int32_t layer) { context().layer = layer; }

// Answers from the last update and not from the hover tests of the step in progress, so the result
// is the same before and after the widget is pushed.
bool itemIsHovered(std::uint64_t id) { return id == context().lastHoveredId; }

// Looks at the buttons, sliders and blocking rectangles of the last completed step, so the game
// can ask before this step's menu has been pushed.
bool takesPointerAt(glm::vec2 view) {
    for (const Rect2f& r : context().lastPointerTargets) {
        if (r.x0 <= view.x && view.x <= r.x1 && r.y0 <= view.y && view.y <= r.y1) return true;
    }
    return false;
}

// Gives the item's neighbour ids, indexed by direction, for the caller to fill in for the keys.
// Null for id 0 and for an item that has no record yet, so push the widget first.
std::uint64_t* itemState(std::uint64_t id) {
    if (id == 0) return nullptr;
    auto& items = context().items;
    auto found = items.find(id);
    return found == items.end() ? nullptr : found->second.neighbours;
}

void resetHover() {
    Context& c = context();
    // With no focus and the first one pending, navigate gives the focus to the first widget,
    // unless the pointer has taken it before.
    c.focusedId = 0;
    c.focusFirstPending = true;
    // A menu opens afresh: a choice made on a menu that went before it read
    // the choice is dropped, not taken by the new menu's item of that name.
    c.activeId = 0;
    for (auto& [id, item] : c.items) item.clicked = false;
}

// The id need not exist yet: navigate checks it once widgets have been pushed, keeps it if it is
// among them and otherwise takes the first one.
void restoreFocus(std::uint64_t id) {
    Context& c = context();
    c.focusedId = id;
    c.focusFirstPending = true;
}

// Set by buttons, drop-downs and sliders, not by labels or plain rectangles. For a slider it
// leaves out the number printed beside it.
Rect2f lastItemRect() { return context().lastItem; }

// Call it after the menu's widgets have been pushed: right after beginFrame the list is empty and
// the focus would be cleared.
void validateHover() {
    Context& c = context();
    if (inFocusList(c.focusedId)) return;
    c.focusedId = c.focusList.empty() ? 0 : c.focusList.front();
}

// ---- style stacks ---------------------------------------------------------------------------

namespace {
// The value's type is not compared with what the variable normally holds; a mismatch shows when
// the value is read.
void pushStyle(GuiStyleVar var, const StyleValue& value) {
    if (!validVar(var)) return;
    context().styleStacks[var].push_back(value);
}
void setStyle(GuiStyleVar var, const StyleValue& value) {
    if (!validVar(var)) return;
    auto& stack = context().styleStacks[var];
    if (stack.empty()) {
        stack.push_back(value);
    } else {
        // Replaces the top entry alone, so a value set after a push is gone with the matching pop,
        // and the one below returns.
        stack.back() = value;
    }
}
const StyleValue& topStyle(GuiStyleVar var) {
    // Static because a reference to it is returned.
    static const StyleValue none;
    if (!validVar(var)) return none;
    const auto& stack = context().styleStacks[var];
    return stack.empty() ? none : stack.back();
}
}  // namespace

// Each push needs a pop or a ScopedPop: update leaves the stacks as they are, so an extra entry
// would stay in force in the steps after it.
void pushButtonType(GuiStyleVar var, ButtonType value) { pushStyle(var, StyleValue(value)); }
void pushFloat(GuiStyleVar var, float value) { pushStyle(var, StyleValue(value)); }
void pushVec2(GuiStyleVar var, const glm::vec2& value) { pushStyle(var, StyleValue(value)); }
void pushColor(GuiStyleVar var, const Color& value) { pushStyle(var, StyleValue(value)); }
void setButtonType(GuiStyleVar var, ButtonType value) { setStyle(var, StyleValue(value)); }
void setFloat(GuiStyleVar var, float value) { setStyle(var, StyleValue(value)); }
void setVec2(GuiStyleVar var, const glm::vec2& value) { setStyle(var, StyleValue(value)); }
void setColor(GuiStyleVar var, const Color& value) { setStyle(var, StyleValue(value)); }
ButtonType getButtonType(GuiStyleVar var) { return topStyle(var).asButtonType(); }
float getFloat(GuiStyleVar var) { return topStyle(var).asFloat(); }
glm::vec2 getVec2(GuiStyleVar var) { return topStyle(var).asVec2(); }
Color getColor(GuiStyleVar var) { return topStyle(var).asColor(); }

void pop(GuiStyleVar var) {
    if (!validVar(var)) return;
    auto& stack = context().styleStacks[var];
    if (stack.size() <= 1) {
        OSKA_WARN("Popping the last entry of UI style variable %d is ignored", static_cast<int>(var));
        return;
    }
    stack.pop_back();
}

std::size_t styleDepth(GuiStyleVar var) {
    // Checks the range by hand and not through validVar, so asking about an unknown variable gives
    // 0 without an assertion.
    if (var < 0 || var >= GUI_STYLE_VAR_MAX) return 0;
    return context().styleStacks[var].size();
}

ScopedPop::~ScopedPop() noexcept {
    // An exception that left this noexcept destructor would end the program, and the destructor
    // may itself be running because of one.
    try {
        pop(m_var);
    } catch (...) {
    }
}

// ---- layout cursor -----------------------------------------------------------------------------

glm::vec3& cursor() { return context().cursor; }
void setCursor(float x, float y, float z) { context().cursor = glm::vec3(x, y, z); }
void setCursorX(float x) { context().cursor.x = x; }
void setCursorY(float y) { context().cursor.y = y; }
void setCursorZ(float z) { context().cursor.z = z; }
void cursorTranslate(float dx, float dy, float dz) { context().cursor += glm::vec3(dx, dy, dz); }

// ---- widgets ------------------------------------------------------------------------------------

void pushLabel(const char* text) {
    addLabel(DRAW_LABEL, text, nullptr, nullptr, 0);
    context().cursor.y += textHeight(text) + getFloat(UI_ELEMENT_MARGIN);
}

void pushLabel(const char* text, const Rect2f& box, std::uint8_t alignment) {
    addLabel(DRAW_BOXED_LABEL, text, &box, nullptr, alignment);
    // No margin is added here, unlike for a label without a box. The box decides where the text
    // goes, and callers such as buttonBody set the cursor again afterwards.
    context().cursor.y += textHeight(text);
}

void pushClippedLabel(const char* text, const Rect2f& box, const Rect2f& clip, std::uint8_t alignment) {
    addLabel(DRAW_CLIPPED_LABEL, text, &box, &clip, alignment);
    context().cursor.y += textHeight(text);
}

float pushLabelW(const char* text) {
    const float width = std::max(textWidth(text), getFloat(UI_LABEL_MIN_WIDTH));
    addLabel(DRAW_LABEL, text, nullptr, nullptr, 0);
    context().cursor.x += width + getFloat(UI_ELEMENT_MARGIN);
    return width;
}

bool pushButton(const char* name, float w, float h, std::uint64_t& outId, std::uint8_t alignment) {
    const std::uint64_t id = idOf(name);
    outId = id;
    // No height given means the height of one line at the current text size. The width has no such
    // rule and may be 0, which leaves the minimum size and the padding.
    if (h <= 0.0f) h = fontSizeToUnits(getFloat(TEXT_SIZE_NORMAL));
    buttonBody(id, name, w, h, alignment);
    return takeClick(id);
}

bool pushButton(const char* name, float w, float h, std::uint8_t alignment) {
    std::uint64_t id = 0;
    return pushButton(name, w, h, id, alignment);
}

bool pushTextButton(const char* name, std::uint64_t& outId, std::uint8_t alignment) {
    return pushButton(name, textWidth(name), textHeight(name), outId, alignment);
}

bool pushButton(const char* name, std::uint8_t alignment) {
    std::uint64_t id = 0;
    return pushTextButton(name, id, alignment);
}

// True means the list is open: the caller then pushes the items and must call popID afterwards,
// since the drop-down's id is left on the stack as their scope. On false nothing was pushed there.
bool pushDropDown(const char* idName, float minimumWidth, const char* caption, std::uint64_t& outId,
                  std::uint8_t alignment) {
    Context& c = context();
    const std::uint64_t id = idOf(idName);
    outId = id;
    buttonBody(id, caption, std::max(minimumWidth, textWidth(caption)), textHeight(caption), alignment);
    if (takeClick(id)) {
        // With a list open the click closes it; this one opens only when none is, so there is at
        // most one open list.
        c.openDropDownId = c.openDropDownId != 0 ? 0 : id;
        c.dropDownItems.clear();
        if (c.openDropDownId == id) c.dropDownOpenedId = id;
    }
    if (c.openDropDownId != id) return false;
    // Its items follow.
    c.dropDownItems.clear();
    pushID(id);
    // Takes back the margin below the button, so that the first item touches it.
    c.cursor.y -= getFloat(UI_ELEMENT_MARGIN);
    return true;
}

bool pushDropDown(const char* idName, float minimumWidth, const char* caption, std::uint8_t alignment) {
    std::uint64_t id = 0;
    return pushDropDown(idName, minimumWidth, caption, id, alignment);
}

namespace {
// An item of the open list: chained below the one before (the first below
// the drop-down) for the keys; its click chooses it and closes the list, the
// focus back on the drop-down.
bool dropDownItem(const char* name, float w, float h, std::uint64_t& outId, std::uint8_t alignment) {
    Context& c = context();
    const bool clicked = pushButton(name, w, h, outId, alignment);
    const std::uint64_t list = c.openDropDownId;
    // Zero once an item earlier in this step has been chosen and closed the list. The remaining
    // items are then still drawn as plain buttons, but not linked.
    if (list != 0) {
        ItemRecord& item = record(outId);
        // For items A and B this ends with A up to the drop-down, A down to B, B up to A and B
        // down to 0. The 0 keeps the focus on the last item when Down is pressed there.
        item.neighbours[DIRECTION_UP] = c.dropDownItems.empty() ? list : c.dropDownItems.back();
        item.neighbours[DIRECTION_DOWN] = 0;
        if (!c.dropDownItems.empty()) record(c.dropDownItems.back()).neighbours[DIRECTION_DOWN] = outId;
        c.dropDownItems.push_back(outId);
    }
    if (!clicked) return false;
    if (list != 0) {
        c.focusedId = list;
        c.openDropDownId = 0;
        c.dropDownItems.clear();
    }
    return true;
}
}  // namespace

bool pushDropDownItem(const char* name, float w, std::uint64_t& outId, std::uint8_t alignment) {
    return dropDownItem(name, w, fontSizeToUnits(getFloat(TEXT_SIZE_NORMAL)), outId, alignment);
}

bool pushDropDownItem(const char* name, float w, std::uint8_t alignment) {
    std::uint64_t id = 0;
    return pushDropDownItem(name, w, id, alignment);
}

bool pushDropDownItem(const char* name, float w, float h, std::uint8_t alignment) {
    std::uint64_t id = 0;
    return dropDownItem(name, w, h, id, alignment);
}

std::uint64_t openDropDown() { return context().openDropDownId; }

void closeDropDown() {
    Context& c = context();
    if (c.openDropDownId == 0) return;
    // The items will not be pushed again, so a focus on one of them returns to the drop-down. A
    // focus elsewhere is left alone.
    if (inOpenList(c, c.focusedId)) c.focusedId = c.openDropDownId;
    c.openDropDownId = 0;
    c.dropDownItems.clear();
}

bool pushHorizontalSlider(const char* name, float w, float& value, float min, float max, std::uint64_t& outId) {
    Context& c = context();
    const float margin = getFloat(UI_ELEMENT_MARGIN);
    const float t = getFloat(SLIDER_THICKNESS);
    const glm::vec2 d = getVec2(SLIDER_DRAGGER_SIZE);
    // Height of the whole row, which also takes the pointer. With the defaults of 0.07 for the
    // track and 0.37 for the dragger it is 0.37.
    const float e = std::max(t, d.y);
    const glm::vec3 p = c.cursor;
    const Rect2f track(p.x, p.y, p.x + w, p.y + e);
    c.lastItem = track;

    const std::uint64_t id = idOf(name);
    outId = id;
    c.focusList.push_back(id);

    // A slider without travel (no range, or no room for the dragger) keeps its
    // dragger at the start and never changes the value.
    const float span = w - d.x;
    const float range = max - min;
    // Guards the divisions by range and span below, and keeps infinite or NaN limits from reaching
    // the value.
    const bool usable = span > 0.0f && range != 0.0f && std::isfinite(span) && std::isfinite(range);
    // min may be the larger one, for a slider that runs backwards; clamp needs its bounds in
    // order.
    const float lo = std::min(min, max), hi = std::max(min, max);
    float xd = p.x;
    // With a span of 1 and limits 0 and 10, a value of 2.5 puts the dragger 0.25 from the start.
    // With the limits swapped it is (2.5 - 10) / -10 = 0.75.
    if (usable && std::isfinite(value)) xd = p.x + (std::clamp(value, lo, hi) - min) / range * span;

    hoverTest(track, id, false);
    ItemRecord& item = record(id);
    item.layer = c.layer;
    // Tells navigate to turn Left and Right into steps of the value and not into a move of the
    // focus.
    item.slider = true;

    bool changed = false;
    if (id == c.activeId && usable) {
        // The reverse of the dragger's position: 0.4 along a span of 1 gives 4 for limits 0 and
        // 10. A pointer beyond either end is held at that end, so a drag may leave the track.
        const float v = min + (std::clamp(c.pointer.x, p.x, p.x + span) - p.x) / span * range;
        if (v != value) {
            value = v;
            changed = true;
        }
    }
    // Left and Right while focused: a tenth of the range each.
    if (id == c.sliderStepId) {
        if (usable && std::isfinite(value)) {
            // Clamped, so a step from 9.5 towards a limit of 10 stops at 10. At the limit the
            // value stays the same and no change is reported.
            const float v = std::clamp(value + static_cast<float>(c.sliderSteps) * range / kSliderKeySteps, lo, hi);
            if (v != value) {
                value = v;
                changed = true;
            }
        }
        // Cleared even when the slider could not use the steps, so they are not applied later.
        c.sliderStepId = 0;
        c.sliderSteps = 0;
    }

    // pushRect moves the cursor, so it is set again before each part. The parts go from back to
    // front: row, track, dragger.
    c.cursor = p;
    pushRect(w, e, getColor(id == c.lastHoveredId ? BUTTON_HOVER : BUTTON_NORMAL));
    // Centres the track in the row: with the default sizes it starts (0.37 - 0.07) / 2 = 0.15
    // below the top.
    c.cursor = glm::vec3(p.x, p.y + std::max(e - t, 0.0f) * 0.5f, p.z);
    pushRect(w, t, getColor(SLIDER_BACKGROUND_COLOR));
    c.cursor = glm::vec3(xd, p.y + std::max(e - d.y, 0.0f) * 0.5f, p.z);
    pushRect(d.x, d.y, getColor(SLIDER_DRAGGER_COLOR));

    // The label keeps just a pointer until update prints it, so an array on this function's stack
    // would be gone by then.
    char* text = stepTexts().allocate(128);
    // Shows the value rounded to a whole number, at least two characters wide; the value itself
    // keeps its fraction.
    std::snprintf(text, 128, "%2.0f", static_cast<double>(value));
    const glm::vec2 pad = getVec2(BUTTON_PADDING);
    c.cursor = p;
    pushLabel(text, Rect2f(p.x + w + pad.x, p.y, p.x + w + pad.x + w, p.y + e), ALIGN_CENTER_LEFT);

    // One margin below the row, whatever the parts and the number have done to the cursor.
    c.cursor = glm::vec3(p.x, p.y + e + margin, p.z);
    return changed;
}

bool pushHorizontalSlider(const char* name, float w, float& value, float min, float max) {
    std::uint64_t id = 0;
    return pushHorizontalSlider(name, w, value, min, max, id);
}

void pushRect(float w, float h, const Color& color) {
    addRect(DRAW_RECT, rectAtCursor(w, h), color, color);
    context().cursor.y += h + getFloat(UI_ELEMENT_MARGIN);
}

void pushRect(float w, float h, const AssetHandle<RenderMaterial2>& material) {
    DrawCommand& command = addCommand(DRAW_TEXTURED_RECT);
    command.rect = rectAtCursor(w, h);
    command.material = material;
    context().cursor.y += h + getFloat(UI_ELEMENT_MARGIN);
}

float pushRect(float w, const AssetHandle<RenderMaterial2>& material) {
    // Until the texture is there nothing is recorded and the cursor stays, so widgets below move
    // down once it has loaded.
    if (!material.isLoaded() || !material->diffuse.isLoaded()) return 0.0f;
    const Texture2D& texture = *material->diffuse.get();
    if (texture.width == 0) return 0.0f;
    // Keeps the proportions of the texture: at width 2, one of 512 by 256 gives a height of 1. The
    // zero width ruled out above would divide by zero.
    const float h = w * static_cast<float>(texture.height) / static_cast<float>(texture.width);
    pushRect(w, h, material);
    return h;
}

// The points are offsets from the cursor. It then moves by the triangle's own height, so for y
// values 0.1, 0.1 and 0.5 that is 0.4 plus the margin, without the 0.1 above the triangle.
void pushTri(const glm::vec2& p1, const glm::vec2& p2, const glm::vec2& p3, const Color& color) {
    Context& c = context();
    const glm::vec2 at(c.cursor.x, c.cursor.y);
    DrawCommand& command = addCommand(DRAW_TRIANGLE);
    command.points[0] = at + p1;
    command.points[1] = at + p2;
    command.points[2] = at + p3;
    command.colors[0] = color;
    const float top = std::min({p1.y, p2.y, p3.y});
    const float bottom = std::max({p1.y, p2.y, p3.y});
    c.cursor.y += bottom - top + getFloat(UI_ELEMENT_MARGIN);
}

void pushHorizontalGradient(float w, float h, const Color& left, const Color& right) {
    addRect(DRAW_HORIZONTAL_GRADIENT, rectAtCursor(w, h), left, right);
    context().cursor.y += h + getFloat(UI_ELEMENT_MARGIN);
}

void pushVerticalGradient(float w, float h, const Color& top, const Color& bottom) {
    addRect(DRAW_VERTICAL_GRADIENT, rectAtCursor(w, h), top, bottom);
    context().cursor.y += h + getFloat(UI_ELEMENT_MARGIN);
}

void pushBlocking(float w, float h, const Color& color) {
    Context& c = context();
    // Kept because pushRect moves the cursor below the rectangle. To place widgets on top of it,
    // set the cursor back first.
    const glm::vec3 p = c.cursor;
    pushRect(w, h, color);
    c.pointerTargets.emplace_back(p.x, p.y, p.x + w, p.y + h);
    if (p.x <= c.pointer.x && c.pointer.x <= p.x + w && p.y <= c.pointer.y && c.pointer.y <= p.y + h) {
        // Takes the hover without comparing layers, so items pushed before it are covered. Its
        // layer is recorded for offerHover: after a rectangle on layer 1, a button on layer 0
        // cannot take the hover, while one on layer 1 can.
        c.hoveredId = blockingId();
        record(blockingId()).layer = c.layer;
    }
}

void setTextureDimensions(float width, float height) {
    addCommand(DRAW_TEXTURE_DIMENSIONS).dimensions = glm::vec2(width, height);
}

const char* copyForStep(const char* text) {
    if (!text) return "";
    // Room for the terminating zero, which the memcpy below copies along.
    const std::size_t n = std::strlen(text) + 1;
    char* copy = stepTexts().allocate(n);
    std::memcpy(copy, text, n);
    return copy;
}

// ---- button shapes -------------------------------------------------------------------------------

ButtonShape buttonShape(const Rect2f& r, ButtonType type) {
    // Wings reach beyond the given rectangle, while hoverTest uses the rectangle alone, so the
    // pointer over a wing does not hover the button.
    ButtonShape s;
    const float x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
    // The height at which the wings stop being straight and begin to slope in: for a button from 0
    // to 1 it is 0.6.
    const float n = y0 + 0.6f * (y1 - y0);
    // Neither helper checks for room: SPECIAL0 needs the most, with five rectangles and six
    // triangles, and the arrays of ButtonShape must hold that many.
    auto rect = [&s](float a, float b, float c, float d) { s.rects[s.rectCount++] = Rect2f(a, b, c, d); };
    auto tri = [&s](glm::vec2 a, glm::vec2 b, glm::vec2 c) {
        s.triangles[s.triangleCount][0] = a;
        s.triangles[s.triangleCount][1] = b;
        s.triangles[s.triangleCount][2] = c;
        ++s.triangleCount;
    };
    // The offsets are sums of 0.23, 0.205, 0.135, 0.07 and 0.11.
    const float wing = 0.23f;
    const float outer = wing + 0.205f;  // 0.435
    const float inner = outer - 0.135f;  // 0.3
    const float tip = 0.07f;
    const float foot = tip + 0.11f;  // 0.18
    switch (type) {
        case RECTANGULAR: rect(x0, y0, x1, y1); break;
        case STANDARD:
            rect(x0, y0, x1, y1);
            // The wing is straight down to n; the triangle below it then slopes back to the
            // button's lower corner.
            rect(x1, y0, x1 + wing, n);
            tri({x1, n}, {x1 + wing, n}, {x1, y1});
            break;
        case SPECIAL0:
            rect(x0 - wing, y0, x0, n);
            rect(x1, y0, x1 + wing, n);
            // A separate band on each side, from 0.3 to 0.435 outwards. The wing ends at 0.23,
            // which leaves a gap of 0.07 between them.
            rect(x0 - outer, y0, x0 - inner, n);
            rect(x1 + inner, y0, x1 + outer, n);
            rect(x0, y0, x1, y1);
            tri({x0 - wing, n}, {x0, n}, {x0, y1});
            tri({x1, n}, {x1 + wing, n}, {x1, y1});
            // The lower part of the band is a slanted quad made of two triangles: from 0.3 and
            // 0.435 at n it runs in to 0.07 and 0.18 at the bottom edge.
            tri({x0 - outer, n}, {x0 - inner, n}, {x0 - tip, y1});
            tri({x0 - outer, n}, {x0 - tip, y1}, {x0 - foot, y1});
            tri({x1 + inner, n}, {x1 + outer, n}, {x1 + tip, y1});
            tri({x1 + outer, n}, {x1 + foot, y1}, {x1 + tip, y1});
            break;
        // An unknown type gives an empty shape: nothing is drawn for the button, but its label and
        // its hover test are not affected.
        default: break;
    }
    return s;
}

}  // namespace ui
}  // namespace oska
