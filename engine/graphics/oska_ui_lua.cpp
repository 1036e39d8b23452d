/*
 * Publishes the UI to Lua as the global tables TextAlignment, ui and style, and makes Variant
 * constructible from scripts as TimelineValue. registerLuaTables runs one publisher after another
 * on the script environment's state; each builds a table on the Lua stack, fills it through the
 * small helpers and ends by assigning it to a global. The bound lambdas keep no state of their
 * own: they forward to the same ui functions C++ callers use, so scripts and game states share one
 * Context. On the way in, texts are copied for the step, and style variable and button type
 * numbers are checked against their range.
 */
#include "engine/graphics/oska_ui_lua.h"

#include <cstdint>
#include <string>
#include <tuple>

#include "engine/animation/oska_variant.h"
#include "engine/graphics/oska_ui.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_script_environment.h"

namespace oska {
// Only handles to the material pass through these bindings, so the incomplete type is enough.
class RenderMaterial2;

namespace lua {
// A light userdata argument (its pointer value is what counts).
struct LightPointer {
    const void* pointer = nullptr;
};
// Lets a bound function take a LightPointer. check refuses numbers, nil and full userdata, and get
// relies on it: lua_touserdata would also return an address for full userdata, and null for other
// values.
template <>
struct Stack<LightPointer> {
    static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TLIGHTUSERDATA; }
    static LightPointer get(lua_State* L, int i) { return LightPointer{lua_touserdata(L, i)}; }
};
}  // namespace lua

namespace ui {
namespace {

using Material = AssetHandle<RenderMaterial2>;

// Style variables with a stack; the count itself and anything outside are
// refused before they index a stack.
GuiStyleVar styleVar(std::int64_t var) {
    // The test runs on the full 64-bit number, before the cast. Narrowing first would let
    // 4294967299 pass as 3, which is TEXT_COLOR. With 22 variables the accepted range is 0 to 21,
    // so 22 itself is refused.
    if (var < 0 || var >= GUI_STYLE_VAR_MAX) {
        throw lua::Error("style variable " + std::to_string(var) + " is out of range (0 to " +
                         std::to_string(GUI_STYLE_VAR_MAX - 1) + ")");
    }
    return static_cast<GuiStyleVar>(var);
}

ButtonType buttonType(std::int64_t type) {
    // The range test relies on the button types being contiguous, with SPECIAL0 the last; a type
    // added after it needs the upper bound moved.
    if (type < RECTANGULAR || type > SPECIAL0) throw lua::Error("unknown button type " + std::to_string(type));
    return static_cast<ButtonType>(type);
}

// Lua strings may be collected before the UI draws at the end of the step:
// every text the UI keeps is copied for the step.
const char* stepText(const std::string& text) { return copyForStep(text.c_str()); }

// Expects the target table on top of the Lua stack. The pushed function moves the table to index
// -2, and lua_setfield pops the function again, so the table is back on top for the next call.
// Several callables given here share one Lua name.
template <typename... F>
void setFunction(lua_State* L, const char* name, F... overloads) {
    lua::pushOverloads(L, overloads...);
    lua_setfield(L, -2, name);
}

struct NamedValue {
    const char* name;
    lua_Integer value;
};

// Has the same stack contract as setFunction: the table is on top before and after, and each
// integer is popped as it is stored. A count of 0 changes nothing.
void setIntegers(lua_State* L, const NamedValue* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        lua_pushinteger(L, values[i].value);
        lua_setfield(L, -2, values[i].name);
    }
}

void publishTextAlignment(lua_State* L) {
    static const NamedValue kAlignments[] = {
        {"ALIGN_X_LEFT", ALIGN_X_LEFT},
        {"ALIGN_X_CENTER", ALIGN_X_CENTER},
        {"ALIGN_X_RIGHT", ALIGN_X_RIGHT},
        {"ALIGN_Y_TOP", ALIGN_Y_TOP},
        {"ALIGN_Y_BOTTOM", ALIGN_Y_BOTTOM},
        {"ALIGN_TOP_LEFT", ALIGN_TOP_LEFT},
        {"ALIGN_CENTER_LEFT", ALIGN_CENTER_LEFT},
        {"ALIGN_BOTTOM_LEFT", ALIGN_BOTTOM_LEFT},
        {"ALIGN_TOP_CENTER", ALIGN_TOP_CENTER},
        {"ALIGN_CENTER_CENTER", ALIGN_CENTER_CENTER},
        {"ALIGN_BOTTOM_CENTER", ALIGN_BOTTOM_CENTER},
        {"ALIGN_TOP_RIGHT", ALIGN_TOP_RIGHT},
        {"ALIGN_CENTER_RIGHT", ALIGN_CENTER_RIGHT},
        {"ALIGN_BOTTOM_RIGHT", ALIGN_BOTTOM_RIGHT},
    };
    lua_newtable(L);
    setIntegers(L, kAlignments, std::size(kAlignments));
    // Assigning the global also pops the table, which leaves the stack at the height it had on
    // entry.
    lua_setglobal(L, "TextAlignment");
}

void publishUi(lua_State* L) {
    lua_newtable(L);
    setFunction(L, "setLayer", [](std::int32_t layer) { setLayer(layer); });
    setFunction(L, "itemIsHovered", [](std::uint64_t id) { return itemIsHovered(id); });
    // The return type is spelled out because a lambda would otherwise deduce glm::vec3 and hand
    // the binding a copy instead of a reference to the UI's own cursor.
    setFunction(L, "cursor", []() -> glm::vec3& { return cursor(); });
    setFunction(L, "setCursor", [](float x, float y, float z) { setCursor(x, y, z); });
    setFunction(L, "setCursorX", [](float x) { setCursorX(x); });
    setFunction(L, "setCursorY", [](float y) { setCursorY(y); });
    setFunction(L, "setCursorZ", [](float z) { setCursorZ(z); });
    setFunction(L, "cursorTranslate", [](float dx, float dy, float dz) { cursorTranslate(dx, dy, dz); });
    // An id can be given as an integer or as a light userdata, whose address then serves as the
    // id's source. Either form adds to the id stack and needs its own popID.
    setFunction(
        L, "pushID", [](std::uint64_t id) { pushID(id); },
        [](lua::LightPointer p) { pushID(p.pointer); });
    setFunction(L, "popID", []() { popID(); });
    setFunction(L, "setTextureDimensions", [](float w, float h) { setTextureDimensions(w, h); });
    // The short form takes name and alignment, the long one puts width and height between them.
    // Both use the C++ versions without outId, so a script receives only the clicked result.
    setFunction(
        L, "pushButton",
        [](const std::string& name, std::uint8_t alignment) { return pushButton(stepText(name), alignment); },
        [](const std::string& name, float w, float h, std::uint8_t alignment) {
            return pushButton(stepText(name), w, h, alignment);
        });
    setFunction(
        L, "pushLabel", [](const std::string& text) { pushLabel(stepText(text)); },
        [](const std::string& text, const Rect2f& box, std::uint8_t alignment) {
            pushLabel(stepText(text), box, alignment);
        });
    setFunction(L, "pushClippedLabel",
                [](const std::string& text, const Rect2f& box, const Rect2f& clip, std::uint8_t alignment) {
                    pushClippedLabel(stepText(text), box, clip, alignment);
                });
    setFunction(L, "pushLabelW", [](const std::string& text) { return pushLabelW(stepText(text)); });
    // A Lua number cannot be changed through a reference, so the slider works on a local copy and
    // the script gets two results, the changed flag and the value, and has to store the second
    // itself. With range 0 to 10 and value 3, one Right step on the focused slider gives true and
    // 4; with no change the script gets false and the 3 it passed in.
    setFunction(L, "pushHorizontalSlider",
                [](const std::string& name, float w, float value, float min, float max) {
                    float v = value;
                    const bool changed = pushHorizontalSlider(stepText(name), w, v, min, max);
                    return std::tuple<bool, float>(changed, changed ? v : value);
                });
    setFunction(L, "pushBlocking", [](float w, float h, const Color& color) { pushBlocking(w, h, color); });
    setFunction(L, "pushTri", [](const glm::vec2& p1, const glm::vec2& p2, const glm::vec2& p3, const Color& color) {
        pushTri(p1, p2, p3, color);
    });
    // The first two forms differ only in the type of the third argument, colour or material. The
    // form with a width and a material is the one that returns something: the height the rectangle
    // was given, which a script can use to place what follows.
    setFunction(
        L, "pushRect", [](float w, float h, const Color& color) { pushRect(w, h, color); },
        [](float w, float h, const Material& material) { pushRect(w, h, material); },
        [](float w, const Material& material) { return pushRect(w, material); });
    setFunction(L, "pushHorizontalGradient", [](float w, float h, const Color& left, const Color& right) {
        pushHorizontalGradient(w, h, left, right);
    });
    setFunction(L, "pushVerticalGradient", [](float w, float h, const Color& top, const Color& bottom) {
        pushVerticalGradient(w, h, top, bottom);
    });
    lua_setglobal(L, "ui");
}

void publishStyle(lua_State* L) {
    static const NamedValue kButtonTypes[] = {{"RECTANGULAR", RECTANGULAR}, {"STANDARD", STANDARD}, {"SPECIAL0", SPECIAL0}};
    // GUI_STYLE_VAR_MAX is published as a count, so a script can loop from 0 to one below it;
    // passed as a variable it is refused by styleVar.
    static const NamedValue kStyleVars[] = {
        {"UI_ELEMENT_MARGIN", UI_ELEMENT_MARGIN},
        {"UI_LABEL_MIN_WIDTH", UI_LABEL_MIN_WIDTH},
        {"TEXT_SIZE_NORMAL", TEXT_SIZE_NORMAL},
        {"TEXT_COLOR", TEXT_COLOR},
        {"BUTTON_NORMAL", BUTTON_NORMAL},
        {"BUTTON_HOVER", BUTTON_HOVER},
        {"BUTTON_DOWN", BUTTON_DOWN},
        {"BUTTON_PADDING", BUTTON_PADDING},
        {"BUTTON_MINIMUM_SIZE", BUTTON_MINIMUM_SIZE},
        {"BUTTON_HOVER_TEXT", BUTTON_HOVER_TEXT},
        {"BUTTON_TYPE", BUTTON_TYPE},
        {"SCROLLBAR_BACKGROUND", SCROLLBAR_BACKGROUND},
        {"SCROLLBAR_PADDING", SCROLLBAR_PADDING},
        {"SCROLLBAR_BUTTON_SIZE", SCROLLBAR_BUTTON_SIZE},
        {"SLIDER_THICKNESS", SLIDER_THICKNESS},
        {"SLIDER_DRAGGER_SIZE", SLIDER_DRAGGER_SIZE},
        {"SLIDER_BACKGROUND_COLOR", SLIDER_BACKGROUND_COLOR},
        {"SLIDER_DRAGGER_COLOR", SLIDER_DRAGGER_COLOR},
        {"DIALOG_FOCUS_BACKGROUND", DIALOG_FOCUS_BACKGROUND},
        {"DIALOG_BACKGROUND0", DIALOG_BACKGROUND0},
        {"DIALOG_BACKGROUND1", DIALOG_BACKGROUND1},
        {"TITLE_GLOW", TITLE_GLOW},
        {"GUI_STYLE_VAR_MAX", GUI_STYLE_VAR_MAX},
    };
    // Two tables are created in a row: the lower one becomes style, the upper one is filled with
    // the button types. Storing the upper one as a field pops it, so the outer table is on top
    // again for GuiStyleVar and then for the functions.
    lua_newtable(L);
    lua_newtable(L);
    setIntegers(L, kButtonTypes, std::size(kButtonTypes));
    lua_setfield(L, -2, "ButtonType");
    lua_newtable(L);
    setIntegers(L, kStyleVars, std::size(kStyleVars));
    lua_setfield(L, -2, "GuiStyleVar");

    // Both numbers are converted before pushButtonType is called, so a bad one throws lua::Error
    // while the style stack is still untouched.
    setFunction(L, "pushButtonType",
                [](std::int64_t var, std::int64_t type) { pushButtonType(styleVar(var), buttonType(type)); });
    // The enum is widened to a plain integer, which compares directly with the values in
    // style.ButtonType.
    setFunction(L, "getButtonType",
                [](std::int64_t var) { return static_cast<std::int64_t>(getButtonType(styleVar(var))); });
    setFunction(L, "setButtonType",
                [](std::int64_t var, std::int64_t type) { setButtonType(styleVar(var), buttonType(type)); });
    // From here on styleVar checks the number only, not which kind of value the variable holds;
    // the script has to pick the function that fits the variable.
    setFunction(L, "pushFloat", [](std::int64_t var, float value) { pushFloat(styleVar(var), value); });
    setFunction(L, "getFloat", [](std::int64_t var) { return getFloat(styleVar(var)); });
    setFunction(L, "setFloat", [](std::int64_t var, float value) { setFloat(styleVar(var), value); });
    setFunction(L, "pushVec2", [](std::int64_t var, const glm::vec2& value) { pushVec2(styleVar(var), value); });
    setFunction(L, "getVec2", [](std::int64_t var) { return getVec2(styleVar(var)); });
    setFunction(L, "setVec2", [](std::int64_t var, const glm::vec2& value) { setVec2(styleVar(var), value); });
    setFunction(L, "pushColor", [](std::int64_t var, const Color& value) { pushColor(styleVar(var), value); });
    setFunction(L, "getColor", [](std::int64_t var) { return getColor(styleVar(var)); });
    setFunction(L, "setColor", [](std::int64_t var, const Color& value) { setColor(styleVar(var), value); });
    setFunction(L, "pop", [](std::int64_t var) { pop(styleVar(var)); });
    lua_setglobal(L, "style");
}

}  // namespace

void registerLuaTables(ScriptEnvironment& scripts) {
    lua_State* L = scripts.state();
    // An environment without a Lua state gets no tables, and this is not treated as an error.
    if (!L) return;
    publishTextAlignment(L);
    publishUi(L);
    publishStyle(L);
    // The type is registered under its Lua name first; setConstructors below is given only the C++
    // type and no name, so it depends on this step.
    lua::Usertype<Variant>(L, "TimelineValue");
    using lua::Ctor;
    // One constructor for each kind of value a script may wrap, plus the default one and a copy. A
    // further kind needs both a matching Variant constructor and an entry here.
    lua::setConstructors<Variant, Ctor<>, Ctor<float>, Ctor<bool>, Ctor<const glm::vec2&>, Ctor<const glm::vec3&>,
                         Ctor<const glm::vec4&>, Ctor<const Color&>, Ctor<const Rect2f&>, Ctor<const Variant&>>(L);
}

}  // namespace ui
}  // namespace oska
