#pragma once
// An engine with only the audio system, its device pulled by hand (nothing
// plays unless the test renders), and sound assets made from tone files
// written into a temporary working directory.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/core/oska_engine.h"
#include "support/oska_audio_test_support.h"
#include "support/oska_test_support.h"

namespace oska::test {

class AudioSystemFixture : public ::testing::Test {
protected:
    AudioSystemFixture() : engine(0, nullptr) {
        system = engine.addSystem<AudioSystem>();
        system->outputMode = audio::OutputMode::Manual;
        system->onInitialize(engine);
    }

    ~AudioSystemFixture() override {
        // Let go of the assets while the device is still open.
        system->loadedSounds().clear();
        entries.clear();
    }

    audio::Device& device() { return system->getAudioDevice(); }

    // A registered audio asset. kind 1 is a sound effect (whole sound, no
    // tempo); kind 0 is a music stream with the given tempo. Like the asset
    // readers, it adds the sound to the system's list, whose sounds every
    // update fades and sweeps.
    AssetHandle<AudioStream> makeSound(const std::string& name, int kind, float seconds = 0.5f, std::int32_t bpm = -1,
                                       float hz = 440.0f) {
        const std::string path = name + ".wav";
        EXPECT_TRUE(writeSine(path, hz, 0.5f, seconds, kind == 1 ? 48000 : 8000));
        auto entry = std::make_unique<AssetEntry>(name, "assets/audio/" + name + ".json", nullptr);
        auto* sound = entry->setPayload(payloadKind(AssetType::AUDIO), new AudioStream());
        sound->kind = kind;
        sound->bpm = bpm;
        const audio::Result result = kind == 1
                                         ? device().createSound(path.c_str(), audio::LoopMode::Off, &sound->sound)
                                         : device().createStream(path.c_str(), audio::LoopMode::On, &sound->sound);
        EXPECT_EQ(result, audio::Result::Ok) << name;
        sound->loaded = result == audio::Result::Ok;
        AssetHandle<AudioStream> handle(entry.get());
        entries.push_back(std::move(entry));
        system->loadedSounds().push_back(handle);
        return handle;
    }

    float volumeOf(const AssetHandle<AudioStream>& h) { return volumeOf(*h.get()); }
    float pitchOf(const AssetHandle<AudioStream>& h) { return pitchOf(*h.get()); }
    bool pausedOf(const AssetHandle<AudioStream>& h) { return pausedOf(*h.get()); }
    float cutoffOf(const AssetHandle<AudioStream>& h) { return cutoffOf(*h.get()); }
    float volumeOf(const AudioStream& s) {
        float v = -1.0f;
        device().volume(s.channel, &v);
        return v;
    }
    float pitchOf(const AudioStream& s) {
        float p = -1.0f;
        device().pitch(s.channel, &p);
        return p;
    }
    bool pausedOf(const AudioStream& s) {
        bool p = false;
        device().paused(s.channel, &p);
        return p;
    }
    float cutoffOf(const AudioStream& s) {
        float c = -1.0f;
        device().cutoff(s.filter, &c);
        return c;
    }

    TempWorkingDirectory dir;
    Engine engine;
    AudioSystem* system = nullptr;
    std::vector<std::unique_ptr<AssetEntry>> entries;
};

}  // namespace oska::test
