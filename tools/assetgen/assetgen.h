// Content generator: shared pieces (output sink, random numbers, images,
// text rasterising, sound synthesis and encoding).
//
// Everything here is deterministic: the same build of the generator writes the
// same bytes on every run, so the generated files can be committed and checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace assetgen {

using Bytes = std::vector<std::uint8_t>;

// Where generated files go. In write mode files are written below the root
// (only when their bytes changed); in check mode every file is compared with
// the one already below the root and differences are counted.
class Output {
public:
    Output(std::filesystem::path root, bool check);

    void put(const std::string& relativePath, const Bytes& bytes);
    void putText(const std::string& relativePath, const std::string& text);
    // Copies a file from outside the tree (fonts from the system packages).
    void copyFrom(const std::string& relativePath, const std::filesystem::path& source);

    int fileCount() const { return m_count; }
    int mismatchCount() const { return m_mismatches; }
    std::size_t byteCount() const { return m_bytes; }

private:
    std::filesystem::path m_root;
    bool m_check;
    int m_count = 0;
    int m_mismatches = 0;
    std::size_t m_bytes = 0;
};

Bytes readFileBytes(const std::filesystem::path& path);

// Small deterministic generator (xorshift64*), so nothing depends on the
// standard library's distributions.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    std::uint64_t next();
    float uniform();                       // [0, 1)
    float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }

private:
    std::uint64_t m_state;
};

// JSON text helpers for the descriptor files the generator writes.
std::string jsonString(const std::string& text);
std::string jsonNumber(double value);

// ---- images ---------------------------------------------------------------

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};
Rgba rgb(int r, int g, int b, float a = 1.0f);
Rgba mix(const Rgba& a, const Rgba& b, float t);

struct Vec2 {
    float x = 0, y = 0;
};

using Inside = std::function<bool(float x, float y)>;
using Paint = std::function<Rgba(float x, float y)>;

// A floating-point RGBA canvas (straight alpha). Shapes are drawn with 4 x 4
// supersampling and composited "over" what is there.
class Image {
public:
    Image(int width, int height, Rgba fill = {});

    int width() const { return m_w; }
    int height() const { return m_h; }
    Rgba& at(int x, int y) { return m_px[static_cast<std::size_t>(y) * m_w + x]; }
    const Rgba& at(int x, int y) const { return m_px[static_cast<std::size_t>(y) * m_w + x]; }

    // Composites paint over the pixels whose area the shape covers, inside the
    // bounding box [x0, x1) x [y0, y1) (pixel units).
    void fill(float x0, float y0, float x1, float y1, const Inside& inside, const Paint& paint);
    void fill(float x0, float y0, float x1, float y1, const Inside& inside, Rgba color);
    void blendPixel(int x, int y, Rgba color, float coverage);

    void fillRect(float x0, float y0, float x1, float y1, Rgba color);
    void fillRoundRect(float x0, float y0, float x1, float y1, float radius, const Paint& paint);
    void fillRoundRect(float x0, float y0, float x1, float y1, float radius, Rgba color);
    void fillCircle(float cx, float cy, float radius, const Paint& paint);
    void fillCircle(float cx, float cy, float radius, Rgba color);
    void fillRing(float cx, float cy, float inner, float outer, Rgba color);
    void fillPolygon(const std::vector<Vec2>& points, Rgba color);
    void fillCapsule(Vec2 a, Vec2 b, float radius, Rgba color);

    // Puts another image over this one at (dx, dy).
    void draw(const Image& other, int dx, int dy);
    // Adds a soft glow of the given colour around the opaque parts.
    void glow(Rgba color, int radius);

    Bytes encodePng() const;

private:
    int m_w, m_h;
    std::vector<Rgba> m_px;
};

bool insidePolygon(const std::vector<Vec2>& points, float x, float y);

// An animated GIF of equal-sized frames, each shown for delayMs milliseconds
// and looping for ever. The frames are taken as opaque (alpha is composited
// over black); one palette of at most 256 colours, made from the colours the
// frames use most, serves every frame.
Bytes encodeGif(const std::vector<Image>& frames, int delayMs);

// Text rasterised from a TrueType file: white coverage on transparent.
class TrueTypeFont {
public:
    explicit TrueTypeFont(const std::filesystem::path& path);
    ~TrueTypeFont();
    TrueTypeFont(const TrueTypeFont&) = delete;
    TrueTypeFont& operator=(const TrueTypeFont&) = delete;

    bool ok() const { return m_ok; }
    const Bytes& data() const { return m_data; }
    void* info() const { return m_info; }

    // Draws text with its baseline at y, starting at x, pixel height px.
    void drawText(Image& image, const std::string& text, float x, float baseline, float px,
                  Rgba color) const;
    float textWidth(const std::string& text, float px) const;
    float ascent(float px) const;

private:
    Bytes m_data;
    void* m_info = nullptr;
    bool m_ok = false;
};

// ---- sprite sheets and materials ----------------------------------------

// A grid atlas of equal cells and the animations that play its frames. Frame
// i is the cell at column i % columns, row i / columns.
struct SpriteSheetLayout {
    struct Animation {
        std::string name;
        std::vector<int> frames;   // frame indices into the grid
        float frameTime = 0.1f;    // seconds per frame
    };
    int columns = 1, rows = 1;
    std::vector<Animation> animations;
};

// The *.spritesheet.json text for a layout: UV rectangles of every cell and
// the animations' frame lists.
std::string spriteSheetJson(const SpriteSheetLayout& layout);
// The *.material.json text for a textured material.
std::string materialJson(const std::string& diffuseTexture,
                         const std::string& blendMode = "ALPHA_BLENDING",
                         const std::string& shader = "TEXTURED");

// ---- sound ----------------------------------------------------------------

using Samples = std::vector<float>;

Bytes encodeWav16(const Samples& samples, int sampleRate);
Bytes encodeOggVorbis(const Samples& samples, int sampleRate, double quality);
// Rewrites every Ogg page's stream serial number to a fixed value and
// recomputes the page checksums (the encoder picks a time-based serial).
void fixOggSerial(Bytes& ogg, std::uint32_t serial);

// ---- content --------------------------------------------------------------

struct Sources {
    std::filesystem::path liberationDir;  // fonts-liberation2
};

void makeFonts(Output& out, const Sources& src);
void makeGraphics(Output& out, const Sources& src);
void makeCharacters(Output& out);
void makeObjects(Output& out);
void makeLevelArt(Output& out, const Sources& src);
void makeParticles(Output& out);
void makeSounds(Output& out);
void makeMusic(Output& out);

}  // namespace assetgen
