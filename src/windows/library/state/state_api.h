// The axis-data workers that the older position, speed and meter readers use on protocol 3 or later.
#pragma once
#include <cstdint>

#include "core/handle.h"
#include "telma.h"

namespace state {

// Reads up to four kinds of one data class for all axes or spindles into AxisDataRecords at
// (t * n + k) * 16, n = *axisCount on entry; writes the usable count back. Throws ErrObj.
void rdAxisData(core::Handle& r, std::int16_t cls, const std::int16_t* types, std::int16_t typeCount,
                std::int16_t* axisCount, AxisDataRecord* records);

// The same, converted into 12-byte elements at (k * L + j) * 12 for list entry j of the
// L-long type list; selector -1 reads every entry, 0..L-1 one of them.
void rdAxisDataElem(core::Handle& r, std::int16_t cls, const std::int16_t* types, int listLength,
                    std::int16_t selector, std::int16_t* axisCount, void* elements);

}  // namespace state
