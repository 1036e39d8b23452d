// Sprite-sheet animation: play, the frame step, the job split and the write
// into the owner's sprite.

#include <gtest/gtest.h>

#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_frame_animation_system.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "engine/threading/oska_job.h"
#include "support/oska_asset_test_support.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Four frames of 0.1 s ("walk", frame rectangles 0..3) and one of 0 s ("blink").
AssetHandle<SpriteSheet> makeSheet(test::TestAssets& assets, const char* name = "sheet") {
    auto* sheet = new SpriteSheet();
    for (int i = 0; i < 4; ++i) sheet->frameUVs.push_back(Rect2f(0.25f * i, 0.0f, 0.25f * (i + 1), 1.0f));
    sheet->emplace("walk", {{0, 0.1f}, {1, 0.1f}, {2, 0.1f}, {3, 0.1f}});
    sheet->emplace("blink", {{2, 0.0f}});
    sheet->emplace("broken", {{9, 0.1f}});
    return assets.add(AssetType::SPRITE_SHEET, sheet, name);
}

std::vector<std::uint32_t> run(AnimationComponent& anim, float dt, int steps) {
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < steps; ++i) {
        FrameAnimationSystem::stepComponent(anim, dt);
        seen.push_back(anim.currentFrame);
    }
    return seen;
}

}  // namespace

TEST(AnimationStep, ForwardAndBackwardWithAndWithoutRepeat) {
    test::TestAssets assets;
    struct Case {
        float speed;
        bool repeat;
        std::uint32_t start;
        std::vector<std::uint32_t> frames;  // after each step of 0.1 s
        std::vector<bool> finished;
    };
    const Case cases[] = {
        {1.0f, true, 0, {1, 2, 3, 0, 1}, {false, false, false, true, false}},
        {1.0f, false, 0, {1, 2, 3, 3, 3}, {false, false, false, true, true}},
        {-1.0f, true, 3, {2, 1, 0, 3, 2}, {true, true, true, true, true}},
        {-1.0f, false, 3, {2, 1, 0, 0, 0}, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        AnimationComponent anim;
        anim.spritesheet = makeSheet(assets);
        anim.speed = c.speed;
        anim.play("walk", c.repeat, true);
        EXPECT_EQ(anim.currentFrame, c.start);
        EXPECT_FALSE(anim.isFinished());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            FrameAnimationSystem::stepComponent(anim, 0.1001f);
            EXPECT_EQ(anim.currentFrame, c.frames[i]) << "speed " << c.speed << " repeat " << c.repeat << " step " << i;
            EXPECT_EQ(anim.isFinished(), c.finished[i]) << "speed " << c.speed << " repeat " << c.repeat << " step " << i;
        }
    }
}

TEST(AnimationStep, TimingFollowsSpeedAfterTheFirstFrame) {
    test::TestAssets assets;
    AnimationComponent anim;
    anim.spritesheet = makeSheet(assets);
    anim.speed = 2.0f;
    anim.play("walk");
    // The first frame keeps its full 0.1 s.
    EXPECT_EQ(run(anim, 0.06f, 1), std::vector<std::uint32_t>{0});
    EXPECT_EQ(run(anim, 0.06f, 1), std::vector<std::uint32_t>{1});
    EXPECT_NEAR(anim.frameTimer, 0.05f, 1e-6f);
    // A step longer than a frame still changes one frame only.
    EXPECT_EQ(run(anim, 1.0f, 2), (std::vector<std::uint32_t>{2, 3}));
    // Paused (dt 0): frames with time left stay.
    EXPECT_EQ(run(anim, 0.0f, 3), (std::vector<std::uint32_t>{3, 3, 3}));

    // A frame time of 0 lasts exactly one step.
    AnimationComponent blink;
    blink.spritesheet = anim.spritesheet;
    blink.play("blink");
    EXPECT_EQ(run(blink, 0.0f, 2), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_TRUE(blink.finished);
}

TEST(AnimationPlay, SameNameDifferentNameAndNoSheet) {
    test::TestAssets assets;
    AnimationComponent anim;
    anim.spritesheet = makeSheet(assets);
    anim.play("walk");
    run(anim, 0.1001f, 2);
    ASSERT_EQ(anim.currentFrame, 2u);
    const float timer = anim.frameTimer;
    anim.finished = true;

    // Same name without restart: frame and timer stay, repeat and finished change.
    anim.play("walk", false, false);
    EXPECT_EQ(anim.currentFrame, 2u);
    EXPECT_FLOAT_EQ(anim.frameTimer, timer);
    EXPECT_FALSE(anim.repeat);
    EXPECT_FALSE(anim.finished);

    // Another name always restarts.
    anim.play("blink", true, false);
    EXPECT_EQ(anim.currentFrame, 0u);
    EXPECT_EQ(anim.current_animation, "blink");

    // A name the sheet lacks: no frames, finished, the old name stays.
    anim.play("fly");
    EXPECT_EQ(anim.frames, nullptr);
    EXPECT_TRUE(anim.isFinished());
    EXPECT_EQ(anim.current_animation, "blink");

    // No sheet: only repeat and finished change.
    AnimationComponent empty;
    empty.play("walk", false, true);
    EXPECT_FALSE(empty.repeat);
    EXPECT_EQ(empty.frames, nullptr);
    EXPECT_TRUE(empty.isFinished());
}

// Speed 0 is content's to give (a file, a script, each told where it gave
// it): stepping holds the frame shown, with no assertion, at any step, with
// frame times 0 too.
TEST(AnimationStep, ZeroSpeedHoldsTheFrameShownWithoutAnAssertion) {
    test::TestAssets assets;
    test::AssertCapture asserts;
    AnimationComponent anim;
    anim.spritesheet = makeSheet(assets);
    anim.play("walk");
    FrameAnimationSystem::stepComponent(anim, 0.2f);
    const std::uint32_t shown = anim.currentFrame;
    anim.speed = 0.0f;
    run(anim, 10.0f, 30);
    EXPECT_EQ(anim.currentFrame, shown);
    EXPECT_TRUE(asserts.entries().empty());
    anim.speed = 1.0f;
    run(anim, 10.0f, 1);
    EXPECT_NE(anim.currentFrame, shown);  // plays on once it has a speed
}

TEST(AnimationStep, ReplacedSheetNeverLeavesDanglingFrames) {
    test::TestAssets assets;
    AnimationComponent anim;
    {
        test::TestAssets shortLived;
        anim.spritesheet = makeSheet(shortLived, "old");
        anim.play("walk");
        anim.spritesheet = makeSheet(assets, "new");  // direct assignment, no setter
        // "old" goes away here.
    }
    run(anim, 0.1001f, 1);
    ASSERT_NE(anim.frames, nullptr);
    EXPECT_EQ(anim.frames, anim.spritesheet->find("walk"));
    EXPECT_EQ(anim.currentFrame, 1u);

    // A handle emptied under the component drops its frames.
    anim.spritesheet = AssetHandle<SpriteSheet>();
    run(anim, 0.1001f, 1);
    EXPECT_EQ(anim.frames, nullptr);
    EXPECT_EQ(anim.currentFrame, 0u);
}

struct FrameAnimationSystemTest : ::testing::Test {
    FrameAnimationSystemTest() : area(game.createArea()) { sheet = makeSheet(assets); }
    ~FrameAnimationSystemTest() override { area.clearEntities(); }

    Entity* animated(const char* name, bool withSprite) {
        Entity* e = area.createEntity(name);
        if (withSprite) e->addComponent<SpriteComponent>();
        AnimationComponent* anim = e->addComponent<AnimationComponent>();
        anim->spritesheet = sheet;
        anim->play("walk");
        return e;
    }
    void update(float dt) {
        game.engine().getSystem<FrameAnimationSystem>()->onFrameUpdate(game.engine(), area, dt);
    }

    test::TestAssets assets;
    test::HeadlessGame game;
    Area& area;
    AssetHandle<SpriteSheet> sheet;
};

TEST_F(FrameAnimationSystemTest, SlicesOfAtMostSixteen) {
    // Components: jobs made (root, then halves down to slices of 16 or fewer).
    const std::pair<int, std::uint64_t> cases[] = {{0, 0}, {1, 1}, {16, 1}, {17, 3}, {32, 3}, {40, 7}};
    int made = 0;
    for (const auto& [count, jobs] : cases) {
        for (; made < count; ++made) animated("e", true);
        update(0.1001f);
        EXPECT_EQ(jobsCreated(), jobs) << count << " components";
        // Every component was stepped exactly once.
        for (auto& element : area.activeComponents.pool<AnimationComponent>()) {
            EXPECT_EQ(element.value.currentFrame, 1u) << count << " components";
            element.value.play("walk", true, true);
        }
    }
}

TEST_F(FrameAnimationSystemTest, WritesTheOwnersSpriteAlsoWhenStopped) {
    Entity* hero = animated("hero", true);
    Entity* ghost = animated("ghost", false);
    update(0.1001f);
    EXPECT_EQ(hero->getComponent<SpriteComponent>()->uvs, Rect2f(0.25f, 0.0f, 0.5f, 1.0f));
    EXPECT_EQ(ghost->getComponent<AnimationComponent>()->currentFrame, 1u);

    hero->getComponent<AnimationComponent>()->is_playing = false;
    update(0.1001f);
    EXPECT_EQ(hero->getComponent<AnimationComponent>()->currentFrame, 0u);
    EXPECT_EQ(hero->getComponent<SpriteComponent>()->uvs, Rect2f(0.0f, 0.0f, 0.25f, 1.0f));

    // A frame naming a rectangle the sheet lacks writes nothing.
    hero->getComponent<SpriteComponent>()->uvs = Rect2f(5, 5, 6, 6);
    hero->getComponent<AnimationComponent>()->play("broken");
    update(0.0f);
    EXPECT_EQ(hero->getComponent<SpriteComponent>()->uvs, Rect2f(5, 5, 6, 6));

    // Inactive entities are not stepped.
    hero->getComponent<AnimationComponent>()->is_playing = true;
    hero->getComponent<AnimationComponent>()->play("walk");
    hero->setActive(false);
    update(0.1001f);
    EXPECT_EQ(hero->getComponent<AnimationComponent>()->currentFrame, 0u);
}

// In editor mode an animated sprite is drawn with its animation's current
// frame, not its whole sheet, while the animation stands still and the
// sprite's own rectangle (what a save writes) stays as the designer set it.
// Play writes the frames into the sprite again.
TEST_F(FrameAnimationSystemTest, EditorModeShowsTheCurrentFrameWithoutWritingIt) {
    AssetHandle<RenderMaterial2> material = game.engine().assets().createMaterial("animated", COLORED, ALPHA_BLENDING);
    area.camera.setPosition({0, 0, 0});
    area.camera.setZoom({1, 1, 1});
    Entity* hero = animated("hero", true);
    hero->transform().setPosition({2, 2, 0});
    SpriteComponent* sprite = hero->getComponent<SpriteComponent>();
    sprite->material = material;
    AnimationComponent* anim = hero->getComponent<AnimationComponent>();
    anim->currentFrame = 2;
    const Rect2f designed(0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_EQ(sprite->uvs, designed);
    auto saved = [&] {
        JsonValue out;
        writeJsonValue(*sprite, out);
        return JsonValue::toString(out, false);
    };
    const std::string before = saved();
    auto drawnUVs = [] {
        for (const gfx::RenderPass& p : gfx::renderPasses()) {
            if (p.name != SpriteRendererSystem::kScenePass) continue;
            for (const gfx::Command& c : p.commands)
                if (c.kind == gfx::CMD_QUAD) return Rect2f(c.quad.uvs[0][0], c.quad.uvs[0][1], c.quad.uvs[2][0], c.quad.uvs[2][1]);
        }
        return Rect2f(-1, -1, -1, -1);
    };

    game.engine().setPendingMode(MODE_EDITOR);
    for (int i = 0; i < 5; ++i) game.step();
    ASSERT_EQ(game.engine().getMode(), MODE_EDITOR);
    EXPECT_EQ(drawnUVs(), Rect2f(0.5f, 0.0f, 0.75f, 1.0f));
    EXPECT_EQ(anim->currentFrame, 2u);
    EXPECT_EQ(sprite->uvs, designed);
    EXPECT_EQ(saved(), before);

    game.engine().setPendingMode(MODE_PLAYING);
    game.step();
    ASSERT_EQ(game.engine().getMode(), MODE_PLAYING);
    const Rect2f played = sprite->uvs;
    EXPECT_NE(played, designed);
    EXPECT_EQ(sprite->shownUVs(), played);
    EXPECT_EQ(drawnUVs(), played);
    area.clearEntities();
    material.release();
}
