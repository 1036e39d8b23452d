#pragma once
// Asset handles in JSON: a handle is written as the asset's registered name
// when it is loaded, else "<null>", and read back by looking the name up in
// the engine's asset manager. How a lookup treats what it is given differs by
// kind:
//   material      a non-empty string is looked up; anything else keeps the handle
//   sprite sheet  always looked up (a non-string counts as ""), so a name that
//   texture       is not registered, "" and other kinds give an empty handle
//   font          looked up by name (see lookupFontByName); one naming none
//                 keeps the component's font (a Text keeps the name as
//                 written too, for a save: TextComponent::readFont)
//   sound         {"name", "isLooping"} or a plain name; see JsonCodec<AssetHandle<AudioStream>>
// A value that is not text (for a sound: neither text nor an object) is
// named as a mistake by the typed reads and leaves the handle as it is. A
// name that names no asset of the kind (none registered, a missing file) is
// said as a mistake where it was read, once; "" and "<null>" are none.
// A sound table (name -> sound) is read by merging into the table.

#include <string>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/data_structures/oska_hash_table.h"
#include "engine/data_structures/oska_json.h"

namespace oska {

class AudioStream;
class BitmapFont;
class RenderMaterial2;
class SpriteSheet;
class Texture2D;

// Lookups by name through the engine's asset manager; empty handles when no
// engine exists or the name is not registered. They read names from content:
// a name that names nothing is said where it was read (see
// Assets::sayNamesNothing).
AssetHandle<RenderMaterial2> lookupMaterialByName(const std::string& name);
AssetHandle<SpriteSheet> lookupSpriteSheetByName(const std::string& name);
AssetHandle<Texture2D> lookupTextureByName(const std::string& name);
AssetHandle<AudioStream> lookupAudioSfxByName(const std::string& name, bool looping);
// The loop flag of a loaded sound; false for a handle that is not loaded.
bool audioHandleIsLooping(const AssetHandle<AudioStream>& sound);

// Written as the name, or "<null>" when the handle is not loaded.
template <typename T>
void writeAssetHandleName(const AssetHandle<T>& handle, JsonValue& out) {
    out.setString(handle.name());
}

// A handle stored by its name: read from text only (see oska_json.h).
struct JsonAssetName {
    static constexpr JsonValue::Kind kKind = JsonValue::String;
    static const char* wanted() { return "an asset name"; }
};

template <>
struct JsonCodec<AssetHandle<RenderMaterial2>> : JsonAssetName {
    static void read(AssetHandle<RenderMaterial2>& value, const JsonValue& json) {
        if (!json.isString() || json.getString().empty()) return;
        value = lookupMaterialByName(json.getString());
    }
    static void write(const AssetHandle<RenderMaterial2>& value, JsonValue& out) { writeAssetHandleName(value, out); }
};

template <>
struct JsonCodec<AssetHandle<SpriteSheet>> : JsonAssetName {
    static void read(AssetHandle<SpriteSheet>& value, const JsonValue& json) {
        value = lookupSpriteSheetByName(json.asString());
    }
    static void write(const AssetHandle<SpriteSheet>& value, JsonValue& out) { writeAssetHandleName(value, out); }
};

template <>
struct JsonCodec<AssetHandle<Texture2D>> : JsonAssetName {
    static void read(AssetHandle<Texture2D>& value, const JsonValue& json) {
        value = lookupTextureByName(json.asString());
    }
    static void write(const AssetHandle<Texture2D>& value, JsonValue& out) { writeAssetHandleName(value, out); }
};

// A font by its name: one loaded, or the font of that name in assets/fonts.
// "" and "<null>" keep the font held (the text system's default, given when
// a text component is attached); a name that names no font is said and
// keeps it too.
AssetHandle<BitmapFont> lookupFontByName(const std::string& name);

template <>
struct JsonCodec<AssetHandle<BitmapFont>> : JsonAssetName {
    static void read(AssetHandle<BitmapFont>& value, const JsonValue& json) {
        if (!json.isString() || json.getString().empty() || json.getString() == kNoAssetName) return;
        if (AssetHandle<BitmapFont> font = lookupFontByName(json.getString()); font.isLoaded()) value = font;
    }
    static void write(const AssetHandle<BitmapFont>& value, JsonValue& out) { writeAssetHandleName(value, out); }
};

// The name and loop flag of a sound's object; a key that is neither, a loop
// flag that is no bool and a name that is no text are said.
void readSoundObject(const JsonValue& json, std::string& name, bool& looping);

// A sound: looping from "isLooping" when it is a bool (else false); the name
// is the value itself when it is a string, else "name" when that is a string,
// else empty. The sound effect is looked up with that loop flag.
template <>
struct JsonCodec<AssetHandle<AudioStream>> {
    static constexpr JsonValue::Kind kKind = JsonValue::String;
    static bool fits(const JsonValue& json) { return json.isString() || json.isObject(); }
    static const char* wanted() { return "a sound's name or an object with \"name\" and \"isLooping\""; }
    static void read(AssetHandle<AudioStream>& value, const JsonValue& json) {
        bool looping = false;
        std::string name;
        if (json.isString()) {
            name = json.getString();
        } else if (json.isObject()) {
            readSoundObject(json, name, looping);
        }
        value = lookupAudioSfxByName(name, looping);
    }
    static void write(const AssetHandle<AudioStream>& value, JsonValue& out) {
        out.setObject();
        out["name"].setString(value.name());
        out["isLooping"].setBool(audioHandleIsLooping(value));
    }
};

// A sound table: reading merges, entry by entry, into what the table holds
// (sounds the JSON does not name stay); a value that is not an object changes
// nothing. Writing gives one member per sound.
template <std::size_t N>
struct JsonCodec<HashTable<std::string, AssetHandle<AudioStream>, N>> {
    using Table = HashTable<std::string, AssetHandle<AudioStream>, N>;
    static constexpr JsonValue::Kind kKind = JsonValue::Object;
    static void read(Table& value, const JsonValue& json) {
        if (!json.isObject()) return;
        for (const auto& member : json.getObject()) {
            AssetHandle<AudioStream>& slot = value.findOrInsert(member.key);
            const AssetSourceField field(member.key);
            readJsonValue(slot, member.value);
        }
    }
    static void write(const Table& value, JsonValue& out) {
        out.setObject();
        for (const auto& entry : value) JsonCodec<AssetHandle<AudioStream>>::write(entry.value, out[entry.key]);
    }
};

}  // namespace oska
