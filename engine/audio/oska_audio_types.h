#pragma once
// Shared vocabulary of the audio layer: result codes and their texts, the
// generational handles that name clips, voices, buses and effects, and the
// statistics records the editor shows.

#include <cstdint>

namespace oska::audio {

// Every operation of the layer answers with one of these. The numbers are
// stable: they are printed in log lines next to resultText().
enum class Result : int {
    Ok = 0,
    FileNotFound = 1,       // the path names no file
    FileUnreadable = 2,     // the file exists but could not be opened or read
    UnsupportedFormat = 3,  // not an audio format the decoder knows
    FileBad = 4,            // a known format, but damaged or empty
    InvalidHandle = 5,      // none, stale (ended, stopped, stolen, released) or from another device
    InvalidParam = 6,       // an argument out of range (NaN, bad loop region, ...)
    NotInitialized = 7,     // the device was not initialised or is closed
    OutputUnavailable = 8,  // no output could be opened at all
    TooManyObjects = 9,     // no free bus slot
    OutOfMemory = 10,
    WrongKind = 11,  // the operation does not apply to this kind of effect or clip
    TooLong = 12,    // more audio than a sound decoded whole may hold (a stream may)
};

// A text of our own for each code; codes outside the table give "Unknown error.".
const char* resultText(Result result);
const char* resultText(int code);

enum class TimeUnit : int { Milliseconds = 0, Frames = 1 };

// Looping mode a clip is created with. Loop regions only apply to clips made
// with LoopOn; a voice of such a clip can still switch looping off.
enum class LoopMode : int { Off = 0, On = 1 };

enum class EffectKind : int { LowPass = 0, HighPass = 1, Spectrum = 2 };

// Window applied before the spectrum analysis.
enum class WindowShape : int { Rectangle = 0, Triangle = 1, Hamming = 2, Hann = 3, Blackman = 4 };

// Where the device's output goes.
enum class OutputMode : int {
    Automatic = 0,  // SDL's chosen driver, then SDL's "dummy" driver, then Silent
    Silent = 1,     // no SDL; update() advances the mix by wall-clock time and drops it
    Manual = 2,     // no SDL, nothing advances on its own: the caller pulls with render()
};

// What Automatic ended up with.
enum class OutputKind : int { None = 0, SdlDevice = 1, SdlDummy = 2, Silent = 3, Manual = 4 };

// A handle is a slot number and the generation the slot had when the handle
// was made. Generations are unique across every device of the process, so a
// handle can never name a later occupant of its slot. Generation 0 is "none".
template <typename Tag>
struct Handle {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
    bool isNone() const { return generation == 0; }
    explicit operator bool() const { return generation != 0; }
    friend bool operator==(Handle a, Handle b) { return a.slot == b.slot && a.generation == b.generation; }
    friend bool operator!=(Handle a, Handle b) { return !(a == b); }
};

struct ClipTag;
struct VoiceTag;
struct BusTag;
struct EffectTag;
using ClipHandle = Handle<ClipTag>;      // decoded sound or progressive stream
using VoiceHandle = Handle<VoiceTag>;    // one playing instance of a clip
using BusHandle = Handle<BusTag>;        // a group of voices with its own volume, pause and effects
using EffectHandle = Handle<EffectTag>;  // a filter or analyser

struct ClipInfo {
    bool stream = false;
    bool looping = false;        // created with LoopMode::On
    std::uint32_t frames = 0;    // length in frames at sampleRate
    std::uint32_t sampleRate = 0;  // rate of the clip's frames (device rate for sounds, file rate for streams)
    int fileChannels = 0;        // channels of the file (the layer always plays stereo)
    std::uint32_t lengthMs = 0;
};

// Percent of wall time, measured over the last half second.
struct CpuUsage {
    float dsp = 0.0f;       // mixing and effects on the output thread
    float stream = 0.0f;    // progressive decoding in update()
    float geometry = 0.0f;  // always 0: the layer has no geometry
    float update = 0.0f;    // all of update()
    float total = 0.0f;     // dsp + update
};

// Bytes read from files since the device was initialised.
struct FileUsage {
    std::int64_t sampleBytes = 0;  // by whole-file sounds
    std::int64_t streamBytes = 0;  // by streams
    std::int64_t otherBytes = 0;   // anything else (none today)
};

// Bytes of PCM, stream buffers and analysis buffers the layer holds.
struct MemoryUsage {
    std::int64_t current = 0;
    std::int64_t peak = 0;
};

// A spectrum analyser's latest result. The pointers stay valid until the next
// spectrum() call on the same effect or its release.
struct Spectrum {
    int channels = 0;            // 2 (left, right) once analysed
    int bins = 0;                // window size / 2
    float binHz = 0.0f;          // width of one bin
    const float* magnitude[2] = {nullptr, nullptr};  // 0 .. about 1 for a full-scale sine
};

}  // namespace oska::audio
