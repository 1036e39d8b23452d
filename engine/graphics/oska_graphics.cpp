/*
 * Brings the OpenGL back end up and down and holds two process-wide tables: one Shader per
 * standard slot, and one texture view plus one material per atlas layer. init creates the atlas
 * first, because the layer loop reads its pages and free lists, then registers the start-up
 * shaders and creates the batch buffers. The handles given out by atlasLayerTextures and
 * atlasLayerMaterials point at entries kept here, so shutdown makes the passes drop theirs before
 * those entries go. declareCoreVertexAttributes stands apart from that sequence and describes the
 * Vertex layout to whatever vertex array is bound.
 */
#include "engine/graphics/oska_graphics.h"

#include <memory>

#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"

namespace oska {
// Indexed by the BlendMode value, so the order must follow the enum: ALPHA_BLENDING is 1 and finds
// the second name.
const char* const kBlendModeNames[kBlendModeCount] = {"NONE", "ALPHA_BLENDING", "ADDITIVE_BLENDING",
                                                      "MULTIPLY_BLENDING"};
}  // namespace oska

namespace oska::gfx {

namespace {

// Built on first use. Returning a reference to the array keeps its size, which lets
// destroyStandardShaders loop over the slots directly.
Shader (&standardShaders())[kStandardShaderCount] {
    static Shader shaders[kStandardShaderCount];
    return shaders;
}

// The layer views and materials: entries the back end owns, and one handle
// to each that keeps it loaded.
struct LayerAssets {
    // Held by pointer so that an entry keeps its address when the vector grows; the handles below
    // were made from that address.
    std::vector<std::unique_ptr<AssetEntry>> textureEntries;
    std::vector<std::unique_ptr<AssetEntry>> materialEntries;
    std::vector<AssetHandle<Texture2D>> textures;
    std::vector<AssetHandle<RenderMaterial2>> materials;

    // Within each pair the handles go before the entries they were made from.
    void clear() {
        // Materials first: each holds a handle to its layer's view.
        materials.clear();
        materialEntries.clear();
        textures.clear();
        textureEntries.clear();
    }
};

LayerAssets& layerAssets() {
    // Never destroyed: passes may still hold handles when the program exits.
    static LayerAssets* assets = new LayerAssets;
    return *assets;
}

}  // namespace

// Each row names the fragment file first, while registerStandardShader takes the vertex file
// first. Vertex files are shared between rows, so editing color.vs touches both COLORED and
// COLORED_ARC.
const StandardShaderRow kStartupShaders[6] = {
    {"assets/shaders/color.fs", "assets/shaders/color.vs", COLORED},
    {"assets/shaders/color_arc.fs", "assets/shaders/color.vs", COLORED_ARC},
    {"assets/shaders/textured_atlas.fs", "assets/shaders/textured_atlas.vs", TEXTURED},
    {"assets/shaders/warpShader.fs", "assets/shaders/warpShader.vs", LIGHTING_WARP},
    {"assets/shaders/unwarpShader.fs", "assets/shaders/warpShader.vs", LIGHTING_UNWARP},
    {"assets/shaders/alpha.fs", "assets/shaders/textured_atlas.vs", LIGHTING_ALPHA},
};

// The pointers are byte offsets into the bound buffer. With a stride of 76, the colour of vertex 2
// is read from byte 2 * 76 + 24 = 176.
void declareCoreVertexAttributes() {
    const GLsizei stride = sizeof(Vertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(Vertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(Vertex, color)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(Vertex, fourth)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(Vertex, third)));
    glEnableVertexAttribArray(5);
    glVertexAttribIPointer(5, 1, GL_UNSIGNED_INT, stride, reinterpret_cast<const void*>(offsetof(Vertex, layer)));
}

bool registerStandardShader(StandardShader slot, const char* vertexPath, const char* fragmentPath) {
    // Must come before the lookup: standardShader maps a bad slot to BLOOM_MAPPED, and the files
    // would be loaded into that slot.
    if (slot < 0 || slot >= kStandardShaderCount) return false;
    Shader& shader = standardShader(slot);
    return shader.loadFromFiles(vertexPath, fragmentPath);
}

Shader& standardShader(StandardShader slot) {
    if (slot < 0 || slot >= kStandardShaderCount) return standardShaders()[BLOOM_MAPPED];
    return standardShaders()[slot];
}

void destroyStandardShaders() {
    for (Shader& shader : standardShaders()) shader.destroy();
}

namespace {
bool g_initialized = false;
}

bool isInitialized() { return g_initialized; }

void init(int backend) {
    g_initialized = true;
    OSKA_ASSERT(backend == 0, "Currently only OpenGL 3.3+ is supported");
    dbg_push("Initializing the OpenGL 3.3 Graphics Backend");
    dbg_push("Creating Texture Array");
    createAtlas();
    const AtlasState& atlas = atlasState();
    LayerAssets& assets = layerAssets();
    // The table outlives shutdown, so a second init starts by emptying it.
    assets.clear();
    for (std::uint32_t layer = 0; layer < atlas.freeLists.size(); ++layer) {
        // A view of the layer, not a placement: releasing it frees nothing.
        auto& textureEntry = assets.textureEntries.emplace_back(
            std::make_unique<AssetEntry>(atlasLayerName(layer), kInternalAssetPath, nullptr));
        Texture2D* view = textureEntry->setPayload(static_cast<std::uint64_t>(AssetType::TEXTURE) + 1, new Texture2D(false));
        view->owned = false;
        view->width = atlas.atlasWidth;
        view->height = atlas.pages[layer].rows;
        // The rows the layer's page stores (layer 0's stops short of the layer).
        const std::uint32_t rows = atlas.pages[layer].rows;
        // The share of the layer's height that has storage: 1024 rows in an atlas 4096 high give
        // 0.25, and the view's v coordinate stops there.
        const float bottom = static_cast<float>(rows) / static_cast<float>(atlas.atlasHeight);
        view->setAtlasRegion(AtlasRect{0, 0, atlas.atlasWidth, rows}, glm::vec4(0.0f, 0.0f, 1.0f, bottom));
        view->setLayer(layer);
        assets.textures.emplace_back(textureEntry.get());

        auto& materialEntry = assets.materialEntries.emplace_back(
            std::make_unique<AssetEntry>(atlasLayerMaterialName(layer), kInternalAssetPath, nullptr));
        RenderMaterial2* material = materialEntry->setPayload(static_cast<std::uint64_t>(AssetType::MATERIAL) + 1,
                                                              new RenderMaterial2(TEXTURED, ALPHA_BLENDING));
        material->diffuse = assets.textures.back();
        assets.materials.emplace_back(materialEntry.get());
    }
    dbg_pop(1);
    dbg_push("Registering Standard Shaders");
    registerStartupShaders();
    dbg_pop(1);
    createBatchBuffers(kBatchVertices, kBatchIndices);
    dbg_pop(1);
}

// Takes init's work down with the texture array last, since the layer views and materials describe
// its layers.
void shutdown() {
    g_initialized = false;
    // Passes hold material handles: drop them before the materials go.
    beginFrame();
    Camera::releaseSceneFrameBuffer();
    Camera::releasePresentResources();
    layerAssets().clear();
    endRenderPass();
    releaseBatchBuffers();
    destroyStandardShaders();
    destroyAtlas();
}

const std::vector<AssetHandle<Texture2D>>& atlasLayerTextures() { return layerAssets().textures; }
const std::vector<AssetHandle<RenderMaterial2>>& atlasLayerMaterials() { return layerAssets().materials; }
std::string atlasLayerName(std::uint32_t layer) { return "ATLAS[" + std::to_string(layer) + "]"; }
std::string atlasLayerMaterialName(std::uint32_t layer) { return atlasLayerName(layer) + "_MATERIAL"; }

void registerStartupShaders() {
    // The result is not checked, so a row that fails to load does not keep the later ones from
    // being registered.
    for (const StandardShaderRow& row : kStartupShaders) registerStandardShader(row.slot, row.vertexPath, row.fragmentPath);
}

}  // namespace oska::gfx
