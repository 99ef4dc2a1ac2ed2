/*
 * Models the lock words and the password protection as one State that the LockModel and its
 * emulator handlers share. A lock PDU is recorded, held if asked, then answered either with an
 * empty body or with its word after any change. Commands 192 to 199 work on the password, the
 * entered flag and the level pairs of the same State. One mutex guards it, and one condition
 * variable serves both a held answer and a thread in waitSeen.
 */
#include "model_programs_lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace emu {

struct LockModel::State {
    mutable std::mutex m;
    mutable std::condition_variable cv;
    // Handlers and setters use only 1 and 2, so the channel number indexes directly and entry 0
    // stays unused.
    std::map<uint32_t, uint32_t> words[3];  // index = channel
    Resp refusal[3];
    bool refuse[3] = {false, false, false};
    bool malform[3] = {false, false, false};
    bool hold = false;
    bool released = false;
    std::vector<LockPdu> seen;
    uint16_t version = 3;
    std::string password = std::string(12, '\0');
    bool entered = false;
    int16_t operationLevel = 4;
    std::map<int16_t, std::pair<int16_t, int16_t>> levels;
};

namespace {

bool isLockPdu(const Received& r) {
    if (r.malformed || r.dir != 1) return false;
    if (r.channel == 1) return r.type == 0x1D || r.type == 0x1E;
    if (r.channel == 2) return r.type == 0x24 || r.type == 0x25;
    return false;
}

// Count 1, then a block whose class word and the word after it carry the answer.
std::vector<uint8_t> lockReply(uint32_t answer, const Resp& r) {
    // The 16 is the block's size with its own length word: 2 + 4 for the answer + five words of 2.
    return Be().u16(1).u16(16).u32(answer).u16(0).u16(static_cast<uint16_t>(r.result)).u16(r.d1).u16(r.d2).u16(0).b;
}


}  // namespace

LockModel::LockModel(Emulator& e) : s_(std::make_shared<State>()) {
    // The handlers capture this shared_ptr by value, so the State lives on for them after the
    // LockModel is gone.
    std::shared_ptr<State> s = s_;
    s->version = e.profile().version;
    e.setRequestHandler([s](const Received& r) -> std::optional<Action> {
        if (!isLockPdu(r)) return std::nullopt;
        std::unique_lock lk(s->m);
        s->seen.push_back({r.channel, r.type, r.body});
        s->cv.notify_all();
        if (r.channel == 1 && s->hold) {
            // Waiting gives up the mutex, so release(), seen() and the other handlers can go on
            // meanwhile. The PDU is already recorded, but its change to the word comes only after
            // the wait. Without a release the answer goes after 5 seconds and hold stays on for
            // the next one.
            s->cv.wait_for(lk, std::chrono::seconds(5), [&] { return s->released; });
            s->released = false;
        }
        const int ch = r.channel;
        // Checked before the word is touched, so a malformed set changes nothing, and a refusal
        // armed as well waits for the following PDU.
        if (s->malform[ch]) {
            s->malform[ch] = false;
            return bytes(pdu(s->version, r.type, 2, {}));
        }
        const uint32_t kind = r.body.size() >= 4 ? rd32(r.body.data()) : 0;
        uint32_t& w = s->words[ch][kind];
        if ((r.type == 0x1E || r.type == 0x25) && r.body.size() >= 12) {
            const uint32_t bits = rd32(r.body.data() + 4), value = rd32(r.body.data() + 8);
            // With word 5 and bits 3, a non-zero value gives 7 and a zero value gives 4.
            w = value != 0 ? (w | bits) : (w & ~bits);
        }
        Resp how;
        if (s->refuse[ch]) {
            s->refuse[ch] = false;
            how = s->refusal[ch];
        }
        return bytes(pdu(s->version, r.type, 2, lockReply(w, how)));
    });

    e.onCommand(192, [s](const ReqBlock&) {
        std::lock_guard g(s->m);
        return dataResp(Be().u16(static_cast<uint16_t>(s->operationLevel)).b);
    });
    e.onCommand(193, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        // All 12 bytes are compared, padding NULs included. A wrong password leaves the entered
        // flag as it was.
        if (b.data.size() != 12 || std::string(b.data.begin(), b.data.end()) != s->password) return refusal(5);
        s->entered = true;
        return dataResp();
    });
    e.onCommand(194, [s](const ReqBlock&) {
        std::lock_guard g(s->m);
        s->entered = false;
        return dataResp();
    });
    e.onCommand(195, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        if (b.data.size() != 36) return refusal(5);
        // Three fields of 12 bytes: the current password, the new one and its repetition.
        const std::string current(b.data.begin(), b.data.begin() + 12), next(b.data.begin() + 12, b.data.begin() + 24),
            again(b.data.begin() + 24, b.data.end());
        if (current != s->password || next != again) return refusal(5);
        s->password = next;
        return dataResp();
    });
    e.onCommand(196, [s](const ReqBlock&) {
        std::lock_guard g(s->m);
        s->password = std::string(12, '\0');
        s->entered = false;
        return dataResp();
    });
    e.onCommand(197, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        auto it = s->levels.find(static_cast<int16_t>(b.a1));
        const auto lv = it == s->levels.end() ? std::pair<int16_t, int16_t>{0, 0} : it->second;
        return dataResp(Be().u16(static_cast<uint16_t>(lv.first)).u16(static_cast<uint16_t>(lv.second)).b);
    });
    e.onCommand(198, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        // Setting levels depends on an earlier 193 that has not been undone by 194 or 196; reading
        // them by 197 does not.
        if (!s->entered) return refusal(7);
        s->levels[static_cast<int16_t>(b.a1)] = {static_cast<int16_t>(b.a2), static_cast<int16_t>(b.a3)};
        return dataResp();
    });
    e.onCommand(199, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        auto it = s->levels.find(static_cast<int16_t>(b.a1));
        // Packs the pair of 197 into one number: levels 3 and 2 give 50, and an unknown kind gives
        // 0.
        const int16_t data = it == s->levels.end() ? 0 : static_cast<int16_t>(it->second.first * 16 + it->second.second);
        return dataResp(Be().u16(static_cast<uint16_t>(data)).b);
    });
}

LockModel::~LockModel() { release(); }

void LockModel::setWord(int channel, uint32_t kind, uint32_t word) {
    std::lock_guard g(s_->m);
    s_->words[channel == 1 ? 1 : 2][kind] = word;
}

uint32_t LockModel::word(int channel, uint32_t kind) const {
    std::lock_guard g(s_->m);
    auto& ws = s_->words[channel == 1 ? 1 : 2];
    auto it = ws.find(kind);
    return it == ws.end() ? 0 : it->second;
}

void LockModel::refuseNext(int channel, int16_t result, uint16_t d1, uint16_t d2) {
    std::lock_guard g(s_->m);
    const int ch = channel == 1 ? 1 : 2;
    s_->refuse[ch] = true;
    s_->refusal[ch].result = result;
    s_->refusal[ch].d1 = d1;
    s_->refusal[ch].d2 = d2;
}

void LockModel::malformNext(int channel) {
    std::lock_guard g(s_->m);
    s_->malform[channel == 1 ? 1 : 2] = true;
}

void LockModel::holdFirstChannel(bool on) {
    std::lock_guard g(s_->m);
    s_->hold = on;
    // A release() with no answer waiting leaves the flag set; unless cleared here, it would let
    // the first held answer through at once.
    if (on) s_->released = false;
}

void LockModel::release() {
    {
        std::lock_guard g(s_->m);
        s_->released = true;
        s_->hold = false;
    }
    // Wakes everyone, because waitSeen callers wait on the same variable and a single wake-up
    // could reach one of them instead of the held answer.
    s_->cv.notify_all();
}

std::vector<LockPdu> LockModel::seen() const {
    std::lock_guard g(s_->m);
    return s_->seen;
}

bool LockModel::waitSeen(size_t count, int timeoutMs) const {
    std::unique_lock lk(s_->m);
    // The count runs from the model's construction, not from this call, so it is met at once if
    // enough PDUs came before. False means the time ran out.
    return s_->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return s_->seen.size() >= count; });
}

void LockModel::setPassword(const std::string& twelve) {
    std::lock_guard g(s_->m);
    s_->password = twelve;
    // Pads a shorter text with NULs and cuts a longer one, keeping the 12 bytes that 193 and 195
    // compare with.
    s_->password.resize(12, '\0');
}

bool LockModel::entered() const {
    std::lock_guard g(s_->m);
    return s_->entered;
}

std::string LockModel::password() const {
    std::lock_guard g(s_->m);
    return s_->password;
}

}  // namespace emu
