// PDU receive with all its checks: header, mark, type (with dropped PDUs of other types),
// direction, size by version, open-reply size, block structure and error notices.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // Byte 0 picks the type the caller waits for; the rest is the chunk byte and the stream.
    static const std::uint8_t kExpected[] = {0, core::kTypeOpen, core::kTypeClose, core::kTypeRequest,
                                             core::kTypeDownloadEnd, core::kTypeUploadData};
    const std::uint8_t expected = kExpected[data[0] % sizeof kExpected];
    fuzz::Reply reply(data + 1, size - 1, expected);
    if (!reply.ok()) {
        const core::ErrObj& e = reply.error();
        FUZZ_CHECK(e.kind == 1);
        FUZZ_CHECK(e.code != 0);   // a failure is never reported as success
        return 0;
    }
    core::PduBuffer& pdu = reply.pdu();
    FUZZ_CHECK(pdu.mark() == core::kPduMark);
    FUZZ_CHECK(expected == 0 || pdu.type() == expected);
    if (pdu.type() == core::kTypeRequest && pdu.direction() == core::kDirReply) fuzz::readAllBlocks(pdu);
    return 0;
}
