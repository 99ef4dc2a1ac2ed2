// Single PMC addresses in the pmc and vio address spaces: one request each, the controller
// doing the work. The writers and the logic functions run two shared steps, whose names
// their error lines carry.
#include <cstdint>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/pmc_request.h"

using namespace core;

namespace {

// Reads, writes or combines the value at one address, with each entry point only picking a command
// code and a value type for a shared step. The reads already hold a Handle and go straight to
// readAddress; the writes and logic calls get a handle number and enter apiFrame, which hands the
// Handle to their lambda. A return of 0 from a step's body means the exchange came through,
// because failures leave by way of require or pmcRequestOne and not as a return value.
enum : std::uint16_t {
    kReadPmc32 = 0x8024, kReadPmc16 = 0x8025, kReadPmc8 = 0x8026, kReadPmcBit = 0x8027,
    kWritePmc32 = 0x8029, kWritePmc16 = 0x802A, kWritePmc8 = 0x802B, kWritePmcBit = 0x802C,
    kOrPmc = 0x802D, kAndPmc = 0x802E, kXorPmc = 0x802F,
    kReadVio32 = 0x8030, kReadVio16 = 0x8031, kReadVio8 = 0x8032, kReadVioBit = 0x8033,
    kWriteVio32 = 0x8034, kWriteVio16 = 0x8035, kWriteVio8 = 0x8036, kWriteVioBit = 0x8037,
    kOrVio = 0x8038, kAndVio = 0x8039, kXorVio = 0x803A,
};

// Changes the type and keeps the 32 bits: address 0xFFFFFFFF travels as -1, so the full unsigned
// range fits a signed argument.
std::int32_t asArgument(std::uint32_t address) { return static_cast<std::int32_t>(address); }

// The reply's first value of the output's width, stored only once the controller answered.
template <class T>
short readAddress(Handle& r, std::uint16_t cmd, std::uint32_t address, T* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b(pmcRequestOne(r, pdu, pmcRequest(r, cmd, asArgument(address))));
    // The width is settled at compile time by the caller's pointer type. The 8-bit and the bit
    // reads both have a uint8_t output, so both end in the last branch, which hands on the byte as
    // received without reducing it to 0 or 1.
    if constexpr (sizeof(T) == 4) *out = b.u32(0);
    else if constexpr (sizeof(T) == 2) *out = b.u16(0);
    else *out = b.u8(0);
    return 0;
}

// The value travels in argument 2, widened by its own type: signed bytes sign-extended,
// the unsigned values zero-extended.
template <class V>
short writeAddress(unsigned short h, std::uint16_t cmd, std::uint32_t address, V value) {
    return apiFrame(
        "inter_write_address_data", h,
        [&](Handle& r) -> short {
            PduBuffer pdu;
            // With V as int8_t, -1 goes out as 0xFFFFFFFF; with V as uint8_t, 255 goes out as
            // 0x000000FF. Changing the parameter type of an entry point therefore changes the bits
            // that are sent.
            pmcRequestOne(r, pdu, pmcRequest(r, cmd, asArgument(address), static_cast<std::int32_t>(value)));
            return 0;
        },
        address, value);
}

short logicalAddress(unsigned short h, std::uint16_t cmd, std::uint32_t address, std::int8_t operand,
                     std::uint8_t* result) {
    return apiFrame(
        "inter_logical_address_data", h,
        [&](Handle& r) -> short {
            // Tested before the request goes out, since the controller would otherwise carry out
            // the operation with nowhere to put its answer.
            require(result != nullptr, 2);
            PduBuffer pdu;
            // The operand is signed and widens with its sign, so the bit pattern 0x80 is passed as
            // -128.
            const BlockReader b(pmcRequestOne(r, pdu, pmcRequest(r, cmd, asArgument(address), operand)));
            *result = b.u8(0);
            return 0;
        },
        address, operand, result);
}

}  // namespace

// The command and the type of v belong together: v alone decides how many bytes are taken from the
// front of the reply, so a changed command needs the matching pointer type.
short body::pmc_read_pmc_address_uint32(Handle& r, uint32_t a, uint32_t* v) { return readAddress(r, kReadPmc32, a, v); }
short body::pmc_read_pmc_address_uint16(Handle& r, uint32_t a, uint16_t* v) { return readAddress(r, kReadPmc16, a, v); }
short body::pmc_read_pmc_address_uint8(Handle& r, uint32_t a, uint8_t* v) { return readAddress(r, kReadPmc8, a, v); }
short body::pmc_read_pmc_address_bit(Handle& r, uint32_t a, uint8_t* v) { return readAddress(r, kReadPmcBit, a, v); }
short body::pmc_read_vio_address_uint32(Handle& r, uint32_t a, uint32_t* v) { return readAddress(r, kReadVio32, a, v); }
short body::pmc_read_vio_address_uint16(Handle& r, uint32_t a, uint16_t* v) { return readAddress(r, kReadVio16, a, v); }
short body::pmc_read_vio_address_uint8(Handle& r, uint32_t a, uint8_t* v) { return readAddress(r, kReadVio8, a, v); }
short body::pmc_read_vio_address_bit(Handle& r, uint32_t a, uint8_t* v) { return readAddress(r, kReadVioBit, a, v); }

short body::pmc_write_pmc_address_uint32(unsigned short h, uint32_t a, uint32_t v) { return writeAddress(h, kWritePmc32, a, v); }
short body::pmc_write_pmc_address_uint16(unsigned short h, uint32_t a, unsigned short v) { return writeAddress(h, kWritePmc16, a, v); }
short body::pmc_write_pmc_address_uint8(unsigned short h, uint32_t a, int8_t v) { return writeAddress(h, kWritePmc8, a, v); }
short body::pmc_write_pmc_address_bit(unsigned short h, uint32_t a, uint8_t v) { return writeAddress(h, kWritePmcBit, a, v); }
short body::pmc_write_vio_address_uint32(unsigned short h, uint32_t a, uint32_t v) { return writeAddress(h, kWriteVio32, a, v); }
short body::pmc_write_vio_address_uint16(unsigned short h, uint32_t a, unsigned short v) { return writeAddress(h, kWriteVio16, a, v); }
short body::pmc_write_vio_address_uint8(unsigned short h, uint32_t a, int8_t v) { return writeAddress(h, kWriteVio8, a, v); }
short body::pmc_write_vio_address_bit(unsigned short h, uint32_t a, uint8_t v) { return writeAddress(h, kWriteVioBit, a, v); }

// The command code carries both the operation and the address space; nothing is combined on this
// side, and out receives byte 0 of the reply.
short body::pmc_logical_or_pmc_address_uint8(unsigned short h, uint32_t a, int8_t op, uint8_t* out) { return logicalAddress(h, kOrPmc, a, op, out); }
short body::pmc_logical_and_pmc_address_uint8(unsigned short h, uint32_t a, int8_t op, uint8_t* out) { return logicalAddress(h, kAndPmc, a, op, out); }
short body::pmc_logical_xor_pmc_address_uint8(unsigned short h, uint32_t a, int8_t op, uint8_t* out) { return logicalAddress(h, kXorPmc, a, op, out); }
short body::pmc_logical_or_vio_address_uint8(unsigned short h, uint32_t a, int8_t op, uint8_t* out) { return logicalAddress(h, kOrVio, a, op, out); }
short body::pmc_logical_and_vio_address_uint8(unsigned short h, uint32_t a, int8_t op, uint8_t* out) { return logicalAddress(h, kAndVio, a, op, out); }
short body::pmc_logical_xor_vio_address_uint8(unsigned short h, uint32_t a, int8_t op, uint8_t* out) { return logicalAddress(h, kXorVio, a, op, out); }
