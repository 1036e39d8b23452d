#pragma once
// The inspector of a behaviour's field table (game/ks_behavior_fields.h):
// one widget per shown field, in the table's shown order, each with the
// label, drag speed, limits and floor its description gives. Records that
// store themselves draw their own inspect(label).

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "game/editor/oska_editor_inspect.h"
#include "game/ks_behavior_fields.h"

namespace editor {

namespace detail {

template <typename B, typename T>
bool inspectValue(const game::BehaviorField<B, T>& f, T* value) {
    bool changed = false;
    if constexpr (std::is_same_v<T, float>) {
        changed = inspect(f.label, value, f.speed, f.min, f.max);
        const bool below = f.floorKeepsNaN ? *value < f.floor : !(*value > f.floor) && *value != f.floor;
        if (f.hasFloor && below && (changed || !f.floorOnlyWhenEdited)) {
            *value = f.floor;
            changed = true;
        }
    } else if constexpr (std::is_same_v<T, glm::vec2> || std::is_same_v<T, oska::Rect2f>) {
        changed = inspect(f.label, value, f.speed);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        if (f.widget == game::FieldWidget::Unsigned) {
            std::uint32_t copy = static_cast<std::uint32_t>(*value);
            changed = inspect(f.label, &copy);
            if (changed) *value = static_cast<std::int32_t>(copy);
        } else {
            changed = inspect(f.label, value);
        }
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        changed = f.widget == game::FieldWidget::Bitfield ? inspectBitfield(f.label, value) : inspect(f.label, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        changed = f.widget == game::FieldWidget::Text ? inspect(f.label, value, ImGuiInputTextFlags_None)
                                                      : inspect(f.label, value);
    } else if constexpr (requires { value->inspect(f.label); }) {
        changed = value->inspect(f.label);
    } else if constexpr (requires { inspect(f.label, value); }) {
        changed = inspect(f.label, value);
    } else {
        warnNotInspectable(f.label);
    }
    return changed;
}

template <typename B, typename T, typename Object>
bool inspectField(const game::BehaviorField<B, T>& f, Object& behaviour) {
    B& owner = behaviour;
    if (!f.setter && !f.valueSetter) return inspectValue(f, &f.ref(owner));
    T copy = f.ref(owner);
    if (!inspectValue(f, &copy)) return false;
    if (f.setter) {
        (owner.*f.setter)(copy);
    } else {
        (owner.*f.valueSetter)(copy);
    }
    return true;
}

}  // namespace detail

// Draws one field, whether or not the table shows it (a record that is one
// widget under its parent's label draws its field under that label); true
// when it changed.
template <typename B, typename T, typename Object>
bool inspectField(const game::BehaviorField<B, T>& f, Object& behaviour) {
    return detail::inspectField(f, behaviour);
}

// Draws the shown fields of the table; true when one of them changed.
template <typename Object, typename Table>
bool inspectFields(Object& behaviour, const Table& table) {
    constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<Table>>;
    // Every field's place: its shownAt number, else its index in the table;
    // on equal places a field given its place by shownAt comes first, then
    // table order.
    struct Place {
        int place;
        int implicit;
        std::size_t index;
    };
    std::array<Place, n> order{};
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
            ((order[i] = f.position >= 0 ? Place{f.position, 0, i} : Place{static_cast<int>(i), 1, i}, ++i), ...);
        },
        table);
    std::sort(order.begin(), order.end(), [](const Place& a, const Place& b) {
        return std::tie(a.place, a.implicit, a.index) < std::tie(b.place, b.implicit, b.index);
    });
    bool changed = false;
    for (const Place& entry : order) {
        std::size_t j = 0;
        std::apply(
            [&](const auto&... f) {
                ((j++ == entry.index && f.label ? (changed |= detail::inspectField(f, behaviour), 0) : 0), ...);
            },
            table);
    }
    return changed;
}

template <typename B>
bool inspectFields(B& behaviour) {
    return inspectFields(behaviour, game::fieldsOf<B>());
}

// A record's shown fields in a tree node titled label.
template <typename R>
bool inspectRecord(R& record, const char* label) {
    if (!ImGui::TreeNode(label)) return false;
    const bool changed = inspectFields(record);
    ImGui::TreePop();
    return changed;
}

}  // namespace editor
