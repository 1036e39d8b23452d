/*
 * Checks how an audio component's named effects reach their sounds, from the name lookup to the
 * voice on the device. A test adds a name, stores a sound handle through the pointer findEffect
 * returns, then works by name and reads the outcome from the sound's fields, the device or the
 * captured log. Two tests also run the system's updates over the area, where fades advance step by
 * step. The last test uses a bare component to check the name table alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_hash_table.h"
#include "engine/ecs/oska_entity.h"
#include "support/oska_audio_system_fixture.h"

using namespace oska;
using oska::test::LogCapture;

namespace {

// The area comes from the engine's general allocator and must exist before the constructor body
// creates the entity and its component in it.
class AudioComponentTest : public test::AudioSystemFixture {
protected:
    AudioComponentTest() : area(&engine.generalAllocator()) {
        entity = area.createEntity("robot");
        audio = entity->addComponent<AudioComponent>();
    }

    // The result code is dropped on purpose: p starts false, and a stale channel reads as not
    // playing.
    bool playing(const AssetHandle<AudioStream>& sound) {
        bool p = false;
        device().isPlaying(sound->channel, &p);
        return p;
    }

    Area area;
    Entity* entity = nullptr;
    AudioComponent* audio = nullptr;
};

}  // namespace

TEST_F(AudioComponentTest, PlaysAndStopsNamedEffectsAndWarnsOnUnknownNames) {
    auto jump = makeSound("jump", 1);
    audio->addEffect("jump");
    *audio->findEffect("jump") = jump;
    audio->addEffect("land");  // never given a sound

    LogCapture logs;
    audio->playEffect("jump");
    EXPECT_TRUE(playing(jump));
    EXPECT_TRUE(logs.entries().empty());

    audio->playEffect("land");
    audio->playEffect("fall");
    // Stops the test here on a wrong count, because the next line indexes the first entry.
    ASSERT_EQ(logs.entries().size(), 2u);
    EXPECT_EQ(logs.entries()[0].level, LOG_WARNING);
    EXPECT_TRUE(logs.contains("Unable to play effect \"land\""));
    EXPECT_TRUE(logs.contains("Unable to play effect \"fall\""));

    audio->stopEffect("jump");
    EXPECT_FALSE(playing(jump));

    // Adding an existing name keeps its sound.
    EXPECT_FALSE(audio->tryAddEffect("jump"));
    audio->addEffect("jump");
    EXPECT_EQ(*audio->findEffect("jump"), jump);
}

TEST_F(AudioComponentTest, NamedOperationsReachTheSoundAndMissingNamesDoNothing) {
    auto hum = makeSound("hum", 0, 1.0f, -1);
    audio->addEffect("hum");
    *audio->findEffect("hum") = hum;
    audio->playEffect("hum");

    // The first number is a percentage: 40 gives 0.4. The 50 leaves the stored volume alone.
    audio->setEffectVolume("hum", 40, 50);
    EXPECT_FLOAT_EQ(hum->volume, 0.4f);
    // Pitch is an offset in percent from normal speed: 1 + 20 / 100 = 1.2.
    audio->setEffectPitch("hum", 20, 0);
    EXPECT_FLOAT_EQ(hum->pitch, 1.2f);
    audio->setEffectVariation("hum", 12);
    EXPECT_EQ(hum->randomVolume, 12);
    EXPECT_EQ(hum->randomPitch, 12);
    audio->setEffectOwner("hum", entity);
    EXPECT_EQ(hum->emitter.get(), entity);
    // The cutoff is a share of 22000 Hz, so 50 gives 11000; clearing the filter puts 22000 back.
    audio->setEffectLowPassFilter("hum", 50, 0);
    EXPECT_FALSE(hum->filter.isNone());
    EXPECT_FLOAT_EQ(hum->cutoff, 11000.0f);
    audio->clearEffectFilter("hum", 0);
    EXPECT_FLOAT_EQ(hum->cutoff, 22000.0f);
    audio->setEffectHighPassFilter("hum", 10, 0);
    EXPECT_EQ(hum->filterKind, 1);
    // The pitch field is the target and drops to 0 at once; the step spreads the way there over
    // 100 parts, -1 / 100 = -0.01.
    audio->slowStopEffect("hum", 100);
    EXPECT_EQ(hum->pitch, 0.0f);
    EXPECT_FLOAT_EQ(hum->pitchStep, -0.01f);

    // Unknown names and names without a sound: no change, no log line.
    audio->addEffect("empty");
    LogCapture logs;
    // "empty" is in the table without a sound, "nothing" was never added; both must be ignored
    // alike.
    for (const char* name : {"empty", "nothing"}) {
        audio->setEffectVolume(name, 10, 0);
        audio->setEffectPitch(name, 10, 0);
        audio->setEffectVariation(name, 5);
        audio->setEffectOwner(name, nullptr);
        audio->slowStopEffect(name, 1);
        audio->setEffectLowPassFilter(name, 1, 0);
        audio->setEffectHighPassFilter(name, 1, 0);
        audio->clearEffectFilter(name, 0);
        audio->stopEffect(name);
    }
    EXPECT_TRUE(logs.entries().empty());
    EXPECT_FLOAT_EQ(hum->volume, 0.4f);
    EXPECT_EQ(hum->randomVolume, 12);
}

TEST_F(AudioComponentTest, UpdatesSweepEffectsAndKeepAPlayingComponentUnpaused) {
    // The sound is only the component's: not in the system's own list.
    auto engineHum = makeSound("engine", 0, 1.0f, -1);
    // With the system's list emptied, an update can reach this sound only through the component.
    system->loadedSounds().clear();
    audio->addEffect("engine");
    *audio->findEffect("engine") = engineHum;
    ASSERT_EQ(device().play(engineHum->sound, {}, false, &engineHum->channel), audio::Result::Ok);

    // Fades and sweeps of a component's effects move with the system's updates.
    audio->setEffectPitch("engine", 40, 0);
    audio->setEffectLowPassFilter("engine", 90, 0);
    // Six updates are more than enough. Pitch moves 0.2 at a time, 1.0 to 1.4 in two; the cutoff
    // moves 3000 at a time and stops at its target, 22000 * 0.9 = 19800, instead of overshooting
    // to 19000.
    for (int i = 0; i < 6; ++i) system->update(&area);
    EXPECT_FLOAT_EQ(pitchOf(engineHum), 1.4f);
    EXPECT_FLOAT_EQ(cutoffOf(engineHum), 19800.0f);

    // Not playing: a paused effect stays paused.
    system->pause(engineHum);
    system->update(&area);
    EXPECT_TRUE(pausedOf(engineHum));
    // Playing: the next update resumes it.
    audio->is_playing = true;
    system->update(&area);
    EXPECT_FALSE(pausedOf(engineHum));

    // An inactive entity's component is left alone.
    system->pause(engineHum);
    // is_playing is still true here, so only the inactive entity can keep the sound paused.
    entity->setActive(false);
    system->update(&area);
    EXPECT_TRUE(pausedOf(engineHum));
}

TEST_F(AudioComponentTest, ASharedSoundMovesOncePerUpdate) {
    // Held by the system's list, this component and a second entity's.
    auto alarm = makeSound("alarm", 0, 1.0f, -1);
    AudioComponent* other = area.createEntity("robot2")->addComponent<AudioComponent>();
    for (AudioComponent* c : {audio, other}) {
        c->addEffect("alarm");
        *c->findEffect("alarm") = alarm;
    }
    ASSERT_EQ(device().play(alarm->sound, {}, false, &alarm->channel), audio::Result::Ok);
    audio->setEffectLowPassFilter("alarm", 50, 0);
    audio->setEffectPitch("alarm", 40, 0);
    // One step takes the cutoff from 22000 to 19000 and the pitch from 1.0 to 1.2. Were the sound
    // moved once per holder, the pitch would already be at 1.4.
    system->update(&area);
    EXPECT_FLOAT_EQ(cutoffOf(alarm), 19000.0f);
    EXPECT_FLOAT_EQ(pitchOf(alarm), 1.2f);
    system->update(&area);
    EXPECT_FLOAT_EQ(cutoffOf(alarm), 16000.0f);
    EXPECT_FLOAT_EQ(pitchOf(alarm), 1.4f);
}

TEST(AudioComponentTable, NamesFoundWithinTheirProbeWindow) {
    // Two names with the same home slot sit side by side; both are found.
    // A third with a home slot of its own, never added, is missing.
    std::string first, second, other;
    // The home slot is the low seven bits of the hash, 0 to 127.
    const auto home = [](const std::string& s) { return fnv1a(s) & 127u; };
    for (int i = 0; second.empty(); ++i) {
        const std::string name = "sfx" + std::to_string(i);
        // Staying below 120 leaves room after the home slot, so that home(first) + 2 below cannot
        // pass 127.
        if (first.empty() && home(name) < 120) first = name;
        else if (!first.empty() && home(name) == home(first)) second = name;
    }
    for (int i = 0; other.empty(); ++i) {
        const std::string name = "x" + std::to_string(i);
        // The colliding pair fills the home slot and the one after it, so a home two further on is
        // still empty.
        if (home(name) == home(first) + 2) other = name;
    }
    AudioComponent audio;
    EXPECT_TRUE(audio.tryAddEffect(first));
    EXPECT_TRUE(audio.tryAddEffect(second));
    EXPECT_NE(audio.findEffect(first), nullptr);
    EXPECT_NE(audio.findEffect(second), nullptr);
    EXPECT_NE(audio.findEffect(first), audio.findEffect(second));
    EXPECT_EQ(audio.findEffect(other), nullptr);
    EXPECT_EQ(audio.handles.countEntries(), 2u);
}
