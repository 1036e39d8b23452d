// oska_assetgen: writes the generated art, fonts, sounds and music under
// assets/, or with --check compares a fresh generation with what is there.
//
//   oska_assetgen [--out DIR] [--check] [--liberation DIR]
//
// DIR defaults to the source tree's assets/ folder. `ninja -C build assets`
// runs it on the tree; the CTest check assets.generated_files_match runs it
// with --check.
//
// Where things are made:
//   fonts.cpp       bitmap fonts (BMFont text + page PNG) and the GUI TrueType copy
//   graphics.cpp    icon, test-area textures, HUD/menu/screen images, gas sheet
//   characters.cpp  the players' sprite sheets and materials
//   objects.cpp     art and materials of the game's material table
//   level.cpp       the main level's tiles, door, button, platforms, gate, backdrops,
//                   billboard (an animated GIF)
//   particles.cpp   particle textures, materials and *.pfx effects
//   sounds.cpp      sound effects (WAV) and music loops (Ogg Vorbis) with
//                   their description files
// New content: add a recipe to the matching file (or a new file listed in
// tools/CMakeLists.txt), run the assets target and commit what it wrote.
// Hand-written data (areas, engine_init.json, scripts) is not generated.
#include "assetgen.h"

#include <cstdio>
#include <cstring>
#include <exception>

#ifndef OSKA_ASSETS_DIR
#define OSKA_ASSETS_DIR "assets"
#endif

int main(int argc, char** argv) {
    std::filesystem::path outDir = OSKA_ASSETS_DIR;
    bool check = false;
    assetgen::Sources sources{"/usr/share/fonts/truetype/liberation2"};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) {
            check = true;
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            outDir = argv[++i];
        } else if (std::strcmp(argv[i], "--liberation") == 0 && i + 1 < argc) {
            sources.liberationDir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--out DIR] [--check] [--liberation DIR]\n", argv[0]);
            return 2;
        }
    }
    try {
        assetgen::Output out(outDir, check);
        assetgen::makeFonts(out, sources);
        assetgen::makeGraphics(out, sources);
        assetgen::makeCharacters(out);
        assetgen::makeObjects(out);
        assetgen::makeLevelArt(out, sources);
        assetgen::makeParticles(out);
        assetgen::makeSounds(out);
        assetgen::makeMusic(out);
        if (check) {
            if (out.mismatchCount() != 0) {
                std::fprintf(stderr, "%d of %d generated files differ from %s\n", out.mismatchCount(),
                             out.fileCount(), outDir.string().c_str());
                return 1;
            }
            std::printf("all %d generated files match %s\n", out.fileCount(), outDir.string().c_str());
        } else {
            std::printf("%d files, %zu bytes generated under %s\n", out.fileCount(), out.byteCount(),
                        outDir.string().c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "oska_assetgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
