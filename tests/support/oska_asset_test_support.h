#pragma once
// Assets made by hand for tests, without the asset manager: each entry is
// owned here and kept loaded (one reference) until the object goes. Anything
// else holding handles to them (render passes) must let go first.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_texture.h"

namespace oska::test {

class TestAssets {
public:
    TestAssets() = default;
    TestAssets(const TestAssets&) = delete;
    TestAssets& operator=(const TestAssets&) = delete;
    ~TestAssets() {
        // Newest first: materials let go of their textures before those go.
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) (*it)->release();
        while (!m_entries.empty()) m_entries.pop_back();
    }

    // Installs the payload under kind (asset type + 1) and keeps it loaded.
    template <typename T>
    AssetHandle<T> add(AssetType type, T* payload, const std::string& name) {
        auto& entry = m_entries.emplace_back(std::make_unique<AssetEntry>(name, kInternalAssetPath, nullptr));
        entry->setPayload(static_cast<std::uint64_t>(type) + 1, payload);
        entry->retain();
        return AssetHandle<T>(entry.get());
    }

    AssetHandle<Texture2D> texture(bool standalone = false, const std::string& name = "test texture") {
        return add(AssetType::TEXTURE, new Texture2D(standalone), name);
    }
    AssetHandle<RenderMaterial2> material(StandardShader shader, BlendMode blend,
                                          const AssetHandle<Texture2D>& diffuse = {},
                                          const std::string& name = "test material") {
        auto* m = new RenderMaterial2(shader, blend);
        m->diffuse = diffuse;
        return add(AssetType::MATERIAL, m, name);
    }
    // An empty shader (no program until the test loads one).
    AssetHandle<Shader> shader(const std::string& name = "test shader") {
        return add(AssetType::SHADER, new Shader(), name);
    }
    AssetEntry& entry(std::size_t index) { return *m_entries.at(index); }

private:
    std::vector<std::unique_ptr<AssetEntry>> m_entries;
};

}  // namespace oska::test
