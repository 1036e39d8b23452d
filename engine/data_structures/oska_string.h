#pragma once
// Small text utilities: formatted temporary text in an allocator, splitting,
// fuzzy matching and conversions.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace oska {

class Allocator;

// Expands the printf format into memory from the allocator (NUL-terminated).
// Null with outLength 0 for a null format (asserts), an empty or failing
// expansion, or a full allocator. Never given back here: pass a per-step or
// per-frame arena for temporary text.
char* format(Allocator& allocator, std::uint64_t& outLength, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Appends the non-empty pieces of text between any of the `count` delimiter
// characters to out.
void split(const char* text, const char* delimiters, int count, std::vector<std::string>& out);

// A similarity score from 0 to 1 of two texts (case differences cost 10%).
float fuzzyMatch(const char* first, const char* second);

bool contains(const char* text, char character);

std::string toString(bool value);
std::string toString(float value);
std::string toString(double value);
std::string toString(const char* format, float value);
std::string toString(const char* format, double value);

// True only for exactly "true".
bool toBool(const char* text);

// The file's size in bytes (low 32 bits), or -1 when it cannot be queried.
std::int32_t fileSize(const char* path);

void writeLittleEndian(std::ostream& out, std::uint16_t value);
void writeLittleEndian(std::ostream& out, std::uint32_t value);
void writeLittleEndian(std::ostream& out, std::uint64_t value);

}  // namespace oska
