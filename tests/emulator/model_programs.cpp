/*
 * Emulates a program memory keyed by program number: finished downloads are parsed and stored,
 * while uploads and the listing commands read the same map. The map and its mutex sit in State,
 * which each handler holds by shared pointer. addr limits the transfer hooks alone; the listing
 * commands are registered without it. The public methods take the same lock, so a test may add or
 * remove programs while requests run.
 */
#include "model_programs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>

namespace emu {

struct ProgramsModel::State {
    mutable std::mutex m;
    std::map<uint32_t, StoredProgram> byNumber;

    // Takes the lock itself, so the caller must not hold m, which is not recursive. If two
    // programs share a name, the lower number wins.
    std::optional<StoredProgram> byName(const std::string& n) const {
        std::lock_guard g(m);
        for (auto& [k, p] : byNumber)
            if (p.name == n) return p;
        return std::nullopt;
    }
};

namespace {

// Pads to at least four digits: 7 becomes O0007, while 12345 stays O12345.
std::string fourDigits(uint32_t n) {
    char b[16];
    std::snprintf(b, sizeof b, "O%04u", n);
    return b;
}

// "N:<name>" of a start, or "" when the start names no program that way.
std::string startName(const TransferStart& s) {
    return s.name1.rfind("N:", 0) == 0 ? s.name1.substr(2) : std::string();
}

// Directory entry of one program; size 72 (command 6), 76 (339) or 88 (118).
std::vector<uint8_t> entry(const StoredProgram& p, uint16_t cmd) {
    Be b;
    // Cutting to 50 and padding to 52 leaves at least two NULs after the comment. Number, size and
    // comment make 60 bytes; the dates bring command 6 to 72, and the extra word makes 76 for 339.
    std::string c = p.comment.substr(0, 50);
    c.resize(52, '\0');
    b.u32(p.number).u32(static_cast<uint32_t>(p.text.size()));
    if (cmd == 339) b.u32(p.number * 10u);
    b.bytes(c.data(), c.size());
    if (cmd == 6) {
        for (uint16_t w : {2024, 5, 17, 10, 30, 0}) b.u16(w);
    } else if (cmd == 339) {
        for (uint16_t w : {2023, 1, 2}) b.u16(w);   // group A
        for (uint16_t w : {2024, 3, 4}) b.u16(w);   // group B
    } else {
        std::string t = "24/05/17 1030";
        b.bytes(t.data(), 13).zeros(88 - 60 - 13);
    }
    return b.b;
}

}  // namespace

// Skips leading '%', blanks and line ends, then reads the number. "%\nO1234(PART)" gives number
// 1234, name O1234 and comment "(PART)", parentheses included. The comment must follow the digits
// directly and be closed, or it stays empty. A text that doesn't start with O gets number 0 and
// name O0000.
StoredProgram ProgramsModel::parse(const std::vector<uint8_t>& text) {
    StoredProgram p;
    std::string t(text.begin(), text.end());
    size_t i = 0;
    while (i < t.size() && (t[i] == '%' || t[i] == '\n' || t[i] == '\r' || t[i] == ' ')) ++i;
    if (i < t.size() && t[i] == 'O') {
        size_t j = i + 1;
        while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) p.number = p.number * 10 + (t[j++] - '0');
        if (j < t.size() && t[j] == '(') {
            size_t e = t.find(')', j);
            if (e != std::string::npos) p.comment = t.substr(j, e - j + 1);
        }
    }
    p.name = fourDigits(p.number);
    p.text = text;
    return p;
}

ProgramsModel::ProgramsModel(Emulator& e, int addr) : s_(std::make_shared<State>()) {
    std::shared_ptr<State> s = s_;
    TransferStore store;
    store.downloaded = [s](const TransferStart& st, const std::vector<uint8_t>& data) -> uint16_t {
        StoredProgram p = parse(data);
        const std::string n = startName(st);
        const bool verify = st.dataType == 0x8000 || st.dataType == 0x8006;
        if (verify) {
            // These two data types compare instead of storing. The program is sought by the
            // start's name first, then by the number in the text; a missing or different one ends
            // with 5. byName() locks m, so it has to run before the guard below.
            std::optional<StoredProgram> have = n.empty() ? std::nullopt : s->byName(n);
            if (!have) {
                std::lock_guard g(s->m);
                auto it = s->byNumber.find(p.number);
                if (it != s->byNumber.end()) have = it->second;
            }
            return have && have->text == data ? 0 : 5;
        }
        if (st.dataType != 0) return 0;   // other data files are taken and forgotten
        // The given name replaces the one made from the number, but the key stays the number in
        // the text, so a download of the same number replaces the earlier program.
        if (!n.empty()) p.name = n;
        std::lock_guard g(s->m);
        s->byNumber[p.number] = p;
        return 0;
    };
    store.uploadSource = [s](const TransferStart& st) -> std::optional<std::vector<uint8_t>> {
        std::lock_guard g(s->m);
        long first = 0, last = 0;
        // A start such as "O100-O200" uploads the texts of that range joined in ascending number
        // order. An empty result counts as not found.
        if (std::sscanf(st.name1.c_str(), "O%ld-O%ld", &first, &last) == 2) {
            std::vector<uint8_t> out;
            for (auto& [k, p] : s->byNumber)
                if (static_cast<long>(k) >= first && static_cast<long>(k) <= last) out.insert(out.end(), p.text.begin(), p.text.end());
            if (out.empty()) return std::nullopt;
            return out;
        }
        const std::string n = startName(st);
        // A program stored under another name can still be fetched by its number, as in "N:O0007".
        // An empty n matches nothing, because each stored program has a name.
        for (auto& [k, p] : s->byNumber)
            if (p.name == n || fourDigits(k) == n) return p.text;
        return std::nullopt;
    };
    e.setTransferStore(store, addr);

    auto dir = [s](uint16_t cmd) {
        return [s, cmd](const ReqBlock& b) {
            Resp r;
            std::lock_guard g(s->m);
            int n = 0;
            // Starts at the first number not below a1 and takes at most a2 entries. With 1, 5 and
            // 9 stored, a1 = 2 and a2 = 2 list 5 and 9. A negative a1 counts as 0.
            for (auto it = s->byNumber.lower_bound(static_cast<uint32_t>(std::max(b.a1, 0)));
                 it != s->byNumber.end() && n < b.a2; ++it, ++n) {
                auto en = entry(it->second, cmd);
                r.data.insert(r.data.end(), en.begin(), en.end());
            }
            if (n == 0) r.result = 3;   // no program from that number on
            return r;
        };
    };
    e.onCommand(6, dir(6));
    e.onCommand(339, dir(339));
    e.onCommand(118, dir(118));
    e.onCommand(7, [s](const ReqBlock&) {
        std::lock_guard g(s->m);
        uint32_t used = 0;
        for (auto& [k, p] : s->byNumber) used += static_cast<uint32_t>(p.text.size());
        Resp r;
        // Four figures: programs stored, programs left of 400, text bytes used, bytes left of
        // 512000.
        r.data = Be().u32(static_cast<uint32_t>(s->byNumber.size())).u32(400 - static_cast<uint32_t>(s->byNumber.size()))
                     .u32(used).u32(512000 - used).b;
        return r;
    });
    e.onCommand(117, [s](const ReqBlock&) {
        std::lock_guard g(s->m);
        Resp r;
        for (auto& [k, p] : s->byNumber) r.data = Be().bytes(r.data).u32(k).u16(1).u16(2).u16(3).u16(0).b;
        return r;
    });
}

void ProgramsModel::put(StoredProgram p) {
    if (p.name.empty()) p.name = fourDigits(p.number);
    std::lock_guard g(s_->m);
    s_->byNumber[p.number] = std::move(p);
}

bool ProgramsModel::remove(uint32_t number) {
    std::lock_guard g(s_->m);
    return s_->byNumber.erase(number) > 0;
}

std::vector<StoredProgram> ProgramsModel::programs() const {
    std::lock_guard g(s_->m);
    std::vector<StoredProgram> out;
    for (auto& [k, p] : s_->byNumber) out.push_back(p);
    return out;
}

std::optional<StoredProgram> ProgramsModel::find(uint32_t number) const {
    std::lock_guard g(s_->m);
    auto it = s_->byNumber.find(number);
    if (it == s_->byNumber.end()) return std::nullopt;
    return it->second;
}

}  // namespace emu
