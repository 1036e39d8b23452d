#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_material.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {
struct FontTest : ::testing::Test {
    FontTest() : engine(0, nullptr), assets(&engine.generalAllocator()) {
        previous = Camera::resolutionType();
        Camera::setResolutionType(Camera::RESOLUTION_1280_720);
    }
    ~FontTest() override { Camera::setResolutionType(previous); }
    test::TempWorkingDirectory dir;
    Engine engine;
    Assets assets;
    std::int32_t previous;
};
}  // namespace

TEST_F(FontTest, DescriptorMetricsInViewUnits) {
    test::writeTextFile("assets/fonts/test.fnt",
                        "info face=\"x\" size=32 bold=0\n"
                        "common lineHeight=32 base=26 scaleW=256 scaleH=256 pages=1 packed=0\n"
                        "page id=0 file=\"other.png\"\n"
                        "chars count=3\n"
                        "char id=65 x=10 y=20 width=16 height=24 xoffset=1 yoffset=4 xadvance=18 page=0\n"
                        "char id=300 x=99\n"
                        "char x=7 id=66 xadvance=9\n"
                        "char id=200 xadvance=32\n"
                        "kerning first=65 second=66 amount=-1\n");
    test::writeTextFile("assets/fonts/test.png", "");
    assets.addAsset(AssetType::TEXTURE, "assets/fonts/test.png", "assets/fonts/test.png");
    AssetHandle<BitmapFont> font = assets.loadFont("test");
    ASSERT_TRUE(font.isLoaded());
    const BitmapFont::Glyph& a = font->glyphs[65];
    EXPECT_FLOAT_EQ(a.u, 0.0390625f);
    EXPECT_FLOAT_EQ(a.v, 0.078125f);
    EXPECT_FLOAT_EQ(a.uvWidth, 0.0625f);
    EXPECT_FLOAT_EQ(a.uvHeight, 0.09375f);
    EXPECT_FLOAT_EQ(a.sizeX, 0.13333334f);
    EXPECT_FLOAT_EQ(a.sizeY, 0.2f);
    EXPECT_FLOAT_EQ(a.offsetX, 0.008333334f);
    EXPECT_FLOAT_EQ(a.offsetY, 0.033333335f);
    EXPECT_FLOAT_EQ(a.xAdvance, 0.15f);
    EXPECT_FLOAT_EQ(font->lineHeight, 0.26666668f);
    // A key before the id is the character's all the same; no character
    // takes the values of a line whose id the font cannot hold.
    EXPECT_FLOAT_EQ(font->glyphs[66].u, 7.0f / 256.0f);
    EXPECT_EQ(font->glyphs[0].u, 0.0f);
    EXPECT_GT(font->glyphs[66].xAdvance, 0.0f);
    EXPECT_GT(font->glyphs[200].xAdvance, 0.0f);
    EXPECT_FLOAT_EQ(font->spaceAdvance, 0.05f);
    EXPECT_TRUE(font->material.isLoaded());
    EXPECT_EQ(font->material->shader, TEXTURED);

    EXPECT_FLOAT_EQ(font->textWidth("AA\nAAAA", 2.0f), 0.6f);
    EXPECT_FLOAT_EQ(font->textWidth("A A", 1.0f), 0.35f);
    EXPECT_FLOAT_EQ(font->textWidth("", 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(font->textHeight("a\nb\n", 1.0f), 0.26666668f * 3.0f);
    const char high[] = {static_cast<char>(200), 0};
    EXPECT_FLOAT_EQ(font->textWidth(high, 1.0f), font->glyphs[200].xAdvance);
    EXPECT_FLOAT_EQ(ui::unitsToFontSize(ui::fontSizeToUnits(3.0f)), 3.0f);
}

TEST_F(FontTest, MissingFilesAreReported) {
    test::LogCapture capture;
    AssetHandle<BitmapFont> none = assets.loadFont("absent");
    EXPECT_TRUE(none.isLoaded());
    EXPECT_FLOAT_EQ(none->textWidth("abc", 1.0f), 0.0f);
    // A missing descriptor is said as a damaged one is, with its file and
    // what stands in (here no font reads whole).
    EXPECT_TRUE(capture.contains("[assets/fonts/absent.fnt] the file is missing; no other font reads whole, so the "
                                 "texts set in it draw nothing."));
}

TEST_F(FontTest, ShippedDefaultFontReads) {
    // Run from the source tree's copy of the shipped font.
    for (const char* file : {"liberation_mono.fnt", "liberation_mono.png"}) {
        test::writeTextFile(std::string("assets/fonts/") + file,
                            test::readTextFile(std::string(OSKA_TEST_SOURCE_DIR) + "assets/fonts/" + file));
    }
    AssetHandle<BitmapFont> font = assets.loadFont("liberation_mono");
    ASSERT_TRUE(font.isLoaded());
    EXPECT_EQ(font->damage, "");
    for (int c = 33; c <= 126; ++c) EXPECT_GT(font->glyphs[c].xAdvance, 0.0f) << c;
    EXPECT_GT(font->lineHeight, 0.0f);
}

TEST_F(FontTest, NominalSizeZeroStillGivesFiniteMetrics) {
    test::writeTextFile("assets/fonts/zero.fnt",
                        "info size=0\ncommon lineHeight=12 scaleW=64 scaleH=64 pages=1\n"
                        "char id=65 x=0 y=0 width=12 height=12 xadvance=12\n");
    test::writeTextFile("assets/fonts/zero.png", "");
    AssetHandle<BitmapFont> font = assets.loadFont("zero");
    EXPECT_TRUE(std::isfinite(font->lineHeight));
    EXPECT_TRUE(std::isfinite(font->glyphs[65].xAdvance));
    EXPECT_GT(font->glyphs[65].xAdvance, 0.0f);
}

namespace {

// A whole descriptor of three letters, A, B and C, on lines 5 to 7, whose
// page is `name`.png; `advance` tells fonts apart.
std::string threeLetters(const std::string& name, int advance) {
    std::string text =
        "info face=\"t\" size=32 bold=0\n"
        "common lineHeight=32 base=26 scaleW=256 scaleH=256 pages=1 packed=0\n";
    text += "page id=0 file=\"" + name + ".png\"\nchars count=3\n";
    for (int i = 0; i < 3; ++i) {
        text += "char id=" + std::to_string('A' + i) + " x=" + std::to_string(20 * i) +
                " y=0 width=16 height=24 xoffset=1 yoffset=4 xadvance=" + std::to_string(advance) + " page=0 chnl=15\n";
    }
    return text + "kernings count=0\n";
}

// The text with the lines given (by number, from 1) replaced.
std::string replacingLines(const std::string& text, const std::vector<std::pair<int, std::string>>& lines) {
    std::string out;
    std::size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        const std::size_t end = text.find('\n', start) + 1;
        std::string line = text.substr(start, end - start);
        for (const auto& [at, replacement] : lines) {
            if (at == number) line = replacement + "\n";
        }
        out += line;
        start = end;
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether the line is printable ASCII, save its line end.
bool printable(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == '\n' && i + 1 == line.size()) continue;
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

}  // namespace

// Every damage a font's descriptor or its page may have is said in one line
// naming the file, the line and the value as written; the font then takes
// the metrics of another font that reads whole, the default one or, when the
// default is the damaged one, another; with no such font it keeps what it
// read, leaving out a character whose line is damaged (never giving its
// values to character 0). Read again unchanged, it says nothing more.
TEST_F(FontTest, EveryDamageIsSaidOnceWithItsLineAndTheTextStillShows) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> damage;  // lines replaced, by number
        bool image;                                       // whether the page image is there
        int line;                                         // the line named
        std::string says;                                 // after "[file] line N: "
        const char* kept;                                 // the letters the damaged font keeps when no other stands in
    };
    const std::string charB = "char id=66 x=20 y=0 width=16 height=24 xoffset=1 yoffset=4 xadvance=18 page=0";
    const auto inB = [&](const std::string& from, const std::string& to) {
        std::string line = charB;
        return line.replace(line.find(from), from.size(), to);
    };
    const std::string common = "common lineHeight=32 base=26 scaleW=256 scaleH=256 pages=1 packed=0";
    const auto inCommon = [&](const std::string& from, const std::string& to) {
        std::string line = common;
        return line.replace(line.find(from), from.size(), to);
    };
    const std::string charA = "char id=65 x=0 y=0 width=16 height=24 xoffset=1 yoffset=4 xadvance=18 page=0";
    const Case cases[] = {
        {"a missing page image", {}, false, 3, "the page image [assets/fonts/NAME.png] is missing", "ABC"},
        {"a page width too large",
         {{2, inCommon("scaleW=256", "scaleW=99999999999999999999")}},
         true,
         2,
         "\"scaleW=99999999999999999999\" is too large",
         "ABC"},
        {"a page height too large",
         {{2, inCommon("scaleH=256", "scaleH=99999999999999999999")}},
         true,
         2,
         "\"scaleH=99999999999999999999\" is too large",
         "ABC"},
        {"every character with the same id",
         {{6, inB("id=66", "id=65")},
          {7, "char id=65 x=40 y=0 width=16 height=24 xoffset=1 yoffset=4 xadvance=18 page=0"}},
         true,
         6,
         "\"id=65\" is given again (line 5 gave the character 65 first)",
         "A"},
        {"a coordinate too large for a float", {{6, inB("x=20", "x=1e39")}}, true, 6, "\"x=1e39\" is too large", "AC"},
        {"an infinite coordinate", {{6, inB("y=0", "y=inf")}}, true, 6, "\"y=inf\" is not a finite number", "AC"},
        {"an advance that is no number",
         {{6, inB("xadvance=18", "xadvance=nan")}},
         true,
         6,
         "\"xadvance=nan\" is not a finite number",
         "AC"},
        {"a coordinate that would read as 0",
         {{6, inB("x=20", "x=1e-50")}},
         true,
         6,
         "\"x=1e-50\" is not a whole number",
         "AC"},
        {"an offset that would read as 0",
         {{6, inB("xoffset=1", "xoffset=1e-50")}},
         true,
         6,
         "\"xoffset=1e-50\" is too small to be told from 0",
         "AC"},
        {"an id outside the font's characters",
         {{5, "char id=70000" + charA.substr(10)}},
         true,
         5,
         "\"id=70000\" is too large: id is at most 255, the last character a font holds",
         "BC"},
        {"a NUL byte, a carriage return and an escape code in a value",
         {{6, inB("x=20", std::string("x=2\0\r\x1b[2J0", 10))}},
         true,
         6,
         "\"x=2\\x00\\x0d\\x1b[2J0\" is not a number",
         "AC"},
    };
    struct Setting {
        std::string damaged;
        std::string standIn;  // empty: no other font
    };
    const Setting settings[] = {{"other", kDefaultFontName}, {kDefaultFontName, "other"}, {"only", ""}};
    for (const Setting& setting : settings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(setting.damaged + ", " + c.what);
            test::TempWorkingDirectory caseDir;
            const std::string base = "assets/fonts/" + setting.damaged;
            test::writeTextFile(base + ".fnt", replacingLines(threeLetters(setting.damaged, 18), c.damage));
            if (c.image) test::writeTextFile(base + ".png", "");
            if (!setting.standIn.empty()) {
                test::writeTextFile("assets/fonts/" + setting.standIn + ".fnt", threeLetters(setting.standIn, 24));
                test::writeTextFile("assets/fonts/" + setting.standIn + ".png", "");
            }
            std::string says = c.says;
            if (const std::size_t at = says.find("NAME"); at != std::string::npos) says.replace(at, 4, setting.damaged);

            test::LogCapture log;
            Assets read(&engine.generalAllocator());
            AssetHandle<BitmapFont> font = read.loadFont(setting.damaged);
            ASSERT_TRUE(font.isLoaded());
            const std::vector<std::string> lines = log.errorLines();
            EXPECT_EQ(lines.size(), 1u) << joined(lines);
            const std::string said = lines.empty() ? std::string() : lines[0];
            EXPECT_TRUE(has(said, "[" + base + ".fnt] line " + std::to_string(c.line) + ": " + says)) << said;
            EXPECT_TRUE(printable(said)) << said;
            EXPECT_LT(said.size(), 300u) << said;
            if (setting.standIn.empty()) {
                EXPECT_TRUE(has(said, "; no other font reads whole, so what could be read of it is used.")) << said;
                for (const char letter : {'A', 'B', 'C'}) {
                    const bool kept = has(c.kept, std::string(1, letter));
                    EXPECT_EQ(font->glyphs[static_cast<int>(letter)].xAdvance > 0.0f, kept) << letter;
                    EXPECT_EQ(font->glyphs[static_cast<int>(letter)].sizeX > 0.0f, kept) << letter;
                }
                EXPECT_EQ(font->glyphs[0].xAdvance, 0.0f);
                EXPECT_EQ(font->glyphs[0].sizeX, 0.0f);
            } else {
                EXPECT_TRUE(has(said, "; the font " + setting.standIn + " stands in for it.")) << said;
                AssetHandle<BitmapFont> whole = read.loadFont(setting.standIn);
                for (int letter = 'A'; letter <= 'C'; ++letter) {
                    EXPECT_GT(font->glyphs[letter].xAdvance, 0.0f) << letter;
                    EXPECT_EQ(font->glyphs[letter].xAdvance, whole->glyphs[letter].xAdvance) << letter;
                    EXPECT_EQ(font->glyphs[letter].u, whole->glyphs[letter].u) << letter;
                }
                EXPECT_EQ(font->lineHeight, whole->lineHeight);
                EXPECT_EQ(font->material.entry(), whole->material.entry());
            }

            // Read again as it is, by other assets of the same program, it
            // says nothing and gives the same font.
            log.clear();
            Assets again(&engine.generalAllocator());
            AssetHandle<BitmapFont> second = again.loadFont(setting.damaged);
            EXPECT_TRUE(log.errorLines().empty()) << joined(log.errorLines());
            for (int letter = 'A'; letter <= 'C'; ++letter) {
                EXPECT_EQ(second->glyphs[letter].xAdvance, font->glyphs[letter].xAdvance) << letter;
            }
        }
    }
}

// A character's line inside the file that leaves out its rectangle or its
// advance, or opens a quote it never closes, is read as the file gives it
// (what it lacks is 0), and said with its line: it gave a glyph of width 0
// in silence. The font is no damaged one: nothing stands in for it.
TEST_F(FontTest, ACharactersLineLackingValuesIsSaidWithItsLine) {
    struct Case {
        const char* line;
        const char* says;
    };
    const Case cases[] = {
        {"char id=66 xoffset=1 yoffset=4 xadvance=18 page=0", "the \"char\" line gives no x;"},
        {"char id=66 x=20 y=0 width=16 height=24 xoffset=1 yoffset=4 page=0", "the \"char\" line gives no xadvance;"},
        {"char id=66 x=20 y=0 width=16 letter=\"B height=24 xoffset=1 yoffset=4 xadvance=18 page=0",
         "opens a quote it never closes; what follows it on the line is not read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::TempWorkingDirectory caseDir;
        test::writeTextFile("assets/fonts/gap.fnt",
                            std::string("info size=32\ncommon lineHeight=32 base=26 scaleW=256 scaleH=256 pages=1\n"
                                        "chars count=2\n"
                                        "char id=65 x=0 y=0 width=16 height=24 xoffset=1 yoffset=4 xadvance=18 page=0\n") +
                                c.line + "\n");
        test::writeTextFile("assets/fonts/gap.png", "");
        test::LogCapture log;
        Assets read(&engine.generalAllocator());
        AssetHandle<BitmapFont> font = read.loadFont("gap");
        ASSERT_TRUE(font.isLoaded());
        EXPECT_EQ(font->damage, "");
        const std::vector<std::string> lines = log.errorLines();
        ASSERT_EQ(lines.size(), 1u) << test::joinedLines(lines);
        EXPECT_NE(lines[0].find("[assets/fonts/gap.fnt] line 5: "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos)
            << lines[0];
        EXPECT_GT(font->glyphs[65].xAdvance, 0.0f) << "the other characters are read";
    }
}

// The font draws with its texture, found by the font's name
// (assets/fonts/<name>.png): a page line naming another file, or a file
// that is not there, is said with its line, and the font still draws with
// its texture. Before, the page's file was passed over in silence.
TEST_F(FontTest, APageNamingAnotherFileThanTheTextureIsSaid) {
    struct Case {
        const char* page;
        const char* says;  // empty: nothing is said
    };
    const Case cases[] = {
        {"page id=0 file=\"paged.png\"", ""},
        {"page id=0 file=paged.png", ""},
        {"page id=0 file=\"./paged.png\"", ""},
        {"page id=0 file=\"other.png\"",
         "the page's file=\"other.png\" is not the font's texture [assets/fonts/paged.png]; the font draws with its "
         "texture."},
        {"page id=0 file=\"gone.png\"",
         "the page's file=\"gone.png\" names no file (assets/fonts/gone.png); the font draws with its texture "
         "[assets/fonts/paged.png]."},
        {"page id=0 file=\"\"", "the page's file=\"\" names no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        test::TempWorkingDirectory caseDir;
        test::writeTextFile("assets/fonts/paged.fnt",
                            std::string("info size=32\ncommon lineHeight=32 base=26 scaleW=256 scaleH=256 pages=1\n") +
                                c.page +
                                "\nchars count=1\n"
                                "char id=65 x=0 y=0 width=16 height=24 xoffset=1 yoffset=4 xadvance=18 page=0\n");
        test::writeTextFile("assets/fonts/paged.png", "");
        test::writeTextFile("assets/fonts/other.png", "");
        test::LogCapture log;
        Assets read(&engine.generalAllocator());
        AssetHandle<BitmapFont> font = read.loadFont("paged");
        ASSERT_TRUE(font.isLoaded());
        EXPECT_EQ(font->damage, "");
        EXPECT_TRUE(font->material.isLoaded()) << "the font still draws";
        EXPECT_GT(font->glyphs[65].xAdvance, 0.0f);
        const std::vector<std::string> lines = log.errorLines();
        if (c.says[0] == '\0') {
            EXPECT_TRUE(lines.empty()) << test::joinedLines(lines);
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << test::joinedLines(lines);
        EXPECT_NE(lines[0].find("[assets/fonts/paged.fnt] line 3: "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    }
}
