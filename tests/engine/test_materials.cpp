// Materials and tagged uniform values without a GL context: ownership of
// texture references, copy/assign/reset, wrong-kind reads, readiness and the
// bookkeeping of setValue.

#include <gtest/gtest.h>

#include <typeinfo>

#include <glm/glm.hpp>

#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_texture.h"
#include "support/oska_asset_test_support.h"
#include "support/oska_test_support.h"

using oska::AssetEntry;
using oska::AssetHandle;
using oska::RenderMaterial;
using oska::RenderMaterial2;
using oska::ShaderUniformValue;
using oska::Texture2D;
using oska::TextureBinding;

namespace {

// A texture entry whose count the tests watch.
struct CountedTexture {
    AssetEntry entry{"tex", "path/tex.png", nullptr};
    // The entry takes over the heap texture; nothing here deletes it, and its payload is null once
    // the last handle is released.
    CountedTexture() { entry.setPayload(2, new Texture2D(false)); }
    // Each handle points at this struct's own entry and adds one to its count while it lives, so
    // the struct must outlive every handle it gives out.
    AssetHandle<Texture2D> handle() { return AssetHandle<Texture2D>(&entry); }
    int count() const { return entry.count(); }
};

// Runs the same steps on either value type. The expected count is one for held plus one for each
// value that currently stores the binding, so a leaked or doubly released reference shows at the
// step that caused it.
template <typename Value>
void checkTextureBindingOwnership() {
    CountedTexture tex;
    AssetHandle<Texture2D> held = tex.handle();
    ASSERT_EQ(tex.count(), 1);
    {
        Value a{TextureBinding(3, held)};  // the binding's own handle is a temporary
        EXPECT_EQ(tex.count(), 2);
        EXPECT_EQ(a.template get<TextureBinding>().unit, 3);

        Value b(a);  // copy: one more reference
        EXPECT_EQ(tex.count(), 3);
        // c starts empty and holds no reference, so the count stays 3 until b is assigned to it.
        Value c;
        c = b;  // assign into empty
        EXPECT_EQ(tex.count(), 4);
        c = b;  // assign over a binding: the old reference goes first
        EXPECT_EQ(tex.count(), 4);
        c = c;  // self-assignment changes nothing
        EXPECT_EQ(tex.count(), 4);
        // The source lies inside c itself. An assignment that destroyed the old content before
        // copying would read a dead binding here, so the count must stay 4 and the texture must
        // survive.
        c = c.template get<TextureBinding>();  // from its own storage
        EXPECT_EQ(tex.count(), 4);
        c = glm::mat4(2.0f);  // another kind: the reference is released
        EXPECT_EQ(tex.count(), 3);
        EXPECT_EQ(c.template get<glm::mat4>()[0][0], 2.0f);
        b.reset();
        EXPECT_EQ(tex.count(), 2);
        EXPECT_EQ(b.kind(), 0u);
        b.reset();  // resetting an empty value does nothing
        EXPECT_EQ(tex.count(), 2);
        // Only held and a have references at this point. Copying a into d makes three, and
        // emptying a brings the count back to 2, now held and d.
        Value d;
        d = a;
        a = Value();  // assigning an empty value empties
        EXPECT_EQ(a.kind(), 0u);
        EXPECT_EQ(tex.count(), 2);
    }
    EXPECT_EQ(tex.count(), 1);  // destroyed values released theirs
    // held is the last reference; letting it go takes the count from 1 to 0, which destroys the
    // payload.
    held.release();
    EXPECT_EQ(tex.count(), 0);
    EXPECT_EQ(tex.entry.payload(), nullptr);  // the last reference destroyed the texture
}

}  // namespace

TEST(UniformValues, TextureBindingsCountTheirReferences) {
    checkTextureBindingOwnership<RenderMaterial::UniformValue>();
    checkTextureBindingOwnership<ShaderUniformValue>();
}

// Pins the number of each kind. The two value types number their kinds separately: a float is 3 in
// a material's value and 2 in a shader uniform value, so a kind means something only together with
// its type. 0 is the empty value in the material's table.
TEST(UniformValues, KindsFollowTheirTables) {
    using MV = RenderMaterial::UniformValue;
    EXPECT_EQ(MV(true).kind(), 1u);
    EXPECT_EQ(MV(RenderMaterial::RawTexture{1, 7}).kind(), 2u);
    EXPECT_EQ(MV(1.5f).kind(), 3u);
    EXPECT_EQ(MV(glm::vec2(1)).kind(), 4u);
    EXPECT_EQ(MV(glm::vec3(1)).kind(), 5u);
    EXPECT_EQ(MV(glm::vec4(1)).kind(), 6u);
    EXPECT_EQ(MV(glm::mat2(1)).kind(), 7u);
    EXPECT_EQ(MV(glm::mat3(1)).kind(), 8u);
    EXPECT_EQ(MV(glm::mat4(1)).kind(), 9u);
    EXPECT_EQ(MV(TextureBinding()).kind(), 10u);
    EXPECT_EQ(MV().kind(), 0u);

    using SV = ShaderUniformValue;
    EXPECT_EQ(SV(true).kind(), 1u);
    EXPECT_EQ(SV(1.5f).kind(), 2u);
    // The casts choose the stored type exactly: signed and unsigned integers are separate kinds, 3
    // and 4, and neither is folded into float or bool.
    EXPECT_EQ(SV(std::int32_t(-4)).kind(), 3u);
    EXPECT_EQ(SV(std::uint32_t(4)).kind(), 4u);
    EXPECT_EQ(SV(glm::vec2(1)).kind(), 5u);
    EXPECT_EQ(SV(glm::vec3(1)).kind(), 6u);
    EXPECT_EQ(SV(glm::vec4(1)).kind(), 7u);
    EXPECT_EQ(SV(glm::mat2(1)).kind(), 8u);
    EXPECT_EQ(SV(glm::mat3(1)).kind(), 9u);
    EXPECT_EQ(SV(glm::mat4(1)).kind(), 10u);
    EXPECT_EQ(SV(TextureBinding()).kind(), 11u);
    EXPECT_EQ(SV(oska::TextureArrayBinding()).kind(), 12u);
    EXPECT_EQ(SV(glm::ivec2(1)).kind(), 13u);
    EXPECT_EQ(SV(glm::ivec3(1)).kind(), 14u);
    EXPECT_EQ(SV(glm::ivec4(1)).kind(), 15u);
}

TEST(UniformValues, ReadingAnotherKindThrowsBadCast) {
    const RenderMaterial::UniformValue m(glm::mat4(1.0f));
    EXPECT_THROW(m.get<glm::mat3>(), std::bad_cast);
    EXPECT_THROW(m.get<TextureBinding>(), std::bad_cast);
    EXPECT_NO_THROW(m.get<glm::mat4>());
    const RenderMaterial::UniformValue empty;
    EXPECT_THROW(empty.get<bool>(), std::bad_cast);

    const ShaderUniformValue s(2.5f);
    EXPECT_THROW(s.get<std::int32_t>(), std::bad_cast);
    EXPECT_THROW(s.get<bool>(), std::bad_cast);
    EXPECT_EQ(s.get<float>(), 2.5f);
    // A copy keeps the value and its kind.
    const ShaderUniformValue copy(s);
    EXPECT_EQ(copy.kind(), 2u);
    EXPECT_EQ(copy.get<float>(), 2.5f);
    // A matrix is copied through a separate value, to check that its contents arrive as well as
    // its kind.
    const RenderMaterial::UniformValue mat2(glm::mat2(3.0f));
    const RenderMaterial::UniformValue mat2Copy(mat2);
    EXPECT_EQ(mat2Copy.get<glm::mat2>(), glm::mat2(3.0f));
}

TEST(RenderMaterial2Test, ReadinessFollowsTheTexturesTheShaderNeeds) {
    CountedTexture diffuse;
    CountedTexture bloom;
    // These two handles keep each count at 1 or more between rows. Without them the first material
    // to be destroyed would drop the last reference and destroy the texture that later rows need.
    const auto keepDiffuse = diffuse.handle();  // loaded throughout
    const auto keepBloom = bloom.handle();
    struct Case {
        oska::StandardShader shader;
        bool withDiffuse;
        bool withBloom;
        bool ready;
    };
    // COLORED is ready with no texture, TEXTURED needs the diffuse one, and COLORED_ARC needs
    // both, so a diffuse alone leaves it unready. SPRITE_MASK is not made ready by a bloom map
    // alone.
    const Case cases[] = {
        {oska::COLORED, false, false, true},
        {oska::TEXTURED, false, false, false},
        {oska::TEXTURED, true, false, true},
        {oska::COLORED_ARC, true, false, false},
        {oska::COLORED_ARC, true, true, true},
        {oska::SPRITE_MASK, false, true, false},
    };
    for (const Case& c : cases) {
        // A new material for each row starts with both handles empty, so no texture carries over
        // from the row before.
        RenderMaterial2 material(c.shader, oska::ALPHA_BLENDING);
        if (c.withDiffuse) material.diffuse = diffuse.handle();
        if (c.withBloom) material.bloomMap = bloom.handle();
        EXPECT_EQ(material.isReady(), c.ready) << oska::standardShaderName(c.shader);
    }
    EXPECT_EQ(diffuse.count(), 1);  // every material let its handles go
    EXPECT_EQ(bloom.count(), 1);
}

TEST(RenderMaterial2Test, DefaultsAndMemberTable) {
    const RenderMaterial2 material(oska::TEXTURED, oska::ADDITIVE_BLENDING);
    EXPECT_EQ(material.shader, oska::TEXTURED);
    EXPECT_EQ(material.blendMode, oska::ADDITIVE_BLENDING);
    EXPECT_FALSE(material.diffuse.isLoaded());
    EXPECT_FALSE(material.bloomMap.isLoaded());

    std::vector<std::string> names;
    // The visitor gathers names in table order and the comparison is exact, so adding, renaming or
    // reordering a member of the table fails here.
    oska::visitMembers<RenderMaterial2>([&](const auto& member) { names.emplace_back(member.name); });
    EXPECT_EQ(names, (std::vector<std::string>{"shader", "diffuse", "bloomMap", "blendMode"}));

    // The enumerations are stored by name.
    oska::JsonValue json;
    oska::JsonCodec<oska::StandardShader>::write(oska::COLORED_ARC, json);
    EXPECT_EQ(json.asString(), "COLORED_ARC");
    // Starts from a different mode, so a read that left its target untouched would fail the check.
    oska::BlendMode mode = oska::NONE;
    oska::JsonCodec<oska::BlendMode>::read(mode, oska::JsonValue("MULTIPLY_BLENDING"));
    EXPECT_EQ(mode, oska::MULTIPLY_BLENDING);
}

TEST(RenderMaterialTest, InvalidNamesAreReportedOnceAndStoreNothing) {
    oska::test::TestAssets assets;
    RenderMaterial material(assets.shader());  // no program: every name is invalid
    EXPECT_EQ(material.blendMode, oska::ALPHA_BLENDING);
    EXPECT_EQ(material.primitive, 4u);
    EXPECT_EQ(material.getShader(), material.shader.get());
    ASSERT_NE(material.getShader(), nullptr);

    oska::test::LogCapture log;
    // The same name is set twice with different values, to show that the second failure adds no
    // second report.
    material.setValue("ProjMtx", glm::mat4(1.0f));
    material.setValue("ProjMtx", glm::mat4(2.0f));
    int reports = 0;
    // Each comparison adds 0 or 1, so reports counts the log entries that hold the message.
    for (const auto& e : log.entries()) reports += e.text.find("called with an invalid uniform name \"ProjMtx\"") != std::string::npos;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(log.entries()[0].level, oska::LOG_ERROR);
    EXPECT_TRUE(material.values.empty());
    // The failed lookup stays in locations as -1, the number GL gives for a name it does not know.
    // The name is therefore present in the table although no value was stored.
    ASSERT_NE(material.locations.findValue(std::string("ProjMtx")), nullptr);
    EXPECT_EQ(*material.locations.findValue(std::string("ProjMtx")), -1);

    // A material with an empty shader handle accepts setValue and stores nothing, and getShader
    // gives null.
    RenderMaterial none{AssetHandle<oska::Shader>()};
    EXPECT_EQ(none.getShader(), nullptr);
    none.setValue("uTexture", TextureBinding());
    EXPECT_TRUE(none.values.empty());
}

TEST(RenderMaterialTest, ValuesAreKeptPerLocationAndOwnTheirTextures) {
    oska::test::TestAssets assets;
    CountedTexture tex;
    RenderMaterial material(assets.shader());
    // Locations the driver gave earlier: two names share location 3.
    material.locations.insert("ProjMtx", 3);
    material.locations.insert("ProjAlias", 3);
    material.locations.insert("uTexture", 5);

    // The names are already in locations, so setValue finds them there although the shader has no
    // program.
    material.setValue("ProjMtx", glm::mat4(1.0f));
    material.setValue("ProjMtx", glm::mat4(2.0f));
    EXPECT_EQ(material.values.countEntries(), 1u);
    EXPECT_EQ(material.values.findValue(3)->get<glm::mat4>(), glm::mat4(2.0f));
    // Values are keyed by location and not by name: ProjAlias also leads to 3, so this replaces
    // the matrix set through ProjMtx and the table still has one entry.
    material.setValue("ProjAlias", glm::mat4(4.0f));  // the later value wins
    EXPECT_EQ(material.values.countEntries(), 1u);
    EXPECT_EQ(material.values.findValue(3)->get<glm::mat4>(), glm::mat4(4.0f));

    // The temporary handle and binding are gone when the statement ends, so the remaining
    // reference is the one the stored value owns.
    material.setValue("uTexture", TextureBinding(0, tex.handle()));
    EXPECT_EQ(tex.count(), 1);
    // Same location, new unit: the new binding takes its reference and the old one gives its up,
    // so the count ends at 1 and the unit changes from 0 to 1.
    material.setValue("uTexture", TextureBinding(1, tex.handle()));
    EXPECT_EQ(tex.count(), 1);
    EXPECT_EQ(material.values.findValue(5)->get<TextureBinding>().unit, 1);
    {
        RenderMaterial copy(material);  // values copied kind by kind
        EXPECT_EQ(tex.count(), 2);
        EXPECT_EQ(copy.values.findValue(3)->get<glm::mat4>(), glm::mat4(4.0f));
    }
    EXPECT_EQ(tex.count(), 1);
    // Replacing the binding with a matrix releases the only texture reference, so the count falls
    // to 0.
    material.setValue("uTexture", glm::mat3(1.0f));  // kept although never uploaded
    EXPECT_EQ(tex.count(), 0);
    EXPECT_EQ(material.values.findValue(5)->kind(), 8u);
}

TEST(RenderMaterialTest, DestructionReleasesShaderAndTextures) {
    oska::test::TestAssets assets;
    auto shader = assets.shader();
    CountedTexture tex;
    // Read after the local shader handle is taken, so the checks measure only what the material
    // adds and gives back.
    const int before = assets.entry(0).count();
    {
        RenderMaterial material(shader);
        EXPECT_EQ(assets.entry(0).count(), before + 1);
        // Location 0 is a valid place for a value; only -1 marks a name that was not found.
        material.locations.insert("uTexture", 0);
        material.setValue("uTexture", TextureBinding(0, tex.handle()));
        EXPECT_EQ(tex.count(), 1);
    }
    EXPECT_EQ(assets.entry(0).count(), before);
    EXPECT_EQ(tex.count(), 0);
}

TEST(PassUniforms, PassesKeepUniformsAndUniformCommandsFlush) {
    oska::test::AssertCapture asserts;
    // Starts a fresh frame, so that the pass begun below is the one at index 0.
    oska::gfx::beginFrame();
    CountedTexture tex;
    oska::gfx::beginRenderPass("uniform pass", 0);
    oska::gfx::addPassUniform("uScale", ShaderUniformValue(2.0f));
    // The pass keeps the binding, so the texture's count stays 1 after the temporaries are gone,
    // until the next frame begins.
    oska::gfx::addPassUniform("uLight", ShaderUniformValue(TextureBinding(1, tex.handle())));
    // One call records two commands, the uniform's and then a flush with reset false, and does not
    // add to the pass's own uniforms, which stay at two.
    oska::gfx::pushShaderUniform(oska::LIGHTING_WARP, "uPower", ShaderUniformValue(glm::vec2(1, 2)));
    // This reference is used only before the next beginFrame, which drops what the passes hold.
    const oska::gfx::RenderPass& pass = oska::gfx::renderPasses()[0];
    ASSERT_EQ(pass.uniforms.size(), 2u);
    EXPECT_STREQ(pass.uniforms[0].name, "uScale");
    // The length leaves out the terminating zero: "uScale" has 6 characters.
    EXPECT_EQ(pass.uniforms[0].length, 6u);
    EXPECT_EQ(tex.count(), 1);
    ASSERT_EQ(pass.commands.size(), 2u);
    EXPECT_EQ(pass.commands[0].kind, oska::gfx::CMD_SET_UNIFORM);
    EXPECT_EQ(pass.commands[0].uniform.shader, oska::LIGHTING_WARP);
    EXPECT_EQ(pass.commands[1].kind, oska::gfx::CMD_FLUSH);
    EXPECT_FALSE(pass.commands[1].flush.reset);
    // The command's value is stored in commandUniforms, apart from the list that addPassUniform
    // fills.
    EXPECT_EQ(pass.commandUniforms[0].value.get<glm::vec2>(), glm::vec2(1, 2));
    oska::gfx::endRenderPass();
    oska::gfx::beginFrame();  // the passes let their values go
    EXPECT_EQ(tex.count(), 0);
    EXPECT_TRUE(asserts.entries().empty());
}
