/*
 * Checks the engine's string helpers and its file reading and writing against fixed results, with
 * empty, null, missing and oversized input among them. The tests share no state. Those that touch
 * the disk first move into a temporary working directory, so their file names are relative to it.
 * What is written through a File is written in an inner block, whose end closes the file before it
 * is read back or measured.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>

#include "engine/asset_io/oska_file.h"
#include "engine/data_structures/oska_string.h"
#include "engine/memory/oska_allocator.h"
#include "engine/threading/oska_job.h"
#include "support/oska_test_support.h"

using namespace oska;

// The result lives in the caller's allocator and its length comes back through a reference; a null
// result stands for empty, too long and null formats alike.
TEST(Strings, FormatInAllocator) {
    auto region = std::make_unique<unsigned char[]>(64);
    LinearAllocator arena(region.get(), 64);
    // Starts at a value no call here produces, so the checks show that format really writes it.
    std::uint64_t length = 99;
    char* text = format(arena, length, "%s-%d", "ab", 42);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ab-42");
    // The ending NUL is not counted: "ab-42" has five characters.
    EXPECT_EQ(length, 5u);

    const auto offset = arena.offset();
    // An empty result takes no memory from the arena, so it comes back as null and not as "".
    // Callers must not treat null as a failure alone.
    EXPECT_EQ(format(arena, length, "%s", ""), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(arena.offset(), offset);  // nothing taken

    // 100 characters cannot fit into a region of 64 bytes. The text is refused whole, not cut, and
    // the length is reset to 0.
    EXPECT_EQ(format(arena, length, "%s", std::string(100, 'x').c_str()), nullptr);  // does not fit
    EXPECT_EQ(length, 0u);

    // A null format is a caller's mistake and raises one assert; the call still returns null.
    test::AssertCapture asserts;
    const char* nullFormat = nullptr;
    EXPECT_EQ(format(arena, length, nullFormat), nullptr);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "A null format is not allowed.");
}

TEST(Strings, Split) {
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> expected;
    };
    // Each character of the delimiters separates on its own, and empty pieces are dropped:
    // ",a,,b," gives two pieces, not five.
    const Case cases[] = {
        {",a,,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {"Player_one.two-three four", " _.-", {"Player", "one", "two", "three", "four"}},
        {"abc", ",", {"abc"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        split(c.text, c.delimiters, static_cast<int>(std::strlen(c.delimiters)), out);
        EXPECT_EQ(out, c.expected) << c.text;
    }
    // split adds to the vector without clearing it, so a caller who reuses one must empty it
    // first.
    std::vector<std::string> appended{"keep"};
    split("x", ",", 1, appended);
    EXPECT_EQ(appended, (std::vector<std::string>{"keep", "x"}));
}

TEST(Strings, FuzzyMatch) {
    EXPECT_FLOAT_EQ(fuzzyMatch("Player", "Player"), 1.0f);
    // A letter that differs only in case scores 0.9 instead of 1: five exact letters and one such
    // make 5.9, divided by the length 6.
    EXPECT_NEAR(fuzzyMatch("Player", "player"), 5.9f / 6.0f, 1e-5);
    EXPECT_FLOAT_EQ(fuzzyMatch("abc", "xyz"), 0.0f);
    EXPECT_FLOAT_EQ(fuzzyMatch("", "abc"), 0.0f);
    // A jump skips unmatched characters: "pl" in "apple" scores two units of five.
    EXPECT_NEAR(fuzzyMatch("pl", "apple"), 2.0f / 5.0f, 1e-5);
    // Nearest pair first: "ba" vs "ab" jumps to (1,0)='a'... then stops.
    EXPECT_NEAR(fuzzyMatch("ba", "ab"), 0.5f, 1e-5);
}

TEST(Strings, Conversions) {
    EXPECT_TRUE(toBool("true"));
    // Only the exact text "true" counts: another case, a trailing space and null all give false.
    EXPECT_FALSE(toBool("True"));
    EXPECT_FALSE(toBool("true "));
    EXPECT_FALSE(toBool(nullptr));
    EXPECT_EQ(toString(true), "true");
    EXPECT_EQ(toString(false), "false");
    EXPECT_EQ(toString(1.5f), "1.500000");
    EXPECT_EQ(toString("%.2f", 2.0), "2.00");
    EXPECT_TRUE(contains("a/b", '/'));
    EXPECT_FALSE(contains("ab", '/'));

    std::ostringstream out;
    // The type of the argument decides how many bytes are written, hence the explicit types.
    // 0x0102 becomes the bytes 02 01.
    writeLittleEndian(out, std::uint16_t{0x0102});
    writeLittleEndian(out, std::uint32_t{0x03040506});
    writeLittleEndian(out, std::uint64_t{0x0708090A0B0C0D0Eull});
    const std::string bytes = out.str();
    // The 2 + 4 + 8 = 14 bytes contain no zero, so the literal is not cut short when it becomes a
    // string.
    const std::string expected = "\x02\x01\x06\x05\x04\x03\x0E\x0D\x0C\x0B\x0A\x09\x08\x07";
    EXPECT_EQ(bytes, expected);
}

TEST(Files, ReadWriteExistsAndSize) {
    test::TempWorkingDirectory dir;
    {
        File out("empty.txt", File::Write);
        ASSERT_TRUE(out.isOpen());
    }
    {
        File in("empty.txt", File::Read);
        ASSERT_TRUE(in.isOpen());
        // An empty file and one that did not open both read as "", so isOpen is what tells them
        // apart.
        EXPECT_EQ(in.readAll(), "");
    }
    {
        File out("text.txt", File::Write);
        out << std::string("line one\nline two\n");
    }
    {
        File in("text.txt", File::Read);
        EXPECT_EQ(in.readAll(), "line one\nline two\n");
    }
    {
        File out("text.txt", File::Write);  // replaces the content
        out << "x";
    }
    EXPECT_EQ(test::readTextFile("text.txt"), "x");
    EXPECT_EQ(fileSize("text.txt"), 1);
    // -1 marks a missing file, since 0 is the size of an empty one.
    EXPECT_EQ(fileSize("missing.txt"), -1);

    File missing("missing.txt", File::Read);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.readAll(), "");

    std::filesystem::create_directory("folder");
    // Folders count as existing too, so a true result does not mean the path can be read as a
    // file.
    EXPECT_TRUE(fileExists("folder"));
    EXPECT_TRUE(fileExists("text.txt"));
    EXPECT_FALSE(fileExists("missing.txt"));
    EXPECT_FALSE(fileExists(nullptr));
}

TEST(Files, EndsWith) {
    const char* path = "assets/prefabs/Enemies/Bullet_Basic.prefab.json";
    // The last two arguments limit the length of the suffix and of the text, in that order; -1
    // takes the whole.
    EXPECT_TRUE(endsWith(path, ".prefab.json", -1, -1));
    EXPECT_TRUE(endsWith(path, ".json", -1, -1));
    EXPECT_FALSE(endsWith(path, ".prefab", -1, -1));
    // The suffix is longer than the text, which must give false without comparing from before the
    // text's start.
    EXPECT_FALSE(endsWith("a.json", "xx.a.json", -1, -1));
    EXPECT_TRUE(endsWith("abc.png", ".pngXYZ", 4, -1));  // first four of the suffix
    EXPECT_TRUE(endsWith("abc.pngzz", ".png", -1, 7));   // first seven of the text
}

TEST(Files, AtomicWriteKeepsOldFileOnFailure) {
    test::TempWorkingDirectory dir;
    ASSERT_TRUE(writeFileAtomically("level.json", "{ \"a\": 1 }"));
    EXPECT_EQ(test::readTextFile("level.json"), "{ \"a\": 1 }");
    // Nothing temporary stays beside the file after a successful write.
    EXPECT_FALSE(std::filesystem::exists("level.json.tmp"));
    // Missing folders are not created; the write reports failure instead.
    EXPECT_FALSE(writeFileAtomically("no/such/folder/level.json", "x"));
    ASSERT_TRUE(writeFileAtomically("level.json", "new"));
    EXPECT_EQ(test::readTextFile("level.json"), "new");
}

// Files larger than one read block come back whole, NUL bytes included.
TEST(Files, ReadAllReturnsLargeFilesWhole) {
    test::TempWorkingDirectory dir;
    // One byte below, exactly at and one above 65536, then a size of four such blocks and a rest
    // of 37857 bytes.
    for (const std::size_t size : {std::size_t{65535}, std::size_t{65536}, std::size_t{65537}, std::size_t{300001}}) {
        std::string text(size, '\0');
        // Byte 0 is a NUL, so code that took the content for a C string would stop at once; byte 1
        // is 7919 >> 3 = 989, cut to 0xDD.
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7919u) >> 3);
        {
            File out("large.bin", File::Write);
            out << text;
        }
        File in("large.bin", File::Read);
        ASSERT_TRUE(in.isOpen());
        // Compared inside EXPECT_TRUE so that a failure prints the size and not the whole content.
        EXPECT_TRUE(in.readAll() == text) << size;
    }
}

// Reading into a block of its own gives the bytes readAll gives, for empty,
// small and huge-page-sized files, and for files large enough to be read in
// parts on a job system's threads (parts that end inside a huge page, and a
// last part shorter than the others); a file that did not open gives none.
TEST(Files, ReadBytesGivesWhatReadAllGives) {
    test::TempWorkingDirectory dir;
    // Backs the allocator, which in turn serves the job system; declared in this order, each
    // outlives what depends on it.
    std::vector<unsigned char> memory(4u << 20);
    FreeListAllocator allocator{memory.data(), memory.size()};
    JobSystem jobs{allocator, 4};
    jobs.initialize();
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65537}, std::size_t{5} << 20,
                                   (std::size_t{4} << 20) - 1, (std::size_t{8} << 20) - 1, std::size_t{8} << 20,
                                   (std::size_t{9} << 20) + 3}) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7919u) >> 3);
        {
            File out("bytes.bin", File::Write);
            out << text;
        }
        // The one-thread read, and the read on jobs without and with a job system.
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(testing::Message() << size << " read the way " << way);
            // Opened again for each way, so every read starts at the beginning of the file.
            File in("bytes.bin", File::Read);
            ASSERT_TRUE(in.isOpen());
            // A null job system is allowed and must give the same bytes as the other two ways.
            FileBytes bytes = way == 0 ? in.readBytes() : in.readBytes(way == 1 ? nullptr : &jobs);
            EXPECT_EQ(bytes.size(), size);
            EXPECT_TRUE(bytes.view() == text);
            // Moved, the block goes with it.
            FileBytes moved = std::move(bytes);
            EXPECT_TRUE(moved.view() == text);
            // The source must be left with size 0, so that only one object still refers to the
            // block.
            EXPECT_EQ(bytes.size(), 0u);
        }
    }
    File missing("no such file", File::Read);
    EXPECT_EQ(missing.readBytes().size(), 0u);
    EXPECT_EQ(missing.readBytes(&jobs).size(), 0u);
    // The job system is shut down before its memory is released, and both come after the last read
    // that uses it.
    jobs.shutdown();
    jobs.releaseMemory();
}
