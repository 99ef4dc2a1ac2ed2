/*
 * Answers the C-executor, FROM and SRAM commands straight from the fields of State and keeps
 * transferred files in a map. A test fills State before the requests and reads it afterwards. Each
 * handler shares ownership of State and holds its mutex while it builds a reply. state() hands out
 * a reference without locking, so a test that touches it while requests run must lock m itself.
 */
#include "model_programs_cexec.h"

#include <algorithm>
#include <cstring>

namespace emu {

namespace {

Resp result(int16_t code, uint16_t d1 = 0, uint16_t d2 = 0) {
    Resp r;
    r.result = code;
    r.d1 = d1;
    r.d2 = d2;
    return r;
}
Resp withData(std::vector<uint8_t> d) {
    Resp r;
    r.data = std::move(d);
    return r;
}
// Cuts or zero-pads s to exactly n bytes, which keeps the entries at a fixed size. A text of n
// bytes or more leaves no NUL at the end. Returns the same Be for chaining.
Be& field(Be& be, const std::string& s, size_t n) {
    std::string t = s.substr(0, n);
    be.bytes(t.data(), t.size()).zeros(n - t.size());
    return be;
}

// The 0x8005 appends go to the file of data type 0x8004.
std::pair<uint16_t, std::string> fileKey(const TransferStart& s) {
    // Uploads go through this mapping too, so asking for 0x8005 returns the 0x8004 file of that
    // name.
    return {static_cast<uint16_t>(s.dataType == 0x8005 ? 0x8004 : s.dataType), s.name1};
}

}  // namespace

CexecModel::CexecModel(Emulator& e, int addr) : s_(std::make_shared<State>()) {
    std::shared_ptr<State> s = s_;
    e.onCommand(318, [s](const ReqBlock&) {
        std::lock_guard<std::mutex> g(s->m);
        return withData(Be().u32(static_cast<uint32_t>(s->sram.size())).b);
    });
    e.onCommand(366, [s](const ReqBlock&) {
        std::lock_guard<std::mutex> g(s->m);
        return withData(Be().u32(s->sramInfo[0]).u32(s->sramInfo[1]).u32(s->sramInfo[2]).b);
    });
    e.onCommand(316, [s](const ReqBlock& b) {
        std::lock_guard<std::mutex> g(s->m);
        // A start at or past the end is refused, and so is a count below 1; a count that runs over
        // the end is cut. With 100 bytes, a1 = 90 and a2 = 20 return 10. An empty SRAM refuses
        // each read.
        if (b.a1 < 0 || static_cast<size_t>(b.a1) >= s->sram.size() || b.a2 <= 0) return result(3);
        const size_t n = std::min(static_cast<size_t>(b.a2), s->sram.size() - static_cast<size_t>(b.a1));
        return withData(std::vector<uint8_t>(s->sram.begin() + b.a1, s->sram.begin() + b.a1 + n));
    });
    e.onCommand(317, [s](const ReqBlock& b) {
        std::lock_guard<std::mutex> g(s->m);
        if (b.a1 < 0 || static_cast<size_t>(b.a1) >= s->sram.size()) return result(3);
        // Stores the smallest of the data sent, the count in a2 and the room left, and replies
        // with that number. A negative a2 counts as 0, so nothing is stored.
        const size_t n = std::min({b.data.size(), static_cast<size_t>(std::max(b.a2, 0)),
                                   s->sram.size() - static_cast<size_t>(b.a1)});
        std::copy(b.data.begin(), b.data.begin() + n, s->sram.begin() + b.a1);
        return withData(Be().u32(static_cast<uint32_t>(n)).b);
    });
    e.onCommand(346, [s](const ReqBlock& b) {
        std::lock_guard<std::mutex> g(s->m);
        if (b.a1 < 0 || static_cast<size_t>(b.a1) >= s->directory.size()) return result(3);
        Be be;
        // a1 is a 0-based start and a2 a count: 2 and 3 list entries 2, 3 and 4, as far as they
        // exist. Each entry takes 36 bytes.
        for (size_t i = static_cast<size_t>(b.a1); i < s->directory.size() && i < static_cast<size_t>(b.a1 + b.a2); ++i) {
            const CexeEntry& c = s->directory[i];
            field(be, c.name, 12).u32(0xDEADBEEF).u32(c.first).u32(c.second);
            for (uint16_t w : c.words) be.u16(w);
        }
        return withData(be.b);
    });
    e.onCommand(315, [s](const ReqBlock& b) {
        std::lock_guard<std::mutex> g(s->m);
        auto it = s->from.find(b.a1);
        if (it == s->from.end() || it->second.entries.empty()) {
            // An unknown type and one without entries are treated alike. The refusal applies just
            // to the form with a2 = 0 while the flag is set; otherwise the reply is the 16 byte
            // type name, blank if unknown. The detail -2 travels as 65534.
            if (b.a2 == 0 && s->fromOldNotFound) return result(5, static_cast<uint16_t>(-2));
            Be be;
            field(be, it == s->from.end() ? "" : it->second.name, 16);
            return withData(be.b);
        }
        // Older protocols ask with the type alone and get every entry.
        const size_t first = b.a2 > 0 ? static_cast<size_t>(b.a2 - 1) : 0;
        // a2 counts from 1, so a2 = 3 and a3 = 2 give the entries at index 2 and 3. A negative a3
        // gives the name alone.
        const size_t count = b.a2 > 0 ? static_cast<size_t>(std::max(b.a3, 0)) : it->second.entries.size();
        Be be;
        field(be, it->second.name, 16);
        for (size_t i = first; i < it->second.entries.size() && i < first + count; ++i) {
            const FromEntry& f = it->second.entries[i];
            field(be, f.name, 16).u32(f.first).u32(f.second).zeros(4);
        }
        return withData(be.b);
    });
    e.onCommand(304, [s](const ReqBlock& b) {
        std::lock_guard<std::mutex> g(s->m);
        auto it = s->from.find(b.a1);
        // Unlike 315, an unknown type is refused here, while a known type without entries answers
        // its name alone.
        if (it == s->from.end()) return result(3);
        Be be;
        field(be, it->second.name, 16);
        for (const FromEntry& f : it->second.entries) field(be, f.name, 16).u32(f.first);
        return withData(be.b);
    });
    e.onCommand(305, [s](const ReqBlock& b) {
        std::lock_guard<std::mutex> g(s->m);
        // The request is just noted for the test to inspect; the FROM listings stay as they were.
        s->deletes.push_back(b);
        return Resp{};
    });
    e.onCommand(313, [s](const ReqBlock&) {
        std::lock_guard<std::mutex> g(s->m);
        Be be;
        for (const SramArea& a : s->areas) be.u32(a.first).u32(a.second).u32(a.third);
        return withData(be.b);
    });
    e.onCommand(306, [s](const ReqBlock&) {
        std::lock_guard<std::mutex> g(s->m);
        Be be;
        be.u32(s->namesPerArea);
        for (const SramInfoArea& a : s->sramInfoAreas) {
            field(be, a.name, 16).u32(a.value).u32(static_cast<uint32_t>(a.names.size()));
            // Each area gets namesPerArea slots of 16 bytes, blank where names run out, so areas
            // have equal length: 120 bytes with 6 slots. The count before them is the real number
            // of names, even if larger than the slots.
            for (uint32_t k = 0; k < s->namesPerArea; ++k) field(be, k < a.names.size() ? a.names[k] : "", 16);
        }
        return withData(be.b);
    });

    TransferStore store;
    store.downloaded = [s](const TransferStart& st, const std::vector<uint8_t>& data) -> uint16_t {
        std::lock_guard<std::mutex> g(s->m);
        auto& f = s->files[fileKey(st)];
        // 0x8005 alone keeps the earlier content; any other type starts the file afresh. An append
        // to a file that doesn't exist yet creates it.
        if (st.dataType != 0x8005) f.clear();
        f.insert(f.end(), data.begin(), data.end());
        return 0;
    };
    store.uploadSource = [s](const TransferStart& st) -> std::optional<std::vector<uint8_t>> {
        std::lock_guard<std::mutex> g(s->m);
        auto it = s->files.find(fileKey(st));
        if (it == s->files.end()) return std::nullopt;
        return it->second;
    };
    e.setTransferStore(std::move(store), addr);
}

}  // namespace emu
