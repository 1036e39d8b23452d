#include "engine/asset_io/oska_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <random>
#include <utility>

#include "engine/data_structures/oska_log.h"
#include "engine/memory/oska_huge_pages.h"
#include "engine/threading/oska_task_runner.h"

// Sanitizer builds keep their allocator's own page handling.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSKA_FILE_HUGE_PAGES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OSKA_FILE_HUGE_PAGES 0
#endif
#endif
#ifndef OSKA_FILE_HUGE_PAGES
#define OSKA_FILE_HUGE_PAGES 1
#endif

namespace oska {

File::File(const char* path, Mode mode) : m_path(path ? path : ""), m_mode(mode) {
    if (!path) {
        m_stream.setstate(std::ios::failbit);
        return;
    }
    if (mode == Write) {
        m_saved = writeFileAtomically(path, std::string());
        return;
    }
    // Only regular files are read: a folder opens as a stream whose measured
    // size is absurd, and a pipe or device may never end or block the open
    // itself. Tested before opening for that reason.
    struct stat info {};
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        log(LOG_ERROR, "oska::File::File", __LINE__, "Cannot read [%s]: it is not a regular file", path);
        m_stream.setstate(std::ios::failbit);
        return;
    }
    errno = 0;
    m_stream.open(path, std::ios::in);
    if (!m_stream.is_open()) m_openError = errno != 0 ? errno : EIO;
}

File::~File() {
    if (m_unsaved) flush();
}

std::size_t File::measuredSize() {
    m_stream.seekg(0, std::ios::end);
    const std::streamoff size = m_stream.tellg();
    // The measured size is only a hint: never reserve more than a file of
    // that kind could hold (it may have changed since it was opened).
    struct stat info {};
    std::size_t expected = 0;
    if (size > 0 && ::stat(m_path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && size <= info.st_size)
        expected = static_cast<std::size_t>(size);
    m_stream.seekg(0, std::ios::beg);
    return expected;
}

std::string File::readAll() {
    std::string result;
    if (m_mode != Read || !isOpen()) return result;
    const std::size_t expected = measuredSize();
    std::streambuf* buffer = m_stream.rdbuf();
    // The measured size straight into the result (a large read bypasses the
    // stream's own buffer), then the rest a block at a time: the file may
    // have grown or shrunk since it was measured.
    if (expected > 0) {
        result.resize(expected);
        std::size_t filled = 0;
        while (filled < expected) {
            const std::streamsize got =
                buffer->sgetn(result.data() + filled, static_cast<std::streamsize>(expected - filled));
            if (got <= 0) break;
            filled += static_cast<std::size_t>(got);
        }
        result.resize(filled);
        if (filled < expected) return result;
    }
    char block[1 << 16];
    for (;;) {
        const std::streamsize got = buffer->sgetn(block, static_cast<std::streamsize>(sizeof(block)));
        if (got <= 0) break;
        result.append(block, static_cast<std::size_t>(got));
    }
    return result;
}

FileBytes File::readBytes() {
    FileBytes result;
    if (m_mode != Read || !isOpen()) return result;
    // As readAll: the measured size is a hint, read straight into the block,
    // then whatever follows a block at a time.
    const std::size_t expected = measuredSize();
    std::streambuf* buffer = m_stream.rdbuf();
    // One byte more than measured, so a file that did not grow is seen to end
    // without a second block.
    result.reserve(expected + 1);
    for (;;) {
        if (result.m_size == result.m_capacity) result.reserve(result.m_capacity * 2);
        const std::streamsize got = buffer->sgetn(result.m_data + result.m_size,
                                                  static_cast<std::streamsize>(result.m_capacity - result.m_size));
        if (got <= 0) break;
        result.m_size += static_cast<std::size_t>(got);
    }
    return result;
}

FileBytes File::readBytes(JobSystem* jobs) {
    // Smaller files, and parts smaller than this, are not worth a thread.
    constexpr std::size_t kPartBytes = std::size_t(4) << 20;
    const std::size_t ways = taskWays(jobs);
    if (m_mode != Read || !isOpen() || ways < 2) return readBytes();
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return readBytes();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < static_cast<off_t>(2 * kPartBytes))
        return readBytes();
    const auto size = static_cast<std::size_t>(info.st_size);
    FileBytes result;
    // One byte more, as readBytes() reserves: the text may be read in place.
    result.reserve(size + 1);
    // Parts of whole huge pages: in a block that starts on one (see
    // reserve), no two threads fill the same page.
    const std::size_t parts = std::min(ways, size / kPartBytes);
    const std::size_t partBytes = ((size + parts - 1) / parts + kHugePageSize - 1) & ~(kHugePageSize - 1);
    std::atomic<bool> whole{true};
    runTasks(jobs, parts, [&](std::size_t part) {
        std::size_t at = std::min(size, part * partBytes);
        const std::size_t end = std::min(size, at + partBytes);
        while (at < end) {
            const ssize_t got = ::pread(fd, result.m_data + at, end - at, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                whole.store(false, std::memory_order_relaxed);
                return;
            }
            at += static_cast<std::size_t>(got);
        }
    });
    // Nothing may follow the measured end: a file that grew or shrank while
    // it was read is read again from its start.
    char after = 0;
    if (!whole.load() || ::pread(fd, &after, 1, static_cast<off_t>(size)) != 0) return readBytes();
    result.m_size = size;
    return result;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_aligned(std::exchange(other.m_aligned, false)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_aligned = std::exchange(other.m_aligned, false);
    }
    return *this;
}

FileBytes::~FileBytes() { release(); }

void FileBytes::release() noexcept {
    if (!m_data) return;
    if (m_aligned)
        ::operator delete(m_data, std::align_val_t{kHugePageSize});
    else
        ::operator delete(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_aligned = false;
}

void FileBytes::reserve(std::size_t capacity) {
    if (capacity <= m_capacity) return;
    // Blocks big enough for huge pages start on one, so all of them are.
    const bool aligned = OSKA_FILE_HUGE_PAGES && capacity >= kHugePageMinimumBlock;
    char* data = static_cast<char*>(aligned ? ::operator new(capacity, std::align_val_t{kHugePageSize})
                                            : ::operator new(capacity));
    if (aligned) adviseHugePages(data, capacity);
    if (m_size) std::memcpy(data, m_data, m_size);
    const std::size_t size = m_size;
    release();
    m_data = data;
    m_size = size;
    m_capacity = capacity;
    m_aligned = aligned;
}

bool File::flush() {
    if (m_mode == Read) return false;
    if (m_unsaved && !m_path.empty()) m_saved = writeFileAtomically(m_path.c_str(), m_written.str());
    m_unsaved = false;
    return m_saved;
}

bool fileExists(const char* path) { return path && ::access(path, F_OK) == 0; }

bool endsWith(const char* text, const char* suffix, int suffixLength, int textLength) {
    if (!text || !suffix) return false;
    if (textLength < 1) textLength = static_cast<int>(std::strlen(text));
    if (suffixLength < 1) suffixLength = static_cast<int>(std::strlen(suffix));
    if (suffixLength > textLength) return false;
    return std::memcmp(text + textLength - suffixLength, suffix, static_cast<std::size_t>(suffixLength)) == 0;
}

namespace {

// Writes all of text to fd, across short writes and interruptions.
bool writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// The folder part of a path ("." for a bare name, "/" for a name at the top).
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Flushes the folder that holds path, so that the names in it (a new file,
// a rename) reach the disk as well. Folders that cannot be opened for this
// (some file systems) count as flushed.
bool syncFolderOf(const std::string& path) {
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return ok;
}

// The file a save of path replaces: path itself, or, when path is a symbolic
// link, what the link (and any link it leads to) names. False with errno set
// when the links go round or cannot be read.
bool saveTarget(const char* path, std::string& target) {
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        if (hops == 40) {
            errno = ELOOP;
            return false;
        }
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0) return false;
        if (static_cast<std::size_t>(length) >= link.size()) {
            errno = ENAMETOOLONG;  // the link changed while it was read
            return false;
        }
        link.resize(static_cast<std::size_t>(length));
        if (link.front() != '/' && target.find('/') != std::string::npos) link = folderOf(target) + "/" + link;
        target = link;
    }
}

// Whether the file's mode bits let this process write it: the owner's,
// group's or others' write bit, whichever class the process falls in. The
// super-user, whom the system lets write anything, is held to the bits too:
// a file without any write bit is not written.
bool writableByMode(const struct stat& info) {
    const uid_t user = ::geteuid();
    if (user == 0) return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (info.st_uid == user) return (info.st_mode & S_IWUSR) != 0;
    bool inGroup = info.st_gid == ::getegid();
    if (!inGroup) {
        gid_t groups[256];
        const int count = ::getgroups(256, groups);
        for (int i = 0; i < count && !inGroup; ++i) inGroup = groups[i] == info.st_gid;
    }
    return (info.st_mode & (inGroup ? S_IWGRP : S_IWOTH)) != 0;
}

// A name no other save uses, beside the target in its folder: the target's
// name, a number of this process and one of this save, and ".tmp".
std::string temporaryName(const std::string& target) {
    static std::atomic<std::uint64_t> saves{0};
    static const std::uint64_t salt = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    const std::uint64_t number = saves.fetch_add(1, std::memory_order_relaxed);
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), ".%d-%llx.tmp", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>((number * 0x9E3779B97F4A7C15ull) ^ salt));
    const std::string folder = folderOf(target);
    const std::size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A name that would grow past what a folder entry holds is shortened.
    if (name.size() + std::strlen(suffix) > NAME_MAX) name.resize(NAME_MAX - std::strlen(suffix));
    return (slash == std::string::npos ? std::string() : folder + "/") + name + suffix;
}

// Removes the temporaries that saves of target killed midway left behind:
// those named for target whose process is gone. A temporary of a save still
// running (in this process or another) is left alone.
void clearStaleTemporaries(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string folder = folderOf(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view candidate(entry->d_name);
        // name.<process>-<hex>.tmp
        if (candidate.size() <= name.size() + 5 || candidate.compare(0, name.size(), name) != 0 ||
            candidate[name.size()] != '.' || !candidate.ends_with(".tmp"))
            continue;
        const std::string_view middle = candidate.substr(name.size() + 1, candidate.size() - name.size() - 5);
        const std::size_t dash = middle.find('-');
        if (dash == 0 || dash == std::string_view::npos) continue;
        const std::string_view process = middle.substr(0, dash);
        const std::string_view number = middle.substr(dash + 1);
        if (number.empty() || process.find_first_not_of("0123456789") != std::string_view::npos ||
            number.find_first_not_of("0123456789abcdef") != std::string_view::npos || process.size() > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(process)));
        if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

bool writeFileAtomically(const char* path, const std::string& text) {
    if (!path || !*path) {
        errno = EINVAL;
        return false;
    }
    // A link is followed: the file it leads to is replaced, the link stays.
    std::string target;
    if (!saveTarget(path, target)) return false;
    // The file replaced keeps its mode (and, where the system allows, its
    // owner). One its mode bits do not let this process write is left alone.
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // Named in the lines below: the file, or the file a link leads to.
    const std::string what = target == path ? std::string("the file") : "[" + target + "], the file it links to,";
    if (exists && !S_ISREG(existing.st_mode)) {
        log(LOG_ERROR, "oska::writeFileAtomically", __LINE__, "Not saving [%s]: %s is not a regular file", path,
            what.c_str());
        errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (exists && !writableByMode(existing)) {
        log(LOG_ERROR, "oska::writeFileAtomically", __LINE__,
            "Not saving [%s]: %s is read-only (mode %04o) and was left as it is", path, what.c_str(),
            static_cast<unsigned>(existing.st_mode & 07777));
        errno = EACCES;
        return false;
    }
    clearStaleTemporaries(target);
    // The text goes to a temporary file of this save alone, in the target's
    // folder, which is renamed over the target once it is whole: two saves
    // of one file at the same time each rename a whole file of their own,
    // and a reader finds the old file or one of the new ones, never a mix.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporaryName(target);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    if (exists) {
        // The owner first: changing it clears the set-user and set-group
        // bits. Not the owner's to give, the file becomes this process's.
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        }
    }
    bool ok = !exists || ::fchmod(fd, existing.st_mode & 07777) == 0;
    // The content and then the folder entry reach the disk before the rename
    // makes them the file, so a crash leaves either the old or the new file.
    ok = ok && writeAll(fd, text) && ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && (!syncFolderOf(temporary) || std::rename(temporary.c_str(), target.c_str()) != 0)) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = failure;
        return false;
    }
    // And the rename itself.
    syncFolderOf(target);
    return true;
}

}  // namespace oska
