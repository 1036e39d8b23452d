/*
 * Turns what the content code paints and synthesises into file bytes, and writes those bytes or
 * compares them with what is on disk. Shapes reduce to a point test that Image::fill samples into
 * coverage; blendPixel then composites it, and drawn images and text join there too. Encoders
 * build PNG, GIF, WAV and Ogg data wholly in memory, and the caller passes the result to Output.
 * Output must repeat byte for byte, so random numbers come from a seeded state, palette ties have
 * a fixed order and Ogg serials are overwritten.
 */
#include "assetgen.h"

#include <stb/stb_image_write.h>
#include <stb/stb_truetype.h>

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace assetgen {

// ---- output ---------------------------------------------------------------

Bytes readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened gives the same empty result as an empty file, so callers that
    // must tell them apart need their own test.
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Output::Output(std::filesystem::path root, bool check) : m_root(std::move(root)), m_check(check) {}

void Output::put(const std::string& relativePath, const Bytes& bytes) {
    // Counted before anything is compared, so the totals include files that are unchanged, missing
    // or different.
    ++m_count;
    m_bytes += bytes.size();
    const std::filesystem::path target = m_root / relativePath;
    std::error_code ec;
    // The error_code overload reports a missing path as false instead of throwing.
    const bool exists = std::filesystem::is_regular_file(target, ec);
    if (m_check) {
        if (!exists) {
            std::fprintf(stderr, "missing: %s\n", relativePath.c_str());
            ++m_mismatches;
        } else if (readFileBytes(target) != bytes) {
            std::fprintf(stderr, "differs: %s\n", relativePath.c_str());
            ++m_mismatches;
        }
        // Check mode ends here and never touches the disk.
        return;
    }
    // An unchanged file is left alone, which also keeps its modification time.
    if (exists && readFileBytes(target) == bytes) return;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream outFile(target, std::ios::binary | std::ios::trunc);
    outFile.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    // The stream is also in a failed state when the file could not be opened, so this one test
    // covers opening and writing.
    if (!outFile) throw std::runtime_error("cannot write " + target.string());
    std::printf("wrote %s (%zu bytes)\n", relativePath.c_str(), bytes.size());
}

void Output::putText(const std::string& relativePath, const std::string& text) {
    put(relativePath, Bytes(text.begin(), text.end()));
}

void Output::copyFrom(const std::string& relativePath, const std::filesystem::path& source) {
    Bytes bytes = readFileBytes(source);
    // An empty source is treated as unreadable, because readFileBytes returns no bytes for both.
    if (bytes.empty()) throw std::runtime_error("cannot read " + source.string());
    put(relativePath, bytes);
}

// ---- random ---------------------------------------------------------------

std::uint64_t Rng::next() {
    // The three shifts map a non-zero state to another non-zero state, while zero would stay zero
    // for ever; the constructor replaces a zero seed for that reason. Changing a shift or the
    // order changes every value drawn afterwards, and with it the generated content.
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1Dull;
}

// Keeps the top 24 bits, which a float holds exactly. The largest result is (2^24 - 1) / 2^24, so
// 1 is never reached.
float Rng::uniform() { return static_cast<float>(next() >> 40) / static_cast<float>(1ull << 24); }

// ---- json -----------------------------------------------------------------

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                // The cast matters where char is signed: bytes of 0x80 and above would be negative
                // and be escaped as control characters. With it, UTF-8 text passes through
                // unchanged.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string jsonNumber(double value) {
    char buf[64];
    // Whole numbers are written without a fraction, so 1.0 becomes "1". Other values get nine
    // significant digits, so 1/7 becomes 0.142857143.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", value);
    } else {
        std::snprintf(buf, sizeof buf, "%.9g", value);
    }
    return buf;
}

std::string materialJson(const std::string& diffuse, const std::string& blend,
                         const std::string& shader) {
    return "{\n    \"shader\": " + jsonString(shader) + ",\n    \"diffuse\": " + jsonString(diffuse) +
           ",\n    \"bloomMap\": \"<null>\",\n    \"blendMode\": " + jsonString(blend) + "\n}\n";
}

std::string spriteSheetJson(const SpriteSheetLayout& layout) {
    std::string json = "{\n    \"animations\": {\n";
    for (std::size_t a = 0; a < layout.animations.size(); ++a) {
        const auto& anim = layout.animations[a];
        json += "        " + jsonString(anim.name) + ": [\n";
        for (std::size_t f = 0; f < anim.frames.size(); ++f) {
            // The float time is rounded to millionths before printing. 0.15f widened to double
            // would otherwise appear as 0.150000006.
            json += "            {\"frame_index\": " + std::to_string(anim.frames[f]) +
                    ", \"frame_time\": " + jsonNumber(std::round(anim.frameTime * 1e6) / 1e6) + "}";
            // JSON allows no comma after the last element, so each of these loops tests whether
            // another one follows.
            json += f + 1 < anim.frames.size() ? ",\n" : "\n";
        }
        json += a + 1 < layout.animations.size() ? "        ],\n" : "        ]\n";
    }
    json += "    },\n    \"frame_uvs\": [\n";
    const int cells = layout.columns * layout.rows;
    for (int i = 0; i < cells; ++i) {
        // Every grid cell gets a rectangle, used or not, so a frame index can be looked up
        // directly. In a sheet of 8 x 4 cells, cell 13 has x = 5/8 = 0.625 and y = 1/4 = 0.25. The
        // cast keeps the division from being an integer one.
        json += "        {\"x\": " + jsonNumber(static_cast<double>(i % layout.columns) / layout.columns) +
                ", \"y\": " + jsonNumber(static_cast<double>(i / layout.columns) / layout.rows) +
                ", \"width\": " + jsonNumber(1.0 / layout.columns) +
                ", \"height\": " + jsonNumber(1.0 / layout.rows) + "}";
        json += i + 1 < cells ? ",\n" : "\n";
    }
    return json + "    ]\n}\n";
}

// ---- images ---------------------------------------------------------------

Rgba rgb(int r, int g, int b, float a) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
            static_cast<float>(b) / 255.0f, a};
}

// All four channels are interpolated, alpha included. t is not clamped, so values outside 0 to 1
// extrapolate.
Rgba mix(const Rgba& a, const Rgba& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

Image::Image(int width, int height, Rgba fill)
    : m_w(width), m_h(height), m_px(static_cast<std::size_t>(width) * height, fill) {}

void Image::blendPixel(int x, int y, Rgba c, float coverage) {
    // Clipping here lets draw() and drawText() pass positions that lie partly or wholly off the
    // canvas.
    if (x < 0 || y < 0 || x >= m_w || y >= m_h) return;
    const float sa = std::clamp(c.a * coverage, 0.0f, 1.0f);
    if (sa <= 0.0f) return;
    Rgba& d = at(x, y);
    const float outA = sa + d.a * (1.0f - sa);
    if (outA <= 0.0f) return;
    // Colours are stored without alpha multiplied in, so the weighted sum is divided by the new
    // alpha. Painting at alpha 0.5 on an empty pixel therefore keeps the full colour and stores
    // alpha 0.5, rather than darkening it.
    d.r = (c.r * sa + d.r * d.a * (1.0f - sa)) / outA;
    d.g = (c.g * sa + d.g * d.a * (1.0f - sa)) / outA;
    d.b = (c.b * sa + d.b * d.a * (1.0f - sa)) / outA;
    d.a = outA;
}

void Image::fill(float x0, float y0, float x1, float y1, const Inside& inside, const Paint& paint) {
    constexpr int kSub = 4;
    // The box is widened to whole pixels and then cut to the canvas, so a shape outside it costs
    // no sampling.
    const int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
    const int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
    const int ix1 = std::min(m_w, static_cast<int>(std::ceil(x1)));
    const int iy1 = std::min(m_h, static_cast<int>(std::ceil(y1)));
    for (int y = iy0; y < iy1; ++y) {
        for (int x = ix0; x < ix1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    // Samples sit at the centres of a 4 x 4 grid, at 0.125, 0.375, 0.625 and 0.875
                    // of the pixel.
                    const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSub;
                    const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSub;
                    if (inside(px, py)) ++hits;
                }
            }
            if (hits == 0) continue;
            const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
            // The paint is asked once, at the pixel's centre, and only the edge is supersampled.
            // With 8 of 16 samples inside, coverage is 0.5.
            blendPixel(x, y, paint(cx, cy), static_cast<float>(hits) / (kSub * kSub));
        }
    }
}

void Image::fill(float x0, float y0, float x1, float y1, const Inside& inside, Rgba color) {
    fill(x0, y0, x1, y1, inside, [color](float, float) { return color; });
}

void Image::fillRect(float x0, float y0, float x1, float y1, Rgba color) {
    // The right and bottom edges are excluded, so two rectangles sharing an edge never both claim
    // a sample on it.
    fill(x0, y0, x1, y1, [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; },
         color);
}

void Image::fillRoundRect(float x0, float y0, float x1, float y1, float r, const Paint& paint) {
    auto inside = [=](float x, float y) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
        // Finds the nearest point of the rectangle shrunk by r; a sample is inside when it lies
        // within r of that point, which rounds just the corners. r must not exceed half the
        // shorter side, since std::clamp needs its lower bound not above the upper.
        const float cx = std::clamp(x, x0 + r, x1 - r);
        const float cy = std::clamp(y, y0 + r, y1 - r);
        const float dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= r * r;
    };
    fill(x0, y0, x1, y1, inside, paint);
}

void Image::fillRoundRect(float x0, float y0, float x1, float y1, float r, Rgba color) {
    fillRoundRect(x0, y0, x1, y1, r, [color](float, float) { return color; });
}

void Image::fillCircle(float cx, float cy, float radius, const Paint& paint) {
    fill(cx - radius, cy - radius, cx + radius, cy + radius,
         [=](float x, float y) {
             const float dx = x - cx, dy = y - cy;
             return dx * dx + dy * dy <= radius * radius;
         },
         paint);
}

void Image::fillCircle(float cx, float cy, float radius, Rgba color) {
    fillCircle(cx, cy, radius, [color](float, float) { return color; });
}

void Image::fillRing(float cx, float cy, float inner, float outer, Rgba color) {
    fill(cx - outer, cy - outer, cx + outer, cy + outer,
         [=](float x, float y) {
             // Compares squared distances, which avoids a square root for each sample.
             const float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
             return d <= outer * outer && d >= inner * inner;
         },
         color);
}

bool insidePolygon(const std::vector<Vec2>& pts, float x, float y) {
    bool in = false;
    // j starts at the last point, so the closing edge is tested too. With no points the index
    // wraps, but the loop body never runs.
    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        // Even-odd rule: each edge crossed to the right of the point flips the result. The first
        // test passes only when the two ends differ in y, so the division below it can't be by
        // zero.
        if ((pts[i].y > y) != (pts[j].y > y) &&
            x < (pts[j].x - pts[i].x) * (y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x) {
            in = !in;
        }
    }
    return in;
}

void Image::fillPolygon(const std::vector<Vec2>& pts, Rgba color) {
    if (pts.size() < 3) return;
    float x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (const Vec2& p : pts) {
        x0 = std::min(x0, p.x); x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y); y1 = std::max(y1, p.y);
    }
    fill(x0, y0, x1 + 1, y1 + 1, [&pts](float x, float y) { return insidePolygon(pts, x, y); },
         color);
}

void Image::fillCapsule(Vec2 a, Vec2 b, float r, Rgba color) {
    const float x0 = std::min(a.x, b.x) - r, x1 = std::max(a.x, b.x) + r;
    const float y0 = std::min(a.y, b.y) - r, y1 = std::max(a.y, b.y) + r;
    const float abx = b.x - a.x, aby = b.y - a.y;
    // The floor avoids dividing by zero when both ends coincide; t is then 0 and the capsule
    // becomes a circle.
    const float len2 = std::max(1e-6f, abx * abx + aby * aby);
    fill(x0, y0, x1, y1,
         [=](float x, float y) {
             // t is the position of the nearest point on the segment. Clamping it to 0 to 1 is
             // what gives the capsule its round ends.
             const float t = std::clamp(((x - a.x) * abx + (y - a.y) * aby) / len2, 0.0f, 1.0f);
             const float dx = x - (a.x + abx * t), dy = y - (a.y + aby * t);
             return dx * dx + dy * dy <= r * r;
         },
         color);
}

void Image::draw(const Image& other, int dx, int dy) {
    for (int y = 0; y < other.m_h; ++y) {
        for (int x = 0; x < other.m_w; ++x) {
            const Rgba& c = other.at(x, y);
            if (c.a > 0.0f) blendPixel(x + dx, y + dy, c, 1.0f);
        }
    }
}

void Image::glow(Rgba color, int radius) {
    if (radius <= 0) return;
    // Alpha spread by a separable box blur run twice, then placed under the image.
    std::vector<float> a(m_px.size()), tmp(m_px.size());
    for (std::size_t i = 0; i < m_px.size(); ++i) a[i] = m_px[i].a;
    // Each pass blurs rows into tmp and then columns back into a, so the cost per pixel grows with
    // the radius and not with its square. The second pass softens the boxy falloff of the first.
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < m_h; ++y) {
            for (int x = 0; x < m_w; ++x) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    // Positions past the border reuse the edge pixel, so the sum always has 2 *
                    // radius + 1 terms and the divisor stays right.
                    const int xx = std::clamp(x + k, 0, m_w - 1);
                    sum += a[static_cast<std::size_t>(y) * m_w + xx];
                }
                tmp[static_cast<std::size_t>(y) * m_w + x] = sum / static_cast<float>(2 * radius + 1);
            }
        }
        for (int y = 0; y < m_h; ++y) {
            for (int x = 0; x < m_w; ++x) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int yy = std::clamp(y + k, 0, m_h - 1);
                    sum += tmp[static_cast<std::size_t>(yy) * m_w + x];
                }
                a[static_cast<std::size_t>(y) * m_w + x] = sum / static_cast<float>(2 * radius + 1);
            }
        }
    }
    Image under(m_w, m_h);
    for (std::size_t i = 0; i < m_px.size(); ++i) {
        Rgba c = color;
        // The factor 1.6 makes up for some of the strength lost in blurring, capped at full
        // opacity. Colour alpha 0.5 over a blurred alpha of 0.5 gives 0.4.
        c.a = std::min(1.0f, color.a * a[i] * 1.6f);
        under.m_px[i] = c;
    }
    // The original goes over the glow, so its opaque parts stay as they were. Only then are the
    // pixels replaced.
    under.draw(*this, 0, 0);
    m_px = std::move(under.m_px);
}

namespace {
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Appends instead of assigning, so the data may arrive in any number of pieces.
    out->insert(out->end(), p, p + size);
}

std::uint8_t toByte(float v) {
    // Clamped before the cast, as a float outside the byte's range must not be converted. The
    // value is rounded, so 0.4 gives 102.
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}
}  // namespace

Bytes Image::encodePng() const {
    std::vector<std::uint8_t> pixels(m_px.size() * 4);
    for (std::size_t i = 0; i < m_px.size(); ++i) {
        const Rgba& c = m_px[i];
        // Decided on the rounded byte, so an alpha below half a step, about 0.002, also counts as
        // transparent.
        const bool clear = toByte(c.a) == 0;
        // Fully transparent pixels are stored as transparent white so filtered
        // sampling at edges does not pull in dark fringes.
        pixels[i * 4 + 0] = clear ? 255 : toByte(c.r);
        pixels[i * 4 + 1] = clear ? 255 : toByte(c.g);
        pixels[i * 4 + 2] = clear ? 255 : toByte(c.b);
        pixels[i * 4 + 3] = toByte(c.a);
    }
    Bytes png;
    stbi_write_png_to_func(appendBytes, &png, m_w, m_h, 4, pixels.data(), m_w * 4);
    if (png.empty()) throw std::runtime_error("PNG encoding failed");
    return png;
}

// ---- animated GIF ----------------------------------------------------------

namespace {

// LZW codes packed least significant bit first into 255-byte sub-blocks.
class GifCodeWriter {
public:
    explicit GifCodeWriter(Bytes& out) : m_out(out) {}
    void put(unsigned code, int bits) {
        // At most 7 bits remain from earlier calls and a code has at most 12, so 32 bits are
        // enough. From an empty start the 9-bit code 256 sends out a zero byte and leaves a single
        // 1 bit waiting.
        m_acc |= static_cast<std::uint32_t>(code) << m_bits;
        m_bits += bits;
        while (m_bits >= 8) {
            byte(static_cast<std::uint8_t>(m_acc & 0xff));
            m_acc >>= 8;
            m_bits -= 8;
        }
    }
    void finish() {
        // The last partial byte is padded with zero bits at the top.
        if (m_bits > 0) byte(static_cast<std::uint8_t>(m_acc & 0xff));
        flushBlock();
        m_out.push_back(0);  // block terminator
    }

private:
    void byte(std::uint8_t b) {
        m_block.push_back(b);
        // A sub-block's length is stored in one byte, so 255 is the most it can hold.
        if (m_block.size() == 255) flushBlock();
    }
    void flushBlock() {
        // An empty block would write the length 0, which a reader takes as the end of the image
        // data.
        if (m_block.empty()) return;
        m_out.push_back(static_cast<std::uint8_t>(m_block.size()));
        m_out.insert(m_out.end(), m_block.begin(), m_block.end());
        m_block.clear();
    }
    Bytes& m_out;
    Bytes m_block;
    std::uint32_t m_acc = 0;
    int m_bits = 0;
};

// The image data of one frame of 8-bit palette indices.
void lzwEncode(const std::vector<std::uint8_t>& indices, Bytes& out) {
    // Codes 0 to 255 are the palette indices themselves, new strings start at 258, and a code has
    // at most 12 bits, hence the limit of 4096.
    constexpr unsigned kClear = 256, kEnd = 257, kMaxCodes = 4096;
    out.push_back(8);  // minimum code size
    GifCodeWriter writer(out);
    // Zero can mean "not known" because stored codes start at 258. The table has one slot for
    // every pair of prefix and byte, which makes a lookup a single index.
    std::vector<std::uint16_t> table(static_cast<std::size_t>(kMaxCodes) * 256, 0);  // (prefix, byte) -> code
    unsigned next = kEnd + 1;
    int bits = 9;
    writer.put(kClear, bits);
    // Needs at least one index, so a frame must not have zero area.
    unsigned prefix = indices.front();
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const std::uint8_t k = indices[i];
        std::uint16_t& entry = table[static_cast<std::size_t>(prefix) * 256 + k];
        if (entry != 0) {
            // The string is already known, so it grows by one byte and nothing is written yet.
            prefix = entry;
            continue;
        }
        writer.put(prefix, bits);
        if (next < kMaxCodes) {
            // The prefix has already gone out at the old width. When next reaches 512, the codes
            // that follow use 10 bits, which is the point where a decoder, one entry behind,
            // widens too.
            if (next == (1u << bits)) ++bits;
            entry = static_cast<std::uint16_t>(next++);
        } else {
            // The table is full. The clear code still goes out at the current 12-bit width, and
            // only then does everything return to the 9-bit start.
            writer.put(kClear, bits);
            std::fill(table.begin(), table.end(), 0);
            next = kEnd + 1;
            bits = 9;
        }
        prefix = k;
    }
    writer.put(prefix, bits);
    writer.put(kEnd, bits);
    writer.finish();
}

}  // namespace

Bytes encodeGif(const std::vector<Image>& frames, int delayMs) {
    if (frames.empty()) throw std::runtime_error("a GIF needs a frame");
    const int w = frames.front().width(), h = frames.front().height();
    // Colours to 8 bits, alpha over black.
    const auto colour = [](const Rgba& c) {
        return std::array<std::uint8_t, 3>{toByte(c.r * c.a), toByte(c.g * c.a), toByte(c.b * c.a)};
    };
    // The palette: the 256 most used cells of a 16 x 16 x 16 grid of the
    // colour cube, each as the mean of its colours.
    struct Cell {
        std::uint64_t count = 0, r = 0, g = 0, b = 0;
    };
    std::vector<Cell> cells(4096);
    // Keeps the top four bits of each channel. (255, 128, 16) gives 15, 8 and 1, which is cell 15
    // * 256 + 8 * 16 + 1 = 3969.
    const auto cellOf = [](const std::array<std::uint8_t, 3>& c) { return (c[0] >> 4) << 8 | (c[1] >> 4) << 4 | c[2] >> 4; };
    for (const Image& frame : frames) {
        if (frame.width() != w || frame.height() != h) throw std::runtime_error("GIF frames differ in size");
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto c = colour(frame.at(x, y));
                Cell& cell = cells[cellOf(c)];
                ++cell.count;
                cell.r += c[0];
                cell.g += c[1];
                cell.b += c[2];
            }
    }
    std::vector<int> order;
    for (int i = 0; i < 4096; ++i)
        if (cells[i].count) order.push_back(i);
    // The stable sort keeps equally used cells in index order, so the palette does not depend on
    // the library's sorting.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cells[a].count > cells[b].count; });
    if (order.size() > 256) order.resize(256);
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (int i : order) {
        const Cell& c = cells[i];
        palette.push_back({static_cast<std::uint8_t>(c.r / c.count), static_cast<std::uint8_t>(c.g / c.count),
                           static_cast<std::uint8_t>(c.b / c.count)});
    }
    // The header promises 256 colours, so the rest is filled with black. indexOf searches only the
    // first order.size() entries and never picks the filler.
    palette.resize(256, {0, 0, 0});
    // Each cell's nearest palette entry, found once.
    std::vector<int> nearest(4096, -1);
    const auto indexOf = [&](const std::array<std::uint8_t, 3>& c) {
        int& found = nearest[cellOf(c)];
        if (found >= 0) return static_cast<std::uint8_t>(found);
        // The distance is measured from the cell's centre, so the answer is the same whichever of
        // its colours asks first and can be kept for the whole cell. Channel value 15 has its
        // centre at 248.
        const int cr = (cellOf(c) >> 8) * 16 + 8, cg = ((cellOf(c) >> 4) & 15) * 16 + 8, cb = (cellOf(c) & 15) * 16 + 8;
        long best = -1;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const long dr = palette[i][0] - cr, dg = palette[i][1] - cg, db = palette[i][2] - cb;
            const long d = dr * dr + dg * dg + db * db;
            // On a tie the earlier entry wins, which is the more used colour.
            if (best < 0 || d < best) {
                best = d;
                found = static_cast<int>(i);
            }
        }
        return static_cast<std::uint8_t>(found);
    };

    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    // GIF stores 16-bit numbers low byte first.
    const auto put16 = [&](int v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xff));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
    };
    put16(w);
    put16(h);
    out.push_back(0xF7);  // a global table of 256 colours, 8 bits per primary
    out.push_back(0);
    out.push_back(0);
    for (const auto& c : palette) out.insert(out.end(), c.begin(), c.end());
    // Loop for ever.
    const char loop[] = "NETSCAPE2.0";
    out.insert(out.end(), {0x21, 0xFF, 0x0B});
    // Copies 11 characters, leaving out the string's closing null; the 0x0B before it announces
    // that length.
    out.insert(out.end(), loop, loop + 11);
    out.insert(out.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
    for (const Image& frame : frames) {
        out.insert(out.end(), {0x21, 0xF9, 0x04, 0x04});  // keep the frame, no transparency
        // GIF delays count hundredths of a second, so milliseconds are rounded to the nearest ten:
        // 33 becomes 3 and 35 becomes 4.
        put16((delayMs + 5) / 10);
        out.insert(out.end(), {0x00, 0x00});
        out.push_back(0x2C);
        put16(0);
        put16(0);
        put16(w);
        put16(h);
        out.push_back(0);
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) indices[static_cast<std::size_t>(y) * w + x] = indexOf(colour(frame.at(x, y)));
        lzwEncode(indices, out);
    }
    out.push_back(0x3B);
    return out;
}

// ---- TrueType text --------------------------------------------------------

TrueTypeFont::TrueTypeFont(const std::filesystem::path& path) : m_data(readFileBytes(path)) {
    auto* info = new stbtt_fontinfo{};
    // Held as void* so that the header does not need stb_truetype. The font info keeps a pointer
    // into m_data, so those bytes must stay unchanged while the font lives.
    m_info = info;
    // The empty test comes first so that stb never reads a file that failed to load. The metrics
    // and drawing calls need ok() to be true.
    m_ok = !m_data.empty() &&
           stbtt_InitFont(info, m_data.data(), stbtt_GetFontOffsetForIndex(m_data.data(), 0)) != 0;
}

// The cast back is needed because deleting through a void pointer is undefined.
TrueTypeFont::~TrueTypeFont() { delete static_cast<stbtt_fontinfo*>(m_info); }

float TrueTypeFont::ascent(float px) const {
    const auto* info = static_cast<const stbtt_fontinfo*>(m_info);
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(info, &asc, &desc, &gap);
    // The scale makes the span from ascent to descent equal px, so px is the height of a line and
    // not of a capital letter.
    return static_cast<float>(asc) * stbtt_ScaleForPixelHeight(info, px);
}

float TrueTypeFont::textWidth(const std::string& text, float px) const {
    const auto* info = static_cast<const stbtt_fontinfo*>(m_info);
    const float scale = stbtt_ScaleForPixelHeight(info, px);
    float w = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int adv = 0, lsb = 0;
        // Each byte is taken as one code point, and the cast keeps values above 127 from turning
        // negative.
        stbtt_GetCodepointHMetrics(info, static_cast<unsigned char>(text[i]), &adv, &lsb);
        w += static_cast<float>(adv) * scale;
        // Kerning belongs to a pair, so nothing is added after the last character.
        if (i + 1 < text.size()) {
            w += static_cast<float>(stbtt_GetCodepointKernAdvance(
                     info, static_cast<unsigned char>(text[i]),
                     static_cast<unsigned char>(text[i + 1]))) * scale;
        }
    }
    return w;
}

void TrueTypeFont::drawText(Image& image, const std::string& text, float x, float baseline,
                            float px, Rgba color) const {
    const auto* info = static_cast<const stbtt_fontinfo*>(m_info);
    const float scale = stbtt_ScaleForPixelHeight(info, px);
    float pen = x;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int cp = static_cast<unsigned char>(text[i]);
        // The fraction of the pen position goes to the rasteriser and the whole part is added back
        // at ox. At 10.75 the glyph is drawn shifted by 0.75 from column 10, so spacing is not
        // rounded letter by letter.
        const float shift = pen - std::floor(pen);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBoxSubpixel(info, cp, scale, scale, shift, 0, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        // A space has an empty box: nothing is drawn, but the pen still advances below.
        if (w > 0 && h > 0) {
            std::vector<unsigned char> bitmap(static_cast<std::size_t>(w) * h);
            stbtt_MakeCodepointBitmapSubpixel(info, bitmap.data(), w, h, w, scale, scale, shift, 0,
                                              cp);
            const int ox = static_cast<int>(std::floor(pen)) + x0;
            // The baseline is rounded to a whole pixel for the whole text. y0 is measured from it
            // and is negative for the parts above.
            const int oy = static_cast<int>(std::lround(baseline)) + y0;
            for (int yy = 0; yy < h; ++yy) {
                for (int xx = 0; xx < w; ++xx) {
                    const float cov = static_cast<float>(bitmap[static_cast<std::size_t>(yy) * w + xx]) / 255.0f;
                    image.blendPixel(ox + xx, oy + yy, color, cov);
                }
            }
        }
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(info, cp, &adv, &lsb);
        // Advances as textWidth() does; the two must stay in step or centred text would shift.
        pen += static_cast<float>(adv) * scale;
        if (i + 1 < text.size()) {
            pen += static_cast<float>(stbtt_GetCodepointKernAdvance(
                       info, cp, static_cast<unsigned char>(text[i + 1]))) * scale;
        }
    }
}

// ---- sound encoding -------------------------------------------------------

namespace {
// Stands in for a file on disk: libsndfile reads, writes and seeks in it through the callbacks
// below, which receive it as their user pointer.
struct MemoryFile {
    Bytes data;
    sf_count_t pos = 0;
};

sf_count_t vGetLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->data.size()); }
sf_count_t vSeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = f->pos;
    if (whence == SEEK_END) base = static_cast<sf_count_t>(f->data.size());
    // A seek can't go before the start but may go past the end; a later write then fills the gap
    // with zeros.
    f->pos = std::max<sf_count_t>(0, base + offset);
    return f->pos;
}
sf_count_t vRead(void* ptr, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t avail = std::max<sf_count_t>(0, static_cast<sf_count_t>(f->data.size()) - f->pos);
    const sf_count_t n = std::min(count, avail);
    if (n > 0) std::memcpy(ptr, f->data.data() + f->pos, static_cast<std::size_t>(n));
    f->pos += n;
    return n;
}
sf_count_t vWrite(const void* ptr, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const std::size_t end = static_cast<std::size_t>(f->pos + count);
    // Grows only when the write passes the end, so writing over earlier bytes, such as a header,
    // keeps what follows them.
    if (end > f->data.size()) f->data.resize(end);
    std::memcpy(f->data.data() + f->pos, ptr, static_cast<std::size_t>(count));
    f->pos += count;
    return count;
}
sf_count_t vTell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

Bytes encode(const Samples& samples, int sampleRate, int format, double quality) {
    MemoryFile file;
    SF_VIRTUAL_IO io{vGetLength, vSeek, vRead, vWrite, vTell};
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = format;
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!sf) throw std::runtime_error(std::string("sound encoding failed: ") + sf_strerror(nullptr));
    // A negative quality means "leave it alone", as the WAV caller asks with -1. The setting has
    // to be made before the first samples are written.
    if (quality >= 0.0) sf_command(sf, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    std::vector<float> clipped(samples.size());
    // Limits the samples to full scale, as louder ones could wrap round when converted to 16 bits.
    for (std::size_t i = 0; i < samples.size(); ++i) clipped[i] = std::clamp(samples[i], -1.0f, 1.0f);
    sf_writef_float(sf, clipped.data(), static_cast<sf_count_t>(clipped.size()));
    // Closing writes out what the encoder still holds, so the data is complete only after this
    // call. Until then libsndfile uses the local file object.
    sf_close(sf);
    return file.data;
}

std::uint32_t oggCrc(const std::uint8_t* data, std::size_t size) {
    static std::uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            // The table is for the CRC that Ogg uses: highest bit first, starting from 0 and with
            // no final inversion. The usual zlib CRC-32 would give other values.
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            table[i] = r;
        }
        ready = true;
    }
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];
    return crc;
}
}  // namespace

Bytes encodeWav16(const Samples& samples, int sampleRate) {
    return encode(samples, sampleRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, -1.0);
}

Bytes encodeOggVorbis(const Samples& samples, int sampleRate, double quality) {
    Bytes ogg = encode(samples, sampleRate, SF_FORMAT_OGG | SF_FORMAT_VORBIS, quality);
    // The serial has to be fixed after encoding, since the encoder chooses it; without this the
    // bytes would differ from run to run.
    fixOggSerial(ogg, 0x6f736b61u);
    return ogg;
}

void fixOggSerial(Bytes& ogg, std::uint32_t serial) {
    std::size_t pos = 0;
    // 27 bytes is the fixed part of a page header, whose last byte gives the number of segments.
    while (pos + 27 <= ogg.size()) {
        if (std::memcmp(ogg.data() + pos, "OggS", 4) != 0) throw std::runtime_error("bad Ogg page");
        const std::size_t segments = ogg[pos + 26];
        std::size_t body = 0;
        // The segment table holds one length per segment. Lengths 255, 255 and 10 make a body of
        // 520 bytes and a page of 27 + 3 + 520 = 550.
        for (std::size_t i = 0; i < segments; ++i) body += ogg[pos + 27 + i];
        const std::size_t pageSize = 27 + segments + body;
        // Checked before anything is changed, so neither the patching nor the checksum runs past
        // the end of the data.
        if (pos + pageSize > ogg.size()) throw std::runtime_error("truncated Ogg page");
        for (int i = 0; i < 4; ++i) {
            ogg[pos + 14 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
            // The checksum covers the whole page with its own four bytes set to zero, so they are
            // cleared before oggCrc runs and filled in afterwards.
            ogg[pos + 22 + i] = 0;
        }
        const std::uint32_t crc = oggCrc(ogg.data() + pos, pageSize);
        for (int i = 0; i < 4; ++i) ogg[pos + 22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        pos += pageSize;
    }
}

}  // namespace assetgen
