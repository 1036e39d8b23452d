// Reading large JSON texts with a task runner: the elements of big arrays
// are read on several threads, and the result, and for text with errors the
// error lines, are those of the one-thread read.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/asset_io/oska_json_jobs.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/memory/oska_allocator.h"
#include "engine/threading/oska_job.h"
#include "support/oska_test_support.h"

using namespace oska;
using oska::test::LogCapture;

namespace {

// Runs every task on a thread of its own, all at once.
class ThreadRunner final : public JsonTaskRunner {
public:
    std::size_t ways() const override { return 4; }
    void run(Task task, void* context, std::size_t count) override {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < count; ++i) threads.emplace_back([=] { task(context, i); });
        for (std::thread& t : threads) t.join();
        ++runs;
    }
    std::size_t runs = 0;
};

// Runs the tasks on the calling thread, last first: nothing may depend on
// the order in which ranges are read.
class BackwardRunner final : public JsonTaskRunner {
public:
    std::size_t ways() const override { return 8; }
    void run(Task task, void* context, std::size_t count) override {
        for (std::size_t i = count; i-- > 0;) task(context, i);
        ++runs;
    }
    std::size_t runs = 0;
};

// An element whose strings hold everything the split must not be misled by:
// brackets, braces, commas and quotes inside strings, escaped quotes after
// runs of backslashes, a string ending in an escaped backslash, escaped line
// breaks, multi-byte characters and \u escapes; nested, empty and
// one-element arrays.
std::string element(int i) {
    std::string e = "{\"name\" : \"Root " + std::to_string(i) + "\",\n";
    e += "  \"text\" : \"[{,}]\\\" ], [ {\\\\\\\" , \\\\\",\n";
    e += "  \"tail\" : \"ends in a backslash \\\\\",\n";
    e += "  \"lines\" : \"one\\ntwo\\r\\nthree \\u00e9\\ud83d\\ude00\",\n";
    e += "  \"unicode\" : \"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x9A\x80 ]\",\n";
    e += "  \"nested\" : [[1, [2, [3, []]]], {}, [{\"a\" : [\"]\", \"[\"]}], [" + std::to_string(i % 7) + "]],\n";
    e += "  \"empty\" : [], \"object\" : {\"x\" : -" + std::to_string(i) +
         ".25, \"flag\" : " + (i % 2 ? "true" : "false") + ", \"none\" : null},\n";
    e += "  \"children\" : [";
    for (int c = 0; c < i % 4; ++c) e += std::string(c ? ", " : "") + "{\"name\" : \"Part\", \"children\" : []}";
    e += "]}";
    return e;
}

// A document like an area file, over the size that is read in parallel,
// with `lead` spaces before it so the chunk edges fall elsewhere each time.
std::string document(int elements, std::size_t lead) {
    std::string text(lead, ' ');
    text += "{\"camera\" : {\"x\" : 1}, \"entities\" : [\n";
    for (int i = 0; i < elements; ++i) {
        if (i) text += ",\n    ";
        text += element(i);
    }
    text += "\n], \"bounds\" : [[0, 1], [2, 3]], \"after\" : \"]\"}";
    return text;
}

constexpr int kElements = 3000;  // about 1.4 MB

struct Read {
    JsonValue value;
    bool ok = false;
    std::vector<std::string> lines;
};

Read readOneThread(const std::string& text) {
    Read r;
    LogCapture log;
    r.ok = JsonValue::parse(r.value, text, "level.area.json");
    for (const auto& e : log.entries()) r.lines.push_back(e.text);
    return r;
}

Read readWith(JsonTaskRunner& runner, const std::string& text) {
    Read r;
    LogCapture log;
    r.ok = JsonValue::parse(r.value, text, "level.area.json", &runner);
    for (const auto& e : log.entries()) r.lines.push_back(e.text);
    return r;
}

TEST(JsonParallelParse, GivesTheOneThreadValueWhereverTheChunkEdgesFall) {
    ThreadRunner threads;
    BackwardRunner backward;
    for (std::size_t lead : {0u, 1u, 7u, 13u, 29u, 64u, 101u, 4093u}) {
        const std::string text = document(kElements, lead);
        ASSERT_GT(text.size(), std::size_t{1} << 20);
        const Read expected = readOneThread(text);
        ASSERT_TRUE(expected.ok);
        ASSERT_EQ(expected.value.find("entities")->size(), static_cast<std::size_t>(kElements));
        for (JsonTaskRunner* runner :
             {static_cast<JsonTaskRunner*>(&threads), static_cast<JsonTaskRunner*>(&backward)}) {
            const std::uint64_t redone = JsonValue::parallelReadsRedone();
            std::size_t& runs = runner == &threads ? threads.runs : backward.runs;
            runs = 0;
            const Read got = readWith(*runner, text);
            // Two passes over the text's chunks, then the entities' elements.
            EXPECT_EQ(runs, 3u) << "the array was not read in parallel, lead " << lead;
            EXPECT_TRUE(got.ok) << lead;
            EXPECT_TRUE(got.lines.empty()) << lead;
            EXPECT_EQ(JsonValue::parallelReadsRedone(), redone) << "read again on one thread, lead " << lead;
            EXPECT_TRUE(got.value == expected.value) << lead;
            // The same text written back: same members in the same order.
            EXPECT_EQ(JsonValue::toString(got.value, true), JsonValue::toString(expected.value, true)) << lead;
        }
    }
}

TEST(JsonParallelParse, SmallTextsAndArraysAreReadAsBefore) {
    ThreadRunner runner;
    for (const std::string& text : {std::string("[]"), std::string("[1, [2], {}]"), std::string("{\"a\" : []}"),
                                   std::string(""), document(10, 0)}) {
        const Read expected = readOneThread(text);
        const Read got = readWith(runner, text);
        EXPECT_EQ(got.ok, expected.ok) << text;
        EXPECT_TRUE(got.value == expected.value) << text;
        EXPECT_EQ(got.lines, expected.lines) << text;
    }
    // A large text whose big array is empty, or whose root is one big string.
    const std::string spaces = "{\"entities\" : [" + std::string(std::size_t{2} << 20, ' ') + "], \"b\" : 1}";
    const std::string string = "[\"" + std::string(std::size_t{2} << 20, ',') + "\"]";
    for (const std::string* text : {&spaces, &string}) {
        const Read expected = readOneThread(*text);
        const Read got = readWith(runner, *text);
        EXPECT_TRUE(got.ok);
        EXPECT_TRUE(got.value == expected.value);
    }
}

// Text with a fault placed early, in the middle and at the end of the big
// array: the parallel read refuses it as the one-thread read does, with the
// same error line (line, column, offset, text) and the same null value; read
// quietly, it logs nothing and gives back the same fault.
TEST(JsonParallelParse, TextWithFaultsReportsWhatTheOneThreadReadReports) {
    struct Fault {
        const char* what;
        std::string find;
        std::string replace;
    };
    const std::vector<Fault> faults = {
        {"a missing colon", "\"flag\" : ", "\"flag\" "},
        {"a missing comma between members", ", \"none\"", " \"none\""},
        {"a missing comma between elements of the big array", ",\n    {\"name\"", "\n    {\"name\""},
        {"a trailing comma in the big array", "\n], \"bounds\"", ",\n], \"bounds\""},
        {"a trailing comma", "[3, []]]", "[3, [],]]"},
        {"a stray closing brace in an array", "[1, [2,", "[1, }, [2,"},
        {"an empty element", "{}, [{", "{},, [{"},
        {"a word that is no literal", "\"flag\" : ", "\"flag\" : tru"},
        {"a number out of JSON's form", "\"x\" : -", "\"x\" : --"},
        {"an invalid escape", "\"Part\"", "\"Pa\\qrt\""},
        {"a raw line break in a string", "\"Part\"", "\"Pa\nrt\""},
        {"an unpaired surrogate", "\\ud83d\\ude00", "\\ud83d\\u0041"},
        {"text after the value", "\"after\" : \"]\"}", "\"after\" : \"]\"} x"},
        {"an extra closing bracket", "[3, []]]", "[3, []]]]"},
        {"an unclosed array", "[3, []]]", "[3, []]"},
        {"a backslash outside a string", "\"empty\" : [", "\"empty\" : \\["},
        {"an unknown character", "\"empty\" : []", "\"empty\" : [@]"},
        {"a NUL in a string", "\"tail\"", std::string("\"ta\0il\"", 7)},
        {"a NUL between values", ", \"none\"", std::string(",\0 \"none\"", 9)},
        {"an unclosed string", "\"Part\"", "\"Part"},
        {"a quote escaped by an odd run", "\"ends in a backslash \\\\\"", "\"ends in a backslash \\\\\\\""},
    };
    ThreadRunner runner;
    const std::string clean = document(kElements, 3);
    for (const Fault& fault : faults) {
        for (double where : {0.01, 0.5, 0.99}) {
            std::string text = clean;
            const std::size_t at = text.find(fault.find, static_cast<std::size_t>(text.size() * where));
            ASSERT_NE(at, std::string::npos) << fault.what;
            text.replace(at, fault.find.size(), fault.replace);
            const Read expected = readOneThread(text);
            const Read got = readWith(runner, text);
            EXPECT_FALSE(expected.ok) << fault.what << " at " << where;
            EXPECT_EQ(expected.lines.size(), 1u) << fault.what << " at " << where;
            EXPECT_EQ(got.ok, expected.ok) << fault.what << " at " << where;
            EXPECT_EQ(got.lines, expected.lines) << fault.what << " at " << where;
            EXPECT_TRUE(got.value == expected.value) << fault.what << " at " << where;

            JsonParseFault oneThread, quiet;
            JsonValue ignored, value;
            EXPECT_FALSE(JsonValue::parse(ignored, text, oneThread));
            LogCapture log;
            EXPECT_FALSE(JsonValue::parse(value, text, &runner, quiet)) << fault.what << " at " << where;
            EXPECT_TRUE(log.entries().empty()) << fault.what << " at " << where;
            EXPECT_EQ(quiet.line, oneThread.line) << fault.what << " at " << where;
            EXPECT_EQ(quiet.column, oneThread.column) << fault.what << " at " << where;
            EXPECT_EQ(quiet.offset, oneThread.offset) << fault.what << " at " << where;
            EXPECT_EQ(quiet.what, oneThread.what) << fault.what << " at " << where;
            EXPECT_TRUE(value == expected.value) << fault.what << " at " << where;
        }
    }
}

TEST(JsonParallelParse, NestingTooDeepInsideAnElementIsReportedOnce) {
    std::string text = document(kElements, 0);
    const std::size_t at = text.find("\"empty\" : []", text.size() / 2);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 12, "\"empty\" : " + std::string(600, '[') + std::string(600, ']'));
    ThreadRunner runner;
    const Read expected = readOneThread(text);
    const Read got = readWith(runner, text);
    EXPECT_FALSE(got.ok);
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines, expected.lines);
    EXPECT_TRUE(got.value == expected.value);
}

// The engine's job system as the runner: from the thread that started it,
// from inside one of its jobs, and from a thread outside it (read there on
// that thread alone).
struct JobSystemFixture {
    std::vector<unsigned char> memory = std::vector<unsigned char>(4u << 20);
    FreeListAllocator allocator{memory.data(), memory.size()};
    JobSystem jobs{allocator, 4};
    JobSystemFixture() { jobs.initialize(); }
    ~JobSystemFixture() {
        jobs.shutdown();
        jobs.releaseMemory();
    }
};

struct JobRead {
    const std::string* text;
    JobSystem* jobs;
    JsonValue* out;
    std::atomic<bool>* done;
};

void readInJob(Job& job) {
    const JobRead r = job.data<JobRead>();
    parseJsonOnJobs(*r.out, *r.text, "level.area.json", r.jobs);
    r.done->store(true);
}

TEST(JsonParallelParse, OnTheJobSystemFromItsThreadsAndFromOthers) {
    JobSystemFixture fixture;
    const std::string text = document(kElements, 5);
    const Read expected = readOneThread(text);
    const std::uint64_t redone = JsonValue::parallelReadsRedone();

    JsonValue onMain;
    EXPECT_TRUE(parseJsonOnJobs(onMain, text, "level.area.json", &fixture.jobs));
    EXPECT_TRUE(onMain == expected.value);
    EXPECT_GT(JsonJobRunner(&fixture.jobs).ways(), 1u);

    JsonValue inJob;
    std::atomic<bool> done{false};
    Job* job = fixture.jobs.createJob(&readInJob);
    job->setData(JobRead{&text, &fixture.jobs, &inJob, &done});
    fixture.jobs.push(job);
    fixture.jobs.wait(job);
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(inJob == expected.value);

    JsonValue elsewhere;
    std::size_t waysElsewhere = 0;
    std::thread([&] {
        waysElsewhere = JsonJobRunner(&fixture.jobs).ways();
        parseJsonOnJobs(elsewhere, text, "level.area.json", &fixture.jobs);
    }).join();
    EXPECT_EQ(waysElsewhere, 1u);
    EXPECT_TRUE(elsewhere == expected.value);
    EXPECT_EQ(JsonValue::parallelReadsRedone(), redone);
    fixture.jobs.reclaimFinishedJobs();
}

}  // namespace
