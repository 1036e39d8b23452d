#pragma once
// The audio device: the mixer (oska_audio_mixer.h) plus an output. Output goes
// through SDL2's audio subsystem only (SDL never touches video or input here),
// as float stereo. When no device can be opened the device falls back to SDL's
// "dummy" driver and then to a silent in-process output, so init() always
// leaves a working device behind.
//
//   oska::audio::Device device;
//   device.init({});                       // 48 kHz, 64 voices, automatic output
//   ClipHandle clip; device.createSound("assets/audio/jump.wav", LoopMode::Off, &clip);
//   VoiceHandle voice; device.play(clip, {}, false, &voice);
//   ... device.update() once per frame ...
//   device.close();

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/oska_audio_mixer.h"

namespace oska::audio {

struct DeviceConfig {
    std::uint32_t sampleRate = 48000;
    std::uint32_t bufferFrames = 512;   // output buffer per callback
    int maxVoices = 64;
    std::uint32_t streamBufferMs = 1000;  // how far streams decode ahead
    OutputMode output = OutputMode::Automatic;
};

class Device : public Mixer {
public:
    Device();
    ~Device() override;

    // Buffer of `length` x `count` frames for the output; takes effect at init().
    Result setBufferSize(std::uint32_t length, int count);
    // Opens the output and starts the mixer. With OutputMode::Automatic this
    // succeeds even without a sound device (see outputKind()). The output's
    // rate may differ from the one asked for: sampleRate() tells.
    Result init(const DeviceConfig& config);
    Result init(int maxVoices);
    // Once per frame on the main thread: decodes streams ahead, advances a
    // silent output by the time that passed, and refreshes the statistics.
    Result update();
    // Stops the output and frees every clip, voice, bus and effect; their
    // handles go stale. Closing twice is harmless.
    Result close();

    OutputKind outputKind() const { return m_outputKind; }
    // The SDL driver in use ("pulseaudio", "alsa", "dummy", ...), or "" without SDL.
    const std::string& outputDriver() const { return m_driver; }
    std::uint32_t bufferFrames() const { return m_config.bufferFrames; }
    std::uint32_t streamBufferMs() const { return m_config.streamBufferMs; }

    // The most recently initialised device that is still open, or null. Lets
    // records that outlive the device (audio assets) release their clips safely.
    static Device* current();

private:
    bool openSdl(bool forceDummy);
    void closeSdl();

    DeviceConfig m_config;
    OutputKind m_outputKind = OutputKind::None;
    std::string m_driver;
    std::uint32_t m_sdlDevice = 0;
    std::vector<float> m_silentBuffer;
    std::chrono::steady_clock::time_point m_lastAdvance;
    std::chrono::steady_clock::time_point m_windowStart;
    double m_updateSeconds = 0.0;
    double m_pendingFrames = 0.0;
};

}  // namespace oska::audio
