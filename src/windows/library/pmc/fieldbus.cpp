// Fieldbus master configuration: one PMC block per call on the handle's PMC path; the
// functions differ only in command, argument and record layout, so each is a layout and a
// one-line body. The slave-parameter pair picks its caller form by the fieldbus version.
#include <cstdint>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/pmc_request.h"
#include "core/record_writer.h"
#include "pmc/pmc_internal.h"
#include "telma_pmc.h"

using namespace core;
using pmc::Field;
using pmc::FieldKind;
using pmc::Layout;

namespace pmc {
namespace {

// In all these helpers the first argument is the offset in the caller's record and the second the
// offset on the wire. Copy is the only kind that needs a length.
constexpr Field C(std::uint16_t r, std::uint16_t d, std::uint16_t n) { return {r, d, FieldKind::Copy, n}; }
constexpr Field W(std::uint16_t r, std::uint16_t d) { return {r, d, FieldKind::Be16}; }
constexpr Field L(std::uint16_t r, std::uint16_t d) { return {r, d, FieldKind::Be32}; }
// Single-byte fields take one byte in the record but a 16-bit place on the wire, so each one moves
// the wire offset one byte further ahead of the record offset.
constexpr Field S(std::uint16_t r, std::uint16_t d) { return {r, d, FieldKind::ByteS}; }
constexpr Field U(std::uint16_t r, std::uint16_t d) { return {r, d, FieldKind::ByteU}; }

// N comes from the array itself, so the field count cannot get out of step with the table. The
// layout refers to the array, which must therefore have static storage.
template <std::size_t N>
constexpr Layout layout(int record, int wire, const Field (&f)[N]) { return {record, wire, f, static_cast<int>(N)}; }

// The words at wire offsets 0 and 2 are also what slaveForm() reads as the version.
constexpr Field kInfo[] = {W(0, 0), W(2, 2), W(4, 4), W(6, 6)};
constexpr Field kConfig[] = {C(0, 0, 24)};
constexpr Field kMode[] = {W(0, 0)};
// Eight single-byte fields add eight bytes on the wire, so from record offset 20 on the wire runs
// 8 ahead: 224 record bytes become 232. Record bytes 10 and 11 and wire bytes 14 and 15 belong to
// no field.
constexpr Field kBus[] = {S(0, 0),   S(1, 2),   W(2, 4),   W(4, 6),   W(6, 8),    U(8, 10),   U(9, 12),
                          L(12, 16), S(16, 20), S(17, 22), S(18, 24), U(19, 26),  W(20, 28),  W(22, 30),
                          W(24, 32), C(26, 34, 6), C(32, 40, 32), W(64, 72), C(66, 74, 62), C(128, 136, 96)};
// Six single-byte fields account for the difference between 16 record bytes and 22 wire bytes.
constexpr Field kAlloc[] = {S(0, 0), S(1, 2),   W(2, 4),   W(4, 6),   S(6, 8),   S(7, 10),
                            W(8, 12), W(10, 14), S(12, 16), S(13, 18), W(14, 20)};
// The last copy ends at wire byte 20 while the block has 22 bytes, so byte 21 goes out as zero on
// a write. Record byte 3 is not mapped.
constexpr Field kSlaveAddr[] = {S(0, 0), S(1, 2), S(2, 4), W(4, 6), S(6, 8), S(7, 10), W(8, 12), C(10, 14, 7)};
constexpr Field kSlaveId[] = {W(0, 0), W(2, 2), W(4, 4), U(6, 6), S(7, 8), W(8, 10)};
constexpr Field kSlaveStatus[] = {U(0, 0), U(1, 2), U(2, 4), U(3, 6), W(4, 8)};
constexpr Field kIndi[] = {U(0, 0), S(1, 2), W(2, 4)};
// The record has an odd size: the copy of 128 bytes from offset 15 ends at 143.
constexpr Field kDido[] = {W(0, 0),  W(2, 2),   U(4, 4),  S(5, 6),   W(6, 8),           U(8, 10),
                           S(9, 12), W(10, 14), W(12, 16), U(14, 18), C(15, 20, 128)};
// Form 2: wire byte 6 and 29 are sent as zeros (no field maps to them).
constexpr Field kSlave2[] = {W(0, 0),   U(2, 2),   U(3, 4),   C(4, 8, 12),    U(16, 20),   U(17, 22),
                             U(18, 24), U(19, 26), C(20, 28, 1), U(21, 30), W(22, 32),  C(24, 34, 206),
                             W(230, 240), C(232, 242, 30)};
// The long and short forms describe the same 408 wire bytes and differ in how much of the block at
// wire offset 34 the caller's record holds: 206 bytes here, 32 in the short form.
constexpr Field kSlaveLong[] = {W(0, 0),   W(2, 2),   U(4, 4),   U(5, 6),         C(6, 8, 12),    U(18, 20),
                                U(19, 22), U(20, 24), U(21, 26), S(22, 28),       U(23, 30),      W(24, 32),
                                C(26, 34, 206), W(232, 240), C(234, 242, 126), W(360, 368), C(362, 370, 30),
                                C(392, 400, 8)};
// The record is 206 - 32 = 174 bytes shorter, so each later record offset is 174 less than in the
// long form while the wire offsets stay equal. Wire bytes 66 to 239 have no field and are sent as
// zeros. A change to the shared part must be made in both tables.
constexpr Field kSlaveShort[] = {W(0, 0),   W(2, 2),   U(4, 4),   U(5, 6),        C(6, 8, 12),    U(18, 20),
                                 U(19, 22), U(20, 24), U(21, 26), S(22, 28),      U(23, 30),      W(24, 32),
                                 C(26, 34, 32), W(58, 240),  C(60, 242, 126), W(186, 368), C(188, 370, 30),
                                 C(218, 400, 8)};

}  // namespace

// The first number is the record size, which bounds what a read may write for the caller; the
// second is the wire size, which sets the length of a write block.
const Layout kPrfInfo = layout(8, 8, kInfo);
const Layout kPrfConfig = layout(24, 24, kConfig);
const Layout kPrfMode = layout(2, 2, kMode);
const Layout kPrfBus = layout(224, 232, kBus);
const Layout kPrfAlloc = layout(16, 22, kAlloc);
const Layout kPrfSlaveAddr = layout(17, 22, kSlaveAddr);
const Layout kPrfSlaveId = layout(10, 12, kSlaveId);
const Layout kPrfSlaveStatus = layout(6, 10, kSlaveStatus);
const Layout kPrfIndi = layout(4, 6, kIndi);
const Layout kPrfDido = layout(143, 148, kDido);
const Layout kPrfSlave2 = layout(262, 272, kSlave2);
const Layout kPrfSlaveLong = layout(400, 408, kSlaveLong);
const Layout kPrfSlaveShort = layout(226, 408, kSlaveShort);

// The slave-parameter form for version words w0, w1; null: not offered for that version.
const Layout* slaveParamForm(std::uint16_t w0, std::uint16_t w1) {
    // Examples: version 0/7 takes the short form, 0/8 none, 0/9 the long one, 1/x none and 2/x the
    // long one. The refusals must be tested first, or 0/8 and 1/x would fall through to the long
    // form.
    if ((w0 == 0 && w1 == 8) || w0 == 1) return nullptr;
    return (w0 == 0 && w1 < 8) ? &kPrfSlaveShort : &kPrfSlaveLong;
}

}  // namespace pmc

namespace {

enum : std::uint16_t {
    kCmdInfo = 0x172, kCmdConfig = 0x173, kCmdRdBus = 0x174, kCmdWrBus = 0x175, kCmdRdSlave = 0x176,
    kCmdWrSlave = 0x177, kCmdRdAlloc = 0x178, kCmdWrAlloc = 0x179, kCmdRdSlaveAddr = 0x17A,
    kCmdWrSlaveAddr = 0x17B, kCmdSlaveStatus = 0x17C, kCmdRdSlaveId = 0x17D, kCmdWrSlaveId = 0x17E,
    kCmdRdSlave2 = 0x17F, kCmdWrSlave2 = 0x180, kCmdRdDido = 0x181, kCmdWrDido = 0x182, kCmdRdIndi = 0x183,
    kCmdWrIndi = 0x184, kCmdRdMode = 0x1BD, kCmdWrMode = 0x1BE,
};

// The null check comes before the request, so a bad pointer causes no traffic. The writer is
// limited to the record size of the layout, and the caller's buffer must be at least that large.
short readPrf(Handle& r, std::uint16_t cmd, std::int32_t a1, const Layout& l, void* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b(pmcRequestOne(r, pdu, pmcRequest(r, cmd, a1)));
    RecordWriter w(out, l.recordBytes);
    pmc::decodeLayout(l, b, w);
    return 0;
}

RequestBlock prfWriteBlock(Handle& r, std::uint16_t cmd, std::int32_t a1, const Layout& l, const void* record) {
    RequestBlock req = pmcRequest(r, cmd, a1, 0, 0, 0, 0, static_cast<std::uint16_t>(l.wireBytes));
    // Encoding fills in only the mapped fields, so the block is cleared first; otherwise gaps such
    // as wire bytes 14 and 15 of the bus parameters would carry leftover buffer contents to the
    // controller.
    std::memset(req.data(), 0, static_cast<std::size_t>(l.wireBytes));
    pmc::encodeLayout(l, record, req.data());
    return req;
}

// The reply is used only to detect a refusal; its data is ignored.
short writePrf(Handle& r, std::uint16_t cmd, std::int32_t a1, const Layout& l, const void* record) {
    require(record != nullptr, 2);
    PduBuffer pdu;
    pmcRequestOne(r, pdu, prfWriteBlock(r, cmd, a1, l, record));
    return 0;
}

// Turns "not offered" into an exception, so callers always get a usable layout. The reference is
// to a constant table and not to the reply, so it outlives info.
const Layout& slaveForm(const BlockReader& info) {
    const Layout* l = pmc::slaveParamForm(info.u16(0), info.u16(2));
    if (l == nullptr) throw ErrObj(-7, 0, 0, 1);
    return *l;
}

}  // namespace

// Functions that concern the master as a whole pass 0 as the argument; those for one slave pass
// its number.
short body::pmc_prfrdinfo(Handle& r, PmcPrfInfo* info) { return readPrf(r, kCmdInfo, 0, pmc::kPrfInfo, info); }
short body::pmc_prfrdconfig(Handle& r, PmcPrfConfig* c) { return readPrf(r, kCmdConfig, 0, pmc::kPrfConfig, c); }
short body::pmc_prfrdbusprm(Handle& r, PmcPrfBusParam* p) { return readPrf(r, kCmdRdBus, 0, pmc::kPrfBus, p); }
short body::pmc_prfwrbusprm(Handle& r, const PmcPrfBusParam* p) { return writePrf(r, kCmdWrBus, 0, pmc::kPrfBus, p); }
// The slave number is passed on without a range check here, so judging it is left to the
// controller.
short body::pmc_prfrdallcadr(Handle& r, short slave, PmcPrfAllocAddr* p) {
    return readPrf(r, kCmdRdAlloc, slave, pmc::kPrfAlloc, p);
}
short body::pmc_prfwrallcadr(Handle& r, short slave, const PmcPrfAllocAddr* p) {
    return writePrf(r, kCmdWrAlloc, slave, pmc::kPrfAlloc, p);
}
short body::pmc_prfrdslvaddr(Handle& r, PmcPrfSlaveAddr* p) {
    return readPrf(r, kCmdRdSlaveAddr, 0, pmc::kPrfSlaveAddr, p);
}
short body::pmc_prfwrslvaddr(Handle& r, const PmcPrfSlaveAddr* p) {
    return writePrf(r, kCmdWrSlaveAddr, 0, pmc::kPrfSlaveAddr, p);
}
short body::pmc_prfrdslvstat(Handle& r, PmcPrfSlaveStatus* p) {
    return readPrf(r, kCmdSlaveStatus, 0, pmc::kPrfSlaveStatus, p);
}
short body::pmc_prfrdslvid(Handle& r, short slave, PmcPrfSlaveId* p) {
    return readPrf(r, kCmdRdSlaveId, slave, pmc::kPrfSlaveId, p);
}
short body::pmc_prfwrslvid(Handle& r, short slave, const PmcPrfSlaveId* p) {
    return writePrf(r, kCmdWrSlaveId, slave, pmc::kPrfSlaveId, p);
}
short body::pmc_prfrdslvprm2(Handle& r, short slave, PmcPrfSlaveParam2* p) {
    return readPrf(r, kCmdRdSlave2, slave, pmc::kPrfSlave2, p);
}
short body::pmc_prfwrslvprm2(Handle& r, short slave, const PmcPrfSlaveParam2* p) {
    return writePrf(r, kCmdWrSlave2, slave, pmc::kPrfSlave2, p);
}
short body::pmc_prfrddido(Handle& r, short slave, PmcPrfDiDo* p) {
    return readPrf(r, kCmdRdDido, slave, pmc::kPrfDido, p);
}
short body::pmc_prfwrdido(Handle& r, short slave, const PmcPrfDiDo* p) {
    return writePrf(r, kCmdWrDido, slave, pmc::kPrfDido, p);
}
short body::pmc_prfrdindiadr(Handle& r, PmcPrfIndiAddr* p) { return readPrf(r, kCmdRdIndi, 0, pmc::kPrfIndi, p); }
short body::pmc_prfwrindiadr(Handle& r, const PmcPrfIndiAddr* p) {
    return writePrf(r, kCmdWrIndi, 0, pmc::kPrfIndi, p);
}
// The mode is a single 16-bit value, which matches the 2-byte record of kPrfMode.
short body::pmc_prfrdopmode(Handle& r, unsigned short* mode) { return readPrf(r, kCmdRdMode, 0, pmc::kPrfMode, mode); }

// Unlike the other writes, this one has no data block: the mode travels as the command's argument,
// and the first word of the reply is handed back. The caller's result is set only after the
// exchange has succeeded.
short body::pmc_prfwropmode(Handle& r, short mode, unsigned short* result) {
    require(result != nullptr, 2);
    PduBuffer pdu;
    *result = BlockReader(pmcRequestOne(r, pdu, pmcRequest(r, kCmdWrMode, mode))).u16(0);
    return 0;
}

// Version and slave parameters in one PDU: both blocks must succeed before the version
// decides the form; nothing is written when it refuses.
short body::pmc_prfrdslvprm(Handle& r, short slave, void* record) {
    // The untyped record hides its size from the compiler: the caller must supply 226 bytes for
    // the short form or 400 for the long one, according to the controller's version.
    require(record != nullptr, 2);
    PduBuffer pdu;
    pdu.init();
    pdu.appendBlock(pmcRequest(r, kCmdInfo));
    pdu.appendBlock(pmcRequest(r, kCmdRdSlave, slave));
    r.transact(pdu, kTypeRequest);
    // Block 0 answers the version request and block 1 the parameter request, in the order they
    // were appended.
    const BlockReader info(pmcBlock(pdu, 0));
    const BlockReader data(pmcBlock(pdu, 1));
    const Layout& l = slaveForm(info);
    RecordWriter w(record, l.recordBytes);
    pmc::decodeLayout(l, data, w);
    return 0;
}

short body::pmc_prfwrslvprm(Handle& r, short slave, const void* record) {
    require(record != nullptr, 2);
    PduBuffer pdu;
    // The version has to be known before the data can be encoded, so a write needs two exchanges
    // where the read manages with one. An unsupported version throws here, before any write is
    // sent.
    const Layout& l = slaveForm(BlockReader(pmcRequestOne(r, pdu, pmcRequest(r, kCmdInfo))));
    // The same PDU is used again, which overwrites the version reply; the layout has already been
    // chosen and does not depend on it.
    pmcRequestOne(r, pdu, prfWriteBlock(r, kCmdWrSlave, slave, l, record));
    return 0;
}
