#pragma once
// Registered assets and the reference-counted handles through which code
// holds them. When the last handle goes the payload is destroyed at once; the
// entry stays registered and the next lookup by name loads it again.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace oska {

class Allocator;

enum class AssetType : std::uint32_t {
    MATERIAL = 0,
    TEXTURE = 1,
    SHADER = 2,
    AUDIO = 3,
    AREA = 4,
    SPRITE_SHEET = 5,
    LUA_SCRIPT = 6,
    FONT = 7,
};
constexpr std::uint32_t kAssetTypeCount = 8;

// The kind as messages name it: "material", "texture", ... "font".
const char* assetTypeName(AssetType type);

// Kinds of asset that are never registered: their files are read by path
// where they are wanted, and known by their ending.
inline constexpr const char* kPrefabKind = "prefab";
inline constexpr const char* kParticleEffectKind = "particle effect";

// The kind of asset a path's ending says its file holds, as messages name
// kinds (".material.json" a material, ".png" a texture, ".area.json" an
// area, ".prefab.json" a prefab, ".pfx" a particle effect, ...; endings are
// compared ignoring case); null when no asset file ends so.
const char* assetKindOfPath(std::string_view path);
// The ending the files of a kind read by path carry (".prefab.json" for
// kPrefabKind, ".pfx" for kParticleEffectKind); null for any other kind.
const char* assetFileEnding(std::string_view kind);

// What a handle that is not loaded is written as; read back it names no
// asset, which is no mistake.
inline constexpr const char* kNoAssetName = "<null>";

// The path of assets built in code; they are never reloaded.
inline constexpr const char* kInternalAssetPath = "__InternalAsset__";

struct AssetEntry {
    AssetEntry(std::string entryName, std::string entryPath, Allocator* cellAllocator,
               AssetType entryType = AssetType::MATERIAL);
    ~AssetEntry();
    AssetEntry(const AssetEntry&) = delete;
    AssetEntry& operator=(const AssetEntry&) = delete;

    // Installs a payload of kind index (type + 1); the old one is destroyed first.
    template <typename T>
    T* setPayload(std::uint64_t kindIndex, T* payload) {
        destroyPayload();
        m_payload = payload;
        m_kind = kindIndex;
        m_destroy = [](void* p) { delete static_cast<T*>(p); };
        return payload;
    }
    // Destroys the payload (kind index back to 0).
    void destroyPayload();
    void* payload() const { return m_payload; }
    std::uint64_t kind() const { return m_kind; }
    std::uint16_t count() const { return m_count ? *m_count : 0; }
    // Adds one to the count; saturates (after an assertion) rather than wrap.
    void retain();
    // Subtracts one; destroys the payload when the count reaches 0.
    void release();
    // Purge: the cell is not given back (the whole block goes right after).
    void detachCount() { m_count = nullptr; }

    std::string name;
    std::string path;
    // The kind registered under the name: lookups and loaders of any other
    // kind refuse the entry, so its payload is only ever read as this kind.
    const AssetType type;
    AssetEntry* prev = nullptr;  // the list of its type, newest first
    AssetEntry* next = nullptr;

private:
    void* m_payload = nullptr;
    std::uint64_t m_kind = 0;
    void (*m_destroy)(void*) = nullptr;
    std::uint16_t* m_count = nullptr;
    Allocator* m_allocator = nullptr;
};

template <typename T>
class AssetHandle {
public:
    AssetHandle() = default;
    explicit AssetHandle(AssetEntry* entry) : m_entry(entry) {
        if (m_entry) m_entry->retain();
    }
    AssetHandle(const AssetHandle& other) : m_entry(other.m_entry) {
        if (m_entry) m_entry->retain();
    }
    AssetHandle(AssetHandle&& other) noexcept : m_entry(std::exchange(other.m_entry, nullptr)) {}
    AssetHandle& operator=(const AssetHandle& other) {
        if (this == &other) return *this;
        AssetEntry* entry = other.m_entry;
        if (entry) entry->retain();
        release();
        m_entry = entry;
        return *this;
    }
    AssetHandle& operator=(AssetHandle&& other) noexcept {
        if (this == &other) return *this;
        release();
        m_entry = std::exchange(other.m_entry, nullptr);
        return *this;
    }
    ~AssetHandle() { release(); }

    void release() {
        if (m_entry) m_entry->release();
        m_entry = nullptr;
    }
    bool isLoaded() const { return m_entry && m_entry->kind() != 0 && m_entry->count() != 0; }
    T* get() const { return m_entry ? static_cast<T*>(m_entry->payload()) : nullptr; }
    T* operator->() const { return get(); }
    AssetEntry* entry() const { return m_entry; }
    // The asset's registered name, or "<null>" for a handle that is not loaded.
    const char* name() const { return isLoaded() ? m_entry->name.c_str() : kNoAssetName; }
    bool operator==(const AssetHandle& other) const { return m_entry == other.m_entry; }

private:
    AssetEntry* m_entry = nullptr;
};
static_assert(sizeof(AssetHandle<int>) == 8, "an asset handle is one pointer");

}  // namespace oska
