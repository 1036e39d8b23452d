/*
 * Turns asset names read from content into handles of the engine's asset manager, for the JSON
 * codecs of the handle types. Most lookups ask the manager's getter for their kind and pass the
 * result through one shared helper, which reports an empty handle together with its outcome. Fonts
 * take a longer path that can load a font when it is first named. With no engine the lookups give
 * empty handles and report nothing.
 */
#include "engine/asset_io/oska_asset_json.h"

#include <array>
#include <string_view>

#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_content_shape.h"
#include "engine/asset_io/oska_file.h"
#include "engine/asset_io/oska_font_stand_in.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_content_mistakes.h"

namespace oska {

namespace {

Assets* engineAssets() {
    Engine* engine = getEngine();
    return engine ? &engine->assets() : nullptr;
}

// What a handle left empty by a name that names nothing means. An empty
// handle is saved as "<null>": the author is told, since a save then loses
// the name written.
constexpr const char* kNothingDrawn = "the field is left empty (saved as \"<null>\"), so nothing is drawn with it";
// These texts end a sentence of sayNamesNothing, which puts "; " before them and a full stop
// after, so they start in lower case and carry no stop.
constexpr const char* kNoAnimation = "the field is left empty (saved as \"<null>\"), so no animation plays from it";
constexpr const char* kSilent = "the field is left empty (saved as \"<null>\"), so the sound stays silent";

// The handle found for a name read from content; a name that finds nothing
// is said where it was read.
template <typename T>
AssetHandle<T> found(Assets& assets, AssetHandle<T> handle, const std::string& name, AssetType type,
                     const char* outcome) {
    // Only a handle without an entry counts as not found. A sound whose file could not be decoded
    // still has its entry, and its loader has reported it. A name registered as another kind was
    // refused by the getter, and sayNamesNothing stays silent for it.
    if (!handle.entry()) assets.sayNamesNothing(name, type, outcome);
    return handle;
}

}  // namespace

AssetHandle<RenderMaterial2> lookupMaterialByName(const std::string& name) {
    Assets* assets = engineAssets();
    if (!assets) return {};
    return found(*assets, assets->getMaterial(name), name, AssetType::MATERIAL, kNothingDrawn);
}

AssetHandle<SpriteSheet> lookupSpriteSheetByName(const std::string& name) {
    Assets* assets = engineAssets();
    if (!assets) return {};
    return found(*assets, assets->getSpriteSheet(name), name, AssetType::SPRITE_SHEET, kNoAnimation);
}

AssetHandle<Texture2D> lookupTextureByName(const std::string& name) {
    Assets* assets = engineAssets();
    if (!assets) return {};
    return found(*assets, assets->getTexture(name), name, AssetType::TEXTURE, kNothingDrawn);
}

AssetHandle<BitmapFont> lookupFontByName(const std::string& name) {
    Assets* assets = engineAssets();
    if (!assets) return {};
    // The type is checked before getFont, which would refuse a name of another kind with a message
    // that the field is left empty, while a text keeps its font.
    if (const AssetEntry* entry = assets->findEntry(name); entry && entry->type == AssetType::FONT) {
        AssetHandle<BitmapFont> font = assets->getFont(name);
        // A font whose file is missing draws in the font standing in for
        // it: each text naming it is said (the file's own line says it once).
        std::string standIn;
        // A font without its descriptor file still gets a payload from loadFont, so the list of
        // missing fonts has to be asked too. An empty standIn means no other font read whole.
        if (font.isLoaded() && fontFileMissing(name, &standIn)) {
            const std::string shown = printableExcerpt(name, 200);
            if (!standIn.empty()) {
                reportContentMistake("oska::lookupFontByName", __LINE__,
                                     "the font [%s] has no file (assets/fonts/%s.fnt is missing); the text is drawn "
                                     "in the font %s, which stands in for it, and a save keeps the name.",
                                     shown.c_str(), shown.c_str(), standIn.c_str());
            } else {
                reportContentMistake("oska::lookupFontByName", __LINE__,
                                     "the font [%s] has no file (assets/fonts/%s.fnt is missing), and no other font "
                                     "stands in for it; the text draws nothing, and a save keeps the name.",
                                     shown.c_str(), shown.c_str());
            }
        }
        return font;
    }
    // Fonts are loaded when first named, from their descriptor in assets/fonts.
    const bool plainName = name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
    if (!assets->findEntry(name) && plainName && fileExists(("assets/fonts/" + name + ".fnt").c_str())) {
        AssetHandle<BitmapFont> font = assets->loadFont(name);
        if (font.isLoaded()) return font;
    }
    reportContentMistake("oska::lookupFontByName", __LINE__,
                         "the name [%s] names no font (none is loaded, and assets/fonts has no %s.fnt); the text is "
                         "drawn in the font it had, and a save keeps the name.",
                         printableExcerpt(name, 200).c_str(), printableExcerpt(name, 200).c_str());
    return {};
}

AssetHandle<AudioStream> lookupAudioSfxByName(const std::string& name, bool looping) {
    Assets* assets = engineAssets();
    if (!assets) return {};
    // The loop flag counts only if the sound must still be loaded: getAudioSfx returns a loaded
    // entry as it is, with the flag it was first loaded with.
    return found(*assets, assets->getAudioSfx(name, looping), name, AssetType::AUDIO, kSilent);
}

// Both outputs change only for a member of the right kind, so the caller sets the defaults first;
// a null member is passed over in silence. {"name": "hit", "isLooping": 1} gives "hit", leaves
// looping as it came in and reports the 1.
void readSoundObject(const JsonValue& json, std::string& name, bool& looping) {
    static constexpr std::array<std::string_view, 2> kKeys = {"name", "isLooping"};
    checkContentKeys(json, kKeys);
    if (const JsonValue* loop = json.find("isLooping")) {
        if (loop->isBool()) {
            looping = loop->getBool();
        } else if (!loop->isNull()) {
            const AssetSourceField field("isLooping");
            reportContentMistake("oska::readJsonValue", __LINE__,
                                 "the value %s is %s, not true or false; the sound does not loop.",
                                 jsonValueAsWritten(*loop).c_str(), jsonKindName(loop->kind()));
        }
    }
    if (const JsonValue* n = json.find("name")) {
        if (n->isString()) {
            name = n->getString();
        } else if (!n->isNull()) {
            // The lookup that follows does not report an empty name, so the wrong kind has to be
            // said here.
            const AssetSourceField field("name");
            reportContentMistake("oska::readJsonValue", __LINE__,
                                 "the value %s is %s, not a sound's name; the slot is left without a sound.",
                                 jsonValueAsWritten(*n).c_str(), jsonKindName(n->kind()));
        }
    }
}

bool audioHandleIsLooping(const AssetHandle<AudioStream>& sound) { return sound.isLoaded() && sound->looping; }

}  // namespace oska
