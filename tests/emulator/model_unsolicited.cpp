/*
 * Answers the unsolicited-messaging PDUs 0x26 to 0x2B on channel 2 through one request handler.
 * The handler records the PDU, then spends a queued refusal for its type if there is one, and only
 * then acts on it: writes fill the stored blocks, reads build a reply from them, and the on and
 * off PDUs update the live types. Tests reach the same state through the model's methods, and one
 * mutex guards it on both sides. The handler shares ownership of that state, so it stays valid
 * after the model object is gone.
 */
#include "model_unsolicited.h"

#include <mutex>

namespace emu {

struct UnsolicitedModel::State {
    mutable std::mutex m;
    std::map<std::pair<int, uint16_t>, Stored> stored;
    std::map<int, std::vector<uint8_t>> nextRead;
    std::map<uint8_t, std::vector<uint8_t>> refusals;  // notice bodies
    std::map<uint16_t, uint16_t> live;
    std::vector<Received> seen;
    uint16_t version = 3;
};

namespace {

// Both sizes count the type word, so 18 or 86 bytes are kept as Stored::prefix and the block count
// starts at body offset 20 or 88.
constexpr size_t kPrefix1 = 20, kPrefix2 = 88;

bool isUnsolicited(const Received& r) { return !r.malformed && r.dir == 1 && r.channel == 2 && r.type >= 0x26 && r.type <= 0x2B; }

std::vector<uint8_t> encodeBlocks(const std::vector<ReqBlock>& blocks) {
    Be out;
    out.u16(static_cast<uint16_t>(blocks.size()));
    for (auto& b : blocks) out.bytes(requestBlock(b));
    return out.b;
}

// Layout 1: {0, ip, port, area, address, A, B, C, 4 bytes, count, blocks}.
// Layout 2: {0, address[64], port, A, B, C, 4 bytes, kind, word 1, word 2, value A, value B, count, blocks}.
std::vector<uint8_t> readReply(int layout, const UnsolicitedModel::Stored& s) {
    Be out;
    out.u16(0);
    std::vector<uint8_t> p = s.prefix;
    // Padding or cutting to 18 or 86 bytes keeps the offsets below in range even for a prefix set
    // by store(). The 4 inserted bytes make the reply's head 24 or 92 bytes, against 20 or 88 in a
    // write.
    p.resize(layout == 1 ? kPrefix1 - 2 : kPrefix2 - 2, 0);
    if (layout == 1) {
        out.bytes(p).zeros(4);
    } else {
        out.bytes(p.data(), 72).zeros(4).bytes(p.data() + 72, 14);
    }
    out.bytes(encodeBlocks(s.blocks));
    return out.b;
}

}  // namespace

UnsolicitedModel::UnsolicitedModel(Emulator& e) : s_(std::make_shared<State>()) {
    std::shared_ptr<State> s = s_;
    // Copied once: a profile set on the emulator later does not change the version of these
    // replies.
    s->version = e.profile().version;
    e.addRequestHandler([s](const Received& r) -> std::optional<Action> {
        if (!isUnsolicited(r)) return std::nullopt;
        std::lock_guard g(s->m);
        s->seen.push_back(r);
        auto refusal = s->refusals.find(r.type);
        if (refusal != s->refusals.end()) {
            // Copied before the erase, which destroys the entry; the erase is what limits the
            // refusal to one PDU.
            std::vector<uint8_t> body = refusal->second;
            s->refusals.erase(refusal);
            return bytes(pdu(s->version, r.type, 3, body));
        }
        const uint16_t type = r.body.size() >= 2 ? rd16(r.body.data()) : 0;
        std::vector<uint8_t> reply;
        switch (r.type) {
            case 0x26:
            case 0x2A: {
                const size_t prefix = r.type == 0x26 ? kPrefix1 : kPrefix2;
                if (r.body.size() < prefix + 2) return bytes(pdu(s->version, r.type, 3, noticeBody(0, 5, 0, 0)));
                Stored st;
                st.prefix.assign(r.body.begin() + 2, r.body.begin() + static_cast<long>(prefix));
                if (!parseRequestBody(std::vector<uint8_t>(r.body.begin() + static_cast<long>(prefix), r.body.end()),
                                      st.blocks))
                    return bytes(pdu(s->version, r.type, 3, noticeBody(0, 5, 0, 0)));
                // Reached only when the whole body parsed, so a refused write leaves the earlier
                // block in place.
                s->stored[{r.type == 0x26 ? 1 : 2, type}] = std::move(st);
                break;
            }
            case 0x27:
            case 0x2B: {
                const int layout = r.type == 0x27 ? 1 : 2;
                auto next = s->nextRead.find(layout);
                // Keyed by layout alone, so a queued body serves the next read of whatever type,
                // stored or not.
                if (next != s->nextRead.end()) {
                    reply = next->second;
                    s->nextRead.erase(next);
                    break;
                }
                auto it = s->stored.find({layout, type});
                if (it == s->stored.end()) return bytes(pdu(s->version, r.type, 3, noticeBody(0, 5, 0, 0)));
                reply = readReply(layout, it->second);
                break;
            }
            case 0x28: {
                // Here the first word is the id and the second the type, so {7, 2} sets live[2] =
                // 7.
                const uint16_t id = type;
                const uint16_t t = r.body.size() >= 4 ? rd16(r.body.data() + 2) : 0;
                s->live[t] = id;
                break;
            }
            case 0x29: s->live.erase(type); break;
            default: break;
        }
        return bytes(pdu(s->version, r.type, 2, reply));
    });
}

std::optional<UnsolicitedModel::Stored> UnsolicitedModel::stored(int layout, uint16_t type) const {
    std::lock_guard g(s_->m);
    auto it = s_->stored.find({layout, type});
    if (it == s_->stored.end()) return std::nullopt;
    return it->second;
}

void UnsolicitedModel::store(int layout, uint16_t type, Stored st) {
    std::lock_guard g(s_->m);
    s_->stored[{layout, type}] = std::move(st);
}

void UnsolicitedModel::answerNextRead(int layout, std::vector<uint8_t> body) {
    std::lock_guard g(s_->m);
    s_->nextRead[layout] = std::move(body);
}

void UnsolicitedModel::refuseNext(uint8_t pduType, int16_t code, uint16_t d1, uint16_t d2) {
    std::lock_guard g(s_->m);
    s_->refusals[pduType] = noticeBody(0, static_cast<uint16_t>(code), d1, d2);
}

std::map<uint16_t, uint16_t> UnsolicitedModel::live() const {
    std::lock_guard g(s_->m);
    return s_->live;
}

std::vector<Received> UnsolicitedModel::seen() const {
    std::lock_guard g(s_->m);
    return s_->seen;
}

void attachUnsolicitedModel(Emulator& e) {
    static std::unique_ptr<UnsolicitedModel> model;
    model = std::make_unique<UnsolicitedModel>(e);
}

}  // namespace emu
