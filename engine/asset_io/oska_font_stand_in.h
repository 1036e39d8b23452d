#pragma once
// The fonts whose descriptor file is missing, and the fonts that stand in
// for them (Assets::loadFont).

#include <string>

namespace oska {

// Whether the font of that name was loaded without its descriptor file (it
// is missing); `standIn` is then the font whose metrics and page it took, or
// empty when no font reads whole.
bool fontFileMissing(const std::string& name, std::string* standIn);

}  // namespace oska
