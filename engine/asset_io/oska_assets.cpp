#include "engine/asset_io/oska_assets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_content_shape.h"
#include "engine/asset_io/oska_file.h"
#include "engine/asset_io/oska_font_stand_in.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/scripting/oska_script_environment.h"
#include "engine/threading/oska_job.h"

namespace oska {

namespace {

template <typename T>
T* payloadAs(AssetEntry* entry, AssetType type) {
    return entry && entry->kind() == payloadKind(type) ? static_cast<T*>(entry->payload()) : nullptr;
}

AudioSystem* audioSystem() {
    Engine* engine = getEngine();
    return engine ? engine->findSystem<AudioSystem>() : nullptr;
}

std::string normalised(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// "a" or "an", as the kind's name begins.
const char* articleFor(std::string_view kind) {
    return !kind.empty() && std::string_view("aeiouAEIOU").find(kind.front()) != std::string_view::npos ? "an" : "a";
}

}  // namespace

Assets::Assets(Allocator* allocator) : m_allocator(allocator) {}

Assets::~Assets() {
    // Prefabs hold handles into the entries below.
    clearPrefabs();
    // Entries still registered (purge not run, as in tests) go with the manager.
    for (AssetEntry*& head : m_lists) {
        while (head) {
            AssetEntry* next = head->next;
            delete head;
            head = next;
        }
    }
    for (TextureDecodeResult& r : m_decoded) std::free(r.pixels);
    for (TextureDecodeResult& r : m_held) std::free(r.pixels);
}

// ---- registration ------------------------------------------------------------

AssetEntry* Assets::addAsset(AssetType type, const std::string& name, const std::string& path) {
    if (AssetEntry** found = m_names.findValue(name)) {
        // An entry of another kind keeps its path: it is not this asset.
        if ((*found)->type == type) (*found)->path = path;
        return *found;
    }
    auto* entry = new AssetEntry(name, path, m_allocator, type);
    AssetEntry*& head = m_lists[static_cast<std::uint32_t>(type)];
    entry->next = head;
    if (head) head->prev = entry;
    head = entry;
    m_names.insert(name, entry);
    return entry;
}

AssetEntry* Assets::findEntry(std::string_view name) const {
    AssetEntry* const* found = m_names.findValue(name);
    return found ? *found : nullptr;
}

void Assets::refuseKind(const std::string& name, AssetType wanted, AssetType found) const {
    refuseKind(name, assetTypeName(wanted), assetTypeName(found));
}

void Assets::refuseKind(const std::string& name, std::string_view wanted, std::string_view found) const {
    const std::string w(wanted), f(found);
    reportContentMistake("oska::Assets::refuseKind", __LINE__,
                         "the asset [%s] is %s %s, not %s %s; the field is left empty.", name.c_str(), articleFor(f),
                         f.c_str(), articleFor(w), w.c_str());
}

const char* Assets::kindOfName(const std::string& name) const {
    if (const AssetEntry* entry = findEntry(name)) return assetTypeName(entry->type);
    return assetKindOfPath(name);
}

bool Assets::acceptsName(const std::string& name, AssetType wanted) const {
    if (name.empty()) return true;
    const char* kind = kindOfName(name);
    if (!kind || std::string_view(kind) == assetTypeName(wanted)) return true;
    refuseKind(name, assetTypeName(wanted), kind);
    return false;
}

bool Assets::acceptsFileName(const std::string& name, std::string_view kind) const {
    if (name.empty()) return true;
    const char* found = kindOfName(name);
    if (found && kind == found) return true;
    if (found) {
        refuseKind(name, kind, found);
        return false;
    }
    const char* ending = assetFileEnding(kind);
    const std::string wanted(kind);
    reportContentMistake("oska::Assets::acceptsFileName", __LINE__,
                         "the asset [%s] is not %s %s: its name does not end in \"%s\"; the field is left empty.",
                         name.c_str(), articleFor(wanted), wanted.c_str(), ending ? ending : "");
    return false;
}

bool Assets::sayNamesNothing(const std::string& name, AssetType wanted, const char* outcome) const {
    if (name.empty() || name == kNoAssetName || findEntry(name)) return false;
    const char* kind = assetKindOfPath(name);
    const char* wantedKind = assetTypeName(wanted);
    if (kind && std::string_view(kind) != wantedKind) return false;
    const std::string shown = printableExcerpt(name, 200);
    if (!kind) {
        reportContentMistake("oska::Assets::sayNamesNothing", __LINE__, "the name [%s] names no %s; %s.", shown.c_str(),
                             wantedKind, outcome);
        return true;
    }
    if (!fileExists(name.c_str())) {
        reportContentMistake("oska::Assets::sayNamesNothing", __LINE__,
                             "the name [%s] names no %s: the file is missing; %s.", shown.c_str(), wantedKind, outcome);
        return true;
    }
    // The file is there: an asset of the kind is known by another name (a
    // sound by the one its description gives), or it was never registered.
    for (const AssetEntry* e = firstOfType(wanted); e; e = e->next) {
        if (normalised(e->path) != normalised(name)) continue;
        reportContentMistake("oska::Assets::sayNamesNothing", __LINE__,
                             "the name [%s] names no %s: that file is registered as [%s]; %s.", shown.c_str(),
                             wantedKind, printableExcerpt(e->name, 200).c_str(), outcome);
        return true;
    }
    reportContentMistake("oska::Assets::sayNamesNothing", __LINE__,
                         "the name [%s] names no %s: the file is there, but no %s is registered under that name; %s.",
                         shown.c_str(), wantedKind, wantedKind, outcome);
    return true;
}

bool Assets::sayMissingFile(const std::string& name, std::string_view kind, const char* outcome) {
    if (name.empty() || fileExists(name.c_str())) return false;
    const std::string wanted(kind);
    reportContentMistake("oska::Assets::sayMissingFile", __LINE__,
                         "the name [%s] names no %s: the file is missing; %s.", printableExcerpt(name, 200).c_str(),
                         wanted.c_str(), outcome);
    const std::lock_guard lock(m_saidMissingMutex);
    if (m_saidMissing.size() < kSaidMissingKept) m_saidMissing.insert(name);
    return true;
}

bool Assets::saidMissingWhereNamed(const std::string& path) const {
    {
        const std::lock_guard lock(m_saidMissingMutex);
        if (!m_saidMissing.contains(path)) return false;
    }
    return !fileExists(path.c_str());
}

AssetEntry* Assets::entryOfType(const std::string& name, AssetType type) const {
    AssetEntry* entry = findEntry(name);
    if (entry && entry->type == type) return entry;
    if (entry) {
        refuseKind(name, type, entry->type);
        return nullptr;
    }
    // Not registered: a file's ending may still say it holds another kind
    // (a prefab, a particle effect, an image the scan did not list).
    acceptsName(name, type);
    return nullptr;
}

AssetEntry* Assets::registerAs(AssetType type, const std::string& name, const std::string& path) {
    AssetEntry* entry = addAsset(type, name, path);
    if (entry->type == type) return entry;
    refuseKind(name, type, entry->type);
    return nullptr;
}

template <typename T>
AssetHandle<T> Assets::lookup(const std::string& name, AssetType type,
                              AssetHandle<T> (Assets::*reload)(const std::string&, const std::string&)) {
    AssetEntry* entry = entryOfType(name, type);
    if (!entry) return {};
    if (entry->count() != 0) return AssetHandle<T>(entry);
    if (entry->path == kInternalAssetPath) return AssetHandle<T>(entry);
    const std::string path = entry->path;
    return (this->*reload)(name, path);
}

AssetHandle<RenderMaterial2> Assets::getMaterial(const std::string& name) {
    return lookup<RenderMaterial2>(name, AssetType::MATERIAL, &Assets::loadMaterial);
}

AssetHandle<Texture2D> Assets::getTexture(const std::string& name) {
    return lookup<Texture2D>(name, AssetType::TEXTURE, &Assets::loadTexture);
}

AssetHandle<SpriteSheet> Assets::getSpriteSheet(const std::string& name) {
    return lookup<SpriteSheet>(name, AssetType::SPRITE_SHEET, &Assets::loadSpriteSheet);
}

AssetHandle<AudioStream> Assets::getAudioSfx(const std::string& name, bool loop) {
    AssetEntry* entry = entryOfType(name, AssetType::AUDIO);
    if (!entry) return {};
    if (entry->kind() != 0 || entry->path == kInternalAssetPath) return AssetHandle<AudioStream>(entry);
    return loadAudioSfx(entry->path, loop);
}

AssetHandle<AudioStream> Assets::getAudioSource(const std::string& name) {
    AssetEntry* entry = entryOfType(name, AssetType::AUDIO);
    if (!entry) return {};
    if (entry->kind() != 0 || entry->path == kInternalAssetPath) return AssetHandle<AudioStream>(entry);
    return loadAudioSource(entry->path);
}

AssetHandle<BitmapFont> Assets::getFont(const std::string& name) {
    return lookup<BitmapFont>(name, AssetType::FONT, &Assets::loadFont);
}

namespace {

// What a font whose descriptor file is missing gives as its damage.
constexpr const char* kMissingFontFile = "the file is missing";

// The fonts loaded without their descriptor, by name, with the font that
// stands in for each (empty for none).
std::mutex g_missingFontsMutex;
std::unordered_map<std::string, std::string>& missingFonts() {
    static std::unordered_map<std::string, std::string> fonts;
    return fonts;
}
void noteMissingFont(const std::string& name, const std::string& standIn) {
    const std::lock_guard<std::mutex> lock(g_missingFontsMutex);
    missingFonts()[name] = standIn;
}

}  // namespace

AssetHandle<BitmapFont> Assets::loadFont(const std::string& name, const std::string& path) {
    AssetEntry* entry = registerAs(AssetType::FONT, name, path);
    if (!entry) return {};
    if (!payloadAs<BitmapFont>(entry, AssetType::FONT)) {
        auto* font = entry->setPayload(payloadKind(AssetType::FONT), new BitmapFont());
        const std::string base = "assets/fonts/" + path;
        const int result = font->parse(*this, base + ".fnt", base + ".png");
        if (result != BitmapFont::PARSE_NO_DESCRIPTOR) {
            const std::lock_guard<std::mutex> lock(g_missingFontsMutex);
            missingFonts().erase(path);
        }
        if (result == BitmapFont::PARSE_NO_DESCRIPTOR) {
            // A missing descriptor is the worst damage: another font stands
            // in, as for a damaged one, so the texts set in it still show.
            font->damage = kMissingFontFile;
            standInForDamagedFont(*font, path);
        } else if (!font->damage.empty()) {
            standInForDamagedFont(*font, path);
        } else if (result == BitmapFont::PARSE_NO_IMAGE) {
            log(LOG_ERROR, "oska::Assets::loadFont", __LINE__, "Failed to load font '%s' (image file)", path.c_str());
        }
    }
    return AssetHandle<BitmapFont>(entry);
}

AssetHandle<LuaRef> Assets::getScript(const std::string& name) {
    AssetEntry* entry = entryOfType(name, AssetType::LUA_SCRIPT);
    if (!entry) return {};
    if (entry->count() != 0 || entry->path == kInternalAssetPath) return AssetHandle<LuaRef>(entry);
    return loadScript(name);
}

// ---- loaders and creators ----------------------------------------------------

AssetHandle<RenderMaterial2> Assets::loadMaterial(const std::string& name, const std::string& path) {
    AssetEntry* entry = registerAs(AssetType::MATERIAL, name, path);
    if (!entry) return {};
    if (entry->kind() != 0) return AssetHandle<RenderMaterial2>(entry);
    auto* material = entry->setPayload(payloadKind(AssetType::MATERIAL), new RenderMaterial2(COLORED, ALPHA_BLENDING));
    AssetHandle<RenderMaterial2> handle(entry);
    const JsonValue json = loadJson(path);
    AssetSourceFile source(path);
    if (!isContentObject(json, "a material's object", "the material draws in plain colour")) return handle;
    // Every key is one of the material's members; a name outside its table
    // (a shader, a blend mode) is said with the names it may be, and leaves
    // the member as it was.
    checkContentKeys(json, memberNames<RenderMaterial2>());
    const auto named = [&](const char* key, auto& member) {
        const JsonValue* value = json.find(key);
        if (!value) return;
        const AssetSourceField field(key);
        auto read = member;
        if (readJsonValue(read, *value)) member = read;
    };
    named("shader", material->shader);
    named("blendMode", material->blendMode);
    // A texture names an image file; one that names nothing is said where it
    // is written, and the material draws nothing with it.
    auto textureNamed = [&](const char* field, const JsonValue* value) -> AssetHandle<Texture2D> {
        const AssetSourceField named(field);
        if (!checkJsonKind(*value, JsonValue::String)) return {};
        const std::string& name = value->getString();
        AssetHandle<Texture2D> texture = getTexture(name);
        if (!texture.entry()) sayNamesNothing(name, AssetType::TEXTURE, "the material draws nothing with it");
        return texture;
    };
    if (const JsonValue* diffuse = json.find("diffuse")) material->diffuse = textureNamed("diffuse", diffuse);
    if (const JsonValue* bloom = json.find("bloomMap")) material->bloomMap = textureNamed("bloomMap", bloom);
    return handle;
}

AssetHandle<RenderMaterial2> Assets::createMaterial(const std::string& name, std::int32_t standardShader,
                                                    std::int32_t blendMode) {
    AssetEntry* entry = registerAs(AssetType::MATERIAL, name, kInternalAssetPath);
    if (!entry) return {};
    if (entry->kind() == 0) {
        entry->setPayload(payloadKind(AssetType::MATERIAL),
                          new RenderMaterial2(static_cast<StandardShader>(standardShader),
                                              static_cast<BlendMode>(blendMode)));
    }
    return AssetHandle<RenderMaterial2>(entry);
}

AssetHandle<RenderMaterial2> Assets::createTextureMaterial(const std::string& name, const std::string& textureName) {
    AssetHandle<RenderMaterial2> material = createMaterial(name, TEXTURED, ALPHA_BLENDING);
    if (material.isLoaded()) material->diffuse = getTexture(textureName);
    return material;
}

AssetHandle<Texture2D> Assets::loadTexture(const std::string& name, const std::string& path) {
    AssetEntry* entry = registerAs(AssetType::TEXTURE, name, path);
    if (!entry) return {};
    if (!payloadAs<Texture2D>(entry, AssetType::TEXTURE)) {
        entry->setPayload(payloadKind(AssetType::TEXTURE), new Texture2D(false));
        m_textureLoads[entry] = ++m_lastTextureLoad;
        if (std::find(m_waiting.begin(), m_waiting.end(), entry) == m_waiting.end()) m_waiting.push_back(entry);
    }
    return AssetHandle<Texture2D>(entry);
}

AssetHandle<Texture2D> Assets::createTexture(const std::string& name, bool standalone) {
    AssetEntry* entry = registerAs(AssetType::TEXTURE, name, kInternalAssetPath);
    if (!entry) return {};
    if (!payloadAs<Texture2D>(entry, AssetType::TEXTURE)) {
        entry->setPayload(payloadKind(AssetType::TEXTURE), new Texture2D(standalone));
    }
    return AssetHandle<Texture2D>(entry);
}

AssetHandle<Shader> Assets::loadShader(const std::string& name, const std::string& vertexPath,
                                       const std::string& fragmentPath) {
    AssetEntry* entry = registerAs(AssetType::SHADER, name, vertexPath);
    if (!entry) return {};
    if (!payloadAs<Shader>(entry, AssetType::SHADER)) {
        auto* shader = entry->setPayload(payloadKind(AssetType::SHADER), new Shader());
        shader->loadFromFiles(vertexPath.c_str(), fragmentPath.c_str());
    }
    return AssetHandle<Shader>(entry);
}

AssetHandle<Shader> Assets::createShader(const std::string& name, const char* vertexSource,
                                         const char* fragmentSource) {
    AssetEntry* entry = registerAs(AssetType::SHADER, name, kInternalAssetPath);
    if (!entry) return {};
    auto* shader = entry->setPayload(payloadKind(AssetType::SHADER), new Shader());
    shader->loadFromSources(vertexSource, fragmentSource);
    return AssetHandle<Shader>(entry);
}

AssetHandle<Area> Assets::loadArea(const std::string& name, const std::string& path) {
    AssetEntry* entry = registerAs(AssetType::AREA, name, path);
    if (!entry) return {};
    if (!payloadAs<Area>(entry, AssetType::AREA)) {
        Area* area = entry->setPayload(payloadKind(AssetType::AREA), new Area(m_allocator));
        area->load(path);
    }
    return AssetHandle<Area>(entry);
}

AssetHandle<Area> Assets::createArea(const std::string& name) {
    AssetEntry* entry = registerAs(AssetType::AREA, name, kInternalAssetPath);
    if (!entry) return {};
    entry->setPayload(payloadKind(AssetType::AREA), new Area(m_allocator));
    return AssetHandle<Area>(entry);
}

void Assets::loadScriptInto(AssetEntry* entry, const std::string& path, std::string* failure) {
    Engine* engine = getEngine();
    ScriptEnvironment* env = engine ? engine->scriptEnvironment() : nullptr;
    if (!env) return;
    // The script's failures said before are said again only when its text
    // changed.
    if (SaidOnce* memory = SaidOnce::current()) {
        std::ifstream file(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        memory->reading(path, textVersion(text));
    }
    bool failed = false;
    LuaRef table = env->loadTableFromFile(path, &failed, failure);
    entry->setPayload(payloadKind(AssetType::LUA_SCRIPT), new LuaRef(std::move(table)));
    auto marked = std::find(m_failedScripts.begin(), m_failedScripts.end(), entry);
    if (failed && marked == m_failedScripts.end()) {
        m_failedScripts.push_back(entry);
        if (m_failedScripts.size() > kFailedScriptsKept) forgetMissingScripts(entry);
    } else if (!failed && marked != m_failedScripts.end()) {
        m_failedScripts.erase(marked);
    }
}

void Assets::forgetMissingScripts(const AssetEntry* keep) {
    std::vector<const AssetEntry*> kept;
    for (const AssetEntry* failed : m_failedScripts) {
        AssetEntry* entry = const_cast<AssetEntry*>(failed);
        if (entry == keep || entry->count() != 0 || fileExists(entry->path.c_str())) {
            kept.push_back(entry);
            continue;
        }
        // No handle holds it and there is no file: the name is forgotten, as
        // if it had never been asked for.
        m_names.remove(entry->name);
        AssetEntry*& head = m_lists[static_cast<std::uint32_t>(entry->type)];
        if (entry->prev) entry->prev->next = entry->next;
        if (entry->next) entry->next->prev = entry->prev;
        if (head == entry) head = entry->next;
        delete entry;
    }
    m_failedScripts = std::move(kept);
}

AssetHandle<LuaRef> Assets::loadScript(const std::string& name, std::string* failure) {
    if (failure) failure->clear();
    AssetEntry* entry = registerAs(AssetType::LUA_SCRIPT, name, name);
    if (!entry) return {};
    const bool failedBefore = std::find(m_failedScripts.begin(), m_failedScripts.end(), entry) != m_failedScripts.end();
    if (!payloadAs<LuaRef>(entry, AssetType::LUA_SCRIPT) || failedBefore) loadScriptInto(entry, name, failure);
    return AssetHandle<LuaRef>(entry);
}

void Assets::reloadScript(const AssetHandle<LuaRef>& script) {
    AssetEntry* entry = script.entry();
    if (!entry || entry->type != AssetType::LUA_SCRIPT) return;
    Engine* engine = getEngine();
    if (ScriptEnvironment* env = engine ? engine->scriptEnvironment() : nullptr) env->forgetScriptFailures(entry->path);
    loadScriptInto(entry, entry->path);
}

namespace {

// A frame of a sprite sheet is an object; another value is said, and the
// frame is read as the first rectangle shown for no time.
bool isFrameObject(const JsonValue& frame) {
    if (frame.isObject()) return true;
    reportContentMistake("oska::Assets::loadSpriteSheet", __LINE__,
                         "the value %s is %s, not a frame's object; the frame shows the first rectangle.",
                         jsonValueAsWritten(frame).c_str(), jsonKindName(frame.kind()));
    return false;
}

// A rectangle is kept as its corners: a width or height too small to be
// told apart beside a far corner (0.125 beside x = -1e30) is lost, and said.
void sayRectangleSizeLost(const Rect2f& rect, const JsonValue& json) {
    const auto lost = [&](const char* key, float kept) {
        const JsonValue* written = json.find(key);
        if (!written || !written->isNumber()) return;
        const double w = written->getNumber();
        if (std::fabs(static_cast<double>(kept) - w) <= 1e-5 * std::max(1.0, std::fabs(w))) return;
        const AssetSourceField field(key);
        reportContentMistake("oska::Assets::loadSpriteSheet", __LINE__,
                             "the value %s cannot be kept beside the rectangle's corner at %s (a float's "
                             "precision); %s is read.",
                             jsonValueAsWritten(*written).c_str(),
                             numberAsWritten(std::string_view(key) == "width" ? rect.x() : rect.y()).c_str(),
                             numberAsWritten(kept).c_str());
    };
    lost("width", rect.width());
    lost("height", rect.height());
}

// What a frame read can hold but cannot show: a time that is not above zero
// (the frame passes at once) and an index past the sheet's rectangles (the
// frame shows nothing new). Each is said where it is written; the value is
// kept as written.
void checkFrame(const SpriteSheetFrame& frame, const JsonValue& json, std::size_t rectangles) {
    const JsonValue* time = json.find("frame_time");
    if (time && time->isNumber() && std::isfinite(time->getNumber()) && !(frame.frame_time > 0.0f)) {
        const AssetSourceField field("frame_time");
        reportContentMistake("oska::Assets::loadSpriteSheet", __LINE__,
                             "the value %s is no time a frame can show for (seconds above zero); the frame passes "
                             "at once.",
                             jsonValueAsWritten(*time).c_str());
    }
    // A sheet that gives no rectangles at all is said once, not at each frame.
    const JsonValue* index = json.find("frame_index");
    if (rectangles > 0 && index && index->isNumber() && frame.frame_index >= rectangles) {
        const AssetSourceField field("frame_index");
        reportContentMistake("oska::Assets::loadSpriteSheet", __LINE__,
                             "the value %s names no frame rectangle: the sheet has %zu (\"frame_uvs\"); the frame "
                             "shows nothing new.",
                             jsonValueAsWritten(*index).c_str(), rectangles);
    }
}

}  // namespace

AssetHandle<SpriteSheet> Assets::loadSpriteSheet(const std::string& name, const std::string& path) {
    AssetEntry* entry = registerAs(AssetType::SPRITE_SHEET, name, path);
    if (!entry) return {};
    auto* sheet = entry->setPayload(payloadKind(AssetType::SPRITE_SHEET), new SpriteSheet());
    AssetHandle<SpriteSheet> handle(entry);
    File file(path.c_str(), File::Read);
    if (!file.isOpen()) {
        log(LOG_ERROR, "oska::Assets::loadSpriteSheet", __LINE__, "Failed to read spritesheet [%s]", path.c_str());
        return handle;
    }
    JsonValue json;
    JsonValue::parse(json, file.readAll(), file.path());
    // Every mistake is named in the sheet's file, with its field; what is
    // left out of the sheet is said, never dropped in silence.
    const AssetSourceFile source(path);
    constexpr const char* kEmpty = "no animation plays from it";
    if (!isContentObject(json, "a sprite sheet's object", kEmpty)) return handle;
    static constexpr std::array<std::string_view, 2> kKeys = {"animations", "frame_uvs"};
    checkContentKeys(json, kKeys);
    // A sheet without "frame_uvs" is a sheet of no rectangles: its frames
    // leave a sprite's rectangle as it is.
    if (const JsonValue* uvs = contentMember(json, "frame_uvs", JsonValue::Array, "a list of frame rectangles",
                                             "the sheet has no frame rectangles, so its frames show nothing new")) {
        const AssetSourceField field("frame_uvs");
        std::size_t index = 0;
        for (const JsonValue& rectJson : uvs->getArray()) {
            // Each rectangle is a field of its own: one refused is the
            // empty rectangle, and the others are read.
            const std::string place = std::to_string(index++);
            const AssetSourceField at(place);
            Rect2f rect;
            if (readJsonValue(rect, rectJson)) sayRectangleSizeLost(rect, rectJson);
            sheet->frameUVs.push_back(rect);
        }
    }
    const JsonValue* animations = contentMember(json, "animations", JsonValue::Object, "an object of animations", kEmpty);
    if (!animations) {
        if (!json.find("animations")) {
            const AssetSourceField field("animations");
            reportContentMistake("oska::Assets::loadSpriteSheet", __LINE__,
                                 "the sheet gives no animations (an object of lists of frames); %s.", kEmpty);
        }
        return handle;
    }
    const AssetSourceField animationsField("animations");
    for (const auto& bucket : animations->getObject()) {
        const AssetSourceField animation(bucket.key);
        if (!bucket.value.isArray()) {
            reportContentMistake("oska::Assets::loadSpriteSheet", __LINE__,
                                 "the value %s is %s, not a list of frames; the sheet has no animation of this name.",
                                 jsonValueAsWritten(bucket.value).c_str(), jsonKindName(bucket.value.kind()));
            continue;
        }
        SpriteSheet::Animation frames;
        std::size_t index = 0;
        for (const JsonValue& frameJson : bucket.value.getArray()) {
            const std::string place = std::to_string(index++);
            const AssetSourceField at(place);
            SpriteSheetFrame frame;
            if (isFrameObject(frameJson)) {
                readJsonMembers(frame, frameJson);
                checkFrame(frame, frameJson, sheet->frameUVs.size());
            }
            frames.push_back(frame);
        }
        sheet->emplace(bucket.key, std::move(frames));
    }
    return handle;
}

namespace {

// The "name" and "path" texts of a sound description; false when either is
// missing or of another kind, each said with the file, the field and the value
// written.
bool soundFileStrings(const JsonValue& json, const std::string& jsonPath, std::string& name, std::string& path) {
    const AssetSourceFile source(jsonPath);
    // A sound effect reads "name" and "path"; a music stream also "bpm" and
    // "loopbar". Any other key is a slip ("paht"), said with the nearest.
    static constexpr std::array<std::string_view, 4> kKeys = {"name", "path", "bpm", "loopbar"};
    checkContentKeys(json, kKeys);
    bool whole = true;
    for (const char* key : {"name", "path"}) {
        const JsonValue* value = json.isObject() ? json.find(key) : nullptr;
        if (value && value->isString()) continue;
        whole = false;
        const AssetSourceField field(key);
        if (!value) {
            reportContentMistake("oska::Assets::readSoundFile", __LINE__,
                                 "the sound description gives no %s; the sound stays silent.",
                                 json.isObject() ? "text" : "object");
        } else {
            reportContentMistake("oska::Assets::readSoundFile", __LINE__,
                                 "the value %s is not %s; the sound stays silent.", jsonValueAsWritten(*value).c_str(),
                                 jsonKindName(JsonValue::String));
        }
        if (!json.isObject()) break;
    }
    if (!whole) return false;
    name = json.find("name")->getString();
    path = normalised(json.find("path")->getString());
    return true;
}

// Says that the sound a description names could not be made: the file, the
// path written and why.
void soundNotMade(const std::string& jsonPath, const std::string& soundPath, audio::Result result) {
    const AssetSourceFile source(jsonPath);
    const AssetSourceField field("path");
    reportContentMistake("oska::Assets::loadSound", __LINE__,
                         "the sound [%s] could not be read (%d %s); the sound stays silent.", soundPath.c_str(),
                         static_cast<int>(result), audio::resultText(result));
}

}  // namespace

AssetEntry* Assets::soundEntry(const std::string& name, const std::string& jsonPath) {
    // The name given inside the file is the one registered.
    AssetSourceFile source(jsonPath);
    AssetSourceField field("name");
    return registerAs(AssetType::AUDIO, name, jsonPath);
}

bool Assets::readSoundFile(const std::string& jsonPath, JsonValue& json, std::string& name, std::string& soundPath) {
    // A description that could not be read is said once, and read again only
    // once it has been written since.
    SaidOnce* memory = SaidOnce::current();
    if (memory && memory->unreadAndUnchanged(jsonPath)) return false;
    bool read = false;
    File file(jsonPath.c_str(), File::Read);
    if (!file.isOpen()) {
        const int error = file.openError();
        if (error != 0) {
            log(LOG_ERROR, "oska::Assets::readSoundFile", __LINE__, "Could not read the sound description [%s]: %s",
                jsonPath.c_str(), std::strerror(error));
        }
    } else {
        const std::string text = file.readAll();
        if (memory) memory->reading(jsonPath, textVersion(text));
        // Text that is not JSON is said by the reader, with its line and column.
        read = JsonValue::parse(json, text, file.path()) && soundFileStrings(json, jsonPath, name, soundPath);
    }
    if (memory) {
        if (read)
            memory->read(jsonPath);
        else
            memory->failedToRead(jsonPath);
    }
    return read;
}

AssetHandle<AudioStream> Assets::unreadSound(const std::string& jsonPath) const {
    for (AssetEntry* e = m_lists[static_cast<std::uint32_t>(AssetType::AUDIO)]; e; e = e->next) {
        if (e->path == jsonPath) return AssetHandle<AudioStream>(e);
    }
    return {};
}

namespace {

// Sound files the audio device refused, by path: their size and time of
// writing then, and why. A sound made again (its last handle gone, a level
// read again) does not open one again until it is written (each open of a
// damaged file costs the decoder memory it keeps); at most
// kRefusedSoundsKept are kept.
struct RefusedSound {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
    audio::Result result = audio::Result::Ok;
};
constexpr std::size_t kRefusedSoundsKept = 4096;
std::mutex g_refusedSoundsMutex;
std::unordered_map<std::string, RefusedSound>& refusedSounds() {
    static std::unordered_map<std::string, RefusedSound> sounds;
    return sounds;
}

// The size and time of writing of a file; false when it cannot be read.
bool fileStamp(const std::string& path, std::uintmax_t& size, std::filesystem::file_time_type& written) {
    std::error_code ec;
    size = std::filesystem::file_size(path, ec);
    if (ec) return false;
    written = std::filesystem::last_write_time(path, ec);
    return !ec;
}

// Whether the sound file was refused before as it stands now; *result is
// then why.
bool refusedBefore(const std::string& soundPath, audio::Result& result) {
    const std::lock_guard<std::mutex> lock(g_refusedSoundsMutex);
    const auto found = refusedSounds().find(soundPath);
    if (found == refusedSounds().end()) return false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
    const bool there = fileStamp(soundPath, size, written);
    // A file that is not there was refused for that; one written since is
    // tried again.
    const bool same = there ? found->second.size == size && found->second.written == written
                            : found->second.result == audio::Result::FileNotFound;
    if (!same) return false;
    result = found->second.result;
    return true;
}

// Notes a refusal for what the file itself is; a device not running, or
// memory short, may be otherwise at the next try.
void noteRefused(const std::string& soundPath, audio::Result result) {
    switch (result) {
        case audio::Result::FileNotFound:
        case audio::Result::FileUnreadable:
        case audio::Result::UnsupportedFormat:
        case audio::Result::FileBad:
        case audio::Result::TooLong:
            break;
        default:
            return;
    }
    const std::lock_guard<std::mutex> lock(g_refusedSoundsMutex);
    auto& sounds = refusedSounds();
    if (sounds.size() >= kRefusedSoundsKept && !sounds.count(soundPath)) sounds.clear();
    RefusedSound& refused = sounds[soundPath];
    refused = RefusedSound{};
    fileStamp(soundPath, refused.size, refused.written);
    refused.result = result;
}

// Makes the sound (a stream, or decoded whole) unless its file was refused
// before as it stands now.
audio::Result makeSound(AudioSystem& audio, const std::string& soundPath, bool stream, bool loop,
                        audio::ClipHandle* out) {
    audio::Result result = audio::Result::Ok;
    if (refusedBefore(soundPath, result)) return result;
    result =
        stream ? audio.device().createStream(soundPath.c_str(), audio::LoopMode::On, out)
               : audio.device().createSound(soundPath.c_str(), loop ? audio::LoopMode::On : audio::LoopMode::Off, out);
    if (result != audio::Result::Ok) noteRefused(soundPath, result);
    return result;
}

}  // namespace

AssetHandle<AudioStream> Assets::loadAudioSfx(const std::string& jsonPath, bool loop) {
    JsonValue json;
    std::string name, soundPath;
    if (!readSoundFile(jsonPath, json, name, soundPath)) return unreadSound(jsonPath);
    AssetEntry* entry = soundEntry(name, jsonPath);
    if (!entry) return {};
    // A sound already loaded under its name is not read again: its live
    // handles keep working.
    if (entry->count() != 0 && payloadAs<AudioStream>(entry, AssetType::AUDIO)) return AssetHandle<AudioStream>(entry);

    auto* sound = entry->setPayload(payloadKind(AssetType::AUDIO), new AudioStream());
    sound->kind = 1;
    sound->looping = loop;
    sound->startBar = 0.0f;
    sound->loopBar = 0.0f;
    sound->bpm = -1;
    AssetHandle<AudioStream> handle(entry);
    AudioSystem* audio = audioSystem();
    audio::Result result = audio::Result::NotInitialized;
    if (audio) result = makeSound(*audio, soundPath, false, loop, &sound->sound);
    if (result != audio::Result::Ok) {
        soundNotMade(jsonPath, soundPath, result);
        sound->failed = true;
        return handle;
    }
    sound->loaded = true;
    audio->loadedSounds().push_back(handle);
    return handle;
}

AssetHandle<AudioStream> Assets::loadAudioSource(const std::string& jsonPath) {
    JsonValue json;
    std::string name, soundPath;
    if (!readSoundFile(jsonPath, json, name, soundPath)) return unreadSound(jsonPath);
    AssetEntry* entry = soundEntry(name, jsonPath);
    if (!entry) return {};
    if (entry->count() != 0 && payloadAs<AudioStream>(entry, AssetType::AUDIO)) return AssetHandle<AudioStream>(entry);

    auto* stream = entry->setPayload(payloadKind(AssetType::AUDIO), new AudioStream());
    stream->kind = 0;
    std::int32_t bpm = 0;
    std::vector<float> bars;
    {
        const AssetSourceFile source(jsonPath);
        {
            const AssetSourceField field("bpm");
            readJsonFieldOr<std::int32_t>(&bpm, "bpm", &json, 0);
        }
        const AssetSourceField field("loopbar");
        if (const JsonValue* loop = json.find("loopbar")) {
            readJsonValue(bars, *loop);
            // Two bars: where the music starts and where its loop starts.
            if (loop->isArray() && loop->size() != 2) {
                reportContentMistake("oska::Assets::loadAudioSource", __LINE__,
                                     "the value %s gives %zu bars, not 2 (the start bar and the loop bar); %s.",
                                     jsonValueAsWritten(*loop).c_str(), loop->size(),
                                     loop->size() < 2 ? "a bar not given is 0"
                                                      : "the bars after the second are not read");
            }
        }
    }
    stream->bpm = bpm;
    stream->startBar = bars.size() > 0 ? bars[0] : 0.0f;
    stream->loopBar = bars.size() > 1 ? bars[1] : 0.0f;
    AssetHandle<AudioStream> handle(entry);
    AudioSystem* audio = audioSystem();
    audio::Result result = audio::Result::NotInitialized;
    if (audio) result = makeSound(*audio, soundPath, true, true, &stream->sound);
    if (result != audio::Result::Ok) {
        soundNotMade(jsonPath, soundPath, result);
        stream->failed = true;
        return handle;
    }
    stream->loaded = true;
    audio->loadedSounds().push_back(handle);
    return handle;
}

// ---- files -------------------------------------------------------------------

JsonValue Assets::loadJson(const std::string& path) {
    JsonValue json;
    loadJson(path, json);
    return json;
}

bool Assets::loadJson(const std::string& path, JsonValue& out) {
    File file(path.c_str(), File::Read);
    SaidOnce* memory = SaidOnce::current();
    if (!file.isOpen()) {
        // Said once, however many entities read it, until it is there; not
        // at all when a field naming it said it was missing.
        const std::string text = "Failed to reading json file [" + path + "]";
        if (saidMissingWhereNamed(path)) {
            // Said where it is named.
        } else if (memory) {
            memory->say("oska::Assets::loadJson", __LINE__, SaidOnce::Mistake{path, {}, "not read"}, {}, text);
        } else {
            logContentLine(LOG_ERROR, "oska::Assets::loadJson", __LINE__, text);
        }
        out.setNull();
        return false;
    }
    const std::string text = file.readAll();
    // What was said of it is said again once it changed (its parse error too).
    if (memory) memory->reading(path, textVersion(text));
    return JsonValue::parse(out, text, file.path());
}

namespace {

// Regular files under folder whose path ends with ending, each folder's
// entries in name order so the walk is the same on every machine. A missing
// folder yields nothing.
std::vector<std::string> walk(const char* folder, const char* ending) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return found;
    std::vector<fs::path> pending{fs::path(folder)};
    while (!pending.empty()) {
        const fs::path dir = pending.back();
        pending.pop_back();
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
        std::sort(entries.begin(), entries.end());
        std::vector<fs::path> subfolders;
        for (const fs::path& p : entries) {
            if (fs::is_directory(p, ec)) {
                subfolders.push_back(p);
            } else if (fs::is_regular_file(p, ec)) {
                const std::string text = p.generic_string();
                if (endsWith(text.c_str(), ending, -1, -1)) found.push_back(text);
            }
        }
        // Depth first, in name order.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(*it);
    }
    return found;
}

}  // namespace

namespace {

// A font's damage is a mistake of its descriptor, said once until the file
// changes.
void sayFontDamage(const std::string& descriptor, const std::string& damage, const std::string& text) {
    if (SaidOnce* memory = SaidOnce::current()) {
        memory->say("oska::Assets::loadFont", __LINE__, SaidOnce::Mistake{descriptor, {}, damage}, {}, text);
    } else {
        log(LOG_ERROR, "oska::Assets::loadFont", __LINE__, "%s", text.c_str());
    }
}

}  // namespace

bool fontFileMissing(const std::string& name, std::string* standIn) {
    const std::lock_guard<std::mutex> lock(g_missingFontsMutex);
    const auto found = missingFonts().find(name);
    if (found == missingFonts().end()) return false;
    if (standIn) *standIn = found->second;
    return true;
}

void Assets::standInForDamagedFont(BitmapFont& font, const std::string& path) {
    // The fonts that may stand in: the default one, then the others of the
    // fonts folder by name; the first whose descriptor reads whole does.
    const std::string folder = "assets/fonts/";
    const std::string ending = ".fnt";
    std::vector<std::string> candidates;
    if (path != kDefaultFontName) candidates.emplace_back(kDefaultFontName);
    for (const std::string& file : walk(folder.c_str(), ending.c_str())) {
        std::string name = file.substr(folder.size(), file.size() - folder.size() - ending.size());
        if (name != path && name != kDefaultFontName) candidates.push_back(std::move(name));
    }
    const std::string damage = font.damage;
    const std::string descriptor = folder + path + ending;
    for (const std::string& name : candidates) {
        const std::string base = folder + name;
        if (!fileExists((base + ending).c_str())) continue;
        BitmapFont other;
        if (other.parse(*this, base + ending, base + ".png") != BitmapFont::PARSE_OK || !other.damage.empty()) continue;
        font = other;
        font.damage = damage;
        if (damage == kMissingFontFile) noteMissingFont(path, name);
        sayFontDamage(descriptor, damage,
                      "[" + descriptor + "] " + damage + "; the font " + name + " stands in for it.");
        return;
    }
    if (damage == kMissingFontFile) noteMissingFont(path, std::string());
    sayFontDamage(
        descriptor, damage,
        "[" + descriptor + "] " + damage +
            (damage == kMissingFontFile ? "; no other font reads whole, so the texts set in it draw nothing."
                                        : "; no other font reads whole, so what could be read of it is used."));
}

void Assets::scanDirectory(AssetType type, const char* folder, const char* ending) {
    for (const std::string& path : walk(folder, ending)) registerScanned(type, normalised(path), normalised(path));
}

void Assets::scanDirectoryByStem(AssetType type, const char* folder, const char* ending) {
    const std::size_t cut = std::char_traits<char>::length(ending);
    for (const std::string& path : walk(folder, ending)) {
        const std::size_t slash = path.find_last_of("/\\");
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        name.resize(name.size() - cut);
        registerScanned(type, name, path);
    }
}

void Assets::registerScanned(AssetType type, const std::string& name, const std::string& path) {
    const AssetEntry* entry = addAsset(type, name, path);
    if (entry->type == type) return;
    log(LOG_ERROR, "oska::Assets::scanAssetFolders", __LINE__,
        "[%s] is not registered: its name [%s] is a %s's already (from [%s]).", path.c_str(), name.c_str(),
        assetTypeName(entry->type), entry->path.c_str());
}

void Assets::scanAssetFolders() {
    scanDirectory(AssetType::MATERIAL, "assets/materials/", ".material.json");
    scanDirectoryByStem(AssetType::AUDIO, "assets/audio/music_json/", ".audiostream.json");
    scanDirectoryByStem(AssetType::AUDIO, "assets/audio/sfx_json/", ".audiosfx.json");
    scanDirectoryByStem(AssetType::SPRITE_SHEET, "assets/animations/", ".spritesheet.json");
    scanDirectory(AssetType::TEXTURE, "assets/graphics/", ".png");
    scanDirectory(AssetType::TEXTURE, "assets/graphics/", ".jpg");
    scanDirectory(AssetType::TEXTURE, "assets/graphics/", ".gif");
    scanDirectory(AssetType::TEXTURE, "assets/fonts/", ".png");
    scanDirectory(AssetType::TEXTURE, "assets/fonts/", ".jpg");
    scanDirectory(AssetType::TEXTURE, "assets/fonts/", ".gif");
    scanDirectory(AssetType::TEXTURE, "assets/animations/", ".png");
    scanDirectory(AssetType::TEXTURE, "assets/animations/", ".jpg");
    scanDirectory(AssetType::LUA_SCRIPT, "assets/scripts/", ".lua");
}

// ---- textures ----------------------------------------------------------------

void Assets::decodeTexture(TextureDecodeResult& result) {
    // The job works on its own copy of the path and never touches the entry.
    result.isGif = isGifPath(result.path.c_str()) ? 1 : 0;
    if (result.isGif) {
        std::uint32_t handle = 0xffff;
        gfx::loadGifImage(handle, result.path.c_str());
        result.gifSource = handle;
    } else {
        std::int32_t w = 0, h = 0;
        unsigned char* pixels = nullptr;
        std::string why;
        if (gfx::loadImage(result.path.c_str(), pixels, w, h, &why)) {
            result.pixels = pixels;
            result.width = static_cast<std::uint32_t>(w);
            result.height = static_cast<std::uint32_t>(h);
        } else {
            result.failure = why.empty() ? std::string("the image could not be decoded") : why;
        }
    }
    if (result.assets) result.assets->postDecoded(result);
}

void Assets::postDecoded(const TextureDecodeResult& result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_decoded.push_back(result);
}

void Assets::processTextures(std::uint32_t budget) {
    // While decoded images wait for an atlas page, no further decodes start.
    if (!m_held.empty()) budget = 0;
    const std::size_t n = std::min<std::size_t>(m_waiting.size(), budget);
    m_inFlight += n;
    for (std::size_t i = 0; i < n; ++i) {
        AssetEntry* entry = m_waiting.back();
        m_waiting.pop_back();
        TextureDecodeResult result;
        result.entry = entry;
        result.assets = this;
        result.path = entry->path;
        if (auto load = m_textureLoads.find(entry); load != m_textureLoads.end()) result.load = load->second;
        if (!payloadAs<Texture2D>(entry, AssetType::TEXTURE)) {
            // Released while waiting: an empty result keeps the count right.
            postDecoded(result);
            continue;
        }
        if (!dispatchDecodeJob(result)) decodeTexture(result);
    }

    if (m_inFlight == 0) return;
    // Images held back last time go first, in the order they came.
    std::vector<TextureDecodeResult> results = std::move(m_held);
    m_held.clear();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        results.insert(results.end(), m_decoded.begin(), m_decoded.end());
        m_decoded.clear();
    }
    std::uint64_t finished = 0;
    for (TextureDecodeResult& r : results) {
        Texture2D* texture = payloadAs<Texture2D>(r.entry, AssetType::TEXTURE);
        // A result is uploaded only into the texture its job was started
        // for. When that texture was released and the entry looked up again
        // while the job ran, the new texture has a job of its own: the old
        // result is stale and dropped, so each load is uploaded once.
        if (texture) {
            const auto load = m_textureLoads.find(r.entry);
            if (load == m_textureLoads.end() || load->second != r.load) texture = nullptr;
        }
        if (r.isGif) {
            // The GIF source is linked here, on the main thread, only to a
            // texture that still exists.
            if (texture) {
                texture->setGifSource(r.gifSource);
            } else if (r.gifSource != 0xffff && gfx::gifSourceLink()) {
                gfx::gifSourceLink()->remove(r.gifSource);
            }
        } else if (!r.failure.empty()) {
            // The texture stays empty; the level goes on without the image.
            log(LOG_ERROR, "oska::Assets::processTextures", __LINE__, "Could not decode the image [%s]: %s",
                r.path.c_str(), r.failure.c_str());
        } else if (texture && r.pixels && !texture->standalone && gfx::atlasState().freeLists.empty()) {
            // No renderer made an atlas (an engine run without a window):
            // the image's size is kept, and there is nowhere to draw it.
            texture->width = r.width;
            texture->height = r.height;
        } else if (texture && r.pixels) {
            if (!texture->standalone && !gfx::atlasHasPageFor(r.width, r.height)) {
                // The atlas page it would go to is still being made: the
                // decoded image is kept (not copied) until it is there.
                m_held.push_back(r);
                continue;
            }
            if (!texture->create(r.pixels, r.width, r.height)) {
                log(LOG_ERROR, "oska::Assets::processTextures", __LINE__, "Failed to load the texture [%s]",
                    r.entry->path.c_str());
            }
        }
        if (r.pixels) gfx::freeImage(r.pixels);
        r.pixels = nullptr;
        ++finished;
    }
    m_inFlight -= std::min<std::uint64_t>(m_inFlight, finished);
}

namespace {
void decodeJob(Job& job) {
    auto* result = job.data<TextureDecodeResult*>();
    Assets::decodeTexture(*result);
    delete result;
}
}  // namespace

bool Assets::dispatchDecodeJob(const TextureDecodeResult& result) {
    // Without a job system, or with its job blocks all taken, the image is
    // decoded at once.
    if (!m_jobs) return false;
    Job* job = m_jobs->tryCreateJob(&decodeJob);
    if (!job) return false;
    job->setData(new TextureDecodeResult(result));
    return m_jobs->push(job);
}

std::uint64_t Assets::getPendingTextureCount() const {
    return std::max<std::uint64_t>(m_inFlight, m_waiting.size());
}

// ---- purge -------------------------------------------------------------------

void Assets::purge() {
    // Prefabs hold handles: let them go before the entries are reported.
    clearPrefabs();
    for (std::uint32_t type = 0; type < kAssetTypeCount; ++type) {
        for (AssetEntry* e = m_lists[type]; e; e = e->next) {
            if (e->kind() != 0) {
                log(LOG_ERROR, "oska::Assets::purge", __LINE__, "This asset was not freed [%s] !!!", e->name.c_str());
            }
        }
        AssetEntry* e = m_lists[type];
        while (e) {
            AssetEntry* next = e->next;
            e->detachCount();
            delete e;
            e = next;
        }
        m_lists[type] = nullptr;
    }
    m_failedScripts.clear();
    // Images held for an atlas page belonged to entries that are gone.
    for (TextureDecodeResult& r : m_held) gfx::freeImage(r.pixels);
    m_inFlight -= std::min<std::uint64_t>(m_inFlight, m_held.size());
    m_held.clear();
}

}  // namespace oska
