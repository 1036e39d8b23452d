#pragma once
// The asset the Asset Preview window shows: one handle of one asset kind and
// the name the Asset Library marked. Setting a new asset lets go of the old
// handle first; reading it as a kind it does not hold throws std::bad_cast.

#include <cstdint>
#include <string>
#include <typeinfo>
#include <utility>
#include <variant>

#include "engine/asset_io/oska_asset_handle.h"

namespace oska {
class Area;
class AudioStream;
class LuaRef;
class RenderMaterial2;
class Shader;
class SpriteSheet;
class Texture2D;
}  // namespace oska

namespace editor {

class AssetPreview {
public:
    enum Kind : std::int32_t {
        None = 0,
        Material = 1,
        Texture = 2,
        Shader = 3,
        SoundFx = 4,
        SpriteSheet = 5,
        Area = 6,
        LuaScript = 7,
    };

    Kind kind() const { return static_cast<Kind>(m_asset.index()); }
    bool empty() const { return kind() == None; }

    // Each setter releases the held handle, then keeps a copy of the given one.
    void setMaterial(oska::AssetHandle<oska::RenderMaterial2> handle) { set<Material>(std::move(handle)); }
    void setTexture(oska::AssetHandle<oska::Texture2D> handle) { set<Texture>(std::move(handle)); }
    void setShader(oska::AssetHandle<oska::Shader> handle) { set<Shader>(std::move(handle)); }
    void setSoundFx(oska::AssetHandle<oska::AudioStream> handle) { set<SoundFx>(std::move(handle)); }
    void setSpriteSheet(oska::AssetHandle<oska::SpriteSheet> handle) { set<SpriteSheet>(std::move(handle)); }
    void setArea(oska::AssetHandle<oska::Area> handle) { set<Area>(std::move(handle)); }
    void setLuaScript(oska::AssetHandle<oska::LuaRef> handle) { set<LuaScript>(std::move(handle)); }

    const oska::AssetHandle<oska::RenderMaterial2>& material() const { return get<Material>(); }
    const oska::AssetHandle<oska::Texture2D>& texture() const { return get<Texture>(); }
    const oska::AssetHandle<oska::Shader>& shader() const { return get<Shader>(); }
    const oska::AssetHandle<oska::AudioStream>& soundFx() const { return get<SoundFx>(); }
    const oska::AssetHandle<oska::SpriteSheet>& spriteSheet() const { return get<SpriteSheet>(); }
    const oska::AssetHandle<oska::Area>& area() const { return get<Area>(); }
    const oska::AssetHandle<oska::LuaRef>& luaScript() const { return get<LuaScript>(); }

    // Destroys the held handle; the kind becomes None and the name empty.
    void clear() {
        m_asset.emplace<None>();
        name.clear();
    }

    // The name of the entry last clicked in the Asset Library.
    std::string name;

private:
    using Storage = std::variant<std::monostate, oska::AssetHandle<oska::RenderMaterial2>,
                                 oska::AssetHandle<oska::Texture2D>, oska::AssetHandle<oska::Shader>,
                                 oska::AssetHandle<oska::AudioStream>, oska::AssetHandle<oska::SpriteSheet>,
                                 oska::AssetHandle<oska::Area>, oska::AssetHandle<oska::LuaRef>>;

    template <std::size_t K, typename H>
    void set(H handle) {
        m_asset.emplace<None>();  // the old handle goes before the new one is kept
        m_asset.emplace<K>(std::move(handle));
    }
    template <std::size_t K>
    const std::variant_alternative_t<K, Storage>& get() const {
        if (m_asset.index() != K) throw std::bad_cast();
        return *std::get_if<K>(&m_asset);
    }

    Storage m_asset;
};

}  // namespace editor
