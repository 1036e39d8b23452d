#pragma once
// Writes small animated GIF files for tests: every frame a flat colour of a
// fixed palette, with its own delay. The image data uses fixed 8-bit LZW
// codes with a clear code every 100 pixels, so no compression is needed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace oska::test {

// Palette entry i: a colour that differs in every channel from its neighbours.
inline void gifPaletteColor(std::uint32_t i, std::uint8_t rgb[3]) {
    rgb[0] = static_cast<std::uint8_t>((i * 53 + 17) & 0xff);
    rgb[1] = static_cast<std::uint8_t>((i * 101 + 40) & 0xff);
    rgb[2] = static_cast<std::uint8_t>((i * 29 + 200) & 0xff);
}

// frames[k] is the palette index (below 128) filling frame k; delays in
// hundredths of a second. False when the file cannot be written.
inline bool writeTestGif(const std::string& path, std::uint16_t width, std::uint16_t height,
                         const std::vector<std::uint8_t>& frames, const std::vector<std::uint16_t>& delays) {
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xff));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(width);
    put16(height);
    out.push_back(0xF6);  // global table of 128 entries
    out.push_back(0);
    out.push_back(0);
    for (std::uint32_t i = 0; i < 128; ++i) {
        std::uint8_t rgb[3];
        gifPaletteColor(i, rgb);
        out.insert(out.end(), rgb, rgb + 3);
    }
    for (std::size_t f = 0; f < frames.size(); ++f) {
        out.insert(out.end(), {0x21, 0xF9, 0x04, 0x04});  // graphic control: do not dispose
        put16(f < delays.size() ? delays[f] : 0);
        out.push_back(0);
        out.push_back(0);
        out.push_back(0x2C);
        put16(0);
        put16(0);
        put16(width);
        put16(height);
        out.push_back(0);
        out.push_back(7);  // minimum code size: codes of 8 bits
        std::vector<std::uint8_t> codes;
        const std::size_t pixels = static_cast<std::size_t>(width) * height;
        for (std::size_t p = 0; p < pixels; ++p) {
            if (p % 100 == 0) codes.push_back(128);  // clear
            codes.push_back(frames[f]);
        }
        codes.push_back(129);  // end
        for (std::size_t i = 0; i < codes.size(); i += 255) {
            const std::size_t n = std::min<std::size_t>(255, codes.size() - i);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(i),
                       codes.begin() + static_cast<std::ptrdiff_t>(i + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

}  // namespace oska::test
