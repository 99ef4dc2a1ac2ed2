// The API table's argument letters checked against the declared types (C++ only).
#pragma once
#include <cstddef>
#include <type_traits>

namespace telma {

// The table's letters against the declared types: B an 8-bit integer, S short, U unsigned
// short, W a pointer or an integer of at least 32 bits.
template <class T>
constexpr char labelOf() {
    if constexpr (std::is_integral_v<T> && sizeof(T) == 1) return 'B';
    else if constexpr (std::is_same_v<T, short>) return 'S';
    else if constexpr (std::is_same_v<T, unsigned short>) return 'U';
    else if constexpr (std::is_pointer_v<T> || (std::is_integral_v<T> && sizeof(T) >= 4)) return 'W';
    else if constexpr (std::is_same_v<T, double>) return 'D';
    else return '?';
}

template <class... T>
constexpr bool labelsMatch(const char* labels) {
    const char got[] = {labelOf<T>()..., '\0'};
    for (std::size_t i = 0; i <= sizeof...(T); ++i)
        if (labels[i] != got[i]) return false;
    return true;
}

}  // namespace telma
