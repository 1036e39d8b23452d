#include "engine/graphics/oska_bitmap_font.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_file.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_json.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_material.h"

namespace oska {

namespace {

// ---- what each key of a descriptor may hold ----------------------------------

// The kind of value a key holds.
enum class Holds : std::uint8_t {
    kWholeNumber,  // a whole number
    kNumber,       // a finite number; a fraction is kept as a float holds it
    kText,         // anything (a name, quoted or not)
};

// Whether a line must give the key.
enum class Given : std::uint8_t {
    kOptional,  // a line without it keeps the default (0)
    kRequired,  // a line without it is damaged
    kWritten,   // a line of a whole file always has it: a last line without it was cut
};

// What one key of a descriptor's line may hold. A value that does not hold
// is said with its line and is not taken; a character's line with one is
// left out of the font.
struct KeyRule {
    std::string_view line;  // the line's first word
    std::string_view key;
    Holds holds;
    double least;
    double most;
    bool aboveLeast;  // the least value itself is refused as well
    Given given;
    std::string_view why;  // said after the range a value lies outside; may be empty
};

// The characters a font holds: the glyphs, by id.
constexpr int kCharacters = static_cast<int>(sizeof(BitmapFont::glyphs) / sizeof(BitmapFont::Glyph));
// The largest whole number a float holds exactly: a rectangle's coordinates
// and sizes are kept as floats until they are converted.
constexpr double kExactWhole = 16777216.0;
// A page image is at most this many pixels across, and so are the metrics
// measured on it.
constexpr double kPagePixels = 65535.0;

// Every key the reader takes, by its line. Keys not listed (BMFont's face,
// charset, padding, chnl, packed, the kernings) are passed over.
constexpr KeyRule kKeyRules[] = {
    {"info", "size", Holds::kWholeNumber, -32768.0, 32767.0, false, Given::kOptional, ""},
    {"common", "lineHeight", Holds::kNumber, 0.0, kPagePixels, true, Given::kRequired, ""},
    {"common", "base", Holds::kNumber, -kPagePixels, kPagePixels, false, Given::kOptional, ""},
    {"common", "scaleW", Holds::kWholeNumber, 0.0, kPagePixels, true, Given::kRequired, ""},
    {"common", "scaleH", Holds::kWholeNumber, 0.0, kPagePixels, true, Given::kRequired, ""},
    {"common", "pages", Holds::kWholeNumber, 0.0, kPagePixels, false, Given::kOptional, ""},
    {"page", "id", Holds::kWholeNumber, 0.0, 255.0, false, Given::kOptional, ""},
    {"page", "file", Holds::kText, 0.0, 0.0, false, Given::kOptional, ""},
    {"chars", "count", Holds::kWholeNumber, 0.0, kExactWhole, false, Given::kOptional, ""},
    {"char", "id", Holds::kWholeNumber, 0.0, kCharacters - 1.0, false, Given::kRequired,
     "the last character a font holds"},
    {"char", "x", Holds::kWholeNumber, -kExactWhole, kExactWhole, false, Given::kWritten, ""},
    {"char", "y", Holds::kWholeNumber, -kExactWhole, kExactWhole, false, Given::kWritten, ""},
    {"char", "width", Holds::kWholeNumber, -kExactWhole, kExactWhole, false, Given::kWritten, ""},
    {"char", "height", Holds::kWholeNumber, -kExactWhole, kExactWhole, false, Given::kWritten, ""},
    {"char", "xoffset", Holds::kNumber, -kPagePixels, kPagePixels, false, Given::kWritten, ""},
    {"char", "yoffset", Holds::kNumber, -kPagePixels, kPagePixels, false, Given::kWritten, ""},
    {"char", "xadvance", Holds::kNumber, -kPagePixels, kPagePixels, false, Given::kWritten, ""},
    {"char", "page", Holds::kWholeNumber, 0.0, 255.0, false, Given::kOptional, ""},
};
constexpr int kRuleCount = static_cast<int>(std::size(kKeyRules));
static_assert(kRuleCount <= 32, "a line's keys are kept as bits of 32");

// The lines of a descriptor; the kerning lines are not read.
bool isFontLine(std::string_view kind) {
    for (const std::string_view line : {"info", "common", "page", "chars", "char", "kernings", "kerning"}) {
        if (kind == line) return true;
    }
    return false;
}

// The rule of the key on its line; -1 for a key the reader does not take.
int ruleOf(std::string_view line, std::string_view key) {
    for (int i = 0; i < kRuleCount; ++i) {
        if (kKeyRules[i].line == line && kKeyRules[i].key == key) return i;
    }
    return -1;
}

// The rules of a line's keys that are given as `given`, as bits.
std::uint32_t rulesGiven(std::string_view line, Given given) {
    std::uint32_t bits = 0;
    for (int i = 0; i < kRuleCount; ++i) {
        if (kKeyRules[i].line == line && kKeyRules[i].given == given) bits |= 1u << i;
    }
    return bits;
}

// The number as written in the text, when it is one and nothing else; and
// whether it lies past what a double holds.
struct Parsed {
    bool number = false;
    bool overflow = false;   // its size is past the largest double
    bool underflow = false;  // it is not 0, yet below the smallest double
    double value = 0.0;
};

Parsed parsedNumber(std::string_view text) {
    Parsed parsed;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, parsed.value);
    if (at != end || text.empty() || error == std::errc::invalid_argument) return parsed;
    parsed.number = true;
    if (error == std::errc::result_out_of_range) {
        // From the value strtod gives: a huge value for too large, about 0
        // for too small.
        const double approximate = std::strtod(std::string(text).c_str(), nullptr);
        parsed.overflow = std::fabs(approximate) > 1.0;
        parsed.underflow = !parsed.overflow;
        parsed.value =
            parsed.overflow ? std::copysign(std::numeric_limits<double>::infinity(), approximate) : approximate;
    }
    return parsed;
}

// What is wrong with the value for its key's rule, to be said after the
// key and value as written ("is too large: scaleW is at most 65535"); empty
// when it holds, and then `number` is the value.
std::string valueMistake(const KeyRule& rule, std::string_view value, double& number) {
    if (rule.holds == Holds::kText) return {};
    const Parsed parsed = parsedNumber(value);
    if (!parsed.number) return "is not a number";
    if (std::isnan(parsed.value) || (std::isinf(parsed.value) && !parsed.overflow)) return "is not a finite number";
    const std::string key(rule.key);
    const std::string why = rule.why.empty() ? "" : ", " + std::string(rule.why);
    if (parsed.value < rule.least || (rule.aboveLeast && parsed.value <= rule.least)) {
        return "is too small: " + key + (rule.aboveLeast ? " is above " : " is at least ") +
               numberAsWritten(rule.least) + why;
    }
    if (parsed.value > rule.most) return "is too large: " + key + " is at most " + numberAsWritten(rule.most) + why;
    if (rule.holds == Holds::kWholeNumber && (parsed.underflow || parsed.value != std::trunc(parsed.value))) {
        return "is not a whole number";
    }
    if (parsed.underflow || (parsed.value != 0.0 && static_cast<float>(parsed.value) == 0.0f)) {
        return "is too small to be told from 0";
    }
    number = parsed.value;
    return {};
}

// ---- reading the descriptor ---------------------------------------------------

// The words of a line: split at spaces and tabs, save inside quotes, so that
// face="Liberation Mono" is one word. Any other control character (a carriage
// return inside the line, say) stays in its word, so that a value it damages
// is quoted whole.
std::vector<std::string_view> wordsOf(std::string_view line) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && space(line[at])) ++at;
        if (at == line.size()) break;
        const std::size_t start = at;
        bool quoted = false;
        for (; at < line.size() && (quoted || !space(line[at])); ++at) {
            if (line[at] == '"') quoted = !quoted;
        }
        words.push_back(line.substr(start, at - start));
    }
    return words;
}

// The line as a damage line quotes it: cut after 40 characters, and what is
// no printable text escaped, so that the log stays text.
std::string quotedExcerpt(std::string_view line) {
    constexpr std::size_t kShown = 40;
    return "\"" + printableExcerpt(line, kShown) + "\"";
}

// Reads a descriptor's lines into a font, line by line, keeping the raw
// values (pixels of the page) in the glyphs, and notes the first damage.
class DescriptorReader {
public:
    DescriptorReader(BitmapFont& font, const std::string& path) : m_font(font), m_path(path) {
        m_font.damage.clear();
    }

    void read(const std::string& text);
    // What only the whole file tells: whether it was cut short, gives no
    // characters or no "common" line, has characters outside their page, or
    // its page image is missing.
    void finish(const std::string& imagePath, bool imageThere);
    // The size the metrics are measured at, above 0.
    int nominal() const { return m_nominal > 0 ? m_nominal : kDefaultNominal; }

private:
    static constexpr int kDefaultNominal = 12;

    // A character's line, taken into the font once it is read whole and sound.
    struct CharLine {
        BitmapFont::Glyph glyph;
        int id = -1;
        std::string_view idWord;
        bool refused = false;
    };

    void readLine(std::string_view line, bool ends);
    void take(int rule, double number, CharLine& character);
    void endCharLine(const CharLine& character, std::uint32_t given, bool ends);
    void sayCutShort();
    void leaveOutCharactersOutsidePage();
    // Says each page line whose file is not the font's texture (the image
    // the font is drawn with, found by the font's name).
    void checkPageFiles(const std::string& imagePath);
    // Only the first damage is kept: what follows it is often its echo.
    void damaged(int at, const std::string& what);

    BitmapFont& m_font;
    // Says what a line leaves out that the font still reads around (a
    // character's line without its rectangle or advance, a quote never
    // closed): once for the file's line until the file changes.
    void said(int at, const std::string& what);
    const std::string& m_path;
    int m_line = 0;
    int m_damageLine = 0;
    int m_nominal = kDefaultNominal;
    int m_commonLine = 0;
    int m_pageLine = 0;
    long m_charsListed = -1;
    long m_charLines = 0;
    int m_glyphLines[kCharacters] = {};  // the line that gave each glyph, 0 for none
    bool m_lastEndsLine = true;
    bool m_lastLineCut = false;  // the last line, a character's, lacks keys a whole one has
    // The "file=" word of each page line, with its line.
    std::vector<std::pair<int, std::string_view>> m_pageFiles;
};

void DescriptorReader::said(int at, const std::string& what) {
    const std::string place = "line " + std::to_string(at);
    const std::string text = "[" + m_path + "] " + place + ": " + what + ".";
    if (SaidOnce* memory = SaidOnce::current()) {
        memory->say("oska::BitmapFont::parse", __LINE__, SaidOnce::Mistake{m_path, place, what}, {}, text);
    } else {
        log(LOG_ERROR, "oska::BitmapFont::parse", __LINE__, "%s", text.c_str());
    }
}

void DescriptorReader::damaged(int at, const std::string& what) {
    if (!m_font.damage.empty()) return;
    m_font.damage = "line " + std::to_string(at) + ": " + what;
    m_damageLine = at;
}

void DescriptorReader::read(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const bool ends = end != std::string::npos;
        std::string_view line(text.data() + start, (ends ? end : text.size()) - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++m_line;
        m_lastEndsLine = ends;
        m_lastLineCut = false;
        readLine(line, ends);
        start = ends ? end + 1 : text.size();
    }
}

void DescriptorReader::readLine(std::string_view line, bool ends) {
    const std::vector<std::string_view> words = wordsOf(line);
    if (words.empty()) return;
    const std::string_view kind = words.front();
    if (!isFontLine(kind)) {
        damaged(m_line, quotedExcerpt(line) + " is not a font line");
        return;
    }
    if (kind == "common") m_commonLine = m_line;
    if (kind == "page" && m_pageLine == 0) m_pageLine = m_line;
    CharLine character;
    std::uint32_t given = 0;
    bool quoteOpen = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view word = words[i];
        // A quote never closed takes the rest of the line into one word:
        // the values after it would be lost without a word.
        if (std::count(word.begin(), word.end(), '"') % 2 != 0) {
            said(m_line, quotedExcerpt(word) + " opens a quote it never closes; what follows it on the line is not "
                         "read");
            quoteOpen = true;
            continue;
        }
        const std::size_t eq = word.find('=');
        const int rule = ruleOf(kind, word.substr(0, eq));
        if (rule < 0) continue;
        given |= 1u << rule;
        double number = 0.0;
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1);
        const std::string mistake = valueMistake(kKeyRules[rule], value, number);
        if (!mistake.empty()) {
            damaged(m_line, quotedExcerpt(word) + " " + mistake);
            character.refused = true;
            continue;
        }
        if (kKeyRules[rule].key == "id" && kind == "char") character.idWord = word;
        if (kind == "page" && kKeyRules[rule].key == "file") m_pageFiles.emplace_back(m_line, word);
        take(rule, number, character);
    }
    const std::uint32_t missing = rulesGiven(kind, Given::kRequired) & ~given;
    for (int i = 0; i < kRuleCount; ++i) {
        if ((missing & (1u << i)) == 0) continue;
        damaged(m_line, "the \"" + std::string(kind) + "\" line gives no " + std::string(kKeyRules[i].key));
        character.refused = true;
        break;
    }
    // A character's line inside the file gives its rectangle and advance;
    // the last line cut short is said as the file cut short.
    // What it lacks reads as 0, and is said.
    if (kind == "char" && ends && !character.refused && !quoteOpen && character.id >= 0) {
        const std::uint32_t unwritten = rulesGiven(kind, Given::kWritten) & ~given;
        for (int i = 0; i < kRuleCount; ++i) {
            if ((unwritten & (1u << i)) == 0) continue;
            said(m_line, "the \"char\" line gives no " + std::string(kKeyRules[i].key) +
                             "; the character is read with 0 for what it lacks");
            break;
        }
    }
    if (kind == "char") endCharLine(character, given, ends);
}

void DescriptorReader::take(int rule, double number, CharLine& character) {
    const std::string_view line = kKeyRules[rule].line;
    const std::string_view key = kKeyRules[rule].key;
    const auto value = static_cast<float>(number);
    BitmapFont::Glyph& g = character.glyph;
    if (line == "info") {
        m_nominal = static_cast<int>(number);
    } else if (line == "chars") {
        m_charsListed = static_cast<long>(number);
    } else if (line == "common") {
        if (key == "lineHeight") m_font.lineHeight = value;
        if (key == "base") m_font.base = value;
        if (key == "scaleW") m_font.scaleW = value;
        if (key == "scaleH") m_font.scaleH = value;
        if (key == "pages") m_font.pages = static_cast<std::uint16_t>(number);
    } else if (line == "char") {
        // Raw descriptor values are kept in the glyph until conversion.
        if (key == "id") character.id = static_cast<int>(number);
        if (key == "x") g.u = value;
        if (key == "y") g.v = value;
        if (key == "width") g.uvWidth = value;
        if (key == "height") g.uvHeight = value;
        if (key == "xoffset") g.offsetX = value;
        if (key == "yoffset") g.offsetY = value;
        if (key == "xadvance") g.xAdvance = value;
        if (key == "page") g.page = static_cast<std::uint16_t>(number);
    }
}

void DescriptorReader::endCharLine(const CharLine& character, std::uint32_t given, bool ends) {
    ++m_charLines;
    const std::uint32_t whole = rulesGiven("char", Given::kWritten) | rulesGiven("char", Given::kRequired);
    m_lastLineCut = !ends && (given & whole) != whole;
    // A damaged character is left out: its damage is said, and no other
    // character takes its values.
    if (character.refused || m_lastLineCut || character.id < 0) return;
    if (const int first = m_glyphLines[character.id]; first != 0) {
        damaged(m_line, quotedExcerpt(character.idWord) + " is given again (line " + std::to_string(first) +
                            " gave the character " + std::to_string(character.id) + " first)");
        return;
    }
    m_font.glyphs[character.id] = character.glyph;
    m_glyphLines[character.id] = m_line;
}

void DescriptorReader::sayCutShort() {
    // A file cut short says so, also where its cut last line gave a value
    // that is no number ("x=1" cut to "x").
    const bool fewerChars = m_charsListed > m_charLines;
    if ((fewerChars || m_lastLineCut) && !m_lastEndsLine && m_damageLine == m_line) m_font.damage.clear();
    if (fewerChars) {
        damaged(m_line, "the file is cut short: " + std::to_string(m_charsListed) + " characters are listed, " +
                            std::to_string(m_charLines) + " given");
    } else if (m_lastLineCut) {
        damaged(m_line, "the file is cut short in a character's line");
    }
}

void DescriptorReader::leaveOutCharactersOutsidePage() {
    const float pageW = m_font.scaleW, pageH = m_font.scaleH;
    if (!(pageW > 0.0f && pageH > 0.0f)) return;
    const auto inside = [&](const BitmapFont::Glyph& g) {
        return g.u >= 0.0f && g.v >= 0.0f && g.uvWidth >= 0.0f && g.uvHeight >= 0.0f && g.u + g.uvWidth <= pageW &&
               g.v + g.uvHeight <= pageH;
    };
    // The first line that gives a rectangle outside its page is named.
    int outside = -1;
    for (int c = 0; c < kCharacters; ++c) {
        if (m_glyphLines[c] == 0 || inside(m_font.glyphs[c])) continue;
        if (outside < 0 || m_glyphLines[c] < m_glyphLines[outside]) outside = c;
    }
    if (outside < 0) return;
    const BitmapFont::Glyph& g = m_font.glyphs[outside];
    damaged(m_glyphLines[outside], "the character " + std::to_string(outside) +
                                       "'s rectangle (x=" + numberAsWritten(g.u) + ", y=" + numberAsWritten(g.v) +
                                       ", width=" + numberAsWritten(g.uvWidth) +
                                       ", height=" + numberAsWritten(g.uvHeight) + ") is not inside its " +
                                       numberAsWritten(pageW) + " by " + numberAsWritten(pageH) + " page");
    for (int c = 0; c < kCharacters; ++c) {
        if (m_glyphLines[c] == 0 || inside(m_font.glyphs[c])) continue;
        m_font.glyphs[c] = BitmapFont::Glyph{};
        m_glyphLines[c] = 0;
    }
}

void DescriptorReader::checkPageFiles(const std::string& imagePath) {
    namespace fs = std::filesystem;
    const fs::path texture = fs::path(imagePath).lexically_normal();
    const fs::path folder = fs::path(m_path).parent_path();
    for (const auto& [line, word] : m_pageFiles) {
        std::string_view value = word.substr(word.find('=') + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        const fs::path named = (folder / fs::path(std::string(value))).lexically_normal();
        if (!value.empty() && named == texture) continue;
        std::error_code error;
        const bool there = !value.empty() && fs::is_regular_file(named, error);
        const std::string quoted = "the page's " + printableExcerpt(word, 200);
        if (there) {
            said(line, quoted + " is not the font's texture [" + printableExcerpt(imagePath, 200) +
                           "]; the font draws with its texture");
        } else {
            said(line, quoted + " names no file (" + printableExcerpt(named.string(), 200) +
                           "); the font draws with its texture [" + printableExcerpt(imagePath, 200) + "]");
        }
    }
}

void DescriptorReader::finish(const std::string& imagePath, bool imageThere) {
    checkPageFiles(imagePath);
    sayCutShort();
    // A file that lists no character at all (cut after its first lines, say)
    // would draw every text as nothing.
    if (m_charLines == 0) damaged(m_line, "the file gives no characters (no \"char\" line)");
    if (m_commonLine == 0) damaged(m_line, "no \"common\" line gives lineHeight, scaleW and scaleH");
    leaveOutCharactersOutsidePage();
    // The page image is named by the line that gives the page (or, with
    // none, by the "common" line, which counts the pages).
    if (!imageThere) {
        damaged(m_pageLine != 0 ? m_pageLine : m_commonLine,
                "the page image [" + printableExcerpt(imagePath, 200) + "] is missing");
    }
}

// The raw metrics (pixels of the page at the nominal size) in view units
// per unit of text size, and the rectangles in texture coordinates.
void convertMetrics(BitmapFont& font, int nominal) {
    // A page size that is not above 0 (a damaged descriptor's) gives no
    // texture coordinates.
    const float b = Camera::fontUnit() / static_cast<float>(nominal);
    const float pageW = font.scaleW > 0.0f ? font.scaleW : std::numeric_limits<float>::infinity();
    const float pageH = font.scaleH > 0.0f ? font.scaleH : std::numeric_limits<float>::infinity();
    font.lineHeight = toViewUnitsY(font.lineHeight) * b;
    for (BitmapFont::Glyph& g : font.glyphs) {
        const float x = g.u, y = g.v, width = g.uvWidth, height = g.uvHeight;
        const float xoffset = g.offsetX, yoffset = g.offsetY, xadvance = g.xAdvance;
        g.u = x / pageW;
        g.v = y / pageH;
        const glm::vec2 size = ui::toViewUnits({b * width, b * height});
        g.sizeX = size.x;
        g.sizeY = size.y;
        g.uvWidth = width / pageW;
        g.uvHeight = height / pageH;
        const glm::vec2 offset = ui::toViewUnits({b * xoffset, b * yoffset});
        g.offsetX = offset.x;
        g.offsetY = offset.y;
        g.xAdvance = toViewUnitsX(b * xadvance);
    }
}

}  // namespace

float toViewUnitsX(float pixels) { return pixels / static_cast<float>(Camera::renderWidth()) * 16.0f; }
float toViewUnitsY(float pixels) { return pixels / static_cast<float>(Camera::renderHeight()) * 9.0f; }

namespace ui {
glm::vec2 toViewUnits(glm::vec2 pixels) { return {toViewUnitsX(pixels.x), toViewUnitsY(pixels.y)}; }
float fontSizeToUnits(float size) { return toViewUnitsY(Camera::fontUnit() * size); }
float unitsToFontSize(float units) {
    return units * 0.11111111f * static_cast<float>(Camera::renderHeight()) / Camera::fontUnit();
}
}  // namespace ui

int BitmapFont::parse(Assets& assets, const std::string& descriptorPath, const std::string& imagePath) {
    std::ifstream file(descriptorPath, std::ios::binary);
    if (!file.is_open()) return PARSE_NO_DESCRIPTOR;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Its damage said before is said again only when the file changed, or
    // its page image went missing or came back.
    const bool imageThere = fileExists(imagePath.c_str());
    if (SaidOnce* memory = SaidOnce::current()) {
        memory->reading(descriptorPath, textVersion(text) ^ (imageThere ? 0u : 1u));
    }
    DescriptorReader reader(*this, descriptorPath);
    reader.read(text);
    reader.finish(imagePath, imageThere);
    convertMetrics(*this, reader.nominal());
    spaceAdvance = 0.05f;
    material = assets.createTextureMaterial(descriptorPath, imagePath);
    return material.isLoaded() ? PARSE_OK : PARSE_NO_IMAGE;
}

float BitmapFont::textWidth(const char* text, float size) const {
    float width = 0.0f;
    for (const char* p = text; p && *p && *p != '\n'; ++p) {
        if (*p == ' ') {
            width += spaceAdvance * size;
        } else {
            width += glyphs[static_cast<unsigned char>(*p)].xAdvance * size;
        }
    }
    return width;
}

float BitmapFont::textHeight(const char* text, float size) const {
    int lines = 1;
    for (const char* p = text; p && *p; ++p) {
        if (*p == '\n') ++lines;
    }
    return lineHeight * size * static_cast<float>(lines);
}

}  // namespace oska
