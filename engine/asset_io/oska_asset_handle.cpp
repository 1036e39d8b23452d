#include "engine/asset_io/oska_asset_handle.h"

#include "engine/data_structures/oska_log.h"
#include "engine/memory/oska_allocator.h"

namespace oska {

const char* assetTypeName(AssetType type) {
    static constexpr const char* kNames[kAssetTypeCount] = {"material", "texture",      "shader",     "sound",
                                                            "area",     "sprite sheet", "Lua script", "font"};
    const auto index = static_cast<std::uint32_t>(type);
    return index < kAssetTypeCount ? kNames[index] : "unknown asset";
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
