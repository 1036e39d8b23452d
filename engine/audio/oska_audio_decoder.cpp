/*
 * Decodes audio files through libsndfile into interleaved stereo floats and resamples such buffers
 * by linear interpolation. libsndfile never sees the path: it works through callbacks on a FILE
 * that the AudioFile owns, which lets the bytes read be counted. A successful open has to come
 * first; without it, reading gives 0 frames and seeking gives false. Reads and seeks share one
 * file position and one scratch buffer, so calls on the same object must not overlap.
 */
#include "engine/audio/oska_audio_decoder.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>

#include "engine/data_structures/oska_log.h"

namespace oska::audio {

namespace detail {

static sf_count_t vioLength(void* user) { return static_cast<CountingSource*>(user)->length; }

// The callback has to return the resulting position, not the offset, and the two differ when
// whence is relative to the current position or the end.
static sf_count_t vioSeek(sf_count_t offset, int whence, void* user) {
    auto* src = static_cast<CountingSource*>(user);
    if (std::fseek(src->fp, static_cast<long>(offset), whence) != 0) return -1;
    return std::ftell(src->fp);
}

// Counts bytes of the file as stored, including those libsndfile reads while examining the header,
// not decoded samples. A null counter turns counting off.
static sf_count_t vioRead(void* ptr, sf_count_t count, void* user) {
    auto* src = static_cast<CountingSource*>(user);
    const std::size_t got = std::fread(ptr, 1, static_cast<std::size_t>(count), src->fp);
    if (src->counter) *src->counter += static_cast<std::int64_t>(got);
    return static_cast<sf_count_t>(got);
}

static sf_count_t vioWrite(const void*, sf_count_t, void*) { return 0; }

static sf_count_t vioTell(void* user) { return std::ftell(static_cast<CountingSource*>(user)->fp); }

}  // namespace detail

// A null path becomes an empty string, which open refuses as InvalidParam.
std::string normalizeAudioPath(const char* path) {
    std::string result = path ? path : "";
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

AudioFile::~AudioFile() { close(); }

// Works on an object that is already closed or was never opened. The libsndfile handle goes first,
// since its callbacks use the FILE closed after it.
void AudioFile::close() {
    if (m_sndfile) sf_close(m_sndfile);
    m_sndfile = nullptr;
    if (m_source.fp) std::fclose(m_source.fp);
    m_source = detail::CountingSource{};
    m_frames = 0;
    m_sampleRate = 0;
    m_channels = 0;
}

namespace {
// Relaxed order is enough because the number stands alone and publishes no other data.
std::atomic<std::uint64_t> g_opens{0};
}  // namespace

std::uint64_t AudioFile::opens() { return g_opens.load(std::memory_order_relaxed); }

Result AudioFile::open(const std::string& rawPath, std::int64_t* byteCounter) {
    // Counted before any check, so failed attempts are included.
    g_opens.fetch_add(1, std::memory_order_relaxed);
    // Drops the previous file first, so a failed open leaves the object closed and not still
    // reading the old one.
    close();
    const std::string path = normalizeAudioPath(rawPath.c_str());
    if (path.empty()) return Result::InvalidParam;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return (errno == ENOENT || errno == ENOTDIR) ? Result::FileNotFound : Result::FileUnreadable;
    // Tested before fopen, because opening a pipe for reading can block until something writes to
    // it.
    if (!S_ISREG(st.st_mode)) return Result::FileUnreadable;  // a directory, a device, a pipe
    errno = 0;
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    // The file can vanish between stat and fopen, so the same errors are sorted again.
    if (!fp) return (errno == ENOENT || errno == ENOTDIR) ? Result::FileNotFound : Result::FileUnreadable;
    if (std::fseek(fp, 0, SEEK_END) != 0) {
        std::fclose(fp);
        return Result::FileUnreadable;
    }
    const long length = std::ftell(fp);
    std::fseek(fp, 0, SEEK_SET);
    if (length < 0) {
        std::fclose(fp);
        return Result::FileUnreadable;
    }
    // Filled in before sf_open_virtual, which already calls the callbacks while opening.
    // libsndfile keeps the address of m_source, so it must stay valid until sf_close.
    m_source.fp = fp;
    m_source.length = length;
    m_source.counter = byteCounter;

    SF_VIRTUAL_IO io{};
    io.get_filelen = detail::vioLength;
    io.seek = detail::vioSeek;
    io.read = detail::vioRead;
    io.write = detail::vioWrite;
    io.tell = detail::vioTell;
    SF_INFO info{};
    m_sndfile = sf_open_virtual(&io, SFM_READ, &info, &m_source);
    if (!m_sndfile) {
        // With no handle to ask, sf_error(nullptr) tells why the last open failed; it is read
        // before close makes further calls.
        const int error = sf_error(nullptr);
        close();
        // An empty file would otherwise be judged by libsndfile's error code; here it always
        // counts as damaged.
        if (length == 0) return Result::FileBad;
        if (error == SF_ERR_UNRECOGNISED_FORMAT || error == SF_ERR_UNSUPPORTED_ENCODING)
            return Result::UnsupportedFormat;
        return Result::FileBad;
    }
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames <= 0 ||
        info.frames > static_cast<sf_count_t>(UINT32_MAX / 4)) {
        close();
        return Result::FileBad;
    }
    // The header's frame count decides how much the caller sets aside;
    // a count the file cannot possibly hold is a damaged or hostile header.
    if (info.frames / kMostFramesPerFileByte > length) {
        OSKA_ERROR("Refusing the audio file [%s]: its header claims %lld frames, more than %ld bytes can hold",
                   path.c_str(), static_cast<long long>(info.frames), length);
        close();
        return Result::FileBad;
    }
    // Reads come back as floats in [-1, 1] whatever the file holds.
    sf_command(m_sndfile, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    // The limit of UINT32_MAX / 4 (1073741823) frames checked above means this cast loses nothing,
    // and the count of stereo samples, twice the frames, still fits 32 bits.
    m_frames = static_cast<std::uint32_t>(info.frames);
    m_sampleRate = static_cast<std::uint32_t>(info.samplerate);
    m_channels = info.channels;
    return Result::Ok;
}

std::uint32_t AudioFile::readStereo(float* out, std::uint32_t frames) {
    if (!m_sndfile || frames == 0) return 0;
    // Sizing the chunk in samples bounds the scratch buffer whatever the channel count; the
    // minimum of 1 keeps the loop moving if there are more channels than samples in a chunk.
    const std::uint32_t chunk = std::max<std::uint32_t>(1, kReadChunkSamples / static_cast<std::uint32_t>(m_channels));
    std::uint32_t total = 0;
    while (total < frames) {
        const std::uint32_t want = std::min(chunk, frames - total);
        const std::uint32_t got = readStereoChunk(out + static_cast<std::size_t>(total) * 2, want);
        total += got;
        // A short chunk means the end of the file or a decoding error. The rest of out is left
        // unwritten, so callers must go by the returned count.
        if (got < want) break;
    }
    return total;
}

std::uint32_t AudioFile::readStereoChunk(float* out, std::uint32_t frames) {
    const std::size_t need = static_cast<std::size_t>(frames) * static_cast<std::size_t>(m_channels);
    // The buffer grows but never shrinks, so repeated reads of one size allocate once.
    if (m_scratch.size() < need) m_scratch.resize(need);
    const sf_count_t got = sf_readf_float(m_sndfile, m_scratch.data(), frames);
    if (got <= 0) return 0;
    const auto n = static_cast<std::uint32_t>(got);
    const int ch = m_channels;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float* in = &m_scratch[static_cast<std::size_t>(i) * ch];
        float l, r;
        if (ch == 1) {
            l = r = in[0];
        } else if (ch == 2) {
            l = in[0];
            r = in[1];
        } else {
            // Fold extra channels in: even ones left, odd ones right.
            l = r = 0.0f;
            // Each side is averaged over its own channels, so the fold does not raise the peak:
            // with five channels, left is the mean of 0, 2 and 4, right that of 1 and 3. Three or
            // more channels reach this branch, so neither count is zero.
            int nl = 0, nr = 0;
            for (int c = 0; c < ch; ++c) {
                if (c % 2 == 0) { l += in[c]; ++nl; } else { r += in[c]; ++nr; }
            }
            l /= static_cast<float>(nl);
            r /= static_cast<float>(nr);
        }
        out[2 * i] = l;
        out[2 * i + 1] = r;
    }
    return n;
}

bool AudioFile::seek(std::uint32_t frame) {
    if (!m_sndfile) return false;
    // The position is in frames, not samples, and the next readStereo continues from it.
    return sf_seek(m_sndfile, frame, SEEK_SET) >= 0;
}

std::vector<float> resampleStereo(const std::vector<float>& in, std::uint32_t fromRate, std::uint32_t toRate) {
    if (fromRate == toRate || fromRate == 0 || toRate == 0) return in;
    const std::size_t inFrames = in.size() / 2;
    if (inFrames == 0) return {};
    const double step = static_cast<double>(fromRate) / static_cast<double>(toRate);
    // Counts the output positions that do not pass the last input frame. Four frames from 22050 to
    // 44100 Hz give step 0.5 and floor(3 / 0.5) + 1 = 7 frames, the last exactly at input frame 3.
    const auto outFrames = static_cast<std::size_t>(std::floor(static_cast<double>(inFrames - 1) / step)) + 1;
    std::vector<float> out(outFrames * 2);
    for (std::size_t i = 0; i < outFrames; ++i) {
        const double pos = static_cast<double>(i) * step;
        // Splits the position into a frame and a fraction: 2.5 gives j = 2 and f = 0.5, halfway
        // between frames 2 and 3.
        const auto j = static_cast<std::size_t>(pos);
        const float f = static_cast<float>(pos - static_cast<double>(j));
        // At the last input frame there is no next one, so it is paired with itself instead of
        // reading past the end.
        const std::size_t k = std::min(j + 1, inFrames - 1);
        out[2 * i] = in[2 * j] + (in[2 * k] - in[2 * j]) * f;
        out[2 * i + 1] = in[2 * j + 1] + (in[2 * k + 1] - in[2 * j + 1]) * f;
    }
    return out;
}

}  // namespace oska::audio
