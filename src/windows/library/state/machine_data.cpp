// Machine-data files held by the controller: list information, check, delete and read a
// file's program comment, all through one command with a sub-command in argument 1.
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/reader.h"
#include "core/record_writer.h"

using namespace core;

namespace {

constexpr std::uint16_t kMachineData = 727;
enum Sub : std::int32_t { kInfo = 0, kCancelInfo = 1, kCheck = 2, kDelete = 3, kComment = 4 };

constexpr int kNameBytes = 32;
constexpr int kInfoText = 20;
constexpr int kCommentBytes = 64;

// The request of a sub-command on one file: the name cut to 31 characters and terminated,
// in a copy (the caller's name stays as it was).
RequestBlock namedRequest(const Handle& r, Sub sub, const char* name) {
    require(name != nullptr, 2);
    RequestBlock block = cncRequest(r, kMachineData, sub);
    std::uint8_t* out = block.data();
    std::memset(out, 0, kNameBytes);
    for (int i = 0; i < kNameBytes - 1 && name[i] != '\0'; ++i) out[i] = static_cast<std::uint8_t>(name[i]);
    block.addData(kNameBytes);
    return block;
}

// Up to n characters of the reply's text from offset off, then zeros to the field's end.
void copyText(const BlockReader& data, int off, char* out, int n) {
    int i = 0;
    for (; i < n && data.u8(off + i) != 0; ++i) out[i] = static_cast<char>(data.u8(off + i));
    std::memset(out + i, 0, static_cast<std::size_t>(n - i));
}

}  // namespace

short body::cnc_rdmcdfinfo(Handle& r, int32_t selector, McdFileInfo* info) {
    require(info != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kMachineData, kInfo, selector));
    const BlockReader data(pdu.checkedBlock(0));
    info->value = data.u32(0);
    info->byte4 = data.u8(4);
    data.bytes(5, info->bytes5, 3);
    info->value8 = data.u16(8);
    info->byte10 = data.u8(10);
    info->byte11 = data.u8(11);
    copyText(data, 12, info->text, kInfoText);
    return 0;
}

short body::cnc_canmcdfinfo(Handle& r) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kMachineData, kCancelInfo));
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_chkmcdfile(Handle& r, const char* name, unsigned char* state) {
    require(state != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, namedRequest(r, kCheck, name));
    *state = BlockReader(pdu.checkedBlock(0)).u8(0);
    return 0;
}

short body::cnc_delmcdfile(Handle& r, const char* name) {
    PduBuffer pdu;
    requestOne(r, pdu, namedRequest(r, kDelete, name));
    pdu.checkedBlock(0);
    return 0;
}

short body::cnc_rdmcdprgcmnt(Handle& r, const char* name, char* comment) {
    require(comment != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, namedRequest(r, kComment, name));
    copyText(BlockReader(pdu.checkedBlock(0)), 0, comment, kCommentBytes);
    return 0;
}

// The controller has no such request: the function is there and always says so.
short body::cnc_delmcdfilebynum(Handle&, int32_t) { throw ErrObj(1, 0, 0, 1); }
