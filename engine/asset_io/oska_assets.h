#pragma once
// The asset manager: every asset registered under a unique name, loaded on
// demand and held through reference-counted handles. When the last handle
// goes the payload is destroyed; the next lookup loads it again from its path.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_file.h"
#include "engine/data_structures/oska_hash_table.h"
#include "engine/data_structures/oska_json.h"
#include "engine/scripting/oska_lua_ref.h"

namespace oska {

class Allocator;
class Area;
class AudioStream;
class BitmapFont;
class Entity;
class Prefab;
class JobSystem;
class RenderMaterial2;
class Shader;
class SpriteSheet;
class Texture2D;

// One image decoded on a worker, handed back to the main thread for upload.
struct TextureDecodeResult {
    AssetEntry* entry = nullptr;
    unsigned char* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t gifSource = 0xffff;
    std::uint8_t isGif = 0;
    class Assets* assets = nullptr;
    std::string path;  // copied on the main thread when the job starts
    std::string failure;  // why the image did not decode (reported on the main thread)
    // Which load of the entry's texture the job decodes for: a texture
    // released and built anew while its job ran gets a new number, and the
    // result of the old job is dropped rather than uploaded into it.
    std::uint64_t load = 0;
};

class Assets {
public:
    explicit Assets(Allocator* allocator);
    ~Assets();
    Assets(const Assets&) = delete;
    Assets& operator=(const Assets&) = delete;

    // ---- registration and lookups ---------------------------------------
    // Registers the name as an asset of the type, or replaces the path of the
    // entry of that type already registered under it. An entry of another
    // type under the name is returned unchanged: callers compare its type.
    AssetEntry* addAsset(AssetType type, const std::string& name, const std::string& path);
    AssetEntry* findEntry(std::string_view name) const;
    // Lookups by name. A name registered for another kind of asset, or not
    // registered and ending as another kind's files do (see acceptsName), is
    // refused with one error line naming the file and field being read (see
    // oska_asset_source.h) and both kinds; the handle is then empty. The
    // loaders and creators below refuse a registered name in the same way.
    AssetHandle<RenderMaterial2> getMaterial(const std::string& name);
    AssetHandle<Texture2D> getTexture(const std::string& name);
    AssetHandle<SpriteSheet> getSpriteSheet(const std::string& name);
    AssetHandle<AudioStream> getAudioSfx(const std::string& name, bool loop);
    AssetHandle<AudioStream> getAudioSource(const std::string& name);
    AssetHandle<LuaRef> getScript(const std::string& name);
    AssetHandle<BitmapFont> getFont(const std::string& name);
    // A name read into a field that keeps it to look the asset up later (a
    // sound's name, a prefab's or an effect's path) is checked here as it is
    // read, so that a wrong one is reported where it was written rather than
    // each time it is used. False, with the line a lookup refusing the name
    // gives, when the name is registered as another type, or is not
    // registered and its file ending says it holds another kind of asset
    // (see assetKindOfPath). A name of no known kind passes: an asset that
    // is missing is not one of the wrong kind. So does the empty name.
    bool acceptsName(const std::string& name, AssetType wanted) const;
    // The same for a field that wants a file of a kind read by its path
    // (kPrefabKind, kParticleEffectKind): the name must end as the kind's
    // files do (assetFileEnding); a name of another kind, or of none, is
    // refused.
    bool acceptsFileName(const std::string& name, std::string_view kind) const;
    // A name read into a field that names an asset of the type, for which
    // the lookup found nothing: says so where it was read (the file, the
    // field and the entity: see reportContentMistake), with the name as
    // written, what is missing (no asset of that name, a missing file, a
    // file registered under another name) and `outcome`, what follows ("the
    // field is left empty, so ..."). Nothing is said, and false returned,
    // for the empty name and kNoAssetName, for a name registered (a failure
    // of its file is said when it is loaded) and for a name another kind's
    // files end in (the lookup refused it, saying so).
    bool sayNamesNothing(const std::string& name, AssetType wanted, const char* outcome) const;
    // The same for a field naming a file of a kind read by its path
    // (kPrefabKind, kParticleEffectKind) that is not there. The file is
    // noted as said missing where it is named (saidMissingWhereNamed).
    bool sayMissingFile(const std::string& name, std::string_view kind, const char* outcome);
    // Whether a field naming the file said it was missing and it still is:
    // those who use the name then say nothing more of it.
    bool saidMissingWhereNamed(const std::string& path) const;
    // The entries of one type, newest registration first.
    AssetEntry* firstOfType(AssetType type) const { return m_lists[static_cast<std::uint32_t>(type)]; }

    // ---- loaders and creators ---------------------------------------------
    AssetHandle<RenderMaterial2> loadMaterial(const std::string& name, const std::string& path);
    AssetHandle<RenderMaterial2> loadMaterial(const std::string& name) { return loadMaterial(name, name); }
    // Built in code: kept as long as one handle lives, never reloaded.
    AssetHandle<RenderMaterial2> createMaterial(const std::string& name, std::int32_t standardShader,
                                                std::int32_t blendMode);
    // A textured, alpha-blended material whose diffuse is the named texture.
    AssetHandle<RenderMaterial2> createTextureMaterial(const std::string& name, const std::string& textureName);
    AssetHandle<Texture2D> loadTexture(const std::string& name, const std::string& path);
    AssetHandle<Texture2D> createTexture(const std::string& name, bool standalone);
    AssetHandle<Shader> loadShader(const std::string& name, const std::string& vertexPath,
                                   const std::string& fragmentPath);
    AssetHandle<Shader> createShader(const std::string& name, const char* vertexSource, const char* fragmentSource);
    AssetHandle<AudioStream> loadAudioSfx(const std::string& jsonPath, bool loop);
    AssetHandle<AudioStream> loadAudioSource(const std::string& jsonPath);
    AssetHandle<Area> loadArea(const std::string& name, const std::string& path);
    AssetHandle<Area> createArea(const std::string& name);
    AssetHandle<SpriteSheet> loadSpriteSheet(const std::string& name, const std::string& path);
    // A script whose last load failed is loaded again here, so a file that
    // was fixed meanwhile takes effect for every holder of the handle. A load
    // that fails here gives its message to *failure when given (empty when
    // it loaded or was loaded before), else logs it.
    AssetHandle<LuaRef> loadScript(const std::string& name, std::string* failure = nullptr);
    // Reads "assets/fonts/" + path + ".fnt" and its page image ".png".
    AssetHandle<BitmapFont> loadFont(const std::string& name, const std::string& path);
    AssetHandle<BitmapFont> loadFont(const std::string& name) { return loadFont(name, name); }
    // Reads the script again; its failures are then logged anew.
    void reloadScript(const AssetHandle<LuaRef>& script);

    // ---- files --------------------------------------------------------------
    void scanAssetFolders();
    void scanDirectory(AssetType type, const char* folder, const char* ending);
    void scanDirectoryByStem(AssetType type, const char* folder, const char* ending);
    JsonValue loadJson(const std::string& path);
    // The same, telling whether the file opened and held JSON (each failure
    // logged: a missing file here, text that is not JSON by the reader).
    bool loadJson(const std::string& path, JsonValue& out);

    // ---- textures -----------------------------------------------------------
    // Starts at most `budget` decodes (the most recently queued first; none
    // while decoded images wait for an atlas page) and uploads every image
    // decoded since the last call whose atlas page is there.
    void processTextures(std::uint32_t budget);
    std::uint64_t getPendingTextureCount() const;
    // Decode jobs go to this job system; without one they run at once.
    void setJobSystem(JobSystem* jobs) { m_jobs = jobs; }
    // Runs on a worker: decodes the result's image and hands it back.
    static void decodeTexture(TextureDecodeResult& result);
    void postDecoded(const TextureDecodeResult& result);

    // ---- prefabs -------------------------------------------------------------
    // The prefab registered under the path (the text exactly as given), read
    // from its file on first use; a path without a usable prefab file (none,
    // not a ".prefab.json", or not a JSON object) gets an empty prefab whose
    // path member stays empty (logged once). Such an entry reads the file
    // when it is asked for again and the file is there by then, so a prefab
    // put back is found without a restart. Never null; the prefab keeps its
    // address until the table is cleared.
    Prefab* findPrefab(const std::string& path);
    // Why an entity's prefab link leads to no prefab: "does not exist", "is
    // not a prefab file" or "could not be read"; empty when it leads to one
    // (that prefab is then in the table).
    std::string prefabLinkProblem(const std::string& path);
    // A new root entity of the area made an instance of the prefab; null for
    // an empty path. Made at `position` (the origin unless given): what its
    // behaviours take from where it stands (a drone's spawn point) is taken
    // from there, as a read of it standing there gives it.
    Entity* instantiatePrefab(Area& area, const std::string& path, const glm::vec3& position = glm::vec3(0.0f));
    // Builds the prefab of the path from one entity (its copy) or several
    // (child templates around their centre, named after the path) and saves
    // it. The entities are not linked to it. False when nothing was given or
    // the file could not be written.
    bool makePrefab(const std::string& path, Entity** entities, std::size_t count);
    // Writes the prefab file (indent 2) through a temporary file; on failure
    // the old file stays, the failure is logged and false returned.
    bool savePrefab(const std::string& path, const Prefab& prefab);
    using PrefabTable = HashTable<std::string, std::unique_ptr<Prefab>, 128>;
    const PrefabTable& prefabs() const { return m_prefabs; }
    // Destroys every prefab (shutdown, after the active area is unloaded).
    void clearPrefabs();

    // Reports and destroys every entry (shutdown).
    void purge();

    Allocator* allocator() const { return m_allocator; }

private:
    // Reads the prefab file at path into prefab; false (logged, prefab left
    // as it was) when the path is no prefab file, is missing or does not
    // hold a JSON object.
    bool readPrefabFile(Prefab& prefab, const std::string& path);
    bool dispatchDecodeJob(const TextureDecodeResult& result);
    template <typename T>
    AssetHandle<T> lookup(const std::string& name, AssetType type,
                          AssetHandle<T> (Assets::*reload)(const std::string&, const std::string&));
    // Logs that the name, read where the thread's asset source marks (file
    // and field), belongs to an asset of another kind than the one wanted.
    void refuseKind(const std::string& name, AssetType wanted, AssetType found) const;
    void refuseKind(const std::string& name, std::string_view wanted, std::string_view found) const;
    // The kind the name stands for, as messages name kinds: its registered
    // type's, else the one its file ending says; null when neither tells.
    const char* kindOfName(const std::string& name) const;
    // The entry registered under the name when it is of the type; null when
    // there is none, or (refused and logged) when it is of another type.
    AssetEntry* entryOfType(const std::string& name, AssetType type) const;
    // addAsset for a loader of the type; null (refused and logged) when the
    // name is another kind's.
    AssetEntry* registerAs(AssetType type, const std::string& name, const std::string& path);
    // Gives a font whose descriptor is damaged the metrics and page of the
    // first other font that reads whole (the default font first), and says
    // the damage once, naming the font that stands in.
    void standInForDamagedFont(BitmapFont& font, const std::string& path);
    // The entry a sound file registers under the name written in it.
    AssetEntry* soundEntry(const std::string& name, const std::string& jsonPath);
    // Reads a sound description: its JSON, its "name" and "path". False when
    // it is missing or damaged (said once, until the file is written again).
    bool readSoundFile(const std::string& jsonPath, JsonValue& json, std::string& name, std::string& soundPath);
    // What a sound description that could not be read gives: a handle that
    // names the sound registered for the file (not loaded, so playing it is
    // silent), or an empty one when none is.
    AssetHandle<AudioStream> unreadSound(const std::string& jsonPath) const;
    // addAsset for the folder scan; a name already another kind's is logged.
    void registerScanned(AssetType type, const std::string& name, const std::string& path);

    Allocator* m_allocator;
    AssetEntry* m_lists[kAssetTypeCount] = {};
    HashTable<std::string, AssetEntry*, 128> m_names;
    std::vector<AssetEntry*> m_waiting;
    std::uint64_t m_inFlight = 0;
    mutable std::mutex m_mutex;
    std::vector<TextureDecodeResult> m_decoded;
    // Decoded images kept until the atlas page they go to is there (main
    // thread); they count as in flight.
    std::vector<TextureDecodeResult> m_held;
    // The load number of the texture each texture entry holds (main thread).
    std::unordered_map<const AssetEntry*, std::uint64_t> m_textureLoads;
    std::uint64_t m_lastTextureLoad = 0;
    JobSystem* m_jobs = nullptr;
    PrefabTable m_prefabs;
    // Files said missing where a field names them (sayMissingFile), at most
    // kSaidMissingKept of them.
    std::unordered_set<std::string> m_saidMissing;
    mutable std::mutex m_saidMissingMutex;
    static constexpr std::size_t kSaidMissingKept = 4096;
    // Script entries whose last load failed: their next lookup loads again.
    // Past kFailedScriptsKept of them, those of scripts with no file and no
    // handle are forgotten (forgetMissingScripts), so that a script asking
    // for a new missing name at every step keeps no more of them.
    std::vector<const AssetEntry*> m_failedScripts;
    static constexpr std::size_t kFailedScriptsKept = 64;
    void forgetMissingScripts(const AssetEntry* keep);
    // Loads the entry's script into it and notes whether that failed.
    void loadScriptInto(AssetEntry* entry, const std::string& path, std::string* failure = nullptr);
};

// The payload kind of an asset type: its number plus one (0 is empty).
constexpr std::uint64_t payloadKind(AssetType type) { return static_cast<std::uint64_t>(type) + 1; }

}  // namespace oska
