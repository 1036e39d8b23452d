/*
 * Checks the text record of frames that the environment variable OSKA_FRAME_RECORD switches on.
 * One test covers the settings that give no record; the other records three frames over two areas
 * and reads the file back while the record is still open. Both unset the variable again, so later
 * tests in the process start without it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debug/oska_frame_record.h"

namespace {

std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(FrameRecord, OpensOnlyWhenTheEnvironmentNamesAFile) {
    unsetenv("OSKA_FRAME_RECORD");
    EXPECT_EQ(oska::FrameRecord::openFromEnvironment(), nullptr);
    setenv("OSKA_FRAME_RECORD", "", 1);
    EXPECT_EQ(oska::FrameRecord::openFromEnvironment(), nullptr);
    setenv("OSKA_FRAME_RECORD", "/nonexistent-folder/frames.txt", 1);
    EXPECT_EQ(oska::FrameRecord::openFromEnvironment(), nullptr);
    unsetenv("OSKA_FRAME_RECORD");
}

// Each frame is one whole line as soon as it is recorded (a reader takes the
// file while the program runs), and the area is named when it changes.
TEST(FrameRecord, WritesALinePerFrameAndMarksAreaChanges) {
    // The process id keeps test runs going on at the same time off each other's file.
    const std::string path = ::testing::TempDir() + "oska_frame_record_" + std::to_string(getpid()) + ".txt";
    setenv("OSKA_FRAME_RECORD", path.c_str(), 1);
    std::unique_ptr<oska::FrameRecord> record(oska::FrameRecord::openFromEnvironment());
    unsetenv("OSKA_FRAME_RECORD");
    ASSERT_NE(record, nullptr);

    record->frame(1, 2, "assets/areas/A.area.json");
    record->frame(4, 2, "assets/areas/A.area.json");
    record->frame(0, 1, "assets/areas/B.area.json");
    // Read before the record is destroyed, so the lines must have reached the file without a
    // close. Three frames and two area lines make five.
    const std::vector<std::string> lines = linesOf(path);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "# area assets/areas/A.area.json");
    EXPECT_EQ(lines[3], "# area assets/areas/B.area.json");

    double wall[3] = {}, cpu[3] = {};
    int steps[3] = {}, mode[3] = {};
    const int frameLines[3] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        std::istringstream in(lines[static_cast<std::size_t>(frameLines[i])]);
        ASSERT_TRUE(in >> wall[i] >> cpu[i] >> steps[i] >> mode[i]) << lines[static_cast<std::size_t>(frameLines[i])];
    }
    EXPECT_EQ(steps[0], 1);
    EXPECT_EQ(steps[1], 4);
    EXPECT_EQ(steps[2], 0);
    EXPECT_EQ(mode[2], 1);
    // Equal is allowed, as frames recorded back to back may read the same time.
    EXPECT_LE(wall[0], wall[1]);
    EXPECT_LE(wall[1], wall[2]);
    EXPECT_LE(cpu[0], cpu[2]);
    record.reset();
    std::remove(path.c_str());
}

}  // namespace
