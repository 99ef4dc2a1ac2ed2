// Programs and data read in from, or punched out to, the controller's own devices: the
// library only names what to move. Plain forms start the operation in one request; the
// asynchronous forms pair a start with an end that reports the outcome.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/traits.h"

using namespace core;

namespace {

constexpr std::uint16_t kCmdReadProg = 410;
constexpr std::uint16_t kCmdPunchProg = 411;
constexpr std::uint16_t kCmdReadProg2 = 412;
constexpr std::uint16_t kCmdPunchProg2 = 413;
constexpr std::uint16_t kCmdReadData = 430;
constexpr std::uint16_t kCmdPunchData = 431;

constexpr std::size_t kDataNameMost = 12;
constexpr std::size_t kProgNameMost = 13;
// The asynchronous texts' fields: 255 characters and the NUL.
constexpr int kAsyncField = 256;
// Request data every controller takes in one block (1450 - 2 - 28).
constexpr std::size_t kTextDataMost = 1420;

bool dataKind(short kind) { return (kind >= 1 && kind <= 16) || (kind >= 19 && kind <= 21); }
bool programNumber(std::int32_t n) { return n == -1 || (n >= 1 && n <= 9999) || n == 99999999; }

// One request whose data is the text with its NUL.
void sendWithName(Handle& r, std::uint16_t command, std::int32_t a1, const char* name, std::size_t n) {
    RequestBlock block = cncRequest(r, command, a1, 0, 0, 0, 0, static_cast<std::uint16_t>(n + 1));
    if (n > 0) std::memcpy(block.data(), name, n);
    block.data()[n] = 0;
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
}

// The plain forms' two workers, which log under their own names; every check comes before
// anything is sent.
short dataWorker(unsigned short h, std::uint16_t command, short kind, const char* name) {
    return apiFrame(
        "inter_data", h,
        [&](Handle& r) {
            require(dataKind(kind), 3);
            require(name != nullptr, 2);
            const std::size_t n = strnlen(name, kDataNameMost + 1);
            require(n >= 1 && n <= kDataNameMost, 5);
            sendWithName(r, command, widen(kind), name, n);
            return 0;
        },
        command, kind, name);
}

short progWorker(unsigned short h, std::uint16_t command, long number, const char* name, bool named) {
    const std::int32_t n32 = low32(number);
    auto body = [&](Handle& r) {
        require(programNumber(n32), 3);
        if (!named) {
            PduBuffer pdu;
            requestOne(r, pdu, cncRequest(r, command, n32));
            pdu.checkedBlock(0);
            return 0;
        }
        require(name != nullptr, 2);
        const std::size_t n = strnlen(name, kProgNameMost + 1);
        require(n <= kProgNameMost, 5);
        sendWithName(r, command, n32, name, n);
        return 0;
    };
    if (!named) return apiFrame("inter_prog", h, body, command, number);
    return apiFrame("inter_prog", h, body, command, number, name);
}

// A text into its 256-byte field; no text leaves the field empty. A longer text is refused:
// cut short it would name another program or file.
void putField(std::uint8_t* field, const char* text) {
    std::memset(field, 0, kAsyncField);
    if (text == nullptr) return;
    const std::size_t n = strnlen(text, kAsyncField);
    require(n < static_cast<std::size_t>(kAsyncField), 5);
    std::memcpy(field, text, n);
}

// The asynchronous starts with two texts: the first may be absent, the second may not.
short asyncStart(Handle& r, std::uint16_t command, std::int32_t a1, const char* first, const char* second) {
    require(second != nullptr, 2);
    RequestBlock block = cncRequest(r, command, a1, 0, 0, 0, 0, 2 * kAsyncField);
    putField(block.data(), first);
    putField(block.data() + kAsyncField, second);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

// The asynchronous ends: the outcome word at data 0 (0 when the reply lacks it).
short asyncEnd(Handle& r, const RequestBlock& block, short* result) {
    PduBuffer pdu;
    requestOne(r, pdu, block);
    *result = BlockReader(pdu.checkedBlock(0)).i16(0);
    return 0;
}

short asyncEndNamed(Handle& r, std::uint16_t command, const char* name, short* result) {
    require(result != nullptr, 2);
    RequestBlock block = cncRequest(r, command, 0, 0, 0, 0, 0, kAsyncField);
    putField(block.data(), name);
    return asyncEnd(r, block, result);
}

short asyncEndPlain(Handle& r, std::uint16_t command, std::int32_t a1, short* result) {
    require(result != nullptr, 2);
    return asyncEnd(r, cncRequest(r, command, a1), result);
}

// Data names go with their NUL; an absent one is the empty text.
short asyncDataStart(Handle& r, std::uint16_t command, short kind, const char* name) {
    const std::size_t n = name != nullptr ? strnlen(name, kTextDataMost) : 0;
    require(n + 1 <= kTextDataMost, 5);
    sendWithName(r, command, widen(kind), name, n);
    return 0;
}

}  // namespace

short body::cnc_read_prog(unsigned short h, long number) { return progWorker(h, kCmdReadProg, number, nullptr, false); }
short body::cnc_punch_prog(unsigned short h, long number) { return progWorker(h, kCmdPunchProg, number, nullptr, false); }
short body::cnc_read_prog2(unsigned short h, long number, const char* name) {
    return progWorker(h, kCmdReadProg2, number, name, true);
}
short body::cnc_punch_prog2(unsigned short h, long number, const char* name) {
    return progWorker(h, kCmdPunchProg2, number, name, true);
}
short body::cnc_read_data(unsigned short h, short kind, const char* name) { return dataWorker(h, kCmdReadData, kind, name); }
short body::cnc_punch_data(unsigned short h, short kind, const char* name) {
    return dataWorker(h, kCmdPunchData, kind, name);
}

short body::cnc_start_async_read_prog3(Handle& r, const char* first, const char* second) {
    return asyncStart(r, 638, 0, first, second);
}
short body::cnc_end_async_read_prog3(Handle& r, const char* name, short* result) {
    return asyncEndNamed(r, 639, name, result);
}
short body::cnc_start_async_punch_prog3(Handle& r, const char* first, const char* second) {
    return asyncStart(r, 640, 0, first, second);
}
short body::cnc_end_async_punch_prog3(Handle& r, const char* name, short* result) {
    return asyncEndNamed(r, 641, name, result);
}
short body::cnc_start_async_read_prog3_bg(Handle& r, const char* first, const char* second) {
    return asyncStart(r, 642, 0, first, second);
}
short body::cnc_end_async_read_prog3_bg(Handle& r, const char* name, short* result) {
    return asyncEndNamed(r, 643, name, result);
}
short body::cnc_start_async_punch_prog3_bg(Handle& r, const char* first, const char* second) {
    return asyncStart(r, 644, 0, first, second);
}
short body::cnc_end_async_punch_prog3_bg(Handle& r, const char* name, short* result) {
    return asyncEndNamed(r, 645, name, result);
}
short body::cnc_start_async_pdf_read(Handle& r, const char* first, const char* second) {
    return asyncStart(r, 646, 0, first, second);
}
short body::cnc_end_async_pdf_read(Handle& r, short* result) { return asyncEndPlain(r, 647, 0, result); }
short body::cnc_start_async_pdf_punch(Handle& r, long argument, const char* first, const char* second) {
    return asyncStart(r, 648, low32(argument), first, second);
}
short body::cnc_end_async_pdf_punch(Handle& r, short* result) { return asyncEndPlain(r, 649, 0, result); }
short body::cnc_start_async_data_read(Handle& r, short kind, const char* name) {
    return asyncDataStart(r, 682, kind, name);
}
short body::cnc_end_async_data_read(Handle& r, short kind, short* result) {
    return asyncEndPlain(r, 683, widen(kind), result);
}
short body::cnc_start_async_data_punch(Handle& r, short kind, const char* name) {
    return asyncDataStart(r, 684, kind, name);
}
short body::cnc_end_async_data_punch(Handle& r, short kind, short* result) {
    return asyncEndPlain(r, 685, widen(kind), result);
}
