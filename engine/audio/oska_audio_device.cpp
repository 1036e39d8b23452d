/*
 * Joins the mixer to an SDL2 audio output and keeps it fed. init() opens an output, starts the
 * mixer at the rate SDL granted, and only then unpauses SDL, whose callback pulls audio through
 * render() from then on. update() has to be called regularly: it refills the stream rings and,
 * when the output is silent, renders the elapsed time itself. close() stops the callback before it
 * lets the mixer free its tables.
 */
#include "engine/audio/oska_audio_device.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "engine/data_structures/oska_log.h"

namespace oska::audio {

namespace {

Device* g_current = nullptr;

void sdlCallback(void* user, Uint8* stream, int len) {
    // SDL gives the length in bytes and a stereo float frame takes 8 of them, so 4096 bytes ask
    // for 512 frames.
    static_cast<Device*>(user)->render(reinterpret_cast<float*>(stream), len / static_cast<int>(2 * sizeof(float)));
}

}  // namespace

Device* Device::current() { return g_current; }

Device::Device() = default;

// Closing here stops the callback before the Mixer base class is destroyed under it.
Device::~Device() { close(); }

Result Device::setBufferSize(std::uint32_t length, int count) {
    if (length == 0 || count <= 0 || length * static_cast<std::uint32_t>(count) > 16384) return Result::InvalidParam;
    m_config.bufferFrames = length * static_cast<std::uint32_t>(count);
    return Result::Ok;
}

Result Device::init(int maxVoices) {
    DeviceConfig config = m_config;
    config.maxVoices = maxVoices;
    return init(config);
}

bool Device::openSdl(bool forceDummy) {
    int initialised;
    if (forceDummy) {
        // The environment's SDL_AUDIODRIVER outranks a plain hint: override it
        // for this one start, then put the default lookup back.
        std::string previous;
        // The text is copied because setting the hint below can replace the string SDL handed out.
        const char* previousHint = SDL_GetHint(SDL_HINT_AUDIODRIVER);
        if (previousHint) previous = previousHint;
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        initialised = SDL_InitSubSystem(SDL_INIT_AUDIO);
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        const char* now = SDL_GetHint(SDL_HINT_AUDIODRIVER);
        if (previousHint && (!now || previous != now)) SDL_SetHint(SDL_HINT_AUDIODRIVER, previous.c_str());
    } else {
        initialised = SDL_InitSubSystem(SDL_INIT_AUDIO);
    }
    if (initialised != 0) {
        OSKA_WARN("SDL audio (%s driver) could not start: %s", forceDummy ? "dummy" : "default", SDL_GetError());
        return false;
    }

    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = static_cast<int>(m_config.sampleRate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(std::clamp<std::uint32_t>(m_config.bufferFrames, 64, 16384));
    want.callback = sdlCallback;
    want.userdata = this;
    // Only the rate may differ from the request, so the callback can rely on stereo float. The
    // device opens paused.
    m_sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (m_sdlDevice == 0) {
        OSKA_WARN("SDL audio device could not be opened: %s", SDL_GetError());
        // Gives back the subsystem reference, so a second attempt can choose another driver.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    m_driver = driver ? driver : "";
    m_config.sampleRate = static_cast<std::uint32_t>(have.freq);
    m_outputKind = (m_driver == "dummy") ? OutputKind::SdlDummy : OutputKind::SdlDevice;
    return true;
}

void Device::closeSdl() {
    if (m_sdlDevice == 0) return;
    SDL_CloseAudioDevice(m_sdlDevice);  // waits for a running callback to return
    m_sdlDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Result Device::init(const DeviceConfig& config) {
    if (running()) return Result::Ok;
    m_config = config;
    m_outputKind = OutputKind::None;
    m_driver.clear();

    if (config.output == OutputMode::Automatic) {
        if (!openSdl(false) && !openSdl(true)) {
            OSKA_WARN("No audio output could be opened; sound is mixed silently");
            m_outputKind = OutputKind::Silent;
        }
    } else {
        m_outputKind = (config.output == OutputMode::Silent) ? OutputKind::Silent : OutputKind::Manual;
    }

    // Comes after openSdl(), which may have changed m_config.sampleRate: asked for 48000 but given
    // 44100, everything is mixed at 44100.
    const Result started = start(m_config.sampleRate, m_config.maxVoices, m_config.streamBufferMs);
    if (started != Result::Ok) {
        closeSdl();
        m_outputKind = OutputKind::None;
        return started;
    }
    m_silentBuffer.assign(static_cast<std::size_t>(kBlockFrames) * 2, 0.0f);
    m_lastAdvance = m_windowStart = std::chrono::steady_clock::now();
    m_updateSeconds = 0.0;
    m_pendingFrames = 0.0;
    // Unpausing comes last, because render() may run on SDL's thread from here on.
    if (m_sdlDevice != 0) SDL_PauseAudioDevice(m_sdlDevice, 0);
    g_current = this;
    return Result::Ok;
}

Result Device::update() {
    if (!running()) return Result::NotInitialized;
    const auto t0 = std::chrono::steady_clock::now();
    Result result = refillStreams();

    if (m_outputKind == OutputKind::Silent) {
        // Nobody pulls the mix: advance it by the time that passed (at most a
        // second at once) so sounds still end and streams still move on.
        const double elapsed = std::chrono::duration<double>(t0 - m_lastAdvance).count();
        m_lastAdvance = t0;
        // The fraction is carried over: at 48000 Hz, 12.51 ms add 600.48 frames, of which 600 are
        // rendered and 0.48 waits. The cap turns a five-second stall into 48000 frames.
        m_pendingFrames = std::min(m_pendingFrames + elapsed * sampleRate(), static_cast<double>(sampleRate()));
        auto frames = static_cast<int>(m_pendingFrames);
        m_pendingFrames -= frames;
        for (int blocks = 1; frames > 0; ++blocks) {
            const int n = std::min(frames, kBlockFrames);
            render(m_silentBuffer.data(), n);
            frames -= n;
            if (blocks % 8 == 0) refillStreams();  // keep streams fed through a long catch-up
        }
        // Replaces what the catch-up just consumed; an error from the first refill takes
        // precedence.
        const Result refilled = refillStreams();
        if (result == Result::Ok) result = refilled;
    }

    const auto t1 = std::chrono::steady_clock::now();
    m_updateSeconds += std::chrono::duration<double>(t1 - t0).count();
    const double window = std::chrono::duration<double>(t1 - m_windowStart).count();
    if (window >= 0.5) {
        takeCpuWindow(window, m_updateSeconds);
        m_updateSeconds = 0.0;
        m_windowStart = t1;
    }
    return result;
}

Result Device::close() {
    if (!running() && m_sdlDevice == 0) return Result::Ok;
    // SDL must be closed first: shutdown() frees the voices and buses that a running callback
    // would still use.
    closeSdl();
    shutdown();
    m_outputKind = OutputKind::None;
    m_driver.clear();
    m_silentBuffer.clear();
    // Another device may have been initialised since, and its registration has to stay.
    if (g_current == this) g_current = nullptr;
    return Result::Ok;
}

}  // namespace oska::audio
