#include "engine/asset_io/oska_asset_handle.h"

#include <cctype>

#include "engine/data_structures/oska_log.h"
#include "engine/memory/oska_allocator.h"

namespace oska {

const char* assetTypeName(AssetType type) {
    static constexpr const char* kNames[kAssetTypeCount] = {"material", "texture",      "shader",     "sound",
                                                            "area",     "sprite sheet", "Lua script", "font"};
    const auto index = static_cast<std::uint32_t>(type);
    return index < kAssetTypeCount ? kNames[index] : "unknown asset";
}

namespace {

// The endings of asset files and the kinds they hold: a registered type, or
// a kind read by path.
struct AssetFileEnding {
    const char* ending;
    AssetType type;
    const char* pathKind;  // set for the kinds that are never registered
};
constexpr AssetFileEnding kAssetFileEndings[] = {
    {".material.json", AssetType::MATERIAL, nullptr},
    {".png", AssetType::TEXTURE, nullptr},
    {".jpg", AssetType::TEXTURE, nullptr},
    {".gif", AssetType::TEXTURE, nullptr},
    {".vs", AssetType::SHADER, nullptr},
    {".fs", AssetType::SHADER, nullptr},
    {".audiosfx.json", AssetType::AUDIO, nullptr},
    {".audiostream.json", AssetType::AUDIO, nullptr},
    {".area.json", AssetType::AREA, nullptr},
    {".spritesheet.json", AssetType::SPRITE_SHEET, nullptr},
    {".lua", AssetType::LUA_SCRIPT, nullptr},
    {".fnt", AssetType::FONT, nullptr},
    {".prefab.json", AssetType::MATERIAL, kPrefabKind},
    {".pfx", AssetType::MATERIAL, kParticleEffectKind},
};

const char* kindOf(const AssetFileEnding& e) { return e.pathKind ? e.pathKind : assetTypeName(e.type); }

bool endsWithIgnoringCase(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    const std::string_view tail = text.substr(text.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(ending[i])))
            return false;
    }
    return true;
}

}  // namespace

const char* assetKindOfPath(std::string_view path) {
    for (const AssetFileEnding& e : kAssetFileEndings) {
        if (endsWithIgnoringCase(path, e.ending)) return kindOf(e);
    }
    return nullptr;
}

const char* assetFileEnding(std::string_view kind) {
    for (const AssetFileEnding& e : kAssetFileEndings) {
        if (e.pathKind && kind == e.pathKind) return e.ending;
    }
    return nullptr;
}

AssetEntry::AssetEntry(std::string entryName, std::string entryPath, Allocator* cellAllocator, AssetType entryType)
    : name(std::move(entryName)), path(std::move(entryPath)), type(entryType), m_allocator(cellAllocator) {
    if (m_allocator) m_count = static_cast<std::uint16_t*>(m_allocator->allocate(sizeof(std::uint16_t), 2));
    if (!m_count) {
        // No engine arena (tools, tests): the cell comes from the heap.
        m_allocator = nullptr;
        m_count = new std::uint16_t(0);
    }
    *m_count = 0;
}

AssetEntry::~AssetEntry() {
    destroyPayload();
    if (m_count) {
        if (m_allocator) m_allocator->deallocate(m_count); else delete m_count;
    }
}

void AssetEntry::destroyPayload() {
    if (m_payload && m_destroy) m_destroy(m_payload);
    m_payload = nullptr;
    m_destroy = nullptr;
    m_kind = 0;
}

void AssetEntry::retain() {
    if (!m_count) return;
    // A wrap would destroy the payload under live handles.
    if (!OSKA_ASSERT(*m_count < 0xffff, "An asset can have at most 65535 handles.")) return;
    ++*m_count;
}

void AssetEntry::release() {
    if (!m_count || *m_count == 0) return;
    // A saturated count can no longer tell when the last handle goes: the
    // payload then stays until purge rather than die under a live handle.
    if (*m_count == 0xffff) return;
    if (--*m_count == 0) destroyPayload();
}

}  // namespace oska
