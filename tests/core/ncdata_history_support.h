// Fixture of the history tests: an emulator with the history model, a handle of the protocol
// generation a test asks for, the request blocks the calls sent, and host-order field reads
// of caller buffers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/unexported.h"
#include "model_history.h"
#include "support/corefixture.h"
#include "support/guarded.h"
#include "support/ringlog.h"

namespace histtest {

enum class Layout { New, Old, Class2 };   // protocol 3; below 3; below 3 with class word 2

struct Sent { std::uint16_t cmd; std::int32_t a1, a2, a3, a4; std::vector<std::uint8_t> data; };

inline std::uint16_t u16(const void* p, size_t off) { std::uint16_t v; std::memcpy(&v, static_cast<const std::uint8_t*>(p) + off, 2); return v; }
inline std::int16_t s16(const void* p, size_t off) { return static_cast<std::int16_t>(u16(p, off)); }
inline std::uint32_t u32(const void* p, size_t off) { std::uint32_t v; std::memcpy(&v, static_cast<const std::uint8_t*>(p) + off, 4); return v; }
inline std::uint8_t u8(const void* p, size_t off) { return static_cast<const std::uint8_t*>(p)[off]; }
// Big-endian fields of a wire entry.
inline std::uint16_t be16(const std::vector<std::uint8_t>& v, size_t off) { return static_cast<std::uint16_t>((v[off] << 8) | v[off + 1]); }
inline std::uint32_t be32(const std::vector<std::uint8_t>& v, size_t off) { return (std::uint32_t(be16(v, off)) << 16) | be16(v, off + 2); }

class HistoryTest : public CoreTest {
protected:
    void start(Layout l = Layout::New) {
        emu::Profile p;
        p.version = l == Layout::New ? 3 : 2;
        p.cls = l == Layout::Class2 ? 2 : 1;
        e.setProfile(p);
        h = open(e);
        e.clearReceived();
    }
    void restart(Layout l) {
        core::theHandleMgr().releaseAll();
        core::theSocketMgr().closeAll();
        start(l);
    }
    std::vector<Sent> sent() const {
        std::vector<Sent> v;
        for (auto& r : e.received())
            if (r.type == 0x21 && r.channel == 2)
                for (auto& b : r.blocks)
                    if (b.cmd != 24 && b.cmd != 140) v.push_back({b.cmd, b.a1, b.a2, b.a3, b.a4, b.data});
        return v;
    }
    // A reply of result 0 carrying these bytes, queued for the command.
    void reply(std::uint16_t cmd, std::vector<std::uint8_t> data) { e.pushCommandReply(cmd, emu::Resp{0, 0, 0, 1, std::move(data), {}}); }
    void refuse(std::uint16_t cmd, std::int16_t code, std::uint16_t d1 = 0, std::uint16_t d2 = 0) {
        e.pushCommandReply(cmd, emu::Resp{code, d1, d2, 1, {}, {}});
    }
    emu::Emulator e;
    emu::HistoryModel m{e};
    unsigned short h = 0;
};

}  // namespace histtest
