// Platform layer: reading values of private-profile (ini) files.
#pragma once
#include <cstddef>

namespace plat {

// Files larger than this are read only up to this many bytes.
constexpr std::size_t kProfileReadLimit = 1024 * 1024;

// Copies the value of `key` in `[section]` of the file at `path` into `out`, or `defaultValue`
// (nullptr: empty) when the file, the section or the key is missing; at most size - 1
// characters and a NUL. Section and key compare without regard to case; the value loses its
// surrounding blanks and one pair of enclosing quotes. Lines starting with ';' are comments.
// Only regular files are read. Returns the number of characters stored; nothing is stored
// when out is nullptr or size is 0.
std::size_t readProfileString(const char* section, const char* key, const char* defaultValue,
                              char* out, std::size_t size, const char* path);

}  // namespace plat
