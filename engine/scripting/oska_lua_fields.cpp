#include "engine/scripting/oska_lua_fields.h"

namespace oska::lua::fields {

std::string memberRefusal(const Misfit& misfit) {
    // The number's own refusal, "the value <number> is ...", said of the
    // member: "the value's x, NaN, is not a finite number; ...".
    static constexpr std::string_view kValue = "the value ";
    const std::string& why = misfit.why;
    const std::size_t is = why.find(" is ");
    if (why.compare(0, kValue.size(), kValue) != 0 || is == std::string::npos) {
        return "the value's " + misfit.path + ": " + why;
    }
    return "the value's " + misfit.path + ", " + why.substr(kValue.size(), is - kValue.size()) + "," + why.substr(is);
}

std::string enumerationWanted(const char* const* names, std::size_t count) {
    std::string out = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) out += i + 1 == count ? " or " : ", ";
        out += std::to_string(i) + " (\"" + names[i] + "\")";
    }
    return out;
}

}  // namespace oska::lua::fields
