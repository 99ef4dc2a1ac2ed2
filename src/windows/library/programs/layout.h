// Records whose wire layout is their layout in the caller's memory, described as groups of
// like fields: decoded field by field from big-endian into host order, bounded on both sides.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/reader.h"
#include "core/record_writer.h"

namespace programs {

// U8/U16/U32 integers, F64 big-endian IEEE doubles, Raw bytes copied as they are.
enum class Field { U8, U16, U32, F64, Raw };
struct Group {
    Field field;
    int count;
};

int fieldSize(Field f);
std::int64_t layoutSize(const Group* layout, std::size_t n);
// The record from reply offset `at` into `out`; fields the reply does not cover read as 0.
// The record's size.
int decodeLayout(const core::BlockReader& b, int at, core::RecordWriter& out, const Group* layout, std::size_t n);

}  // namespace programs
