// Which controller generation a handle talks to, in the order the readers test it:
// protocol 3 or later, then the old class-2 layout, then a " W" path, then the standard one.
#pragma once
#include <utility>

#include "core/handle.h"

namespace core {

enum class Generation { New, OldClass2, PathW, Standard };

inline Generation generationOf(const Handle& r) {
    if (r.hasFlag(kFlagNewProtocol)) return Generation::New;
    if (r.hasFlag(kFlagOldClass2)) return Generation::OldClass2;
    if (r.isMachineTypeW()) return Generation::PathW;
    return Generation::Standard;
}

// Per-function choice of one of up to four variants (decoders, request builders, sizes...).
// A variant a function does not have falls back to its standard one.
template <class T>
struct ByGeneration {
    T standard;
    T newer{};
    T class2{};
    T pathW{};
    bool hasNewer = false, hasClass2 = false, hasPathW = false;

    const T& pick(Generation g) const {
        switch (g) {
            case Generation::New: return hasNewer ? newer : standard;
            case Generation::OldClass2: return hasClass2 ? class2 : standard;
            case Generation::PathW: return hasPathW ? pathW : standard;
            default: return standard;
        }
    }
    // The Conventions' order over the variants this function has: the first whose test
    // holds wins, so a function with only a " W" variant takes it on any protocol.
    const T& pick(const Handle& r) const {
        if (hasNewer && r.hasFlag(kFlagNewProtocol)) return newer;
        if (hasClass2 && r.hasFlag(kFlagOldClass2)) return class2;
        if (hasPathW && r.isMachineTypeW()) return pathW;
        return standard;
    }
};

}  // namespace core
