// Servo data sampling: the frame reader of both modes over a run whose shares come from the
// input, the start replies, the one-shot and information reads, and the channel forms with
// the converter's nested reads, each into caller buffers of exactly their size.
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

namespace {

// What one reply can carry of one channel: its data, two bytes a sample.
constexpr std::size_t kMostSamples = core::kPduMaxBody / 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    // A reference into the handle's record, so the assignments below set up the run that the frame
    // readers will find there, without a start call having been made.
    core::SamplingState& run = f.record().sampling;
    switch (f.arg(0) % 6) {
        case 0:
        case 1: {
            // Shares of 0..15 for channels chosen by the argument bits, limits small or none.
            run = core::SamplingState{};
            for (int c = 0; c < 8; ++c) {
                // Two bits per channel are multiplied by arg(3), and the remainder applies to the
                // product. For channel 5 the bits are 2 and 3 of arg(2): with arg(2) = 0x08 they
                // give 2, and arg(3) = 9 makes 18 % 16 = 2.
                run.size[c] = static_cast<std::uint16_t>((f.arg(1 + c / 4) >> (2 * (c % 4))) & 3) * f.arg(3) % 16;
                // Bit c of arg(4) decides whether the channel has a limit of 0 to 255 or -1.
                run.limit[c] = (f.arg(4) >> c) & 1 ? f.arg(5) : -1;
                // Kept equal to the sum of the eight shares, at most 8 * 15 = 120. A sum that
                // disagreed with them would describe a run that is not consistent with itself.
                run.sizeSum += run.size[c];
            }
            std::uint16_t* bufs[8];
            std::uint32_t* counts[8];
            SampleOutChannel outs[8];
            for (int c = 0; c < 8; ++c) {
                // Each channel gets separate blocks for its samples and its 32-bit counter, so an
                // overrun in one channel cannot hide in the buffer of the next.
                bufs[c] = reinterpret_cast<std::uint16_t*>(fuzz::exactBytes(2 * kMostSamples));
                counts[c] = reinterpret_cast<std::uint32_t*>(fuzz::exactBytes(4));
                outs[c] = {bufs[c], counts[c]};
            }
            unsigned short status = 0;
            const std::int32_t count = f.arg(6);
            const short rc = f.arg(0) % 6 == 0 ? cnc_sdreadsmpl(h, &status, count, outs)
                                               : cnc_sdreadsmpl2(h, &status, count, outs);
            // Counters are looked at after a successful call that asked for frames, and then just
            // for channels with a share, as the others need not have been written.
            if (rc == 0 && count > 0)
                for (int c = 0; c < 8; ++c)
                    if (run.size[c] != 0) FUZZ_CHECK(*counts[c] <= kMostSamples);
            for (int c = 0; c < 8; ++c) {
                std::free(bufs[c]);
                std::free(counts[c]);
            }
            break;
        }
        case 2: {
            // Sixteen bytes hold eight 16-bit words, one for each of the eight channels a run can
            // have.
            auto* sizes = reinterpret_cast<unsigned short*>(fuzz::exactBytes(16));
            (void)cnc_sdstartsmpl(h, f.arg(1), f.arg(2), sizes);
            std::free(sizes);
            break;
        }
        case 3: {
            auto* words = reinterpret_cast<unsigned short*>(fuzz::exactBytes(16));
            (void)cnc_sdread1shot(h, words);
            std::free(words);
            // Runs from 0 to 11, so an empty request is included and then goes with a buffer of
            // zero bytes. The copy in asked survives the call, which overwrites count.
            short count = static_cast<short>(f.arg(1) % 12);
            const short asked = count;
            auto* entries = reinterpret_cast<SampleInfoEntry*>(fuzz::exactBytes(sizeof(SampleInfoEntry) * asked));
            if (cnc_sdkeshinfo(h, &count, entries) == 0) FUZZ_CHECK(count >= 0 && count <= asked);
            std::free(entries);
            break;
        }
        case 4: {
            const unsigned short n = static_cast<unsigned short>(1 + f.arg(1) % 8);
            auto* en = reinterpret_cast<SdtChannel2*>(fuzz::exactBytes(sizeof(SdtChannel2) * n));
            for (unsigned short i = 0; i < n; ++i) {
                // The storage is raw, so the entry is reset first. Otherwise the fields not set
                // below would hand indeterminate values to the call.
                en[i] = SdtChannel2{};
                en[i].kind = static_cast<std::int16_t>(f.arg(2) % 40);
                en[i].channel = static_cast<std::int8_t>(1 + i);
                // Four argument bytes are cycled over up to eight entries, so entry 4 gets the
                // same axis as entry 0.
                en[i].axis = static_cast<std::int8_t>(f.arg(3 + i % 4));
                // The same byte also supplies the third argument of the call below: an odd value
                // passes -1 there and an even one 8.
                en[i].signal[0].entryWord = f.arg(7);
            }
            (void)cnc_sdtsetchnl2(h, n, f.arg(7) & 1 ? -1 : 8, en);
            std::free(en);
            break;
        }
        default: {
            const unsigned short n = static_cast<unsigned short>(1 + f.arg(1) % 8);
            auto* en = reinterpret_cast<SfbChannel*>(fuzz::exactBytes(sizeof(SfbChannel) * n));
            // Every field is given here, with the second one cycling through arguments 2 to 7.
            // From the seventh entry on the values repeat, which also yields duplicate entries.
            for (unsigned short i = 0; i < n; ++i) en[i] = {1, static_cast<std::int8_t>(f.arg(2 + i % 6)), f.arg(7)};
            (void)cnc_sfbsetchnl(h, n, 8, en);
            std::free(en);
        }
    }
    return 0;
}
