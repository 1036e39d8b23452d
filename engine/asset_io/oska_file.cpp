#include "engine/asset_io/oska_file.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include <unistd.h>

namespace oska {

File::File(const char* path, Mode mode) : m_path(path ? path : "") {
    if (!path) {
        m_stream.setstate(std::ios::failbit);
        return;
    }
    m_stream.open(path, mode == Read ? std::ios::in : (std::ios::out | std::ios::trunc));
}

std::string File::readAll() {
    std::string result;
    if (!m_stream.is_open()) return result;
    m_stream.seekg(0, std::ios::end);
    const std::streamoff size = m_stream.tellg();
    if (size > 0) result.reserve(static_cast<std::size_t>(size));
    m_stream.seekg(0, std::ios::beg);
    result.assign(std::istreambuf_iterator<char>(m_stream), std::istreambuf_iterator<char>());
    return result;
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

bool writeFileAtomically(const char* path, const std::string& text) {
    if (!path || !*path) return false;
    const std::string temporary = std::string(path) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!out.is_open()) return false;
        out << text;
        out.flush();
        if (out.fail()) {
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
        out.close();
        if (out.fail()) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace oska
