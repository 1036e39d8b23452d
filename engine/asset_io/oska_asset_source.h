#pragma once
// Where the asset names being read on this thread come from: the file (or
// script line, or editor field) and the field path inside it. Readers mark
// them as they go, so that a name the asset manager refuses is reported
// where a designer can find and mend it.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace oska {

// The lines said about one file so far, for a file that is read more than
// once but should be reported on once (a prefab, read again for each of its
// instances).
using SaidLines = std::unordered_set<std::string>;

// A prefab instance kept as it was saved because its link leads to no prefab:
// while a level is read these are gathered, and said in one line for each
// prefab (sayKeptInstances) rather than one for each instance.
struct KeptInstance {
    std::string prefab;
    std::string problem;  // "does not exist", "could not be read", ...
    std::string entity;
};
using KeptInstances = std::vector<KeptInstance>;

struct AssetSourceState {
    static constexpr std::uint32_t kMaxFields = 16;
    std::string_view file;
    std::string_view fields[kMaxFields];
    // May exceed kMaxFields: the deeper names are counted, not kept.
    std::uint32_t depth = 0;
    // Set when each line about this file is to be said once.
    SaidLines* said = nullptr;
    // Set while a level gathers its kept instances.
    KeptInstances* kept = nullptr;
};

inline thread_local AssetSourceState t_assetSource;

// Marks the file being read until the scope ends; the fields marked inside it
// start from nothing, and the outer file and fields come back afterwards.
// With `said`, a line already in it is not said again (see
// reportContentMistake).
class AssetSourceFile {
public:
    explicit AssetSourceFile(std::string file, SaidLines* said = nullptr)
        : m_file(std::move(file)), m_outer(t_assetSource) {
        t_assetSource = AssetSourceState{};
        t_assetSource.file = m_file;
        t_assetSource.said = said;
    }
    ~AssetSourceFile() { t_assetSource = m_outer; }
    AssetSourceFile(const AssetSourceFile&) = delete;
    AssetSourceFile& operator=(const AssetSourceFile&) = delete;

private:
    std::string m_file;
    AssetSourceState m_outer;
};

// Marks one more level of the field path until the scope ends. The name must
// outlive the scope.
class AssetSourceField {
public:
    explicit AssetSourceField(std::string_view name) {
        AssetSourceState& s = t_assetSource;
        if (s.depth < AssetSourceState::kMaxFields) s.fields[s.depth] = name;
        ++s.depth;
    }
    ~AssetSourceField() { --t_assetSource.depth; }
    AssetSourceField(const AssetSourceField&) = delete;
    AssetSourceField& operator=(const AssetSourceField&) = delete;
};

// The file marked now, or "(no file)".
std::string assetSourceFile();
// The field path marked now, its levels joined by '/', or "(no field)".
std::string assetSourceField();

// Logs a mistake in the content being read as one error line: where it is
// ("[file] field "path": ", or only the field, or nothing when neither is
// marked) and the text, whose first letter is made a capital when the line
// starts with it. Inside a file marked to say each line once, a line said
// before is not said again. True when the line was logged.
bool reportContentMistake(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Says, for each prefab and problem in order of first mention, one line naming
// the file read, the instances kept as they were saved and the prefab.
void sayKeptInstances(const std::string& file, const KeptInstances& kept);

}  // namespace oska
