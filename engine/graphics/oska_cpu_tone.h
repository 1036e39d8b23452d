#pragma once
// Manual tone mapping and the half-size bright pass worked out on the CPU,
// for renderers that rasterize in software (see CpuBloom). There the two
// full-screen passes cost several times the same arithmetic done as plain
// loops: the presentation chain hands the scene over in bands of rows, this
// grades and maps them on the job system's threads, and the chain writes the
// display colour back band by band while the next bands are worked on. The
// bright level it makes is the first level CpuBloom blurs.
//
// The results are the ones the chain's manual shaders give, in single
// precision: red and blue read `redShift` texels to either side (bilinearly,
// clamped at the edges), the colour graded (recolour, saturation, ambient),
// the range [min, max] mapped to [0, 1] with nothing below 0; each bright
// texel the mean of the part above bloomMin of the four graded texels under
// it.

#include <cstdint>
#include <functional>
#include <vector>

namespace oska {

class JobSystem;

struct ManualToneSettings {
    float colorMod[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // recolour (rgb) and saturation (a)
    float ambient = 0.0f;
    float min = 0.0f;
    float max = 1.0f;
    float bloomMin = 1.0f;
    float redShift = 0.0f;  // red's horizontal offset in texels; blue's is the opposite
};

class CpuTone {
public:
    // Rows [y0, y0 + rows) of the scene into `out`, RGB half floats with no
    // padding; called on the thread that called run, band after band.
    using ReadRows = std::function<void(int y0, int rows, std::uint16_t* out)>;
    // The display colour of rows [y0, y0 + rows), RGBA half floats (alpha 1)
    // with no padding; called on the thread that called run, once per band,
    // in order.
    using WriteRows = std::function<void(int y0, int rows, const std::uint16_t* colour)>;

    // Tone-maps a w x h scene read through `read` into `write`, and makes the
    // bright level (max(w / 2, 1) x max(h / 2, 1) texels, RGB half floats,
    // with no padding) in `bright`. The bands are graded on the job system's
    // threads while the calling thread reads and writes the others.
    void run(JobSystem* jobs, const ManualToneSettings& settings, int w, int h, const ReadRows& read,
             const WriteRows& write, std::uint16_t* bright);

    // The same for a scene already in memory: `scene` holds its w x h texels,
    // RGB half floats row by row with no padding and one spare half after
    // the last; `colour` receives the display colour, RGBA half floats
    // (alpha 1) with no padding. No GL call: it may run on any thread, and
    // spreads over the job system's threads when called from one of them.
    void runInMemory(JobSystem* jobs, const ManualToneSettings& settings, int w, int h, const std::uint16_t* scene,
                     std::uint16_t* colour, std::uint16_t* bright);

    // Rows a band holds (even); a few bands are held at a time.
    int bandRows = 32;

private:
    std::vector<std::uint16_t> m_bands;
};

}  // namespace oska
