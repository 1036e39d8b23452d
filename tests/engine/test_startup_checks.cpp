// What the program checks before it opens its window: the assets folder and
// the areas named with -l; and what it says when the window cannot open.
// A start that cannot go on must end with a message naming what and why.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/asset_io/oska_area_check.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/oska_engine_init.h"
#include "support/oska_test_support.h"

using namespace oska;
namespace fs = std::filesystem;

namespace {

// Permissions do not stop the super-user: rows that need them are left out
// then (and say so).
bool permissionsHold() { return ::geteuid() != 0; }

// Mode 0 takes read, write and search permission from the owner too, so this works for files and
// for folders alike. It has no effect on the super-user, hence the rows marked needsPermissions.
void makeUnreadable(const std::string& path) { ::chmod(path.c_str(), 0); }

// Writes every file the program starts with into the assets/ folder below
// parent ("" for the working directory).
void writeStartupFiles(const std::string& parent) {
    // The listed names already begin with "assets/", so with parent "usable" a file lands in
    // usable/assets/... and with "" in assets/... of the working directory.
    for (const std::string& file : startupAssetFiles()) {
        // The content is a bare "x" even for JSON and Lua files: the folder check looks at whether
        // a file is there and can be read, not at what it holds. Callers do not make the folders
        // first, so this relies on writeTextFile creating them.
        test::writeTextFile(parent.empty() ? file : parent + "/" + file, "x");
    }
}

// Turns a state into words, so that a failed comparison prints "damaged" against "not an area"
// instead of two numbers.
std::string stateName(AreaFileState state) {
    switch (state) {
        case AreaFileState::Fine: return "fine";
        case AreaFileState::Unreadable: return "unreadable";
        case AreaFileState::NotAnArea: return "not an area";
        case AreaFileState::Damaged: return "damaged";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, which
    // lets a compiler warn when an enumerator is added and not named here.
    return "?";
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // Keeps the pointer to the name, not a copy, and the destructor uses it again: the name must
    // outlive the object, as a string literal does.
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        // The old value is copied before anything changes, because the text getenv points at may
        // be overwritten or freed by the setenv or unsetenv that follows.
        if (const char* old = std::getenv(name)) m_old = old;
        // A null value removes the variable, which is not the same as setting it to an empty text.
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts back the earlier value, or removes the variable if there was none, so that later tests
    // in the same process see the environment they would have seen without this one.
    ~ScopedEnvironment() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    // Empty when the variable was not set at all; a variable set to "" is kept as an empty string
    // and restored as such.
    std::optional<std::string> m_old;
};

// A display number no server is listening on.
std::string absentDisplay() {
    // Tries display numbers well above the low ones that servers normally take.
    for (int n = 150; n < 200; ++n) {
        // An X server on display n holds a lock file and a socket under these names. Either one
        // rules the number out: for n = 150 both /tmp/.X150-lock and /tmp/.X11-unix/X150 must be
        // absent before ":150" is returned.
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (!fs::exists(lock) && !fs::exists(socket)) return ":" + std::to_string(n);
    }
    return ":199";
}

}  // namespace

// Every kind of file -l may name is told apart by one look, without a line in
// the log (the caller says what is wrong, once).
TEST(StartupChecks, AreaFilesAreToldApart) {
    // Made absolute before the working directory moves; afterwards the relative path would be
    // looked up in the temporary folder, where the shipped area does not exist.
    const std::string shipped = fs::absolute("assets/areas/test/RenderTest.area.json").string();
    test::TempWorkingDirectory dir;
    // A level without entities, as a save writes it.
    test::writeTextFile("empty.area.json", R"({"camera": {}, "bounds": {}, "entities": null})");
    // Valid JSON, but without a single member of an area. Compare empty.area.json, whose
    // "entities" is null and which still counts as a fine area.
    test::writeTextFile("object.area.json", "{}");
    test::writeTextFile("other.area.json", R"({"x": 1})");
    // "camera" marks this as an area, so the wrong type of "entities" makes it a damaged area and
    // not a file of another kind.
    test::writeTextFile("odd.area.json", R"({"camera": {}, "entities": {"name": "A"}})");
    // A folder with a perfect area name, to show that the name alone does not make a file
    // readable.
    fs::create_directories("folder.area.json");
    // The first argument is the target, and no file of that name is ever written. The link itself
    // exists, yet the reason must be the one for a missing file.
    fs::create_symlink("gone.area.json", "dangling.area.json");
    test::writeTextFile("locked.area.json", "{}");
    makeUnreadable("locked.area.json");
    test::writeTextFile("cutter.material.json", R"({"shader": "sprite", "uniforms": {}})");
    // The length is given because the bytes contain NULs: 8 bytes, then three NULs and a carriage
    // return, then the 4 letters of IHDR make 16. Built from the bare literal, the string would
    // end after the first 8.
    test::writeTextFile("picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // This file and notes.txt hold the same "{}" as object.area.json, so the different reasons
    // expected for the three can only come from their names.
    test::writeTextFile("level.json", "{}");
    test::writeTextFile("notes.txt", "{}");
    test::writeTextFile("list.area.json", "[1, 2]");
    test::writeTextFile("word.area.json", "\"hello\"");
    test::writeTextFile("broken.area.json", "{\n  \"camera\": {,\n  \"entities\": []\n}\n");
    test::writeTextFile("nothing.area.json", "");
    // The name promises an area, so the content is parsed as JSON and fails at its first byte,
    // 0x89. The file is reported as damaged, not as an image like picture.png.
    test::writeTextFile("image.area.json", std::string("\x89PNG\r\n\x1a\n", 8));

    // One row of the table; says is searched for as a part of the reason, so a row may give only
    // the telling words of a longer message.
    struct Case {
        std::string path;
        AreaFileState state;
        const char* says;  // part of the reason ("" for a fine file)
        bool needsPermissions = false;
    };
    // The line between the last two states matters to the next test: valid JSON that is no area is
    // NotAnArea, while text under an area's name that does not parse, an empty file included, is
    // Damaged.
    const Case cases[] = {
        {shipped, AreaFileState::Fine, ""},
        {"empty.area.json", AreaFileState::Fine, ""},
        {"missing.area.json", AreaFileState::Unreadable, "No such file or directory"},
        {"folder.area.json", AreaFileState::Unreadable, "it is a folder, not a file"},
        {"dangling.area.json", AreaFileState::Unreadable, "No such file or directory"},
        {"locked.area.json", AreaFileState::Unreadable, "Permission denied", true},
        {"", AreaFileState::Unreadable, "no file name given"},
        {"cutter.material.json", AreaFileState::NotAnArea, "not an area file: it is a material file"},
        {"picture.png", AreaFileState::NotAnArea, "not an area file: it is a PNG image"},
        {"level.json", AreaFileState::NotAnArea, "it is a JSON file of another kind"},
        {"notes.txt", AreaFileState::NotAnArea, "its name does not end in .area.json"},
        {"list.area.json", AreaFileState::NotAnArea, "the file holds an array, not an object"},
        {"word.area.json", AreaFileState::NotAnArea, "the file holds text, not an object"},
        {"object.area.json", AreaFileState::NotAnArea,
         "not an area: the object has none of an area's members (\"camera\", \"bounds\", \"entities\")"},
        {"other.area.json", AreaFileState::NotAnArea, "the object has none of an area's members"},
        {"odd.area.json", AreaFileState::Damaged, "its \"entities\" is an object, not a list of entities"},
        {"broken.area.json", AreaFileState::Damaged,
         "not valid JSON: line 2, column 14: expected a member name in double quotes, got ','"},
        {"nothing.area.json", AreaFileState::Damaged, "line 1, column 1: expected a value, got the end of the text"},
        {"image.area.json", AreaFileState::Damaged, "line 1, column 1: expected a value, got the byte 0x89"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Under the super-user the locked file would be readable and the row would fail for no
        // fault of the check. The note keeps the gap visible in the test's output.
        if (c.needsPermissions && !permissionsHold()) {
            std::printf("[ note     ] %s left out: the super-user reads files without read permission\n",
                        c.path.c_str());
            continue;
        }
        // A new capture for each row, so that a line logged for one file is not counted against
        // the next.
        test::LogCapture log;
        const AreaFileCheck check = checkAreaFile(c.path);
        EXPECT_EQ(stateName(check.state), stateName(c.state));
        // An empty says is found in any text, so for fine files this line proves nothing; the
        // exact comparison below covers them.
        EXPECT_NE(check.reason.find(c.says), std::string::npos) << check.reason;
        if (c.state == AreaFileState::Fine) {
            EXPECT_EQ(check.reason, "");
        }
        // The message is built only when the expectation fails, which means there is at least one
        // entry, so entries()[0] is then valid.
        EXPECT_TRUE(log.entries().empty()) << log.entries()[0].text;
    }
}

// main's decision on the -l areas: a file that cannot be opened or is no area
// ends the start; a damaged area file only when the editor does not open at
// start (it opens the file and shows the damage itself).
TEST(StartupChecks, TheFirstAreaThatCannotBeOpenedEndsTheStart) {
    test::TempWorkingDirectory dir;
    // "entities" alone is enough for an area; "camera" and "bounds" may be absent.
    test::writeTextFile("good.area.json", R"({"entities": []})");
    // The brace that closes too early is column 15: one for the opening brace, ten for "entities"
    // in quotes, then the colon, a space and the bracket fill the first 14.
    test::writeTextFile("broken.area.json", "{\"entities\": [}");
    test::writeTextFile("list.area.json", "[]");
    test::writeTextFile("other.area.json", R"({"x": 1})");
    // Nothing in "{}" speaks of a material, so the answer "it is a material file" rests on the
    // name.
    test::writeTextFile("cutter.material.json", "{}");
    // Follows the bracketed name when the area was given by a relative path, to tell where it was
    // looked for. The last row, with a full path, expects the colon directly after the name
    // instead.
    const std::string in = " in [" + dir.path() + "]: ";

    struct Case {
        const char* what;
        std::vector<std::string> areas;
        bool editor;
        std::string problem;  // the whole line, or "" for none
    };
    // Only the damaged area changes its outcome with the editor flag. A missing file, a material,
    // an array and an object of another kind are refused even when the editor opens. With two
    // areas, a good first one does not hide a missing second.
    const Case cases[] = {
        {"no area", {}, false, ""},
        {"a good area", {"good.area.json"}, false, ""},
        {"a good area in the editor", {"good.area.json"}, true, ""},
        {"a damaged area", {"broken.area.json"}, false,
         "cannot open the area [broken.area.json]" + in +
             "the file is not valid JSON: line 1, column 15: expected a value, got '}'"},
        {"a damaged area in the editor", {"broken.area.json"}, true, ""},
        {"a missing area in the editor", {"missing.area.json"}, true,
         "cannot open the area [missing.area.json]" + in + "No such file or directory"},
        {"a material in the editor", {"cutter.material.json"}, true,
         "cannot open the area [cutter.material.json]" + in +
             "not an area file: it is a material file (an area's name ends in .area.json)"},
        {"an array in the editor", {"list.area.json"}, true,
         "cannot open the area [list.area.json]" + in + "not an area: the file holds an array, not an object"},
        {"an object of another kind", {"other.area.json"}, false,
         "cannot open the area [other.area.json]" + in +
             "not an area: the object has none of an area's members (\"camera\", \"bounds\", \"entities\")"},
        {"an object of another kind in the editor", {"other.area.json"}, true,
         "cannot open the area [other.area.json]" + in +
             "not an area: the object has none of an area's members (\"camera\", \"bounds\", \"entities\")"},
        {"the second of two", {"good.area.json", "missing.area.json"}, false,
         "cannot open the area [missing.area.json]" + in + "No such file or directory"},
        {"a full path", {dir.path() + "/missing.area.json"}, false,
         "cannot open the area [" + dir.path() + "/missing.area.json]: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fields are set directly, so the test depends on the decision alone and not on how
        // arguments are parsed.
        CommandLine line;
        line.areas = c.areas;
        line.openEditor = c.editor;
        // Compared as a whole line, unlike the reasons in the test above: a change of wording or
        // of the order of its parts shows here.
        EXPECT_EQ(startupAreaProblem(line), c.problem);
    }
}

// An assets/ entry is usable only as a folder this process may read; one
// that is there but unusable is told apart from none at all.
TEST(StartupChecks, AssetsFoldersAreToldApart) {
    test::TempWorkingDirectory dir;
    fs::create_directories("usable/assets/areas");
    writeStartupFiles("usable");
    // Folders that hold none, some or all but one of the files the program
    // starts with.
    fs::create_directories("empty/assets");
    writeStartupFiles("shaderless");
    // All files are written first and one folder taken away, so exactly the needed files below
    // assets/shaders/ are missing, the number counted further down.
    fs::remove_all("shaderless/assets/shaders");
    const std::vector<std::string> needed = startupAssetFiles();
    // Stops the test before the table reads needed[0] to needed[2] and subtracts 3 from the size,
    // which would go wrong with a shorter list.
    ASSERT_GT(needed.size(), 4u);
    writeStartupFiles("one-short");
    // The last file of the list is the one taken away, so a check that stops early would call this
    // folder usable.
    fs::remove("one-short/" + needed.back());
    writeStartupFiles("locked-file");
    // The file is there but cannot be opened, and must be reported in the same words as a missing
    // one.
    makeUnreadable("locked-file/" + needed.front());
    writeStartupFiles("folder-in-place");
    // The file has to go first, because a folder cannot be created where a file of that name
    // stands. The result is an entry that exists but is no file, which must count as missing.
    fs::remove("folder-in-place/" + needed.front());
    fs::create_directories("folder-in-place/" + needed.front());
    // Gives a file as the reason names it, relative to the assets folder and in brackets:
    // "assets/engine_init.json" becomes "[engine_init.json]".
    const auto inside = [](const std::string& file) { return "[" + file.substr(std::string("assets/").size()) + "]"; };
    std::size_t shaders = 0;
    // rfind with position 0 can match only at the start of the text, so this adds 1 for each name
    // that begins with the prefix and 0 for the others.
    for (const std::string& file : needed) shaders += file.rfind("assets/shaders/", 0) == 0;
    ASSERT_GT(shaders, 3u);
    // A parent without assets/. The row "missing-parent" names a folder that is never created, and
    // both must give Absent.
    fs::create_directories("none");
    fs::create_directories("file");
    test::writeTextFile("file/assets", "not a folder");
    fs::create_directories("dangling");
    // The target is a full path because a relative one would be resolved from the folder that
    // holds the link. The reason must show the target as the link stores it.
    fs::create_symlink(dir.path() + "/nowhere", "dangling/assets");
    fs::create_directories("linked");
    // A link to a good folder is followed and counts as usable; only a link that leads nowhere is
    // refused.
    fs::create_directory_symlink(dir.path() + "/usable/assets", "linked/assets");
    fs::create_directories("locked/assets");
    // Must stay locked until the rows have run; the last line of the test gives the folder its
    // permissions back.
    makeUnreadable("locked/assets");

    // Here says is the whole reason, except in the row "shaderless", where it is only its
    // beginning.
    struct Case {
        const char* parent;
        AssetsFolderState state;
        std::string says;
        bool needsPermissions = false;
    };
    // The reason names at most three files and counts the rest: with 10 missing it would end in
    // "and 7 more". A single missing file has a wording of its own, without a number.
    const Case cases[] = {
        {"usable", AssetsFolderState::Usable, ""},
        {"linked", AssetsFolderState::Usable, ""},
        {"none", AssetsFolderState::Absent, ""},
        {"missing-parent", AssetsFolderState::Absent, ""},
        {"file", AssetsFolderState::Unusable, "it is not a folder"},
        {"dangling", AssetsFolderState::Unusable,
         "it is a link to [" + dir.path() + "/nowhere], which cannot be followed: No such file or directory"},
        {"locked", AssetsFolderState::Unusable, "Permission denied", true},
        {"empty", AssetsFolderState::Unusable,
         std::to_string(needed.size()) + " files the program needs to start are missing from it or cannot be read: " +
             inside(needed[0]) + ", " + inside(needed[1]) + ", " + inside(needed[2]) + " and " +
             std::to_string(needed.size() - 3) + " more"},
        {"shaderless", AssetsFolderState::Unusable,
         std::to_string(shaders) + " files the program needs to start are missing from it or cannot be read: "},
        {"one-short", AssetsFolderState::Unusable,
         "a file the program needs to start is missing from it or cannot be read: " + inside(needed.back())},
        {"locked-file", AssetsFolderState::Unusable,
         "a file the program needs to start is missing from it or cannot be read: " + inside(needed.front()), true},
        {"folder-in-place", AssetsFolderState::Unusable,
         "a file the program needs to start is missing from it or cannot be read: " + inside(needed.front())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parent);
        if (c.needsPermissions && !permissionsHold()) {
            std::printf("[ note     ] %s left out: the super-user reads folders without read permission\n", c.parent);
            continue;
        }
        // Takes the folder that holds assets/, not the assets folder itself.
        const AssetsFolderCheck check = checkAssetsFolder(c.parent);
        EXPECT_EQ(static_cast<int>(check.state), static_cast<int>(c.state));
        // A reason that names the first missing files in full; the others by their start.
        if (std::string(c.parent) == "shaderless") {
            EXPECT_EQ(check.reason.rfind(c.says, 0), 0u) << check.reason;
        } else {
            EXPECT_EQ(check.reason, c.says);
        }
    }
    ::chmod("locked/assets", 0755);
}

// Where the search for assets/ ends and what it says; the working directory
// moves only to a usable folder.
TEST(StartupChecks, LocatingTheAssetsSaysWhereItLookedAndWhy) {
    // With an error code, read_symlink does not throw when the link cannot be read.
    std::error_code ec;
    // On Linux /proc/self/exe links to the running program, here the test program, so its parent
    // is the folder the message calls "beside the program".
    const std::string besideProgram = fs::read_symlink("/proc/self/exe", ec).parent_path().string();
    // With an assets/ folder there, the row "nothing" could not expect the search to come back
    // empty.
    ASSERT_FALSE(fs::exists(besideProgram + "/assets")) << "this check needs a test program without assets/ beside it";

    // prepare is a plain function pointer, so its lambdas cannot capture anything; they work
    // through the working directory, which is the row's own folder when they run.
    struct Case {
        const char* what;
        void (*prepare)();
        bool found;
        std::string says;  // with {dir} for the working directory
    };
    // The table is built before any row has its temporary folder, hence the {dir} mark. substr(7)
    // cuts off "assets/". An unusable assets entry is reported as such, not passed over as if
    // there were none.
    const Case cases[] = {
        {"a usable folder", [] { writeStartupFiles(""); }, true, ""},
        {"an empty folder", [] { fs::create_directories("assets"); }, false,
         "the assets folder [{dir}/assets] cannot be used: " + std::to_string(startupAssetFiles().size()) +
             " files the program needs to start are missing from it or cannot be read: [engine_init.json], "
             "[scripts/oska_init.lua], [" +
             startupAssetFiles()[2].substr(7) + "] and " + std::to_string(startupAssetFiles().size() - 3) + " more"},
        {"nothing", [] {}, false,
         "there is no assets/ folder in the working directory [{dir}] or beside the program [" + besideProgram + "]"},
        {"a file", [] { test::writeTextFile("assets", "x"); }, false,
         "the assets folder [{dir}/assets] cannot be used: it is not a folder"},
        {"a link to nothing", [] { fs::create_symlink("gone", "assets"); }, false,
         "the assets folder [{dir}/assets] cannot be used: it is a link to [gone], which cannot be followed: No such "
         "file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets an empty folder, so the assets entry one row makes is not there for the
        // next.
        test::TempWorkingDirectory dir;
        c.prepare();
        // A marker text: on success locateAssets must leave the caller's string alone, not clear
        // it.
        std::string problem = "untouched";
        EXPECT_EQ(locateAssets(&problem), c.found);
        std::string says = c.found ? std::string("untouched") : c.says;
        // Puts the row's folder in place of the mark; 5 is the length of "{dir}". Rows without the
        // mark pass through unchanged.
        if (const std::size_t at = says.find("{dir}"); at != std::string::npos) says.replace(at, 5, dir.path());
        if (const std::size_t at = says.find("{dir}"); at != std::string::npos) says.replace(at, 5, dir.path());
        EXPECT_EQ(problem, says);
        // Holds for success as well, because the usable folder lies in the working directory
        // itself.
        EXPECT_EQ(fs::current_path().string(), dir.path());
    }
}

// Without a display GLFW cannot start: the log line comes from the function
// that failed and names the display, and one line on the standard error says
// the same.
TEST(StartupChecks, NoDisplayIsNamedWhenTheWindowCannotOpen) {
    // Kept in a variable of its own because the table stores a pointer into its text.
    const std::string absent = absentDisplay();
    struct Case {
        const char* what;
        const char* display;  // null: not set
        std::string named;
    };
    const Case cases[] = {
        {"DISPLAY not set", nullptr, "DISPLAY is not set"},
        {"no server on the display", absent.c_str(), "DISPLAY=\"" + absent + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each row and put back at the end of it, before the next row sets its own.
        ScopedEnvironment display("DISPLAY", c.display);
        // With this variable set, a GLFW that supports Wayland could reach a display that way, and
        // the start would not fail.
        ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
        // An earlier test may have started GLFW, and glfwInit returns at once when it is already
        // running. Ending it forces a new start under the changed environment.
        glfwTerminate();  // GLFW reads the display when it starts
        // Made before the log capture begins, so lines written while the engine is constructed are
        // not among those counted below.
        Engine engine(0, nullptr);
        test::LogCapture log;
        std::int32_t error = 0;
        ::testing::internal::CaptureStderr();
        GLFWwindow* window = createWindow(engine, 64, 64, "no display", error);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(error, WINDOW_GLFW_INIT_FAILED);

        // Only errors are counted; lines of other levels may appear beside them.
        std::vector<std::string> errors;
        for (const auto& e : log.entries()) {
            if (e.level == LOG_ERROR) errors.push_back(e.text);
        }
        // An assertion and not an expectation, because the lines below read errors[0].
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].find(" e:[oska->createWindow["), 0u) << errors[0];
        EXPECT_EQ(errors[0].find("Lua"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("GLFW failed to initialize! Display: " + c.named), std::string::npos) << errors[0];

        EXPECT_EQ(err.rfind("oska: cannot open a window: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        // The first line break must also be the last character, so a second line or a missing line
        // end fails.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
}
