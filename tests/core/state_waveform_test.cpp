// Waveform diagnosis, remote waveform and saved signals: the letter codes, the three parameter
// layouts over their two wire forms, the batched sample and byte reads, the settings in units
// of 8, the entry selectors, and the bounds on the caller's records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_waveform.h"
#include "support/corefixture.h"
#include "support/ringlog.h"
#include "state_support.h"

namespace {

using statetest::Guarded;
using W = emu::WaveformModel;

// Checks the waveform and saved-signal calls from both ends: the bytes that reach the controller
// model and the bytes that come back to the caller's record. The base fixture supplies the open
// handle, the emulator and the model. Writes are compared with a wire image built by hand, and
// reads start from an image or a sample list stored in the model. Sample reads go in two steps,
// one request for the head and then batches for the data, so these tests look at the blocks of
// both commands. A queued reply overrides the model once, which is how refusals and over-long
// answers are produced.
class StateWaveform : public OpenedTest<emu::WaveformModel> {
protected:
    std::string hs() const { return std::to_string(h); }
};

// Gives the pointer as upper-case hex, zero-filled to two digits per byte, which is how it appears
// in the log lines. The array has one more char for the terminating NUL.
std::string ptrText(const void* p) {
    char text[2 * sizeof(void*) + 1];
    std::snprintf(text, sizeof text, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
}

// Wire values are big-endian. The caller must make sure that both bytes exist, as the offset is
// not checked.
uint16_t be16(const std::vector<uint8_t>& b, size_t off) { return static_cast<uint16_t>((b[off] << 8) | b[off + 1]); }
uint32_t be32(const std::vector<uint8_t>& b, size_t off) {
    return (uint32_t(b[off]) << 24) | (uint32_t(b[off + 1]) << 16) | (uint32_t(b[off + 2]) << 8) | b[off + 3];
}
// Rising values show where a sample came from: element i is from + i, wrapping at 16 bits.
std::vector<uint16_t> ramp(uint16_t from, size_t n) {
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(from + i);
    return v;
}
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    // The shifts are 24, 16, 8 and 0, so the highest byte goes first.
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void put16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
    b[off] = static_cast<uint8_t>(v >> 8);
    b[off + 1] = static_cast<uint8_t>(v);
}
// Samples as the caller's record holds them (host order), from byte offset `at`.
uint16_t sampleAt(const Guarded& g, size_t at, size_t i) {
    uint16_t v;
    // `at` skips the record's head, which is 16, 20 or 22 bytes depending on the form. The copy
    // avoids reading the byte buffer through a pointer of another type.
    std::memcpy(&v, g.buf.data() + at + 2 * i, 2);
    return v;
}

// ---- letter codes ----

TEST_F(StateWaveform, SignalLettersTravelAsCodesAndComeBackUpperCase) {
    struct Case { char letter; uint8_t code; };
    // Either case gives the same code, NUL gives 0 and a letter outside the six gives 0xFF.
    const Case cases[] = {{'X', 1}, {'x', 1}, {'G', 2}, {'g', 2}, {'Y', 3}, {'y', 3}, {'F', 4}, {'f', 4},
                          {'M', 5}, {'m', 5}, {'N', 6}, {'n', 6}, {'\0', 0}, {'A', 0xFF}, {'z', 0xFF}};
    for (const Case& c : cases) {
        WaveParams p{};
        p.signalLetter = c.letter;
        // The channel's letter is sent only for the signal kind. With another kind the code byte
        // would go out as 0.
        p.channels[0].kind = TELMA_WAVE_SIGNAL_KIND;
        p.channels[0].u.signal.signalLetter = c.letter;
        ASSERT_EQ(cnc_wrwaveprm(h, &p), 0);
        const auto wire = m.params(W::Wave);
        // The head keeps its code at byte 2. The channels start at byte 20, so the first channel's
        // code is at 22.
        EXPECT_EQ(wire[2], c.code) << c.letter;
        EXPECT_EQ(wire[20 + 2], c.code) << c.letter;
    }
    // Reading: codes 1 to 6 give their letters, any other NUL.
    std::vector<uint8_t> image(164, 0);
    // The channel count sits at byte 16. Twelve channels of 12 bytes after the 20-byte head make
    // the 164 bytes of the image.
    put32(image, 16, 12);
    const uint8_t codes[12] = {0, 1, 2, 3, 4, 5, 6, 7, 0xFF, 3, 1, 6};
    const char letters[12] = {'\0', 'X', 'G', 'Y', 'F', 'M', 'N', '\0', '\0', 'Y', 'X', 'N'};
    for (int i = 0; i < 12; ++i) {
        // Kind 13 makes the reader fill the signal half of the union, where the letter is.
        put16(image, 20 + 12 * i, 13);
        image[20 + 12 * i + 2] = codes[i];
    }
    m.setParams(W::Wave, image);
    WaveParams out;
    // The 0x55 fill proves that a NUL letter was written and not left over.
    std::memset(&out, 0x55, sizeof out);
    ASSERT_EQ(cnc_rdwaveprm(h, &out), 0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out.channels[i].u.signal.signalLetter, letters[i]) << i;
}

// ---- parameter layouts ----

TEST_F(StateWaveform, FirstLayoutTravelsInTheShortWireFormAndReadsBack) {
    WaveParams p{};
    p.headWord = 0x1234;
    p.signalLetter = 'g';
    p.signalBit = 7;
    p.signalAddress = -2;
    p.setting1 = -3;
    p.setting2 = 300;
    p.channels[0].kind = 13;
    p.channels[0].u.signal = {'y', 5, 1000};
    // A kind other than 13 sends the union as a plain value. Using 1000 here and as the address of
    // channel 0 shows that the two go to different places on the wire.
    p.channels[1].kind = 5;
    p.channels[1].u.value = 1000;
    p.channels[11].kind = 13;
    p.channels[11].u.signal = {'F', 1, -1};
    ASSERT_EQ(cnc_wrwaveprm(h, &p), 0);

    emu::Be want;
    // The head is 20 bytes: word, letter code, bit, address, two settings and the channel count.
    // The count is 12 even though three channels are filled in.
    want.u16(0x1234).u8(2).u8(7).i32(-2).i32(-3).i32(300).u32(12);
    want.u16(13).u8(3).u8(5).i32(1000).u32(0);   // signal: code, bit, address, value 0
    want.u16(5).u8(0).u8(0).i32(0).u32(1000);    // value: code, bit and address 0
    // Channels 2 to 10 were left zero and still travel, so that channel 11 keeps its place.
    for (int i = 2; i < 11; ++i) want.zeros(12);
    want.u16(13).u8(4).u8(1).i32(-1).u32(0);
    auto sent = blocksOf(129);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, want.b);
    EXPECT_EQ(sent[0].a1, 0);

    // Back through the controller: every field, and the bytes the layout leaves alone stay.
    Guarded g(sizeof(WaveParams));
    ASSERT_EQ(cnc_rdwaveprm(h, g.as<WaveParams>()), 0);
    const WaveParams& r = *g.as<WaveParams>();
    EXPECT_EQ(r.headWord, 0x1234);
    EXPECT_EQ(r.signalLetter, 'G');
    EXPECT_EQ(r.signalBit, 7);
    EXPECT_EQ(r.signalAddress, -2);
    EXPECT_EQ(r.setting1, -3);
    EXPECT_EQ(r.setting2, 300);
    EXPECT_EQ(r.channels[0].kind, 13);
    EXPECT_EQ(r.channels[0].u.signal.signalLetter, 'Y');
    EXPECT_EQ(r.channels[0].u.signal.signalBit, 5);
    EXPECT_EQ(r.channels[0].u.signal.signalAddress, 1000);
    EXPECT_EQ(r.channels[1].kind, 5);
    EXPECT_EQ(r.channels[1].u.value, 1000u);
    EXPECT_EQ(r.channels[5].u.value, 0u);
    EXPECT_EQ(r.channels[11].u.signal.signalAddress, -1);
    EXPECT_TRUE(g.untouched(offsetof(WaveParams, reserved), offsetof(WaveParams, channels)));
    // A channel takes 8 bytes in this record. The two bytes between its kind and its union belong
    // to no field and must keep the caller's contents.
    for (int i = 0; i < 12; ++i) {
        const size_t at = offsetof(WaveParams, channels) + 8 * i + 2;
        EXPECT_TRUE(g.untouched(at, at + 2)) << i;
    }
    EXPECT_TRUE(g.guardIntact());
}

TEST_F(StateWaveform, SecondLayoutWritesSettingsWholeAndReadsTheirLow16Bits) {
    WaveParams2 p{};
    // 70000 does not fit in 16 bits, so a write that shortened the setting would be seen at once.
    p.setting1 = 70000;  // 0x00011170
    p.setting2 = -70000;
    p.channels[3].kind = 2;
    p.channels[3].u.value = 0xDEADBEEF;
    ASSERT_EQ(cnc_wrwaveprm2(h, &p), 0);
    auto wire = m.params(W::Wave);
    ASSERT_EQ(wire.size(), 164u);
    EXPECT_EQ(be32(wire, 8), 70000u);
    EXPECT_EQ(static_cast<int32_t>(be32(wire, 12)), -70000);
    EXPECT_EQ(be32(wire, 16), 12u);
    // Channel 3 starts at 20 + 3*12 = 56 on the wire, and its value follows 8 bytes later.
    EXPECT_EQ(be16(wire, 20 + 36), 2);
    EXPECT_EQ(be32(wire, 20 + 36 + 8), 0xDEADBEEFu);

    // The read takes the low half as a signed number, so 65535 comes back as -1.
    put32(wire, 8, 65535);
    m.setParams(W::Wave, wire);
    Guarded g(sizeof(WaveParams2));
    ASSERT_EQ(cnc_rdwaveprm2(h, g.as<WaveParams2>()), 0);
    const WaveParams2& r = *g.as<WaveParams2>();
    EXPECT_EQ(r.setting1, -1);
    // -70000 has the low half 0xEE90, which reads as -4464.
    EXPECT_EQ(r.setting2, static_cast<int16_t>(-70000 & 0xFFFF));
    EXPECT_EQ(r.channels[3].u.value, 0xDEADBEEFu);
    // None of the channels is a signal here, so the value fills 4 bytes of the union and the last
    // 4 of the 12-byte channel stay as they were.
    for (int i = 0; i < 12; ++i) {
        const size_t at = offsetof(WaveParams2, channels) + 12 * i + 8;
        EXPECT_TRUE(g.untouched(at, at + 4)) << i;
    }
    EXPECT_TRUE(g.guardIntact());
}

TEST_F(StateWaveform, ThirdLayoutTravelsInTheLongWireFormAndReadsBack) {
    WaveParams3 p{};
    p.headWord = 1;
    p.signalPath = 2;
    p.signalLetter = 'n';
    p.signalBit = 3;
    p.signalAddress = -5;
    p.setting1 = 11;
    p.setting4 = 14;
    p.setting5 = 0x01020304;
    p.setting6 = 0xA0B0C0D0;
    p.setting7 = 17;
    p.setting8 = 18;
    p.channels[0].kind = 13;
    // The fields are path, letter, bit and address. This layout has a path for the head signal and
    // one for each channel.
    p.channels[0].u.signal = {4, 'M', 6, 300, {0, 0}};
    p.channels[39].kind = 9;
    p.channels[39].u.value = 77;
    ASSERT_EQ(cnc_wrwaveprm3(h, &p), 0);

    emu::Be want;
    // The long head is 36 bytes. The path comes before the letter code, the first four settings
    // travel as 16-bit words, and the channel count of 40 is its last word.
    want.u16(1).u16(0).u16(2).u8(6).u8(3).i32(-5).u16(11).u16(0).u16(0).u16(14);
    want.u32(0x01020304).u32(0xA0B0C0D0).u16(17).u16(18).u32(40);
    // A long channel is 16 bytes: path, kind, code, bit, an empty word, address and value. A
    // signal leaves the value 0.
    want.u16(4).u16(13).u8(5).u8(6).u16(0).i32(300).u32(0);
    for (int i = 1; i < 39; ++i) want.zeros(16);
    // A value channel leaves path, code, bit and address 0 and uses the last word alone.
    want.u16(0).u16(9).u8(0).u8(0).u16(0).i32(0).u32(77);
    auto sent = blocksOf(553);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, want.b);

    Guarded g(sizeof(WaveParams3));
    ASSERT_EQ(cnc_rdwaveprm3(h, g.as<WaveParams3>()), 0);
    const WaveParams3& r = *g.as<WaveParams3>();
    EXPECT_EQ(r.signalPath, 2);
    EXPECT_EQ(r.signalLetter, 'N');
    EXPECT_EQ(r.signalAddress, -5);
    EXPECT_EQ(r.setting5, 0x01020304u);
    EXPECT_EQ(r.setting6, 0xA0B0C0D0u);
    EXPECT_EQ(r.setting8, 18);
    EXPECT_EQ(r.channels[0].u.signal.signalPath, 4);
    EXPECT_EQ(r.channels[0].u.signal.signalLetter, 'M');
    EXPECT_EQ(r.channels[0].u.signal.signalBit, 6);
    EXPECT_EQ(r.channels[0].u.signal.signalAddress, 300);
    EXPECT_EQ(r.channels[39].kind, 9);
    EXPECT_EQ(r.channels[39].u.value, 77u);
    EXPECT_TRUE(g.guardIntact());
}

// The reply's channel count is cut at the record's capacity; a count below it leaves the
// other channels alone; a field past a short reply reads as zero.
TEST_F(StateWaveform, ReplyChannelCountIsBoundedAndShortRepliesReadAsZero) {
    std::vector<uint8_t> big(1200, 0x11);
    // The largest possible count. It must be cut to 12 as an unsigned number, since taken as
    // signed it would be -1 and no channel would be read.
    put32(big, 16, 0xFFFFFFFF);
    m.setParams(W::Wave, big);
    Guarded g1(sizeof(WaveParams));
    ASSERT_EQ(cnc_rdwaveprm(h, g1.as<WaveParams>()), 0);
    // The last channel of the record is filled from wire byte 152, so the count is cut to the
    // capacity and not refused.
    EXPECT_EQ(g1.as<WaveParams>()->channels[11].kind, 0x1111);
    EXPECT_TRUE(g1.guardIntact());
    Guarded g2(sizeof(WaveParams2));
    ASSERT_EQ(cnc_rdwaveprm2(h, g2.as<WaveParams2>()), 0);
    EXPECT_TRUE(g2.guardIntact());
    std::vector<uint8_t> big3(1200, 0x22);
    // In the long form the count sits at byte 32. 1000 is cut to the 40 channels of the record.
    put32(big3, 32, 1000);
    m.setParams(W::Wave3, big3);
    Guarded g3(sizeof(WaveParams3));
    ASSERT_EQ(cnc_rdwaveprm3(h, g3.as<WaveParams3>()), 0);
    EXPECT_EQ(g3.as<WaveParams3>()->channels[39].kind, 0x2222);
    EXPECT_TRUE(g3.guardIntact());

    std::vector<uint8_t> two(164, 0);
    // With a count of two, the channels at bytes 20 and 32 are read and the other ten are not,
    // although the image has bytes for them.
    put32(two, 16, 2);
    put16(two, 20, 4);
    put16(two, 32, 6);
    m.setParams(W::Wave, two);
    Guarded g4(sizeof(WaveParams));
    ASSERT_EQ(cnc_rdwaveprm(h, g4.as<WaveParams>()), 0);
    EXPECT_EQ(g4.as<WaveParams>()->channels[1].kind, 6);
    // Two channels of 8 bytes were written, so the record is untouched from 16 bytes into the
    // channel array.
    EXPECT_TRUE(g4.untouched(offsetof(WaveParams, channels) + 16, sizeof(WaveParams)));

    // Six bytes: the address word lies partly past the data, the settings and count wholly.
    m.setParams(W::Wave, {0x00, 0x07, 3, 9, 0xFF, 0xFF});
    Guarded g5(sizeof(WaveParams));
    ASSERT_EQ(cnc_rdwaveprm(h, g5.as<WaveParams>()), 0);
    const WaveParams& r = *g5.as<WaveParams>();
    EXPECT_EQ(r.headWord, 7);
    EXPECT_EQ(r.signalLetter, 'Y');
    EXPECT_EQ(r.signalBit, 9);
    // Two of the four address bytes are there, both 0xFF. The field still reads as 0 and not as a
    // value made of half the bytes.
    EXPECT_EQ(r.signalAddress, 0);
    EXPECT_EQ(r.setting1, 0);
    EXPECT_EQ(r.setting2, 0);
    // The missing count reads as 0 too, so no channel is written.
    EXPECT_TRUE(g5.untouched(offsetof(WaveParams, reserved), sizeof(WaveParams)));
}

TEST_F(StateWaveform, FirstLayoutIsRefusedOnTheOldClass2LayoutBeforeAnyExchange) {
    // The profile applies to a handle opened after it is set, so the fixture's handle is closed
    // and replaced.
    ASSERT_EQ(cnc_freelibhndl(h), 0);
    emu::Profile p;
    p.version = 2;
    p.cls = 2;
    e.setProfile(p);
    h = open(e);
    const size_t before = e.receivedCount();
    WaveParams rec{};
    // The first layout returns 1 with nothing sent, while the second is accepted on the same
    // controller.
    EXPECT_EQ(cnc_rdwaveprm(h, &rec), 1);
    EXPECT_EQ(cnc_wrwaveprm(h, &rec), 1);
    EXPECT_EQ(e.receivedCount(), before);
    WaveParams2 rec2{};
    EXPECT_EQ(cnc_rdwaveprm2(h, &rec2), 0);
    EXPECT_EQ(cnc_wrwaveprm2(h, &rec2), 0);
}

TEST_F(StateWaveform, RecordingStartStopAndState) {
    // Starts at a value the calls do not report, so the 1 below must have been written.
    unsigned short state = 9;
    ASSERT_EQ(cnc_wavestart(h), 0);
    ASSERT_EQ(cnc_wavestat(h, &state), 0);
    EXPECT_EQ(state, 1);
    ASSERT_EQ(cnc_wavestop(h), 0);
    ASSERT_EQ(cnc_wavestat(h, &state), 0);
    EXPECT_EQ(state, 0);
    ASSERT_EQ(cnc_rmtwavestart(h), 0);
    ASSERT_EQ(cnc_rmtwavestat(h, &state), 0);
    EXPECT_EQ(state, 1);
    ASSERT_EQ(cnc_rmtwavestop(h), 0);
    // Asks the model directly, so the stop is confirmed without going through the status call.
    EXPECT_EQ(m.state(W::Remote), 0);
    e.pushCommandReply(130, emu::refusal(5, 1, 2));
    EXPECT_EQ(cnc_wavestart(h), 5);
    TelmaDetail d{};
    ASSERT_EQ(cnc_getdtailerr(h, &d), 0);
    EXPECT_EQ(d.detail1, 1);
    EXPECT_EQ(d.detail2, 2);
    EXPECT_TRUE(ringlog::contains("cnc_wavestart(" + hs() + "): 5 1 2"));
}

// ---- sample reads ----

std::vector<uint8_t> waveHead(uint16_t kind) {
    emu::Be b;
    // The head carries both a signal and a plain value, and the kind decides which of them reaches
    // the record. The address has bits above 16 to show that they are cut.
    b.u16(kind).u8(4).u8(6).u32(0x00018123);   // kind 13: code 4 (F), bit 6, address
    b.u32(0x00020005);                           // value of other kinds
    b.u32(0x00017777);                           // head value
    // The year has four digits, and the month word has a high byte that must be dropped to give 3.
    b.u16(2024).u16(0x0103).u16(31).u16(23).u16(59).u16(58);
    return b.b;
}

TEST_F(StateWaveform, ThousandSamplesGoAs716And284AndFillTheHead) {
    m.setHead(W::Wave, 2, waveHead(5));
    // A hundred zeros come first, so a read from 100 must begin with the ramp's 1. An ignored
    // start would give zeros.
    std::vector<uint16_t> all(100, 0);
    auto tail = ramp(1, 1500);
    all.insert(all.end(), tail.begin(), tail.end());
    m.setSamples(W::Wave, 2, all);
    Guarded g(16 + 2 * 1000);
    int32_t length = 1000;
    ASSERT_EQ(cnc_rdwavedata(h, 2, 7, 100, &length, g.as<WaveData>()), 0);
    EXPECT_EQ(length, 1000);
    auto head = blocksOf(133);
    ASSERT_EQ(head.size(), 1u);
    EXPECT_EQ(head[0].a1, 2);
    EXPECT_EQ(head[0].a2, 7);
    auto batches = blocksOf(134);
    ASSERT_EQ(batches.size(), 2u);
    // The arguments are channel, second selector, start and count. A batch holds at most 716
    // samples, which is 1432 bytes, so the second starts at 100 + 716 = 816 and asks for the
    // remaining 284.
    EXPECT_EQ((std::vector<int32_t>{batches[0].a1, batches[0].a2, batches[0].a3, batches[0].a4}),
              (std::vector<int32_t>{2, 7, 100, 716}));
    EXPECT_EQ((std::vector<int32_t>{batches[1].a1, batches[1].a2, batches[1].a3, batches[1].a4}),
              (std::vector<int32_t>{2, 7, 816, 284}));
    const WaveData& d = *g.as<WaveData>();
    EXPECT_EQ(d.channel, 2);
    EXPECT_EQ(d.kind, 5);
    // The low half of 0x00020005.
    EXPECT_EQ(d.u.value, 5);
    EXPECT_TRUE(g.untouched(6, 8));
    // This form keeps two digits of the year, so 2024 becomes 24.
    EXPECT_EQ(d.year, 24);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 31);
    EXPECT_EQ(d.hour, 23);
    EXPECT_EQ(d.minute, 59);
    EXPECT_EQ(d.second, 58);
    EXPECT_EQ(d.headValue, 0x7777);
    EXPECT_EQ(sampleAt(g, 16, 0), 1);
    // The first sample of the second batch, which must follow the first batch without a gap or an
    // overlap.
    EXPECT_EQ(sampleAt(g, 16, 716), 717);
    EXPECT_EQ(sampleAt(g, 16, 999), 1000);
    EXPECT_TRUE(g.guardIntact());

    // A signal channel's head.
    m.setHead(W::Wave, 3, waveHead(13));
    m.setSamples(W::Wave, 3, ramp(0, 10));
    Guarded s(16 + 2 * 4);
    length = 4;
    ASSERT_EQ(cnc_rdwavedata(h, 3, 0, 0, &length, s.as<WaveData>()), 0);
    EXPECT_EQ(s.as<WaveData>()->u.signal.signalLetter, 'F');
    EXPECT_EQ(s.as<WaveData>()->u.signal.signalBit, 6);
    // 0x00018123 cut to 16 bits has its top bit set, so the address comes back negative.
    EXPECT_EQ(s.as<WaveData>()->u.signal.signalAddress, static_cast<int16_t>(0x8123));
    EXPECT_TRUE(s.guardIntact());
}

TEST_F(StateWaveform, SampleReadEndsOnAShortBatchOrALaterRefusal) {
    m.setHead(W::Wave, 1, waveHead(5));
    // Fewer samples than one batch asks for. The short answer itself ends the read, so no second
    // request is sent.
    m.setSamples(W::Wave, 1, ramp(10, 500));
    Guarded g(16 + 2 * 1000);
    int32_t length = 1000;
    ASSERT_EQ(cnc_rdwavedata(h, 1, 0, 0, &length, g.as<WaveData>()), 0);
    EXPECT_EQ(length, 500);
    EXPECT_EQ(blocksOf(134).size(), 1u);
    EXPECT_EQ(sampleAt(g, 16, 499), 509);
    EXPECT_TRUE(g.untouched(16 + 2 * 500, g.n));

    // Exactly one batch's worth: the second batch is refused with 5, the first stands.
    e.clearReceived();
    // A full batch does not show that the data has ended, so another request is needed, and its
    // refusal means the end and not an error.
    m.setSamples(W::Wave, 1, ramp(0, 716));
    length = 1000;
    ASSERT_EQ(cnc_rdwavedata(h, 1, 0, 0, &length, g.as<WaveData>()), 0);
    EXPECT_EQ(length, 716);
    EXPECT_EQ(blocksOf(134).size(), 2u);

    // On the first batch the same refusal fails the call, and the length stays.
    e.pushCommandReply(134, emu::refusal(5, 3, 4));
    length = 1000;
    EXPECT_EQ(cnc_rdwavedata(h, 1, 0, 0, &length, g.as<WaveData>()), 5);
    EXPECT_EQ(length, 1000);
    TelmaDetail d{};
    ASSERT_EQ(cnc_getdtailerr(h, &d), 0);
    EXPECT_EQ(d.detail1, 3);
    EXPECT_EQ(d.detail2, 4);
    // The error line shows the length by its value.
    EXPECT_TRUE(ringlog::contains("cnc_rdwavedata(" + hs() + " 1 0 0 1000 " + ptrText(g.buf.data()) + "): 5 3 4"));
}

TEST_F(StateWaveform, RepliesWithMoreSamplesThanAskedAreClampedToTheLength) {
    m.setHead(W::Wave, 1, waveHead(5));
    emu::Be many;
    // 900 samples arrive where 10 were asked for. The copy has to go by what the caller still has
    // room for and not by the size of the reply.
    for (uint16_t i = 0; i < 900; ++i) many.u16(i);
    e.pushCommandReply(134, emu::dataResp(many.b));
    Guarded g(16 + 2 * 10);
    int32_t length = 10;
    ASSERT_EQ(cnc_rdwavedata(h, 1, 0, 0, &length, g.as<WaveData>()), 0);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(sampleAt(g, 16, 9), 9);
    EXPECT_TRUE(g.guardIntact());

    // The same over the third form and the remote one; an odd byte is no sample.
    m.setHead(W::Wave3, 8, std::vector<uint8_t>(36, 0));
    // The third form's head is 36 bytes on the wire and the remote one 28.
    m.setHead(W::Remote, 8, std::vector<uint8_t>(28, 0));
    auto odd = many.b;
    // Makes 1801 bytes, so a byte count rounded up would produce one sample too many.
    odd.push_back(0x77);
    for (uint16_t cmd : {555, 325}) e.pushCommandReply(cmd, emu::dataResp(odd));
    // The record heads take 20 and 22 bytes, so the samples start at a different offset in each
    // form.
    Guarded g3(20 + 2 * 10), gr(22 + 2 * 10);
    length = 10;
    ASSERT_EQ(cnc_rdwavedata3(h, 8, 0, &length, g3.as<WaveData3>()), 0);
    EXPECT_EQ(length, 10);
    EXPECT_TRUE(g3.guardIntact());
    length = 10;
    ASSERT_EQ(cnc_rdrmtwavedt(h, 8, 0, &length, gr.as<RemoteWaveData>()), 0);
    EXPECT_EQ(length, 10);
    EXPECT_TRUE(gr.guardIntact());
}

TEST_F(StateWaveform, SampleArgumentsAreCheckedBeforeAnyExchange) {
    WaveData d{};
    WaveData3 d3{};
    RemoteWaveData dr{};
    struct Case { int32_t start, length; short code; };
    // The start is checked before the length: -1 with length 0 gives 5, not 2. The length must
    // come back unchanged in these cases.
    const Case cases[] = {{-1, 10, 5}, {0, 0, 2}, {0, -3, 2}, {-1, 0, 5}};
    const size_t before = e.receivedCount();
    for (const Case& c : cases) {
        int32_t length = c.length;
        EXPECT_EQ(cnc_rdwavedata(h, 1, 0, c.start, &length, &d), c.code);
        EXPECT_EQ(cnc_rdwavedata3(h, 1, c.start, &length, &d3), c.code);
        EXPECT_EQ(cnc_rdrmtwavedt(h, 1, c.start, &length, &dr), c.code);
        EXPECT_EQ(length, c.length);
    }
    // A missing length pointer gives the same code as a length of zero.
    EXPECT_EQ(cnc_rdwavedata(h, 1, 0, 0, nullptr, &d), 2);
    EXPECT_EQ(e.receivedCount(), before);
    // A call stopped by its own checks is logged as well. With no controller answer behind it,
    // both detail words are 0.
    EXPECT_TRUE(ringlog::contains("cnc_rdwavedata(" + hs() + " 1 0 -1 10 " + ptrText(&d) + "): 5 0 0"));
    EXPECT_TRUE(ringlog::contains("cnc_rdwavedata3(" + hs() + " 1 0 0 " + ptrText(&d3) + "): 2 0 0"));
}

TEST_F(StateWaveform, ThirdFormMapsTheChannelAfterTheHeadExchange) {
    emu::Be head;
    // The long head is 36 bytes. The address 0x0001FFFE becomes -2 when cut to 16 bits.
    head.u16(13).u16(0).u16(3).u8(2).u8(7).u32(0x0001FFFE).u32(0x11112222).u32(0x3333).u32(0);
    head.u16(1999).u16(12).u16(0x0105).u16(4).u16(5).u16(6);
    struct Case { short channel; int32_t mapped; };
    // The low channels get 128 added, so 3 becomes 131. From 8 on, 56 is added, so 8 becomes 64
    // and 40 becomes 96.
    const Case good[] = {{0, 128}, {2, 130}, {3, 131}, {8, 64}, {9, 65}, {40, 96}};
    for (const Case& c : good) {
        e.clearReceived();
        // The head is stored under the caller's channel and the samples under the mapped one,
        // because the library asks for them that way. The same number for both would leave one
        // request without data.
        m.setHead(W::Wave3, c.channel, head.b);
        m.setSamples(W::Wave3, c.mapped, ramp(100, 3));
        Guarded g(20 + 2 * 3);
        int32_t length = 3;
        ASSERT_EQ(cnc_rdwavedata3(h, c.channel, 0, &length, g.as<WaveData3>()), 0) << c.channel;
        auto batches = blocksOf(555);
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ((std::vector<int32_t>{batches[0].a1, batches[0].a2, batches[0].a3, batches[0].a4}),
                  (std::vector<int32_t>{c.mapped, 0, 3, 0}));
        EXPECT_EQ(blocksOf(554)[0].a1, c.channel);
        EXPECT_EQ(sampleAt(g, 20, 2), 102);
        const WaveData3& d = *g.as<WaveData3>();
        // The record shows the channel the caller passed, not the mapped number.
        EXPECT_EQ(d.channel, c.channel);
        EXPECT_EQ(d.kind, 13);
        EXPECT_EQ(d.u.signal.signalPath, 3);
        EXPECT_EQ(d.u.signal.signalLetter, 'G');
        EXPECT_EQ(d.u.signal.signalBit, 7);
        EXPECT_EQ(d.u.signal.signalAddress, -2);
        EXPECT_TRUE(g.untouched(10, 12));
        EXPECT_EQ(d.year, 99);
        EXPECT_EQ(d.month, 12);
        EXPECT_EQ(d.day, 5);
        EXPECT_EQ(d.second, 6);
        EXPECT_EQ(d.headValue, 0x3333);
        EXPECT_TRUE(g.guardIntact());
    }
    // Numbers between the two groups, above 40 or below 0 have no mapping. That is found after the
    // head exchange, so one head request goes out, no sample request follows and the result is 3.
    for (short bad : {4, 5, 7, 41, -1}) {
        e.clearReceived();
        m.setHead(W::Wave3, bad, head.b);
        Guarded g(20 + 2 * 3);
        int32_t length = 3;
        EXPECT_EQ(cnc_rdwavedata3(h, bad, 0, &length, g.as<WaveData3>()), 3) << bad;
        EXPECT_EQ(blocksOf(554).size(), 1u);
        EXPECT_TRUE(blocksOf(555).empty());
        EXPECT_EQ(length, 3);
    }
}

// ---- remote waveform ----

TEST_F(StateWaveform, RemoteSettingsTravelInUnitsOf8) {
    struct Case { int16_t field; int32_t wire; int16_t back; };
    // The division is a shift by three and rounds down, so 801 gives 100 and reads back as 800,
    // while -9 gives -2 and reads back as -16.
    const Case cases[] = {{800, 100, 800}, {801, 100, 800}, {7, 0, 0}, {-8, -1, -8}, {-9, -2, -16},
                          {32767, 4095, 32760}, {-32768, -4096, -32768}};
    for (const Case& c : cases) {
        RemoteWaveParams p{};
        p.kind = 2;
        p.setting2 = c.field;
        // Negating -32768 does not fit in 16 bits and gives -32768 again. The check below repeats
        // the cast to expect the same.
        p.setting3 = static_cast<int16_t>(-c.field);
        ASSERT_EQ(cnc_wrrmtwaveprm(h, &p), 0);
        const auto wire = m.params(W::Remote);
        EXPECT_EQ(static_cast<int32_t>(be32(wire, 24)), c.wire) << c.field;
        EXPECT_EQ(static_cast<int32_t>(be32(wire, 28)), static_cast<int32_t>(static_cast<int16_t>(-c.field)) >> 3);
        RemoteWaveParams r{};
        ASSERT_EQ(cnc_rdrmtwaveprm(h, &r, 0), 0);
        EXPECT_EQ(r.setting2, c.back) << c.field;
    }
}

TEST_F(StateWaveform, RemoteHeadByKind) {
    RemoteWaveParams p{};
    p.kind = 1;
    // The order changes on the wire: the third field goes first, so 5, -2, -3 is sent for -2, -3,
    // 5.
    p.u.kind1 = {-2, -3, 5};
    p.setting1 = 0x01020304;
    p.selectorA = 7;
    p.selectorB = 8;
    ASSERT_EQ(cnc_wrrmtwaveprm(h, &p), 0);
    emu::Be want;
    // A 36-byte head, then 256 bytes for 32 entries of 8. The entries are zero because neither
    // selector is 99.
    want.u16(1).u16(0).u32(0).i32(5).i32(-2).i32(-3).u32(0x01020304).u32(0).u32(0).u16(7).u16(8).zeros(256);
    auto sent = blocksOf(320);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, want.b);
    Guarded g(sizeof(RemoteWaveParams));
    ASSERT_EQ(cnc_rdrmtwaveprm(h, g.as<RemoteWaveParams>(), 3), 0);
    EXPECT_EQ(blocksOf(319)[0].a1, 3);
    const RemoteWaveParams& r = *g.as<RemoteWaveParams>();
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.u.kind1.kindWord, -2);
    EXPECT_EQ(r.u.kind1.kindByte1, -3);
    EXPECT_EQ(r.u.kind1.kindByte2, 5);
    EXPECT_EQ(r.setting1, 0x01020304u);
    EXPECT_EQ(r.selectorB, 8);
    EXPECT_TRUE(g.untouched(2, 4));
    // The range runs on to the end of the guard, so it covers the entry array and the bytes after
    // the record.
    EXPECT_TRUE(g.untouched(offsetof(RemoteWaveParams, entries), g.n + 64));

    p = RemoteWaveParams{};
    p.kind = 4;
    p.u.signal = {9, 3, -4};
    ASSERT_EQ(cnc_wrrmtwaveprm(h, &p), 0);
    emu::Be want2;
    // For a signal, the 12 bytes that hold the three numbers of kind 1 are sent as zeros, which
    // keeps the first setting at byte 20.
    want2.u16(4).u8(9).u8(3).i32(-4).zeros(12).u32(0).u32(0).u32(0).u16(0).u16(0).zeros(256);
    EXPECT_EQ(blocksOf(320)[1].data, want2.b);
    RemoteWaveParams r2{};
    ASSERT_EQ(cnc_rdrmtwaveprm(h, &r2, 0), 0);
    EXPECT_EQ(r2.u.signal.signalArea, 9);
    EXPECT_EQ(r2.u.signal.signalBit, 3);
    EXPECT_EQ(r2.u.signal.signalAddress, -4);

    // Its error line lists the handle and the record only.
    e.pushCommandReply(319, emu::refusal(5, 6, 7));
    // The third argument, 12, is passed to the controller but does not appear in the logged line.
    EXPECT_EQ(cnc_rdrmtwaveprm(h, &r2, 12), 5);
    EXPECT_TRUE(ringlog::contains("cnc_rdrmtwaveprm(" + hs() + " " + ptrText(&r2) + "): 5 6 7"));
}

TEST_F(StateWaveform, RemoteSelectorsChooseTheEntriesThatTravel) {
    struct Case { uint16_t a, b; int entries; };
    // A selector of exactly 99 adds 16 entries, counted from entry 0 whichever of the two it is.
    // So 99 and 0 send the same 16 as 0 and 99, and the neighbours 98 and 100 add none.
    const Case cases[] = {{99, 99, 32}, {99, 0, 16}, {0, 99, 16}, {0, 0, 0}, {98, 100, 0}};
    for (const Case& c : cases) {
        RemoteWaveParams p{};
        p.kind = 2;
        p.selectorA = c.a;
        p.selectorB = c.b;
        // The whole array is filled, so a zero on the wire means that the entry was held back and
        // not that it was empty.
        for (int i = 0; i < 32; ++i) p.entries[i] = {static_cast<uint8_t>(i + 1), 1, static_cast<int16_t>(-1 - i)};
        ASSERT_EQ(cnc_wrrmtwaveprm(h, &p), 0);
        const auto wire = m.params(W::Remote);
        for (int i = 0; i < 32; ++i) {
            const bool sent = i < c.entries;
            // An entry takes 8 bytes on the wire, with the area in its first byte and the address
            // in its last four.
            EXPECT_EQ(wire[36 + 8 * i], sent ? i + 1 : 0) << c.a << " " << c.b << " " << i;
            EXPECT_EQ(static_cast<int32_t>(be32(wire, 36 + 8 * i + 4)), sent ? -1 - i : 0);
            EXPECT_EQ(be16(wire, 36 + 8 * i + 2), 0);
        }
        // Reading moves as many entries and leaves the rest of the record alone.
        std::vector<uint8_t> image(292, 0);
        put16(image, 32, c.a);
        put16(image, 34, c.b);
        for (int i = 0; i < 32; ++i) {
            image[36 + 8 * i] = static_cast<uint8_t>(100 + i);
            // The address has a bit above 16 that must be dropped, leaving i.
            put32(image, 36 + 8 * i + 4, 0x00010000u + static_cast<uint32_t>(i));
        }
        m.setParams(W::Remote, image);
        Guarded g(sizeof(RemoteWaveParams));
        ASSERT_EQ(cnc_rdrmtwaveprm(h, g.as<RemoteWaveParams>(), 0), 0);
        const RemoteWaveParams& r = *g.as<RemoteWaveParams>();
        for (int i = 0; i < c.entries; ++i) {
            EXPECT_EQ(r.entries[i].entryArea, 100 + i);
            EXPECT_EQ(r.entries[i].entryAddress, i);
        }
        // An entry takes 4 bytes in the record, so with 16 entries the array is untouched from
        // byte 64 on.
        EXPECT_TRUE(g.untouched(offsetof(RemoteWaveParams, entries) + 4 * c.entries, g.n));
        EXPECT_TRUE(g.guardIntact());
    }
}

TEST_F(StateWaveform, RemoteSamplesFillTheirHeadAndBatchLikeTheWaveform) {
    emu::Be head;
    // The first word reaches the record multiplied by 8 and cut to 16 bits: 0x11001 * 8 = 0x88008,
    // which leaves 0x8008.
    head.u32(0x00011001).u16(6).u16(2024).u16(0x0107).u16(8).u16(9).u16(10).u16(11).u16(0xABCD);
    head.u32(0xCAFEF00D).u32(0x0002BEEF);
    m.setHead(W::Remote, 4, head.b);
    m.setSamples(W::Remote, 4, ramp(0, 2000));
    Guarded g(22 + 2 * 1000);
    int32_t length = 1000;
    ASSERT_EQ(cnc_rdrmtwavedt(h, 4, 50, &length, g.as<RemoteWaveData>()), 0);
    EXPECT_EQ(length, 1000);
    EXPECT_EQ(blocksOf(324)[0].a1, 4);
    auto batches = blocksOf(325);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ((std::vector<int32_t>{batches[0].a1, batches[0].a2, batches[0].a3}), (std::vector<int32_t>{4, 50, 716}));
    // The second batch starts at 50 + 716 = 766 and asks for the 284 samples still missing.
    EXPECT_EQ((std::vector<int32_t>{batches[1].a1, batches[1].a2, batches[1].a3}), (std::vector<int32_t>{4, 766, 284}));
    const RemoteWaveData& d = *g.as<RemoteWaveData>();
    EXPECT_EQ(d.channel, 4);
    EXPECT_EQ(d.kind, 6);
    // The low byte of 2024 is 232, unlike the 24 that the other two forms would give.
    EXPECT_EQ(d.year, 2024 & 0xFF);  // no reduction to two digits
    EXPECT_EQ(d.month, 7);
    EXPECT_EQ(d.second, 11);
    EXPECT_EQ(d.headScaled, 0x8008);
    EXPECT_EQ(d.headWord, 0xABCD);
    EXPECT_TRUE(g.untouched(14, 16));
    EXPECT_EQ(d.headLong, 0xCAFEF00Du);
    EXPECT_EQ(d.headValue, 0xBEEF);
    EXPECT_EQ(sampleAt(g, 22, 0), 50);
    // The last sample is number 50 + 999, which falls in the second batch.
    EXPECT_EQ(sampleAt(g, 22, 999), 1049);
    EXPECT_TRUE(g.guardIntact());
}

// ---- saved signals ----

TEST_F(StateWaveform, SavedSignalAddressesTravelAndComeBack) {
    SavedSignalAddress in[16] = {};
    for (int i = 0; i < 16; ++i) in[i] = {static_cast<uint8_t>(i + 1), 0, static_cast<int16_t>(-100 * i), static_cast<uint16_t>(0x8000 + i)};
    // Four more elements than the 16 results, to catch a write past the end.
    unsigned short results[16 + 4];
    std::memset(results, 0xA5, sizeof results);
    std::vector<uint16_t> answer(16);
    for (int i = 0; i < 16; ++i) answer[i] = static_cast<uint16_t>(i * 3);
    m.setWriteResults(answer);
    ASSERT_EQ(cnc_wrsavsigadr(h, in, results), 0);
    emu::Be want;
    // On the wire the 16-bit word comes before the address, and the address is widened to 32 bits
    // with its sign. In the record the address comes first.
    for (int i = 0; i < 16; ++i) want.u8(static_cast<uint8_t>(i + 1)).u8(0).u16(static_cast<uint16_t>(0x8000 + i)).i32(-100 * i);
    EXPECT_EQ(m.signalAddresses(), want.b);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(results[i], i * 3);
    EXPECT_EQ(results[16], 0xA5A5);

    Guarded g(sizeof(SavedSignalAddress) * 16);
    ASSERT_EQ(cnc_rdsavsigadr(h, g.as<SavedSignalAddress>(), 2), 0);
    // The last argument travels as the first one of the block.
    EXPECT_EQ(blocksOf(326)[0].a1, 2);
    const SavedSignalAddress* out = g.as<SavedSignalAddress>();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(out[i].entryArea, i + 1);
        EXPECT_EQ(out[i].entryAddress, -100 * i);
        EXPECT_EQ(out[i].entryWord, 0x8000 + i);
        // The second byte of the six-byte entry belongs to no field and keeps the caller's
        // contents.
        EXPECT_TRUE(g.untouched(6 * i + 1, 6 * i + 2));
    }
    EXPECT_TRUE(g.guardIntact());

    e.pushCommandReply(326, emu::refusal(3, 1, 1));
    EXPECT_EQ(cnc_rdsavsigadr(h, g.as<SavedSignalAddress>(), 9), 3);
    EXPECT_TRUE(ringlog::contains("cnc_rdsavsigadr(" + hs() + " " + ptrText(g.buf.data()) + "): 3 1 1"));
}

TEST_F(StateWaveform, RefusedAddressWriteStillDeliversTheEntryResults) {
    emu::Be data;
    // Just entry 4 is marked with 5, so the results must be copied in place and not filled with
    // the call's own code.
    for (int i = 0; i < 16; ++i) data.u16(static_cast<uint16_t>(i == 4 ? 5 : 0));
    emu::Resp refused = emu::refusal(5, 7, 9);
    // A refusal can carry data, and the caller needs it to see which entry was at fault.
    refused.data = data.b;
    e.pushCommandReply(327, refused);
    SavedSignalAddress in[16] = {};
    unsigned short results[16];
    std::memset(results, 0xA5, sizeof results);
    EXPECT_EQ(cnc_wrsavsigadr(h, in, results), 5);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(results[i], i == 4 ? 5 : 0) << i;
    TelmaDetail d{};
    ASSERT_EQ(cnc_getdtailerr(h, &d), 0);
    EXPECT_EQ(d.detail1, 7);
    // The refusal said 7 and 9, but this call passes on the first detail word alone and reports
    // the second as 0.
    EXPECT_EQ(d.detail2, 0);

    // A refusal without data gives zero results, never what the buffer held.
    e.pushCommandReply(327, emu::refusal(5, 7, 9));
    std::memset(results, 0xA5, sizeof results);
    EXPECT_EQ(cnc_wrsavsigadr(h, in, results), 5);
    // The 0xA5 fill is gone from the 16 results, so they are written on failure as well.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(results[i], 0) << i;
}

TEST_F(StateWaveform, SavedBytesGoIn1432ByteBatches) {
    std::vector<uint8_t> bytes(5000);
    // The pattern repeats after 256 bytes, which does not divide 1432, so a batch put in the wrong
    // place fails the comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    m.setSavedBytes(15, bytes);
    Guarded g(3000);
    unsigned short length = 3000;
    ASSERT_EQ(cnc_rdsavsigdata(h, 15, 10, g.data(), &length), 0);
    EXPECT_EQ(length, 3000);
    auto batches = blocksOf(328);
    ASSERT_EQ(batches.size(), 3u);
    // The start moves on by what was read: 10 + 1432 = 1442, then 2874. The last request asks for
    // 3000 - 2864 = 136 bytes.
    const int32_t want[3][3] = {{15, 10, 1432}, {15, 1442, 1432}, {15, 2874, 136}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((std::vector<int32_t>{batches[i].a1, batches[i].a2, batches[i].a3}),
                  (std::vector<int32_t>{want[i][0], want[i][1], want[i][2]}));
    EXPECT_EQ(std::memcmp(g.data(), bytes.data() + 10, 3000), 0);
    EXPECT_TRUE(g.guardIntact());

    // The area ends after one batch: the refusal with 4 ends the read.
    m.setSavedBytes(2, std::vector<uint8_t>(1432, 0x3C));
    Guarded one(3000);
    length = 3000;
    ASSERT_EQ(cnc_rdsavsigdata(h, 2, 0, one.data(), &length), 0);
    EXPECT_EQ(length, 1432);
    EXPECT_EQ(one.buf[1431], 0x3C);
    EXPECT_TRUE(one.untouched(1432, one.buf.size()));

    // A reply longer than asked is cut at the caller's length.
    e.pushCommandReply(328, emu::dataResp(std::vector<uint8_t>(2000, 0x5A)));
    Guarded small(100);
    length = 100;
    ASSERT_EQ(cnc_rdsavsigdata(h, 2, 0, small.data(), &length), 0);
    EXPECT_EQ(length, 100);
    EXPECT_EQ(small.buf[99], 0x5A);
    EXPECT_TRUE(small.guardIntact());

    // A first refusal with 4 fails the call.
    length = 10;
    // No bytes were stored for area 3, so the first batch is refused. With nothing read before it,
    // code 4 is returned and the length stays at 10.
    EXPECT_EQ(cnc_rdsavsigdata(h, 3, 0, small.data(), &length), 4);
    EXPECT_EQ(length, 10);
}

TEST_F(StateWaveform, SavedByteArgumentsAreCheckedBeforeAnyExchange) {
    uint8_t buf[8];
    struct Case { unsigned short area; short start; unsigned short length; short code; };
    // The checks run in the order area, start, length. A bad area gives 3 even when the other two
    // are wrong as well, and a negative start gives 4 even with length 0.
    const Case cases[] = {{16, 0, 4, 3}, {0xFFFF, -1, 0, 3}, {0, -1, 4, 4}, {0, -1, 0, 4}, {0, 0, 0, 2}};
    const size_t before = e.receivedCount();
    for (const Case& c : cases) {
        unsigned short length = c.length;
        EXPECT_EQ(cnc_rdsavsigdata(h, c.area, c.start, buf, &length), c.code) << c.area << " " << c.start;
        EXPECT_EQ(length, c.length);
    }
    // The count has not moved, so these cases were turned down without asking the controller.
    EXPECT_EQ(e.receivedCount(), before);
}

}  // namespace
