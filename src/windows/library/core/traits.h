// Named views of the controller traits the API functions need, so that no decoder indexes
// raw controller-information words or tests flag bits by hand.
#pragma once
#include <cstdint>

#include "core/handle.h"

namespace core {

// The controller class word (controller information word 1).
inline std::uint16_t controllerClass(const core::Handle& r) { return r.controllerInfo.controllerClass(); }
// Axis slots every per-axis reply entry reserves (controller information word 3).
inline int maxAxisCount(const core::Handle& r) { return r.controllerInfo.maxAxisCount(); }
// The same count as the handshake stored it a second time (word 14); the alarm layouts use it.
inline int axisCountWord(const core::Handle& r) { return r.controllerInfo.word(14); }
// Spindles of the whole controller (word 10), which the spindle readers test.
inline int spindleCount(const core::Handle& r) { return r.controllerInfo.totalSpindleCount(); }
inline int pathCount(const core::Handle& r) { return r.controllerInfo.pathCount(); }
// The tool-management option word (word 18); its bit 0 places one field of a tool record.
inline std::uint16_t toolOptionWord(const core::Handle& r) { return r.controllerInfo.word(18); }
// Word i of the controller information (the 259-word view).
inline std::uint16_t infoWord(const core::Handle& r, int i) { return r.controllerInfo.word(i); }
// Word i of path p's record (1-based path).
inline std::uint16_t pathWord(const core::Handle& r, int path, int i) {
    if (path < 1 || path > core::kMaxPaths || i < 0 || i > 15) return 0;
    return r.controllerInfo.paths[path - 1].w[i];
}
// The current path's system record (18 bytes as cached at opening).
inline const core::PathSystemRecord& currentSystemRecord(const core::Handle& r) {
    int p = r.currentPath < 1 ? 1 : (r.currentPath > core::kMaxPaths ? core::kMaxPaths : r.currentPath);
    return r.pathSystemInfo[p - 1];
}

// Words of the current path's record.
inline std::uint16_t currentPathWord(const core::Handle& r, int i) { return pathWord(r, r.currentPath, i); }
// The path's kind as one big-endian word (" T" = 0x2054).
inline std::uint16_t pathKind(const core::Handle& r) { return currentPathWord(r, 0); }
inline bool isPathT(const core::Handle& r) { return pathKind(r) == 0x2054; }
// The current path's axis count (word 3) and axis limit (word 6: the bound of its position arrays).
inline int pathAxisCount(const core::Handle& r) { return currentPathWord(r, 3); }
inline int pathAxisLimit(const core::Handle& r) { return currentPathWord(r, 6); }
// The current path's spindle count as two words keep it: word 5 (the count the opening read
// for the path) and word 8 (the bound of its per-spindle arrays).
inline int pathSpindleCount5(const core::Handle& r) { return currentPathWord(r, 5); }
inline int pathSpindleLimit(const core::Handle& r) { return currentPathWord(r, 8); }
// The current path's option word: the last word of its record (laser and punch table options).
inline std::uint16_t currentPathOptionWord(const core::Handle& r) { return currentPathWord(r, 15); }
// Axis count of a class-2 controller (word 8), servo axes (word 9), and the first path of
// the second path group (word 15, 0 when there is none).
inline int class2AxisCount(const core::Handle& r) { return r.controllerInfo.word(8); }
inline int servoAxisCount(const core::Handle& r) { return r.controllerInfo.word(9); }
inline int secondGroupFirstPath(const core::Handle& r) { return r.controllerInfo.word(15); }

// Widening of 16-bit caller values into 32-bit request arguments.
inline std::int32_t widen(std::int16_t v) { return v; }
inline std::int32_t widen(std::uint16_t v) { return static_cast<std::int32_t>(v); }

// A caller's `long` is a signed 32-bit value whatever the platform's width: its low 32 bits,
// sign-extended. One the library writes back is written whole, so no stale upper bytes stay.
inline std::int32_t low32(long v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
inline void putLong(long* out, std::int32_t v) { *out = static_cast<long>(v); }

}  // namespace core
