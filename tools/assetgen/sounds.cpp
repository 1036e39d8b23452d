// Synthesised sound effects (16-bit mono WAV) and music loops (Ogg Vorbis),
// with the *.audiosfx.json and *.audiostream.json files that name them.
#include "assetgen.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace assetgen {

namespace {

// Computes sound effects and songs sample by sample and writes each as an audio file plus a small
// JSON file that names it. A sound is a set of Parts mixed into one Synth buffer: add() layers
// them, the filters and echo then work on everything mixed so far, and done() scales and fades the
// result, so it comes last. makeSounds runs the recipe table, and makeMusic renders each Song with
// the same Synth. Random numbers are seeded from the sound's name, so repeated runs give the same
// samples.
constexpr float kPi = 3.14159265358979f;
// Used both to synthesise and to encode; if the two differed, pitch and length would be off. At
// 11025 Hz nothing above about 5512 Hz can be represented, which bounds useful pitches and
// cutoffs.
constexpr int kSfxRate = 11025;
constexpr int kMusicRate = 22050;

enum class Wave { Sine, Square, Saw, Triangle };

float osc(Wave w, float phase) {  // phase in cycles
    // Keeps the fractional part, so p lies between 0 and 1 however many cycles have gone by, and a
    // negative phase wraps correctly too.
    const float p = phase - std::floor(phase);
    switch (w) {
        case Wave::Sine: return std::sin(2 * kPi * p);
        case Wave::Square: return p < 0.5f ? 1.0f : -1.0f;
        case Wave::Saw: return 2.0f * p - 1.0f;
        // Starts at -1, crosses 0 at p = 0.25, peaks at 1 at p = 0.5 and falls back, so both
        // halves meet without a jump.
        case Wave::Triangle: return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
    }
    return 0.0f;
}

// A building block of a sound: a tone or noise burst with a pitch sweep and an
// attack / exponential-decay envelope, mixed in at a start time.
struct Part {
    float start = 0;       // seconds
    float length = 0.1f;   // seconds
    // Both have to be above zero, because the sweep is computed from the ratio f1 / f0.
    float f0 = 440, f1 = 440;  // pitch sweep (exponential), Hz
    Wave wave = Wave::Sine;
    float noise = 0;       // 0 tone only .. 1 noise only
    // Seconds, unlike decay, so a long part does not get a slower start.
    float attack = 0.004f;
    // The level just before the end is about exp(-decay): a value of 6 leaves roughly 0.25
    // percent, and 0 holds the level.
    float decay = 6.0f;    // exponential decay rate over the part's length
    // Matters only relative to the other parts of the same sound, since done() rescales the whole
    // mix.
    float gain = 0.5f;
    float vibrato = 0;     // Hz of a +-3% pitch wobble
};

// Mixes into a buffer whose length is fixed at construction. The calls return the object itself so
// they can be chained, except done(), which returns the samples.
class Synth {
public:
    Synth(int rate, float seconds, std::uint64_t seed)
        : m_rate(rate), m_buf(static_cast<std::size_t>(seconds * rate)), m_rng(seed) {}

    Synth& add(const Part& p) {
        const int s0 = static_cast<int>(p.start * m_rate);
        const int n = static_cast<int>(p.length * m_rate);
        float phase = 0;
        for (int i = 0; i < n; ++i) {
            const std::size_t at = static_cast<std::size_t>(s0 + i);
            // Cuts off a part that runs past the end of the buffer. A negative start turns into a
            // huge index here and drops the whole part.
            if (at >= m_buf.size()) break;
            const float t = static_cast<float>(i) / m_rate;
            const float u = static_cast<float>(i) / n;
            // Sweeps by equal ratios, as the ear hears pitch: from 440 to 880 Hz the halfway point
            // is about 622 Hz, not 660. Equal f0 and f1 give a steady tone.
            float f = p.f0 * std::pow(p.f1 / p.f0, u);
            if (p.vibrato > 0) f *= 1.0f + 0.03f * std::sin(2 * kPi * p.vibrato * t);
            // Summing the phase step by step keeps the wave continuous while f changes; computing
            // it as f * t would bend the sweep.
            phase += f / m_rate;
            const float tone = osc(p.wave, phase);
            // Drawn for each sample even when the part is a pure tone, so adding or lengthening
            // any part changes the noise of the parts added after it.
            const float nz = m_rng.uniform() * 2.0f - 1.0f;
            // Three factors: a linear attack, with a floor that avoids dividing by zero, the
            // exponential decay, and a ramp to zero over the last 1/40 of the part. That ramp
            // prevents a click where the part stops: at u = 0.99 it is 0.4.
            const float env = std::min(1.0f, t / std::max(1e-4f, p.attack)) * std::exp(-p.decay * u) *
                              std::min(1.0f, (1.0f - u) * 40.0f);
            m_buf[at] += p.gain * env * (tone * (1.0f - p.noise) + nz * p.noise);
        }
        return *this;
    }

    // One-pole filters over the whole buffer (cutoff in Hz).
    Synth& lowpass(float cutoff) {
        // Share of the gap to the input that y closes on each sample. A cutoff of 600 Hz at 11025
        // Hz gives about 0.29; a higher cutoff moves it towards 1, which lets more through.
        const float a = 1.0f - std::exp(-2 * kPi * cutoff / m_rate);
        float y = 0;
        for (float& s : m_buf) s = y += a * (s - y);
        return *this;
    }
    Synth& highpass(float cutoff) {
        const float a = 1.0f - std::exp(-2 * kPi * cutoff / m_rate);
        float y = 0;
        for (float& s : m_buf) {
            y += a * (s - y);
            s -= y;
        }
        return *this;
    }
    Synth& echo(float delay, float feedback) {
        const std::size_t d = static_cast<std::size_t>(delay * m_rate);
        // Reads samples that already contain earlier echoes, so the repeats go on by themselves: a
        // feedback of 0.3 gives 0.3, then 0.09, and so on. Feedback has to stay below 1 or they
        // would grow. The buffer is not extended, so late repeats are cut off.
        for (std::size_t i = d; i < m_buf.size(); ++i) m_buf[i] += m_buf[i - d] * feedback;
        return *this;
    }
    // Scales to the given peak and fades the last few milliseconds out.
    Samples done(float peak = 0.8f) {
        // Starting just above zero keeps the division by m defined when the buffer is silent.
        float m = 1e-6f;
        for (float s : m_buf) m = std::max(m, std::fabs(s));
        // A 200th of a second: 55 samples at 11025 Hz and 110 at 22050 Hz, or the whole buffer if
        // that is shorter.
        const std::size_t fade = std::min<std::size_t>(m_buf.size(), m_rate / 200);
        for (std::size_t i = 0; i < m_buf.size(); ++i) {
            float g = peak / m;
            const std::size_t left = m_buf.size() - i;
            // left counts down to 1, so the last sample keeps 1/55 of its level at the effects
            // rate.
            if (left < fade) g *= static_cast<float>(left) / fade;
            m_buf[i] *= g;
        }
        return m_buf;
    }

private:
    int m_rate;
    Samples m_buf;
    Rng m_rng;
};

// attack and vibrato keep their defaults; recipes that need other values change the returned Part
// before adding it.
Part tone(float start, float length, float f0, float f1, Wave w, float gain, float decay = 4.0f) {
    Part p;
    p.start = start; p.length = length; p.f0 = f0; p.f1 = f1; p.wave = w; p.gain = gain; p.decay = decay;
    return p;
}

// With noise at 1 the tone has no weight, so f is not heard. It still must not be 0: the sweep
// would become 0 / 0, and the resulting NaN would survive the multiplication by zero.
Part noise(float start, float length, float gain, float decay = 6.0f, float f = 200) {
    Part p = tone(start, length, f, f, Wave::Sine, gain, decay);
    p.noise = 1.0f;
    return p;
}

std::uint64_t seedOf(const std::string& name) {
    std::uint64_t h = 1469598103934665603ull;
    // The multiplication is meant to wrap, which is well defined for unsigned types. The cast
    // gives bytes above 127 the same value whether char is signed or not. Renaming a sound changes
    // its seed and with it its noise.
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

using Recipe = std::function<Samples(std::uint64_t seed)>;

// lp is the cutoff that makes a surface dull or bright, from 700 for carpet to 5000 for metal.
// ring adds a resonant tone, and 0 means none.
Samples footstep(std::uint64_t seed, float lp, float ring, float length) {
    Synth s(kSfxRate, length, seed);
    s.add(noise(0, length, 0.9f, 9));
    // The test also keeps a ring of 0 away from the sweep, where it would divide zero by zero.
    if (ring > 0) s.add(tone(0, length, ring, ring * 0.98f, Wave::Sine, 0.25f, 10));
    s.add(tone(0, 0.05f, 140, 70, Wave::Sine, 0.6f, 8));
    return s.lowpass(lp).done(0.6f);
}

Samples land(std::uint64_t seed, float lp, float ring) {
    Synth s(kSfxRate, 0.22f, seed);
    s.add(tone(0, 0.2f, 120, 45, Wave::Sine, 0.9f, 5));
    s.add(noise(0, 0.12f, 0.5f, 8));
    if (ring > 0) s.add(tone(0, 0.2f, ring, ring, Wave::Sine, 0.2f, 7));
    return s.lowpass(lp).done(0.75f);
}

// The table is built on the first call and shared afterwards. The key serves as file name, JSON
// name and seed, so it has to be unique; of two equal keys the map would keep only one.
const std::map<std::string, Recipe>& recipes() {
    static const std::map<std::string, Recipe> table = {
        // Movement.
        {"footstep", [](std::uint64_t k) { return footstep(k, 1800, 0, 0.07f); }},
        {"footstep_stone", [](std::uint64_t k) { return footstep(k, 4200, 0, 0.06f); }},
        {"footstep_metal", [](std::uint64_t k) { return footstep(k, 5000, 1480, 0.12f); }},
        {"footstep_carpet", [](std::uint64_t k) { return footstep(k, 700, 0, 0.06f); }},
        {"land", [](std::uint64_t k) { return land(k, 1500, 0); }},
        {"land_stone", [](std::uint64_t k) { return land(k, 3500, 0); }},
        {"land_metal", [](std::uint64_t k) { return land(k, 4500, 1210); }},
        {"land_carpet", [](std::uint64_t k) { return land(k, 600, 0); }},
        {"ridizevjump", [](std::uint64_t k) {
             // The temporary Synth lives until the end of the statement and done() returns the
             // samples by value, so nothing refers to it afterwards.
             return Synth(kSfxRate, 0.16f, k).add(tone(0, 0.16f, 300, 720, Wave::Square, 0.4f, 3)).lowpass(3000).done(0.6f);
         }},
        {"ridizevdoublejump", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.2f, k)
                 .add(tone(0, 0.1f, 420, 900, Wave::Square, 0.4f, 2))
                 .add(tone(0.08f, 0.12f, 600, 1300, Wave::Square, 0.35f, 3))
                 .lowpass(3500).done(0.6f);
         }},
        {"dash", [](std::uint64_t k) {
             Synth s(kSfxRate, 0.28f, k);
             Part p = noise(0, 0.28f, 1.0f, 3);
             // Much longer than the default 4 ms, so the noise swells up like rushing air.
             p.attack = 0.05f;
             return s.add(p).add(tone(0, 0.28f, 500, 150, Wave::Saw, 0.15f, 3)).lowpass(2200).done(0.65f);
         }},
        // Damage and deaths.
        {"gutzpain", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.25f, k).add(tone(0, 0.25f, 260, 110, Wave::Square, 0.5f, 3)).lowpass(1800).done(0.7f);
         }},
        {"ridizevpain", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.22f, k).add(tone(0, 0.22f, 520, 220, Wave::Square, 0.5f, 3)).lowpass(2600).done(0.7f);
         }},
        {"gutzdie", [](std::uint64_t k) {
             Part p = tone(0, 0.6f, 300, 50, Wave::Saw, 0.6f, 2);
             p.vibrato = 7;
             return Synth(kSfxRate, 0.6f, k).add(p).lowpass(1400).done(0.75f);
         }},
        {"ridizevdie", [](std::uint64_t k) {
             Part p = tone(0, 0.6f, 620, 90, Wave::Square, 0.5f, 2);
             p.vibrato = 9;
             return Synth(kSfxRate, 0.6f, k).add(p).lowpass(2200).done(0.75f);
         }},
        // Weapons and shield.
        {"batonhit", [](std::uint64_t k) {
             // The three tones are not whole multiples of each other (about 1 : 1.52 : 2.2), which
             // makes the ring sound like struck metal and not like a note.
             return Synth(kSfxRate, 0.3f, k)
                 .add(noise(0, 0.04f, 0.8f, 6))
                 .add(tone(0, 0.3f, 1230, 1200, Wave::Sine, 0.3f, 7))
                 .add(tone(0, 0.3f, 1867, 1850, Wave::Sine, 0.25f, 8))
                 .add(tone(0, 0.3f, 2711, 2700, Wave::Sine, 0.2f, 9))
                 .done(0.7f);
         }},
        {"shieldup", [](std::uint64_t k) {
             // Two slightly detuned sweeps beat against each other, from 4 Hz apart at the start
             // to 16 Hz at the end. shielddown mirrors this.
             return Synth(kSfxRate, 0.35f, k)
                 .add(tone(0, 0.35f, 220, 880, Wave::Triangle, 0.4f, 1.5f))
                 .add(tone(0, 0.35f, 224, 896, Wave::Triangle, 0.4f, 1.5f))
                 .echo(0.05f, 0.3f).done(0.6f);
         }},
        {"shielddown", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.35f, k)
                 .add(tone(0, 0.35f, 880, 200, Wave::Triangle, 0.4f, 1.5f))
                 .add(tone(0, 0.35f, 896, 204, Wave::Triangle, 0.4f, 1.5f))
                 .echo(0.05f, 0.3f).done(0.6f);
         }},
        {"shielddeny", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.2f, k)
                 .add(tone(0, 0.09f, 150, 150, Wave::Square, 0.4f, 1))
                 .add(tone(0.1f, 0.09f, 150, 150, Wave::Square, 0.4f, 1))
                 .lowpass(1500).done(0.5f);
         }},
        {"ridizevsmg", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.12f, k)
                 .add(noise(0, 0.12f, 0.9f, 10))
                 .add(tone(0, 0.03f, 2000, 800, Wave::Square, 0.3f, 5))
                 .add(tone(0, 0.1f, 160, 60, Wave::Sine, 0.6f, 6))
                 .lowpass(4500).done(0.7f);
         }},
        {"ridizevstun", [](std::uint64_t k) {
             Synth s(kSfxRate, 0.4f, k);
             // Six zaps start 0.05 s apart and last 0.08 s, so neighbours overlap. Their start
             // pitch steps down from 1800 to 900 Hz, and the last one ends at 0.33 s, inside the
             // 0.4 s buffer.
             for (int i = 0; i < 6; ++i)
                 s.add(tone(i * 0.05f, 0.08f, 1800.0f - i * 180.0f, 500, Wave::Saw, 0.25f, 3));
             return s.lowpass(4000).done(0.6f);
         }},
        {"noammostungun", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.08f, k).add(tone(0, 0.03f, 1200, 900, Wave::Square, 0.4f, 6)).add(noise(0, 0.02f, 0.3f, 8)).done(0.5f);
         }},
        {"laser", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.25f, k).add(tone(0, 0.25f, 2400, 300, Wave::Sine, 0.6f, 3)).done(0.6f);
         }},
        {"dronefastlaser", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.12f, k).add(tone(0, 0.12f, 3000, 600, Wave::Square, 0.4f, 4)).lowpass(4500).done(0.55f);
         }},
        // Drones.
        {"droneexplosion", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.6f, k)
                 .add(noise(0, 0.6f, 1.0f, 5))
                 .add(tone(0, 0.5f, 90, 35, Wave::Sine, 0.8f, 4))
                 .lowpass(1200).done(0.85f);
         }},
        {"suicidebeep", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.08f, k).add(tone(0, 0.08f, 1000, 1000, Wave::Square, 0.4f, 0.5f)).lowpass(4000).done(0.5f);
         }},
        {"warningnoise", [](std::uint64_t k) {
             Synth s(kSfxRate, 0.6f, k);
             // Alternates 880 and 660 Hz; four parts of 0.15 s fill the 0.6 s exactly.
             for (int i = 0; i < 4; ++i)
                 s.add(tone(i * 0.15f, 0.15f, i % 2 ? 660.0f : 880.0f, i % 2 ? 660.0f : 880.0f, Wave::Square, 0.35f, 0.3f));
             return s.lowpass(3000).done(0.55f);
         }},
        {"droneidle", [](std::uint64_t k) {
             // A seamless hum: whole cycles of every partial in 0.4 s.
             Synth s(kSfxRate, 0.4f, k);
             // Decay 0 holds the level. In 0.4 s this tone runs 44 cycles and the one at 165 Hz
             // runs 66.
             Part a = tone(0, 0.4f, 110, 110, Wave::Saw, 0.3f, 0);
             // About one sample at this rate, so the hum starts at full level without the default
             // ramp.
             a.attack = 0.0001f;
             Part b = tone(0, 0.4f, 165, 165, Wave::Sine, 0.3f, 0);
             b.attack = 0.0001f;
             return s.add(a).add(b).lowpass(600).done(0.4f);
         }},
        // Pickups, progress and the arena.
        {"healthpickup", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.3f, k)
                 .add(tone(0, 0.12f, 660, 660, Wave::Triangle, 0.5f, 2))
                 .add(tone(0.12f, 0.18f, 990, 990, Wave::Triangle, 0.5f, 3))
                 .done(0.6f);
         }},
        {"checkpoint", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.5f, k)
                 .add(tone(0, 0.5f, 1046, 1046, Wave::Sine, 0.4f, 4))
                 .add(tone(0, 0.5f, 1568, 1568, Wave::Sine, 0.25f, 5))
                 .add(tone(0.06f, 0.44f, 2093, 2093, Wave::Sine, 0.15f, 6))
                 .done(0.6f);
         }},
        {"victory", [](std::uint64_t k) {
             Synth s(kSfxRate, 0.8f, k);
             const float notes[] = {523, 659, 784, 1046};
             // The last note starts at 0.36 s and lasts 0.44 s, which reaches the end of the 0.8 s
             // buffer; the earlier ones overlap the next note by 0.08 s.
             for (int i = 0; i < 4; ++i)
                 s.add(tone(i * 0.12f, i == 3 ? 0.44f : 0.2f, notes[i], notes[i], Wave::Square, 0.3f, 2));
             return s.lowpass(3000).done(0.65f);
         }},
        {"arenasound", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.5f, k)
                 .add(noise(0, 0.1f, 0.8f, 6))
                 .add(tone(0, 0.5f, 70, 50, Wave::Sine, 0.8f, 4))
                 .add(tone(0, 0.5f, 311, 305, Wave::Sine, 0.25f, 5))
                 .add(tone(0, 0.5f, 467, 460, Wave::Sine, 0.2f, 6))
                 .lowpass(2500).done(0.8f);
         }},
        // Menus.
        {"menuselection", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.06f, k).add(tone(0, 0.06f, 880, 880, Wave::Triangle, 0.5f, 4)).done(0.45f);
         }},
        {"menuconfirm", [](std::uint64_t k) {
             return Synth(kSfxRate, 0.16f, k)
                 .add(tone(0, 0.07f, 880, 880, Wave::Triangle, 0.5f, 2))
                 .add(tone(0.06f, 0.1f, 1320, 1320, Wave::Triangle, 0.5f, 3))
                 .done(0.5f);
         }},
    };
    return table;
}

// ---- music ----------------------------------------------------------------

float noteHz(int midi) { return 440.0f * std::pow(2.0f, static_cast<float>(midi - 69) / 12.0f); }

// Describes a piece in 4/4 on a grid of sixteenths. chords and arp must not be empty, since both
// are indexed modulo their size.
struct Song {
    std::string name;
    int bpm;
    int bars;
    int root;                    // MIDI note of the key
    std::vector<int> chords;     // scale-degree offsets (semitones) per bar, cycled
    std::vector<int> arp;        // semitone offsets of the arpeggio over a chord
    float arpGain, bassGain, drumGain;
    bool halfTimeDrums;
};

Samples renderSong(const Song& song) {
    // At 96 bpm a beat is 0.625 s and a step 0.15625 s, so four bars of 16 steps last 10 s.
    const float beat = 60.0f / song.bpm;
    const float step = beat / 4.0f;  // sixteenth notes
    const int steps = song.bars * 16;
    const float length = steps * step;
    Synth s(kMusicRate, length, seedOf(song.name));
    // The bass has its own buffer so that its low cutoff does not dull the arpeggio and drums.
    // Both buffers need the same length for the mix at the end.
    Synth bass(kMusicRate, length, seedOf(song.name) + 1);
    for (int i = 0; i < steps; ++i) {
        const int bar = i / 16, pos = i % 16;
        const float t = i * step;
        const int chord = song.root + song.chords[static_cast<std::size_t>(bar) % song.chords.size()];
        // Arpeggio: a soft square an octave up.
        const int a = song.arp[static_cast<std::size_t>(i) % song.arp.size()];
        // The pattern runs on across bar lines: with six entries, bar two begins at step 16 on
        // entry 4, while eight entries repeat twice per bar. Using 0.9 of a step separates the
        // notes.
        Part arp = tone(t, step * 0.9f, noteHz(chord + 12 + a), noteHz(chord + 12 + a), Wave::Square,
                        song.arpGain, 3);
        s.add(arp);
        // Bass on eighths.
        if (pos % 2 == 0) {
            // An octave below the chord, except at positions 6 and 14, where it jumps up a fifth
            // (7 semitones).
            const int n = chord - 12 + (pos % 8 == 6 ? 7 : 0);
            bass.add(tone(t, step * 1.8f, noteHz(n), noteHz(n), Wave::Saw, song.bassGain, 2));
        }
        // Drums.
        const bool kick = song.halfTimeDrums ? (pos == 0 || pos == 10) : (pos % 4 == 0);
        const bool snare = song.halfTimeDrums ? (pos == 8) : (pos == 4 || pos == 12);
        if (kick) s.add(tone(t, 0.18f, 150, 45, Wave::Sine, song.drumGain, 5));
        if (snare) s.add(noise(t, 0.14f, song.drumGain * 0.45f, 7));
        if (pos % 2 == 0) {
            Part hat = noise(t, 0.03f, song.drumGain * 0.12f, 9);
            s.add(hat);
        }
    }
    // Each buffer is scaled to its own peak of 0.5, so these two values set the balance between
    // bass and the rest.
    Samples b = bass.lowpass(500).done(0.5f);
    Samples m = s.lowpass(6000).done(0.5f);
    // Two peaks of 0.5 add up to at most 1, and the factor brings that to 0.9, so the sum cannot
    // clip.
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = (m[i] + b[i]) * 0.9f;
    return m;
}

}  // namespace

void makeSounds(Output& out) {
    // A map iterates in key order, so the files are written alphabetically by name.
    for (const auto& [name, recipe] : recipes()) {
        const Samples samples = recipe(seedOf(name));
        out.put("audio/sfx/" + name + ".wav", encodeWav16(samples, kSfxRate));
        out.putText("audio/sfx_json/" + name + ".audiosfx.json",
                    "{\n    \"name\": " + jsonString(name) + ",\n    \"path\": " +
                        jsonString("assets/audio/sfx/" + name + ".wav") + "\n}\n");
    }
}

void makeMusic(Output& out) {
    const Song songs[] = {
        {"titletrack", 96, 4, 57, {0, -4, -7, -2}, {0, 3, 7, 12, 7, 3}, 0.12f, 0.5f, 0.35f, true},
        {"track1", 132, 4, 50, {0, 0, -2, 3}, {0, 7, 12, 3, 7, 10, 12, 15}, 0.1f, 0.55f, 0.5f, false},
    };
    for (const Song& song : songs) {
        // The rate must be the one renderSong uses for its buffers.
        out.put("audio/music/" + song.name + ".ogg", encodeOggVorbis(renderSong(song), kMusicRate, 0.1));
        out.putText("audio/music_json/" + song.name + ".audiostream.json",
                    "{\n    \"name\": " + jsonString(song.name) + ",\n    \"path\": " +
                        jsonString("assets/audio/music/" + song.name + ".ogg") +
                        ",\n    \"bpm\": " + std::to_string(song.bpm) + ",\n    \"loopbar\": [0, 0]\n}\n");
    }
}

}  // namespace assetgen
