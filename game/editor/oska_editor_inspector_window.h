#pragma once
// The Inspector window (every selected entity and material as a node of its
// own) and the two creation popups of the Assets menu: "New Material", which
// saves a material file, and "Generator", which writes the JSON description
// of a sound effect or music stream.
//
// Saving never loses what the user built: a refused name or a failed write
// keeps the popup open with its contents and says why.

#include <string>

#include "engine/data_structures/oska_json.h"

namespace oska {
class RenderMaterial2;
}

namespace editor {

class Editor;

// Draws the Inspector window (nothing while it is closed).
void windowInspector(Editor& editor);

// "shader", "blendMode", "diffuse", and "bloomMap" for the BLOOM_MAPPED
// shader only (the second texture keeps its value otherwise). True when a
// field changed.
bool inspectMaterial(oska::RenderMaterial2& material);

// Writes the material's four members ("shader", "diffuse", "bloomMap",
// "blendMode", textures by asset name, "<null>" when empty) as indented JSON
// through a temporary file. On failure "Failed to write file [path]" is
// logged, any existing file is left as it was and false is returned.
bool saveOutObject(oska::RenderMaterial2* material, const std::string& path);

// The path with ".material.json" appended unless it already ends with it.
std::string withMaterialExtension(const std::string& path);
// A bare file name to build a path from: refused (false, with the reason)
// when empty or holding '/', '\' or "..".
bool checkOutputName(const std::string& name, std::string* why);
// A chosen save path: its last part (without the extension given) must be a
// name checkOutputName accepts, and no part of the path may be "..".
bool checkSavePath(const std::string& path, const std::string& extension, std::string* why);

// ---- New Material popup ---------------------------------------------------------------

// The material the popup builds (textured, alpha-blended at start).
oska::RenderMaterial2& newMaterial();
// A fresh textured, alpha-blended material; the error line is cleared.
void resetNewMaterial();
// Why the last Save of the popup failed ("" after a success or a reset).
const std::string& newMaterialError();
// The New Material popup's width on first use: its widest label fits beside
// its fields at the GUI font.
float newMaterialPopupWidth();
void newMaterialPopup(Editor& editor, oska::RenderMaterial2& material);

// ---- Generator popup -------------------------------------------------------------------

struct AudioSourceForm {
    std::string type;  // "SFX", "Stream" or empty
    std::string fileName;
    std::string outputName;
    int bpm = 0;
    int loopStart = 0;
    int loopEnd = 0;
};
AudioSourceForm& audioSourceForm();
// Empties the form and the error line.
void resetAudioSourceForm();
const std::string& generatorError();

// The description of the form and where it goes: "Stream" gives "path",
// "name", "bpm" and "loopbar" [start, end] for
// assets/audio/music_json/<name>.audiostream.json, "SFX" "path" and "name"
// for assets/audio/sfx_json/<name>.audiosfx.json. False for any other type.
bool audioDescription(const AudioSourceForm& form, std::string& path, oska::JsonValue& description);

enum class GeneratorSave { Written, NothingToWrite, Failed };
// Writes the form's description (pretty, indent step 4) through a temporary
// file. Failed, with the reason, for a refused output name or a failed write.
GeneratorSave saveAudioDescription(const AudioSourceForm& form, std::string* why);

void generatorPopup(Editor& editor);

// Both popups, each while its flag is set.
void onEditorInspect(Editor& editor);

}  // namespace editor
