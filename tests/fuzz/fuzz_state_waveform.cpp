// Waveform diagnosis, remote waveform and saved signals: the parameter layouts, the sample
// heads and batches, the entry lists and the saved bytes, each into a caller record of exactly
// its stated size.
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

namespace {

// For readers with a fixed record and no length argument. The result code is ignored, since an
// error reply is as acceptable as a good one as long as the record's bounds hold.
template <class T, class Call>
void one(Call call) {
    T* rec = reinterpret_cast<T*>(fuzz::exactBytes(sizeof(T)));
    (void)call(rec);
    std::free(rec);
}

// A sample record of its head and exactly `asked` samples; the count read back never grows.
template <class T, class Call>
void samples(std::int32_t asked, std::size_t head, Call call) {
    // The block is the head plus two bytes per sample, so 3 samples take head + 6 bytes. It can be
    // smaller than sizeof(T), so the record must not be cleared or copied as a whole through rec.
    auto* rec = reinterpret_cast<T*>(fuzz::exactBytes(head + 2 * static_cast<std::size_t>(asked)));
    // A copy, because the call writes the number of samples delivered back through the pointer and
    // asked is still needed as the bound.
    std::int32_t length = asked;
    if (call(&length, rec) == 0) FUZZ_CHECK(length >= 0 && length <= asked);
    std::free(rec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    // Sign-extended, so bytes from 0x80 up try negative channels: 0xFF is channel -1.
    const short channel = static_cast<short>(static_cast<std::int8_t>(f.arg(1)));
    const std::int32_t start = f.arg(2);
    // Between 1 and 2048 samples. The added 1 rules out an empty request, so a mask result of 0
    // still asks for one sample.
    const std::int32_t asked = 1 + (f.arg16(3) & 0x7FF);
    switch (f.arg(0) % 9) {
        case 0:
            one<WaveParams>([&](WaveParams* r) { return cnc_rdwaveprm(h, r); });
            break;
        case 1:
            one<WaveParams2>([&](WaveParams2* r) { return cnc_rdwaveprm2(h, r); });
            break;
        case 2:
            one<WaveParams3>([&](WaveParams3* r) { return cnc_rdwaveprm3(h, r); });
            break;
        case 3:
            // The head is measured with offsetof and not from sizeof, so padding at the end of the
            // type or its declared sample array does not enlarge the buffer.
            samples<WaveData>(asked, offsetof(WaveData, samples), [&](std::int32_t* n, WaveData* r) {
                return cnc_rdwavedata(h, channel, static_cast<short>(f.arg(5)), start, n, r);
            });
            break;
        case 4:
            samples<WaveData3>(asked, offsetof(WaveData3, samples),
                               [&](std::int32_t* n, WaveData3* r) { return cnc_rdwavedata3(h, channel, start, n, r); });
            break;
        case 5:
            // Same scheme as the two readers above, but the head is taken from this record's own
            // layout, as the sample array need not start at the same offset in each type.
            samples<RemoteWaveData>(asked, offsetof(RemoteWaveData, samples), [&](std::int32_t* n, RemoteWaveData* r) {
                return cnc_rdrmtwavedt(h, channel, start, n, r);
            });
            break;
        case 6:
            one<RemoteWaveParams>([&](RemoteWaveParams* r) { return cnc_rdrmtwaveprm(h, r, channel); });
            break;
        case 7: {
            // Neither call is told how many entries there are, so the fixed 16 is the bound that
            // both must keep to.
            auto* entries = reinterpret_cast<SavedSignalAddress*>(fuzz::exactBytes(sizeof(SavedSignalAddress) * 16));
            // The entries are passed on to the write call even when the read fails or fills just
            // some of them, so they are cleared to keep indeterminate bytes out of that request.
            std::memset(entries, 0, sizeof(SavedSignalAddress) * 16);
            (void)cnc_rdsavsigadr(h, entries, channel);
            // One result word for each of the 16 entries.
            auto* results = reinterpret_cast<unsigned short*>(fuzz::exactBytes(sizeof(unsigned short) * 16));
            (void)cnc_wrsavsigadr(h, entries, results);
            std::free(results);
            std::free(entries);
            break;
        }
        default: {
            // Between 1 and 8192 bytes, which still fits the unsigned short used for the in-out
            // length.
            const unsigned short length = static_cast<unsigned short>(1 + (f.arg16(6) & 0x1FFF));
            unsigned short n = length;
            auto* buffer = fuzz::exactBytes(length);
            // The number is limited to 0 to 15 and start to 0 to 255. Since n is unsigned, the
            // upper bound is the only one worth checking.
            if (cnc_rdsavsigdata(h, static_cast<unsigned short>(f.arg(5) & 0x0F), static_cast<short>(start), buffer, &n) == 0)
                FUZZ_CHECK(n <= length);
            std::free(buffer);
        }
    }
    return 0;
}
