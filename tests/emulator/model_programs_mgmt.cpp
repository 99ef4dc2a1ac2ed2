/*
 * Answers the program management and execution commands from a program store and one
 * ExecutionState, both kept in a Shared under a single mutex. Selection commands set the main
 * program, the running program and the block, and the reading commands report from them. Some
 * commands work in pairs through that state: 461 searches and 462 fetches the result, 556 opens a
 * save and 557 closes it. Tests read and replace the whole state through state() and setState().
 */
#include "model_programs_mgmt.h"

#include <cctype>
#include <cstdio>
#include <mutex>

namespace emu {

struct ProgramsMgmtModel::Shared {
    explicit Shared(ProgramsModel p) : store(std::move(p)) {}
    mutable std::mutex m;
    ProgramsModel store;
    ExecutionState st;
};

namespace {

constexpr int16_t kRefused = 5;

Resp refused(uint16_t d1 = 0) {
    Resp r;
    r.result = kRefused;
    r.d1 = d1;
    return r;
}
Resp data(const Be& b) {
    Resp r;
    r.data = b.b;
    return r;
}

// Splitting at n newlines gives n + 1 lines, so a text ending in a newline has an empty last line
// and an empty text has one empty line.
std::vector<std::string> lines(const std::vector<uint8_t>& text) {
    std::vector<std::string> out(1);
    for (uint8_t c : text) {
        if (c == '\n') out.emplace_back();
        else out.back().push_back(static_cast<char>(c));
    }
    return out;
}

// Byte offset of line i in the text (its end when there are fewer lines).
size_t lineOffset(const std::vector<uint8_t>& text, uint32_t i) {
    size_t at = 0;
    for (uint32_t k = 0; k < i && at < text.size(); ++at)
        if (text[at] == '\n') ++k;
    return at;
}

// The line whose block starts with N<seq> (leading blanks aside).
std::optional<uint32_t> findSequence(const std::vector<uint8_t>& text, uint32_t seq) {
    auto ls = lines(text);
    for (uint32_t i = 0; i < ls.size(); ++i) {
        const std::string& l = ls[i];
        size_t k = 0;
        while (k < l.size() && l[k] == ' ') ++k;
        // Only blanks are skipped, so a line with another character before its N does not match.
        if (k >= l.size() || l[k] != 'N') continue;
        uint32_t n = 0;
        size_t j = k + 1;
        while (j < l.size() && std::isdigit(static_cast<unsigned char>(l[j]))) n = n * 10 + (l[j++] - '0');
        // At least one digit is needed, or a bare N would pass as sequence 0. Numbers are compared
        // by value, so N0120 is found as 120, and the first match wins.
        if (j > k + 1 && n == seq) return i;
    }
    return std::nullopt;
}

std::string nameOf(uint32_t number) {
    char b[16];
    // Four digits are a minimum: 7 becomes O0007 and 12345 becomes O12345. The longest 32-bit
    // number needs 12 bytes with its NUL, which fits the buffer.
    std::snprintf(b, sizeof b, "O%04u", number);
    return b;
}

}  // namespace

ProgramsMgmtModel::ProgramsMgmtModel(Emulator& e, ProgramsModel store) : s_(std::make_shared<Shared>(std::move(store))) {
    std::shared_ptr<Shared> s = s_;
    // Handlers run under the model's lock.
    auto on = [&e, s](uint16_t cmd, std::function<Resp(Shared&, const ReqBlock&)> f) {
        // Each handler owns a copy of f and a share of the state, and takes nothing from the
        // constructor's frame. The mutex is not recursive, so a handler must work on the Shared it
        // is given and not call state() or setState().
        e.onCommand(cmd, [s, f](const ReqBlock& b) {
            std::lock_guard g(s->m);
            return f(*s, b);
        });
    };
    auto number = [](int32_t v) { return static_cast<uint32_t>(v); };

    on(4, [](Shared& s, const ReqBlock&) {
        for (auto& p : s.store.programs()) s.store.remove(p.number);
        s.st.mainProgram = s.st.runningProgram = s.st.block = 0;
        return Resp{};
    });
    on(5, [number](Shared& s, const ReqBlock& b) {
        if (!s.store.remove(number(b.a1))) return refused();
        if (s.st.mainProgram == number(b.a1)) s.st.mainProgram = 0;
        return Resp{};
    });
    on(455, [number](Shared& s, const ReqBlock& b) {
        auto p = s.store.find(number(b.a1));
        // The new number must be free, so a rename never overwrites a program; renaming one to its
        // own number is refused too.
        if (!p || s.store.find(number(b.a2))) return refused();
        // Removed under the old number before it is put back under the new one; without this step
        // the rename would be a copy, as in 454.
        s.store.remove(p->number);
        p->number = number(b.a2);
        p->name = nameOf(p->number);
        s.store.put(*p);
        // The selection and the pointer follow the program to its new number. The block stays
        // valid because the text is unchanged.
        if (s.st.mainProgram == number(b.a1)) s.st.mainProgram = number(b.a2);
        if (s.st.runningProgram == number(b.a1)) s.st.runningProgram = number(b.a2);
        return Resp{};
    });
    on(454, [number](Shared& s, const ReqBlock& b) {
        auto p = s.store.find(number(b.a1));
        if (!p || s.store.find(number(b.a2))) return refused();
        p->number = number(b.a2);
        p->name = nameOf(p->number);
        s.store.put(*p);
        return Resp{};
    });
    on(456, [](Shared& s, const ReqBlock& b) {
        // Only the request is recorded; the stored programs stay as they are.
        s.st.condensed = std::make_pair(b.a1, b.a2);
        return Resp{};
    });
    on(3, [number](Shared& s, const ReqBlock& b) {
        if (!s.store.find(number(b.a1))) return refused();
        s.st.mainProgram = s.st.runningProgram = number(b.a1);
        s.st.block = s.st.sequence = 0;
        return Resp{};
    });
    on(31, [](Shared& s, const ReqBlock&) {
        s.st.runningProgram = s.st.mainProgram;
        s.st.block = s.st.sequence = 0;
        return Resp{};
    });
    on(30, [number](Shared& s, const ReqBlock& b) {
        auto p = s.store.find(s.st.mainProgram);
        std::optional<uint32_t> at = p ? findSequence(p->text, number(b.a1)) : std::nullopt;
        // The search covers the main program from its first line, wherever the pointer stands, and
        // a refusal leaves the pointer where it was.
        if (!at) return refused();
        s.st.runningProgram = s.st.mainProgram;
        s.st.block = *at;
        s.st.sequence = number(b.a1);
        return Resp{};
    });
    on(461, [](Shared& s, const ReqBlock& b) {
        WordSearchRequest w;
        w.dataLength = b.data.size();
        // The fixed fields take 4 + 4 + 2 + 2 + 4 + 4 = 20 bytes, and the word follows. Shorter
        // data is still recorded with its length, but its word stays empty and finds nothing.
        if (b.data.size() >= 20) {
            const uint8_t* d = b.data.data();
            w.first = static_cast<int32_t>(rd32(d));
            w.second = static_cast<int32_t>(rd32(d + 4));
            w.third = static_cast<int16_t>(rd16(d + 8));
            w.fourth = static_cast<int16_t>(rd16(d + 10));
            w.fifth = static_cast<int32_t>(rd32(d + 12));
            w.length = rd32(d + 16);
            for (size_t i = 20; i < b.data.size() && b.data[i] != 0; ++i) w.word.push_back(static_cast<char>(b.data[i]));
        }
        s.st.wordSearch = w;
        // Reset first, so that 462 does not report an earlier hit after a search that fails.
        s.st.wordResult = -1;
        if (auto p = s.store.find(s.st.mainProgram)) {
            auto ls = lines(p->text);
            // Starts with the pointer's own line and leaves the pointer in place. The match is a
            // plain substring, so X1 is also found in X10.
            for (uint32_t i = s.st.block; i < ls.size() && !w.word.empty(); ++i)
                if (ls[i].find(w.word) != std::string::npos) {
                    s.st.wordResult = static_cast<int32_t>(i);
                    break;
                }
        }
        return Resp{};
    });
    on(462, [](Shared& s, const ReqBlock&) { return data(Be().i32(s.st.wordResult)); });
    on(556, [](Shared& s, const ReqBlock&) {
        s.st.saving = true;
        return Resp{};
    });
    on(557, [](Shared& s, const ReqBlock&) {
        // A close without an open save is refused, and so is a second close.
        if (!s.st.saving) return refused();
        s.st.saving = false;
        return data(Be().u16(static_cast<uint16_t>(s.st.savedCount)));
    });
    on(59, [](Shared& s, const ReqBlock&) { return data(Be().u32(s.st.bufferState)); });
    on(444, [](Shared& s, const ReqBlock& b) {
        std::string name;
        for (uint8_t c : b.data) {
            if (c == 0) break;
            name.push_back(static_cast<char>(c));
        }
        s.st.protectAsked = std::make_pair(b.a1, name);
        bool known = false;
        for (auto& p : s.store.programs()) known = known || p.name == name;
        return data(Be().u16(static_cast<uint16_t>(b.a1)).u16(known ? 1 : 0));
    });
    on(692, [](Shared& s, const ReqBlock&) { return data(Be().u16(s.st.systemFolders)); });

    on(207, [](Shared& s, const ReqBlock&) {
        // The name made from the number stands in when the running program is not in the store.
        std::string n = s.st.runningProgram ? nameOf(s.st.runningProgram) : "";
        if (auto p = s.store.find(s.st.runningProgram)) n = p->name;
        // The name field is fixed at 36 bytes, NUL-padded or cut, so the reply has 40 bytes with
        // the number.
        n.resize(36, '\0');
        return data(Be().u32(s.st.runningProgram).bytes(n.data(), n.size()));
    });
    on(252, [](Shared& s, const ReqBlock&) {
        std::string n = "//CNC_MEM/USER/PATH1/";
        if (auto p = s.store.find(s.st.runningProgram)) n += p->name;
        return data(Be().str(n).u8(0));
    });
    on(28, [](Shared& s, const ReqBlock&) { return data(Be().u32(s.st.runningProgram).u32(s.st.mainProgram)); });
    on(29, [](Shared& s, const ReqBlock&) { return data(Be().u32(s.st.sequence)); });
    on(53, [](Shared& s, const ReqBlock&) { return data(Be().u32(s.st.blockCounter)); });
    on(354, [](Shared& s, const ReqBlock&) { return data(Be().u32(s.st.runningProgram).u32(s.st.block)); });
    // The reply always carries the block the controller would pick; it is taken only when asked.
    on(355, [number](Shared& s, const ReqBlock& b) {
        if (!s.store.find(number(b.a1))) return refused();
        s.st.runningProgram = number(b.a1);
        // With chosenBlock at 3, a2 = 1 and a3 = 0 stand on block 3, a2 = 1 and a3 = 7 on block 7,
        // and a2 = a3 = 0 on block 0.
        s.st.block = (b.a2 != 0 && b.a3 == 0) ? s.st.chosenBlock : number(b.a3);
        return data(Be().u32(s.st.chosenBlock));
    });
    on(368, [](Shared& s, const ReqBlock&) { return data(Be().u32(s.st.uv[0]).u32(s.st.uv[1]).u32(s.st.uv[2])); });
    on(652, [](Shared& s, const ReqBlock&) {
        Resp r;
        r.data = s.st.uv2;
        // The reply has 264 bytes whatever length the test gave uv2.
        r.data.resize(264, 0);
        return r;
    });
    // The executing text: the running program from the pointer's block on, as much as asked.
    on(32, [](Shared& s, const ReqBlock& b) {
        Be out;
        out.u32(s.st.block);
        if (auto p = s.store.find(s.st.runningProgram)) {
            const size_t at = lineOffset(p->text, s.st.block);
            // A negative length is raised to 0 before the cast, which would otherwise turn it into
            // a huge size. The rest of the text is the upper limit.
            const size_t n = std::min<size_t>(p->text.size() - at, static_cast<size_t>(std::max(b.a1, 0)));
            out.bytes(p->text.data() + at, n);
        }
        return data(out);
    });
    on(127, [](Shared& s, const ReqBlock&) {
        Be out;
        // The 20-byte entries follow each other without a count, so an empty list gives an empty
        // reply.
        for (auto& en : s.st.bAxis) out.bytes(en.data(), en.size());
        return data(out);
    });
    on(54, [](Shared& s, const ReqBlock&) { return data(Be().str(s.st.mdi)); });
    on(55, [](Shared& s, const ReqBlock& b) {
        s.st.mdi.assign(b.data.begin(), b.data.end());
        return Resp{};
    });
    on(56, [](Shared& s, const ReqBlock&) {
        Be out;
        for (uint32_t v : s.st.mdiPointers) out.u32(v);
        return data(out);
    });
    on(57, [number](Shared& s, const ReqBlock& b) {
        s.st.mdiPointers[1] = number(b.a1);
        return Resp{};
    });
    on(672, [](Shared& s, const ReqBlock&) { return data(Be().u16(s.st.mdiState)); });
}

ExecutionState ProgramsMgmtModel::state() const {
    std::lock_guard g(s_->m);
    return s_->st;
}

void ProgramsMgmtModel::setState(const ExecutionState& st) {
    std::lock_guard g(s_->m);
    // Replaces the state as a whole: what a handler changed between a state() call and this one is
    // lost.
    s_->st = st;
}

}  // namespace emu
