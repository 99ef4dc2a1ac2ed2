/*
 * Answers requests for compensation tables and related data, largely with values computed from the
 * numbers in the request, so replies can be predicted without loading tables. The constructor
 * routes its commands to answer, which locks the mutex and either builds the reply in place or
 * calls a read or write method. Writes to the byte, volumetric, rotary and ecam tables go into
 * maps that reads consult before falling back to a formula, and the getters repeat that formula.
 * Byte tables, check data, groups, ecam data and servo lists must be defined for a path first;
 * until then reads of them are refused with 3.
 */
#include "model_ncdata_comp.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

namespace emu {

namespace {

int32_t at32(const std::vector<uint8_t>& d, size_t at) {
    return at + 4 <= d.size() ? static_cast<int32_t>(rd32(d.data() + at)) : 0;
}
// One value in 8 bytes. intchkWrite steps by the same 8 bytes and uses the first four.
void item(Be& be, int32_t v) { be.i32(v).u16(0).u16(0xFFFF); }
uint64_t bitsOf(double d) {
    uint64_t u;
    // memcpy is the defined way to reach the bits of a double; reading through a cast pointer
    // would break the aliasing rules.
    std::memcpy(&u, &d, 8);
    return u;
}
// The high word goes first: 0.5 is sent as 0x3FE00000, then 0.
void dbl(Be& be, double d) {
    const uint64_t u = bitsOf(d);
    be.u32(static_cast<uint32_t>(u >> 32)).u32(static_cast<uint32_t>(u));
}

// Most numbers per request at two bytes each: 716 fill a reply of 1432 bytes, 710 make a write of
// 1420.
constexpr uint32_t kPitchRead = 716, kPitchWrite = 710;

}  // namespace

CompModel::CompModel(Emulator& e) {
    // The handler keeps this, so the model must outlive the emulator's use of it. A command added
    // here also needs a case in answer, or it is refused with 1.
    for (uint16_t cmd : {18, 19, 20, 338, 340, 341, 222, 223, 224, 121, 122, 123, 119, 120, 291, 292, 293, 294,
                         715, 714, 713, 716, 717, 403, 399, 398, 397, 724, 725, 636, 637, 424, 425, 417, 418, 420,
                         421, 422, 423})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

void CompModel::defineBytes(ByteTable t, int path, int32_t count) {
    std::lock_guard g(m_);
    byteCount_[{t, path}] = count;
}
// Stores without looking at the count: byteAt returns a number past it, but readBytes stops before
// it.
void CompModel::setByte(ByteTable t, int path, int32_t number, int8_t v) {
    std::lock_guard g(m_);
    bytes_[{t, path, number}] = v;
}
int8_t CompModel::byteAt(ByteTable t, int path, int32_t number) const {
    std::lock_guard g(m_);
    auto it = bytes_.find({t, path, number});
    // Must stay the same as the formula in readBytes. The cast wraps: number 19 gives 133, which
    // becomes -123.
    return it != bytes_.end() ? it->second : static_cast<int8_t>(number * 7);
}
int32_t CompModel::volc(int path, int32_t point, int32_t axis) const {
    std::lock_guard g(m_);
    auto it = volc_.find({path, point, axis});
    // The same fallback as in volcRead: point 12, axis 3 gives 123.
    return it != volc_.end() ? it->second : 10 * point + axis;
}
int32_t CompModel::rotary(int path, int32_t entry, int i) const {
    std::lock_guard g(m_);
    auto it = rotary_.find({path, entry, i});
    return it != rotary_.end() ? it->second : 100 * entry + i;
}
void CompModel::defineIntChk(int path, int32_t type, int32_t lo, int32_t hi, int v) {
    std::lock_guard g(m_);
    // One v is kept per path and type, and intchkWrite indexes each number's vector with it, so
    // further ranges of the same pair must be defined with the same v.
    intchkV_[{path, type}] = v;
    for (int32_t n = lo; n <= hi; ++n) {
        std::vector<int32_t> x;
        // Type -2, number 3 and v = 2 give 3020 and 3021.
        for (int i = 0; i < v; ++i) x.push_back(1000 * n + 10 * std::abs(type) + i);
        intchk_[{path, type, n}] = x;
    }
}
std::vector<int32_t> CompModel::intchk(int path, int32_t type, int32_t number) const {
    std::lock_guard g(m_);
    auto it = intchk_.find({path, type, number});
    return it == intchk_.end() ? std::vector<int32_t>{} : it->second;
}
void CompModel::defineGroups(int path, int32_t count) {
    std::lock_guard g(m_);
    groups_[path] = count;
}
// Shows what command 120 stored. groupsRead does not look at these values and goes on sending
// computed groups.
int32_t CompModel::groupWritten(int path, int32_t number) const {
    std::lock_guard g(m_);
    auto it = groupWritten_.find({path, number});
    return it == groupWritten_.end() ? 0 : it->second;
}
// accept caps what one ecamWrite stores, which lets a write be taken only in part.
void CompModel::defineEcam(int path, int32_t count, uint32_t accept) {
    std::lock_guard g(m_);
    ecamCount_[path] = count;
    ecamAccept_[path] = accept;
}
int32_t CompModel::ecam(int path, int32_t number) const {
    std::lock_guard g(m_);
    auto it = ecam_.find({path, number});
    return it != ecam_.end() ? it->second : 3 * number + 1;
}
void CompModel::defineSvlk(int path, int32_t count) {
    std::lock_guard g(m_);
    svlk_[path] = count;
}

Resp CompModel::answer(const ReqBlock& b) {
    // Held for the whole request, so the methods called below must use the maps and not the public
    // getters, which would lock again.
    std::lock_guard g(m_);
    switch (b.cmd) {
        case 18: return readBytes(b, Pitch);
        case 19: return writeBytes(b, Pitch);
        case 340: return readBytes(b, MspType);
        case 341: return writeBytes(b, MspType);
        case 20: return dataResp(Be().u32(0x00010005).b);
        case 338: {
            Be be;
            for (uint32_t i = 0; i < 3; ++i) be.u32(i).u32(0xAB0000u | (0x100 + i));
            return dataResp(be.b);
        }
        case 222: return volcRead(b);
        case 223: return volcWrite(b);
        case 224: {
            Be be;
            for (int i = 0; i < 20; ++i) be.i32(-i);
            return dataResp(be.b);
        }
        case 121: return intchkRead(b);
        case 122: return intchkWrite(b);
        case 123: return dataResp(Be().u32(0x00020009).b);
        case 119: return groupsRead(b);
        case 120: {
            // Takes up to 355 values of 4 bytes, 1420 bytes in all, and stores them from number a1
            // on without consulting the group count.
            const size_t n = b.data.size() / 4;
            if (n == 0 || n > 355) return refusal(2);
            for (size_t i = 0; i < n; ++i) groupWritten_[{b.path, b.a1 + static_cast<int32_t>(i)}] = at32(b.data, 4 * i);
            return dataResp({});
        }
        case 291: case 294: return dataResp({});
        case 292: return dataResp(Be().u16(static_cast<uint16_t>(b.a1 + 1)).u16(0).b);
        case 293: return dataResp(Be().u16(77).b);
        case 715: {
            // Entry numbers travel in the controller's own order: here, the host's.
            auto entry = [](Be& be, uint8_t flags, char letter, uint32_t number) {
                be.u8(flags).u8(static_cast<uint8_t>(letter)).bytes(&number, 4).u16(0);
            };
            Be be;
            if (b.a1 == 1) {
                be.u8(1).u8(0x42);
                entry(be, 0x05, 'X', 12);
                entry(be, 0x80, 'Y', 12345);
            } else {
                be.u8(1).u8(0x43);
                entry(be, 0xFF, 'G', 9999);
                entry(be, 0x01, 'F', 7);
            }
            return dataResp(be.b);
        }
        case 714: {
            Be be;
            // a2 = 3 gives five pairs, (0, 0) to (4, 40), so a reader has to keep to the count it
            // asked for.
            for (int32_t i = 0; i < b.a2 + 2; ++i) be.i32(i).i32(10 * i);   // two more than asked
            return dataResp(be.b);
        }
        case 713: {
            Be be;
            be.i32(7);
            // a1 shifts the values: with a1 = 2 the three groups start at 102, 202 and 302.
            for (int32_t e = 0; e < 3; ++e)
                for (int32_t j = 0; j < 5; ++j) be.i32(100 * (e + 1) + j + b.a1);
            return dataResp(be.b);
        }
        case 716: {
            Be be;
            // a1 = 3 and a3 = 2 give the pairs (0.5, -3) and (1.5, -4).
            for (int32_t i = 0; i < b.a3; ++i) {
                dbl(be, i + 0.5);
                dbl(be, -static_cast<double>(i) - b.a1);
            }
            return dataResp(be.b);
        }
        case 717: {
            Be be;
            for (int32_t i = 0; i < b.a3; ++i) {
                dbl(be, i + 0.25);
                dbl(be, 2.0 * b.a1);
                be.u16(static_cast<uint16_t>(i)).u16(static_cast<uint16_t>(-1 - i)).u8(1).u8(2).u8(3).u8(4);
            }
            return dataResp(be.b);
        }
        // Values such as 0xFFFFFFFF, 0x80000000 and -3 come out differently when a reader takes a
        // field with the wrong sign.
        case 403: return dataResp(Be().u32(0xFFFFFFFFu).u32(5).i32(-3).i32(4).u32(6).u32(0x80000000u).b);
        case 399: return dataResp(Be().u8(1).b);
        case 398: return dataResp(Be().u8(2).b);
        case 397: {
            Be be;
            be.u8(9).u8(8).u8(7).u8(6);
            for (int i = 0; i < 12; ++i) be.i32(-100 - i);
            return dataResp(be.b);
        }
        case 724: return ecamRead(b);
        case 725: return ecamWrite(b);
        case 636: {
            Be be;
            for (int i = 0; i < 15; ++i) be.i32(i - 7 + b.a1);
            for (int i = 0; i < 64; ++i) be.i32(1000 + i).u16(static_cast<uint16_t>(i)).u16(static_cast<uint16_t>(-i));
            return dataResp(be.b);
        }
        // 572 bytes is the length of the reply to 636: 15 values of 4 bytes and 64 records of 8.
        // The data is not kept.
        case 637: return b.data.size() == 572 ? dataResp({}) : refusal(2);
        case 424: case 425: return dataResp({});
        case 417:
            // With data this is a write of a3 two-byte values, checked for length and not stored;
            // without data it reads a list.
            if (!b.data.empty()) return b.data.size() == 2u * static_cast<size_t>(b.a3) ? dataResp({}) : refusal(2);
            return svlkRead(b, 42);
        case 418: return svlkRead(b, 60);
        case 420: return svlkRead(b, 32);
        case 422: return svlkRead(b, 58);
        case 421: {
            // Entries have 32 bytes, as in the reply to 420, and 44 of them make 1408. Nothing is
            // stored, so 420 goes on sending its computed bytes.
            if (b.a3 < 1 || b.a3 > 44 || b.data.size() != 32u * static_cast<size_t>(b.a3)) return refusal(2);
            return dataResp({});
        }
        case 423: {
            Be be;
            be.u16(3);
            for (int i = 0; i < 8; ++i) be.u16(static_cast<uint16_t>(0x0100 + i));
            for (int i = 0; i < 8; ++i) be.u16(static_cast<uint16_t>(0x0200 + i));
            return dataResp(be.b);
        }
        default: return refusal(1);
    }
}

Resp CompModel::readBytes(const ReqBlock& b, ByteTable t) {
    auto c = byteCount_.find({t, b.path});
    if (c == byteCount_.end()) return refusal(3);
    // The length is tested before the start number, so a range wrong in both ways gets 2, not 3.
    if (b.a2 < b.a1 || static_cast<uint32_t>(b.a2 - b.a1 + 1) > kPitchRead) return refusal(2);
    if (b.a1 < 0 || b.a1 >= c->second) return refusal(3);
    Be be;
    // A read that runs past the count is cut short, where writeBytes refuses the whole request.
    for (int32_t n = b.a1; n <= b.a2 && n < c->second; ++n) {
        auto it = bytes_.find({t, b.path, n});
        const int8_t v = it != bytes_.end() ? it->second : static_cast<int8_t>(n * 7);
        // Widened with its sign: -123 goes out as 0xFF85.
        be.u16(static_cast<uint16_t>(static_cast<int16_t>(v)));
    }
    return dataResp(be.b);
}

Resp CompModel::writeBytes(const ReqBlock& b, ByteTable t) {
    auto c = byteCount_.find({t, b.path});
    if (c == byteCount_.end()) return refusal(3);
    // Computed in 64 bits so that far-apart numbers can't overflow. The checks all come before the
    // first store, so a refused write changes nothing.
    const int64_t n = int64_t(b.a2) - b.a1 + 1;
    if (n < 1 || n > kPitchWrite || b.data.size() != 2u * static_cast<size_t>(n)) return refusal(2);
    if (b.a1 < 0 || b.a2 >= c->second) return refusal(3);
    for (int64_t i = 0; i < n; ++i)
        bytes_[{t, b.path, b.a1 + static_cast<int32_t>(i)}] = static_cast<int8_t>(rd16(b.data.data() + 2 * i) & 0xFF);
    return dataResp({});
}

Resp CompModel::volcRead(const ReqBlock& b) {
    Be be;
    // Volumetric form: points a1 to a3 with three axes each. 119 points of 12 bytes make 1428.
    if (b.a2 == 1 && b.a4 == 3) {
        if (b.a3 < b.a1 || b.a3 - b.a1 + 1 > 119 || b.a1 < 1 || b.a3 > 15625) return refusal(2);
        for (int32_t p = b.a1; p <= b.a3; ++p)
            for (int32_t a = 1; a <= 3; ++a) {
                auto it = volc_.find({b.path, p, a});
                be.i32(it != volc_.end() ? it->second : 10 * p + a);
            }
        return dataResp(be.b);
    }
    if (b.a2 == 0 && b.a4 == 6) {
        // Rotary entries are addressed by point numbers, entry e covering 2e - 1 and 2e: a1 = 3
        // and a3 = 6 give entries 2 to 3. An even a1 would start inside an entry and is refused.
        // 59 entries of 24 bytes make 1416.
        const int32_t first = (b.a1 + 1) / 2, last = (b.a3 + 2) / 2 - 1;
        if ((b.a1 & 1) == 0 || last < first || last - first + 1 > 59) return refusal(2);
        for (int32_t e = first; e <= last; ++e)
            for (int i = 0; i < 6; ++i) {
                auto it = rotary_.find({b.path, e, i});
                be.i32(it != rotary_.end() ? it->second : 100 * e + i);
            }
        return dataResp(be.b);
    }
    return refusal(4);
}

Resp CompModel::volcWrite(const ReqBlock& b) {
    // A rotary write carries a2 = 1 and a4 = 3, where the rotary read has 0 and 6. The same
    // arguments can also mean a volumetric write: a1 = 1, a2 = 1, a3 = 2, a4 = 3 is rotary entry 1
    // with 24 bytes, or axes 2 to 3 of point 1 with 8. The data length decides, so a mismatch has
    // to fall through instead of being refused here.
    if (b.a2 == 1 && b.a4 == 3 && (b.a1 & 1) == 1 && b.a3 > b.a1) {
        const int32_t first = (b.a1 + 1) / 2, last = (b.a3 + 2) / 2 - 1;
        if (b.data.size() == 24u * static_cast<size_t>(last - first + 1)) {
            size_t at = 0;
            for (int32_t e = first; e <= last; ++e)
                for (int i = 0; i < 6; ++i, at += 4) rotary_[{b.path, e, i}] = at32(b.data, at);
            return dataResp({});
        }
    }
    // Counts a run from point a1, axis a3 to point a2, axis a4 with the axis turning fastest: from
    // (5, 2) to (6, 1) there are 3 values, (5, 2), (5, 3) and (6, 1).
    const int64_t n = (int64_t(b.a2) - b.a1) * 3 - b.a3 + 1 + b.a4;
    if (b.a3 < 1 || b.a3 > 3 || b.a4 < 1 || b.a4 > 3 || n < 1 || b.data.size() != 4u * static_cast<size_t>(n))
        return refusal(2);
    size_t at = 0;
    int32_t p = b.a1, a = b.a3;
    for (int64_t i = 0; i < n; ++i, at += 4) {
        volc_[{b.path, p, a}] = at32(b.data, at);
        if (++a > 3) { a = 1; ++p; }
    }
    return dataResp({});
}

Resp CompModel::intchkRead(const ReqBlock& b) {
    Be be;
    int found = 0;
    auto v = intchkV_.find({b.path, b.a3});
    // With v = 1, 179 numbers fit. An undefined type passes this test and is refused with 3 below,
    // as nothing is found.
    if (v != intchkV_.end() && static_cast<int64_t>(b.a2 - b.a1 + 1) * v->second * 8 > 1432) return refusal(2);
    for (int32_t n = b.a1; n <= b.a2; ++n) {
        auto it = intchk_.find({b.path, b.a3, n});
        if (it == intchk_.end()) break;
        for (int32_t x : it->second) item(be, x);
        ++found;
    }
    if (found == 0) return refusal(3);
    return dataResp(be.b);
}

Resp CompModel::intchkWrite(const ReqBlock& b) {
    auto w = intchkV_.find({b.path, b.a3});
    if (w == intchkV_.end()) return refusal(3);
    const size_t v = static_cast<size_t>(w->second);
    // The length must match exactly; with v = 1 the cap of 1420 bytes allows 177 numbers.
    if (b.data.size() != 8 * v * static_cast<size_t>(b.a2 - b.a1 + 1) || b.data.size() > 1420) return refusal(2);
    size_t at = 0;
    for (int32_t n = b.a1; n <= b.a2; ++n) {
        auto it = intchk_.find({b.path, b.a3, n});
        // Numbers ahead of an undefined one stay written.
        if (it == intchk_.end()) return refusal(3);
        for (size_t i = 0; i < v; ++i, at += 8) it->second[i] = at32(b.data, at);
    }
    return dataResp({});
}

Resp CompModel::groupsRead(const ReqBlock& b) {
    auto c = groups_.find(b.path);
    if (c == groups_.end() || b.a1 < 1 || b.a1 > c->second) return refusal(3);
    if (b.a2 < 1 || b.a2 > 44) return refusal(2);
    Be be;
    for (int32_t n = b.a1; n < b.a1 + b.a2 && n <= c->second; ++n) {
        // A group takes 32 bytes, so 44 make 1408. Group 30 sends 0x10002, 130 and 7, then the
        // letters a to t, which are the same for each group.
        be.u32(0x10000u | static_cast<uint32_t>(n % 7)).i32(100 + n).u32(static_cast<uint32_t>(n % 23));
        for (int i = 0; i < 20; ++i) be.u8(static_cast<uint8_t>('a' + i));
    }
    return dataResp(be.b);
}

Resp CompModel::ecamRead(const ReqBlock& b) {
    auto c = ecamCount_.find(b.path);
    if (c == ecamCount_.end() || b.a1 < 0 || b.a1 >= c->second) return refusal(3);
    if (b.a2 < 1 || b.a2 > 358) return refusal(2);
    Be be;
    // 358 values fill 1432 bytes; a run past the count is cut short.
    for (int32_t n = b.a1; n < b.a1 + b.a2 && n < c->second; ++n) {
        auto it = ecam_.find({b.path, n});
        be.i32(it != ecam_.end() ? it->second : 3 * n + 1);
    }
    return dataResp(be.b);
}

Resp CompModel::ecamWrite(const ReqBlock& b) {
    auto c = ecamCount_.find(b.path);
    if (c == ecamCount_.end() || b.a1 < 0 || b.a1 >= c->second) return refusal(3);
    if (b.a2 < 1 || b.a2 > 355 || b.data.size() != 4u * static_cast<size_t>(b.a2)) return refusal(2);
    uint32_t took = 0;
    // Stops at the end of the request, at the count or at the accept limit, whichever comes first,
    // and the reply says how many were stored. With a count of 100 and no lower limit, 10 values
    // from a1 = 95 store 5.
    for (int32_t i = 0; i < b.a2 && b.a1 + i < c->second && took < ecamAccept_[b.path]; ++i, ++took)
        ecam_[{b.path, b.a1 + i}] = at32(b.data, 4 * static_cast<size_t>(i));
    return dataResp(Be().u32(took).b);
}

Resp CompModel::svlkRead(const ReqBlock& b, int size) {
    const bool two = b.cmd == 417 || b.cmd == 418;
    // 417 and 418 carry the first entry and the count in a2 and a3, the other lists in a1 and a2.
    const int32_t first = two ? b.a2 : b.a1, k = two ? b.a3 : b.a2;
    // Each limit keeps the leading count word and the entries within 1432 bytes; 417 fills it
    // exactly with 34 x 42 + 4.
    const int32_t most = b.cmd == 417 ? 34 : b.cmd == 418 ? 23 : b.cmd == 420 ? 44 : 24;
    auto c = svlk_.find(b.path);
    if (c == svlk_.end() || first < 1 || first > c->second) return refusal(3);
    if (k < 1 || k > most) return refusal(2);
    // Cut at the end of the list: with 10 entries defined, first = 8 and k = 5 send 3.
    const int32_t n = std::min(k, c->second - first + 1);
    Be be;
    be.u32(static_cast<uint32_t>(n));
    for (int32_t e = first; e < first + n; ++e)
        for (int off = 0; off < size; ++off) be.u8(static_cast<uint8_t>((e + off) & 0xFF));
    return dataResp(be.b);
}

void attachNcCompModel(Emulator& e) {
    // The registered handlers point to these models, so they have to stay in place after this
    // function returns.
    static std::deque<std::unique_ptr<CompModel>> kept;   // for the life of the process
    kept.push_back(std::make_unique<CompModel>(e));
    // Only path 1 gets data. Reads of msp type bytes, ecam data and servo lists are refused with 3
    // here, while volumetric and rotary reads need no definition.
    kept.back()->defineBytes(CompModel::Pitch, 1, 2000);
    kept.back()->defineIntChk(1, 0, 1, 10, 1);
    kept.back()->defineGroups(1, 100);
}

}  // namespace emu
