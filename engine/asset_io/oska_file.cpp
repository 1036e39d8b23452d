#include "engine/asset_io/oska_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "engine/data_structures/oska_log.h"
#include "engine/memory/oska_huge_pages.h"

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

File::File(const char* path, Mode mode) : m_path(path ? path : "") {
    if (!path) {
        m_stream.setstate(std::ios::failbit);
        return;
    }
    if (mode == Read) {
        // Only regular files are read: a folder opens as a stream whose
        // measured size is absurd, and a pipe or device may never end or
        // block the open itself. Tested before opening for that reason.
        struct stat info {};
        if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
            log(LOG_ERROR, "oska::File::File", __LINE__, "Cannot read [%s]: it is not a regular file", path);
            m_stream.setstate(std::ios::failbit);
            return;
        }
    }
    errno = 0;
    m_stream.open(path, mode == Read ? std::ios::in : (std::ios::out | std::ios::trunc));
    if (!m_stream.is_open()) m_openError = errno != 0 ? errno : EIO;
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
    if (!isOpen()) return result;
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
    if (!isOpen()) return result;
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
    if (!m_stream.is_open()) return false;
    m_stream.flush();
    return !m_stream.fail();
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

// Flushes the folder that holds path, so that the names in it (a new file,
// a rename) reach the disk as well. Folders that cannot be opened for this
// (some file systems) count as flushed.
bool syncFolderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const std::string folder = slash ? (slash == path ? std::string("/") : std::string(path, slash)) : std::string(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return ok;
}

}  // namespace

bool writeFileAtomically(const char* path, const std::string& text) {
    if (!path || !*path) return false;
    const std::string temporary = std::string(path) + ".tmp";
    // A temporary left behind by a save that was killed midway is cleared
    // first. It is unlinked, never written through: a link standing there
    // must not lead the write to another file. Anything that cannot be
    // unlinked (a folder) makes the save fail.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return false;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // The content and then the folder entry reach the disk before the rename
    // makes them the file, so a crash leaves either the old or the new file.
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && syncFolderOf(temporary.c_str());
    if (!ok || std::rename(temporary.c_str(), path) != 0) {
        const int why = errno;  // for the caller's message, past the clean-up
        ::unlink(temporary.c_str());
        errno = why;
        return false;
    }
    // And the rename itself.
    syncFolderOf(path);
    return true;
}

}  // namespace oska
