#pragma once
// The game's immediate-mode user interface: every menu of the game states and
// of the Lua scripts.
//
// There is no widget tree. During a fixed step the drawing code pushes
// widgets in layout order; each push appends draw commands and moves the
// layout cursor, and the interactive ones (buttons, drop-downs, sliders)
// register their id for keyboard and gamepad focus and test the pointer. At
// the end of the step update() resolves focus, hover and activation, plays
// the menu sounds and draws everything through the drawing context in view
// units (16 x 9, y down, no camera). A click is reported by the widget's push
// one step after the release that caused it.
//
// The engine drives it: beginFrame() at the start of every fixed step,
// setLayer(state index) before each game state's drawUI, update(graphics) at
// the end of the step, onEvent() from the base engine state,
// registerBindings() once at initialisation and shutdown() first at shutdown.
//
// Main thread only; nothing is locked.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/ecs/oska_text_system.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_rect.h"

namespace oska {

class Assets;
class AudioStream;
class Graphics;
class RenderMaterial2;
class ScriptEnvironment;
struct Event;

namespace ui {

// ---- style ------------------------------------------------------------------------

enum GuiStyleVar : std::int32_t {
    UI_ELEMENT_MARGIN = 0,
    UI_LABEL_MIN_WIDTH = 1,
    TEXT_SIZE_NORMAL = 2,
    TEXT_COLOR = 3,
    BUTTON_NORMAL = 4,
    BUTTON_HOVER = 5,
    BUTTON_DOWN = 6,
    BUTTON_PADDING = 7,
    BUTTON_MINIMUM_SIZE = 8,
    BUTTON_HOVER_TEXT = 9,
    BUTTON_TYPE = 10,
    SCROLLBAR_BACKGROUND = 11,
    SCROLLBAR_PADDING = 12,
    SCROLLBAR_BUTTON_SIZE = 13,
    SLIDER_THICKNESS = 14,
    SLIDER_DRAGGER_SIZE = 15,
    SLIDER_BACKGROUND_COLOR = 16,
    SLIDER_DRAGGER_COLOR = 17,
    DIALOG_FOCUS_BACKGROUND = 18,
    DIALOG_BACKGROUND0 = 19,
    DIALOG_BACKGROUND1 = 20,
    TITLE_GLOW = 21,
    GUI_STYLE_VAR_MAX = 22,  // the count; has no stack
};

// The shape of a button.
enum ButtonType : std::int32_t {
    RECTANGULAR = 0,
    STANDARD = 1,
    SPECIAL0 = 2,
};

// The alignment flags of text requests (X left 1, centre 2, right 4; Y top 8,
// centre 16, bottom 32).
using TextAlignment = ::oska::TextAlignment;
using ::oska::ALIGN_X_LEFT;
using ::oska::ALIGN_X_CENTER;
using ::oska::ALIGN_X_RIGHT;
using ::oska::ALIGN_Y_TOP;
using ::oska::ALIGN_Y_CENTER;
using ::oska::ALIGN_Y_BOTTOM;
using ::oska::ALIGN_TOP_LEFT;
using ::oska::ALIGN_CENTER_LEFT;
using ::oska::ALIGN_BOTTOM_LEFT;
using ::oska::ALIGN_TOP_CENTER;
using ::oska::ALIGN_CENTER_CENTER;
using ::oska::ALIGN_BOTTOM_CENTER;
using ::oska::ALIGN_TOP_RIGHT;
using ::oska::ALIGN_CENTER_RIGHT;
using ::oska::ALIGN_BOTTOM_RIGHT;

// One entry of a style stack: nothing (kind 0), a button type (1), a float
// (2), a vec2 (3) or a colour (4). Reading another kind throws std::bad_cast.
class StyleValue {
public:
    StyleValue() = default;
    StyleValue(ButtonType v) : m_value(v) {}
    StyleValue(float v) : m_value(v) {}
    StyleValue(const glm::vec2& v) : m_value(v) {}
    StyleValue(const Color& v) : m_value(v) {}

    std::size_t kind() const { return m_value.index(); }
    ButtonType asButtonType() const { return as<ButtonType>(); }
    float asFloat() const { return as<float>(); }
    glm::vec2 asVec2() const { return as<glm::vec2>(); }
    Color asColor() const { return as<Color>(); }

private:
    template <typename T>
    T as() const;
    std::variant<std::monostate, ButtonType, float, glm::vec2, Color> m_value;
};

// ---- items and draw commands ----------------------------------------------------------

// Directions of focus movement; the index into ItemRecord::neighbours.
enum Direction : std::int32_t { DIRECTION_UP = 0, DIRECTION_DOWN = 1, DIRECTION_RIGHT = 2, DIRECTION_LEFT = 3 };

struct ItemRecord {
    bool clicked = false;     // set by update(); the item's next push returns true and clears it
    std::int32_t layer = 0;   // the layer current at the item's last push
    // Where focus moves for up, down, right, left; 0 keeps it in place.
    std::uint64_t neighbours[4] = {0, 0, 0, 0};
    // A slider: Left and Right move its value, not the focus.
    bool slider = false;
};

enum DrawCommandKind : std::int32_t {
    DRAW_LABEL = 0,
    DRAW_BOXED_LABEL = 1,
    DRAW_CLIPPED_LABEL = 2,
    DRAW_RECT = 3,
    DRAW_TEXTURED_RECT = 4,
    DRAW_BUTTON = 5,
    DRAW_TRIANGLE = 6,
    DRAW_HORIZONTAL_GRADIENT = 7,
    DRAW_VERTICAL_GRADIENT = 8,
    DRAW_TEXTURE_DIMENSIONS = 9,
};

// One recorded widget part. Which fields mean something depends on the kind:
// labels use `text` (and `rect` as the box, `clip` for clipped labels),
// rectangles, buttons and gradients `rect`, `colors` and `buttonType`,
// textured rectangles `rect` and `material`, triangles `points` and
// colors[0], texture dimensions `dimensions`.
struct DrawCommand {
    DrawCommand() : text("", 0) {}
    std::int32_t kind = DRAW_RECT;
    TextRenderRequest text;  // the text is the caller's, not copied
    Rect2f rect;
    Rect2f clip;
    Color colors[2];
    ButtonType buttonType = STANDARD;
    glm::vec2 points[3] = {};
    glm::vec2 dimensions{0.0f};
    AssetHandle<RenderMaterial2> material;
};

// The one UI state.
struct Context {
    std::vector<DrawCommand> drawList;
    std::uint64_t activeId = 0;
    std::uint64_t hoveredId = 0;
    std::uint64_t lastHoveredId = 0;
    std::uint64_t lastActiveId = 0;
    glm::vec2 pointer{0.0f};
    bool mouseDown = false;
    bool pointerFromGamepad = false;
    glm::vec3 cursor{0.0f};
    std::int32_t layer = 0;
    std::unordered_map<std::uint64_t, ItemRecord> items;  // node addresses are stable
    AssetHandle<AudioStream> menuSounds[2];                // "menuconfirm", "menuselection"
    std::vector<std::uint64_t> idStack{0};
    // The item focused by keys, gamepad or pointer: the pointer moved onto
    // an item focuses it, moved over nothing it leaves the focus as it is.
    std::uint64_t focusedId = 0;
    // The focus starts afresh (resetHover): the first focusable widget of
    // the next step that pushes one takes it, unless the pointer moves or a
    // key moves the focus first. A focus given back (restoreFocus) is kept
    // then if that step pushes its item.
    bool focusFirstPending = false;
    // The rectangle of the last button, drop-down or slider pushed.
    Rect2f lastItem;

    // Ids of the focusable widgets pushed this step, in push order.
    std::vector<std::uint64_t> focusList;
    // Where the items that take the pointer (buttons, drop-downs, sliders,
    // blocking rectangles) lie: pushed this step, and in the last step.
    std::vector<Rect2f> pointerTargets;
    std::vector<Rect2f> lastPointerTargets;
    std::uint64_t openDropDownId = 0;
    // The items of the open drop-down's list, in push order (the last
    // step's until the drop-down is pushed again).
    std::vector<std::uint64_t> dropDownItems;
    // A drop-down whose list opened this step: its first item takes the focus.
    std::uint64_t dropDownOpenedId = 0;
    // Pointer events since the last update: it moved (an item under it
    // takes the focus); a button went down.
    bool pointerMoved = false;
    bool pointerPressed = false;
    // The real mouse's press that closed an open list presses nothing else
    // until it is released.
    bool pressSwallowed = false;
    // The mouse has moved or pressed once: the pointer is drawn from then on,
    // not in the window's corner before.
    bool pointerSeen = false;
    // Key steps for a focused slider (Left -1, Right +1 each), applied at its
    // next push.
    std::uint64_t sliderStepId = 0;
    std::int32_t sliderSteps = 0;
    std::vector<StyleValue> styleStacks[GUI_STYLE_VAR_MAX];
    // Held keys become single presses: W, Up, S, Down, D, Right, A, Left.
    bool navigationLatches[8] = {};
    bool enterLatch = false;
};

// The UI state itself (tests and the Lua binding read and write it).
Context& context();

// ---- engine hooks ---------------------------------------------------------------------

// Empties the focus list.
void beginFrame();
// Navigation, activation, sounds and drawing; empties the draw list.
void update(Graphics& graphics);
// Mouse press, move and release; always false.
bool onEvent(const Event& event);
// Resets the style and the interaction state, looks the menu sounds up and
// publishes the Lua tables (registerLuaTables) when a script environment is
// given.
void registerBindings(Assets& assets, ScriptEnvironment* scripts);
// Releases the menu sounds.
void shutdown();
void resetStyle();
// The current value of every style variable as a tree in the editor's GUI.
void inspectStyle();

// The menu sounds, as indices into Context::menuSounds.
enum MenuSound : std::int32_t { MENU_CONFIRM = 0, MENU_SELECTION = 1 };
// Sees every menu sound the UI asks for (the sound is played as well; an
// empty handle plays nothing). Null removes the observer.
using SoundObserver = std::function<void(MenuSound)>;
void setSoundObserver(SoundObserver observer);

// ---- ids and queries ---------------------------------------------------------------------

std::uint64_t hashName(const char* text);
std::uint64_t hashName(const char* text, std::uint64_t length);
std::uint64_t combineIds(std::uint64_t seed, std::uint64_t value);
std::uint64_t idOf(const char* name);
void pushID(std::uint64_t value);
void pushID(const void* pointer);
void popID();
// The one id every blocking rectangle uses.
std::uint64_t blockingId();
void setLayer(std::int32_t layer);
bool itemIsHovered(std::uint64_t id);
// An item of the last step that takes the pointer lies under the view point
// (x 0..16, y 0..9): a click there is the UI's.
bool takesPointerAt(glm::vec2 view);
// The four neighbour ids (up, down, right, left) of the item, or null for id
// 0 and ids never pushed. Valid for the program's life.
std::uint64_t* itemState(std::uint64_t id);
// The focus starts afresh, as a menu opens: nothing is focused now, and the
// first focusable widget of the next step that pushes one takes the focus (a
// key's move or the pointer's comes first), so that the first Enter chooses
// a menu's first button.
void resetHover();
// The focus goes back to the item (a menu's button a screen above it was
// opened from, as that screen closes): it is the item's when the next step
// that pushes focusable widgets pushes it, else that step's first widget's.
void restoreFocus(std::uint64_t id);
void validateHover();
// Where the last button, drop-down or slider pushed lies (its rectangle
// without the wings of its type).
Rect2f lastItemRect();

// ---- style stacks ---------------------------------------------------------------------

void pushButtonType(GuiStyleVar var, ButtonType value);
void pushFloat(GuiStyleVar var, float value);
void pushVec2(GuiStyleVar var, const glm::vec2& value);
void pushColor(GuiStyleVar var, const Color& value);
void setButtonType(GuiStyleVar var, ButtonType value);
void setFloat(GuiStyleVar var, float value);
void setVec2(GuiStyleVar var, const glm::vec2& value);
void setColor(GuiStyleVar var, const Color& value);
ButtonType getButtonType(GuiStyleVar var);
float getFloat(GuiStyleVar var);
glm::vec2 getVec2(GuiStyleVar var);
Color getColor(GuiStyleVar var);
// Removes the top value; the last entry of a stack is kept.
void pop(GuiStyleVar var);
// The number of entries on a variable's stack (0 for unknown variables).
std::size_t styleDepth(GuiStyleVar var);

// Pops its variable when the scope ends.
class ScopedPop {
public:
    explicit ScopedPop(GuiStyleVar var) : m_var(var) {}
    ~ScopedPop() noexcept;
    ScopedPop(const ScopedPop&) = delete;
    ScopedPop& operator=(const ScopedPop&) = delete;

private:
    GuiStyleVar m_var;
};

// ---- layout cursor ------------------------------------------------------------------------

glm::vec3& cursor();
void setCursor(float x, float y, float z);
void setCursorX(float x);
void setCursorY(float y);
void setCursorZ(float z);
void cursorTranslate(float dx, float dy, float dz);

// ---- widgets ---------------------------------------------------------------------------------
// Widths, heights and positions in view units. Label texts are not copied:
// they must stay valid until the end of the fixed step (see copyForStep).

void pushLabel(const char* text);
void pushLabel(const char* text, const Rect2f& box, std::uint8_t alignment);
void pushClippedLabel(const char* text, const Rect2f& box, const Rect2f& clip, std::uint8_t alignment);
float pushLabelW(const char* text);

bool pushButton(const char* name, float w, float h, std::uint64_t& outId, std::uint8_t alignment);
bool pushButton(const char* name, float w, float h, std::uint8_t alignment);
bool pushTextButton(const char* name, std::uint64_t& outId, std::uint8_t alignment);
bool pushButton(const char* name, std::uint8_t alignment);

// A button whose click opens (or closes) its list; true while the list is
// open: the caller then pushes the items and calls popID. The keys move from
// the button down into the list, up and down through its items; Enter or a
// click on an item chooses it and closes the list, the focus back on the
// button. A press of the real mouse anywhere else closes the list and presses
// nothing; so do keys that take the focus out of it.
bool pushDropDown(const char* idName, float minimumWidth, const char* caption, std::uint64_t& outId,
                  std::uint8_t alignment);
bool pushDropDown(const char* idName, float minimumWidth, const char* caption, std::uint8_t alignment);
bool pushDropDownItem(const char* name, float w, std::uint64_t& outId, std::uint8_t alignment);
bool pushDropDownItem(const char* name, float w, std::uint8_t alignment);
bool pushDropDownItem(const char* name, float w, float h, std::uint8_t alignment);
// The drop-down whose list is open; 0 when none.
std::uint64_t openDropDown();
// Closes the open list without a choice (Escape); the focus, when it was in
// the list, goes back to the drop-down.
void closeDropDown();

// The slider moves by a tenth of its range for each Left or Right while it
// has the focus; the focused slider is drawn on BUTTON_HOVER.
constexpr float kSliderKeySteps = 10.0f;

bool pushHorizontalSlider(const char* name, float w, float& value, float min, float max, std::uint64_t& outId);
bool pushHorizontalSlider(const char* name, float w, float& value, float min, float max);

void pushRect(float w, float h, const Color& color);
void pushRect(float w, float h, const AssetHandle<RenderMaterial2>& material);
// The height that keeps the texture's aspect; 0 and nothing pushed when the
// material or its texture is missing.
float pushRect(float w, const AssetHandle<RenderMaterial2>& material);
void pushTri(const glm::vec2& p1, const glm::vec2& p2, const glm::vec2& p3, const Color& color);
void pushHorizontalGradient(float w, float h, const Color& left, const Color& right);
void pushVerticalGradient(float w, float h, const Color& top, const Color& bottom);
void pushBlocking(float w, float h, const Color& color);
void setTextureDimensions(float width, float height);

// A copy of the text that lives until the end of the fixed step (the
// engine's per-step arena, else the UI's own storage), for label texts whose
// owner may go away earlier (Lua strings).
const char* copyForStep(const char* text);

// ---- button shapes ---------------------------------------------------------------------------

// The rectangles and triangles a button of the type covers.
struct ButtonShape {
    Rect2f rects[5];
    int rectCount = 0;
    glm::vec2 triangles[6][3];
    int triangleCount = 0;
};
ButtonShape buttonShape(const Rect2f& rect, ButtonType type);

}  // namespace ui
}  // namespace oska
