/*
 * Answers position, spindle, servo and diagnosis commands, partly by itself and partly through the
 * base model. A request first meets the table of forced refusals, then the test for kinds the base
 * model answers, and only then the data of its path. What is left is built from that path's axes,
 * spindles and parameters under the lock. The constructor sets up one path with three axes and one
 * spindle.
 */
#include "model_state_positions.h"

#include <cstring>

namespace emu {

namespace {

// Eight bytes: the value, a zero word and the decimals. The value 100 with 3 decimals stands for
// 0.100.
Be& value8(Be& be, int32_t v, int16_t dec) { return be.i32(v).u16(0).u16(static_cast<uint16_t>(dec)); }

// Entries of axis or spindle k that a request for `which` (-1 all, else 1-based) selects.
bool picks(int32_t which, size_t k) { return which == -1 || which == static_cast<int32_t>(k + 1); }

}  // namespace

PositionsModel::PositionsModel(StateModel& base) : base_(base) {
    PositionsPath p;
    for (int i = 0; i < 3; ++i) {
        PositionsAxis a;
        a.kinds = {{8, 100 + i}, {9, 200 + i}, {10, 300 + i}, {11, 10 * (i + 1)}, {12, -10 * (i + 1)}};
        a.loopGain = 3000 + i;
        a.servoSpeed = 1500 - i;
        a.exValue = 12.345 + i;
        a.exWord1 = 3;
        a.exWord2 = i;
        p.axes.push_back(a);
    }
    PositionsSpindle s;
    s.kinds = {{0, 35}, {1, 6000}, {2, 1}, {3, 1200}};
    s.controlIn = 0x01020304;
    s.controlOut = 0x0A0B0C0D;
    s.mode = 2;
    s.alarm = 0x0102;
    s.positionError = -12;
    p.spindles.push_back(s);
    // The number of values in an entry decides the reply length of command 14: 3115 has one for
    // each of the three axes, the others a single one.
    p.parameters = {{3115, {0, 0, 0}}, {3401, {0}}, {3106, {0}}, {3107, {0}}, {9936, {0}},
                    {4127, {100}}, {4274, {200}}, {4020, {6000}}, {4196, {8000}}};
    p.css[0] = 200;
    p.css[1] = 1500;
    p.css[2] = 3000;
    p.positionErrors2[0] = 5;
    p.positionErrors2[1] = -5;
    for (uint16_t cmd = 654; cmd <= 661; ++cmd) {
        // The reply length depends on the command: 209 bytes for 658 and 660, 137 for 659 and 661,
        // 129 for 654 and 656, and 128 for 655 and 657.
        const size_t n = (cmd == 658 || cmd == 660) ? 209 : (cmd == 659 || cmd == 661) ? 137 : (cmd == 654 || cmd == 656) ? 129 : 128;
        std::vector<uint8_t> id(n);
        // Bytes count up from the low byte of the command and wrap at 256: 654 starts with 0x8E
        // and reaches 0 at index 114.
        for (size_t i = 0; i < n; ++i) id[i] = static_cast<uint8_t>(cmd + i);
        p.identification[cmd] = id;
    }
    paths.push_back(p);
}

void PositionsModel::attach(Emulator& e) {
    for (uint16_t cmd : {14, 27, 33, 38, 64, 86, 87, 88, 89, 90, 91, 149, 344, 654, 655, 656, 657, 658, 659, 660, 661,
                         718})
        e.onCommand(cmd, [this, cmd](const ReqBlock& b) { return answer(cmd, b); });
}

Resp PositionsModel::answer(uint16_t cmd, const ReqBlock& b) {
    {
        // This first lock covers only the refusal lookup and ends with the block, so m_ is not
        // held while base_ answers. Refusals come before the path check and the base model, so
        // they apply to every path and to the forwarded kinds as well.
        std::lock_guard<std::mutex> g(m_);
        auto refused = refusals.find({cmd, b.a1});
        if (refused != refusals.end()) {
            Resp r;
            r.result = refused->second;
            return r;
        }
    }
    // The kinds the base model keeps are its own.
    if ((cmd == 38 && b.a1 >= 0 && b.a1 <= 7) || (cmd == 64 && (b.a1 < 0 || b.a1 > 3)) ||
        (cmd == 86 && (b.a1 == 1 || b.a1 == 3)))
        return base_.answer(cmd, b);

    std::lock_guard<std::mutex> g(m_);
    Resp r;
    // Paths count from 1. The check must come before the index below, where path 0 would wrap
    // around.
    if (b.path < 1 || b.path > paths.size()) {
        r.result = 11;
        return r;
    }
    const PositionsPath& p = paths[b.path - 1];
    Be be;
    switch (cmd) {
        case 38:
            for (size_t k = 0; k < p.axes.size(); ++k) {
                if (!picks(b.a2, k)) continue;
                auto it = p.axes[k].kinds.find(b.a1);
                // A kind the axis does not have gives the value 0 rather than a refusal, so the
                // number of entries depends only on the axes selected.
                value8(be, it == p.axes[k].kinds.end() ? 0 : it->second, 3);
            }
            break;
        case 64:
            for (size_t k = 0; k < p.spindles.size(); ++k) {
                if (!picks(b.a2, k)) continue;
                auto it = p.spindles[k].kinds.find(b.a1);
                value8(be, it == p.spindles[k].kinds.end() ? 0 : it->second, 0);
            }
            break;
        case 86:
            // Kinds 1 and 3 have already gone to the base model. Kind 0 gives the loop gain and
            // any other kind the servo speed.
            for (const PositionsAxis& a : p.axes) value8(be, b.a1 == 0 ? a.loopGain : a.servoSpeed, 0);
            break;
        case 718:
            for (const PositionsAxis& a : p.axes) {
                uint64_t bits;
                // Copying the bytes gives the bit pattern of the double without breaking the
                // aliasing rules. Sending the upper half first puts it on the wire big-endian, and
                // the two words after it complete 16 bytes per axis.
                std::memcpy(&bits, &a.exValue, 8);
                be.u32(static_cast<uint32_t>(bits >> 32)).u32(static_cast<uint32_t>(bits)).i32(a.exWord1).i32(a.exWord2);
            }
            break;
        case 14: {
            auto it = p.parameters.find(b.a1);
            if (it == p.parameters.end()) {
                r.result = 3;
                break;
            }
            // The head is the parameter number and the count of values, not of bytes: 3115 answers
            // 3115, 3 and three zeros, 20 bytes in all.
            be.u32(static_cast<uint32_t>(b.a1)).u32(static_cast<uint32_t>(it->second.size()));
            for (int32_t v : it->second) be.i32(v);
            break;
        }
        case 27: be.u32(0).u16(static_cast<uint16_t>(p.decimalsW)); break;
        case 33: be.u8(p.speedMode).zeros(3); break;
        case 149: be.u16(p.selectedSpindle); break;
        case 344: be.i32(p.css[0]).i32(p.css[1]).i32(p.css[2]); break;
        case 87:
            for (const PositionsSpindle& s : p.spindles) be.u16(s.mode);
            break;
        case 90:
            for (const PositionsSpindle& s : p.spindles) be.u16(s.alarm);
            break;
        case 91:
            for (const PositionsSpindle& s : p.spindles) be.u32(b.a1 == 0 ? s.controlIn : s.controlOut);
            break;
        case 88:
            // Argument 0 gives one entry per spindle with decimals. The other arguments give a
            // single bare 32-bit value, 1 and 2 picking from the two-element array.
            if (b.a1 == 0)
                for (const PositionsSpindle& s : p.spindles) value8(be, s.positionError, 0);
            else if (b.a1 == 1 || b.a1 == 2)
                be.i32(p.positionErrors2[b.a1 - 1]);
            else
                be.i32(p.positionErrorZ);
            break;
        case 89: be.i32(b.a1 == 0 ? p.syncErrorSy : p.syncErrorRg); break;
        default: {
            // Commands 654 to 661 end up here; one without an entry gets a reply with no data.
            auto it = p.identification.find(cmd);
            if (it != p.identification.end()) be.bytes(it->second);
        }
    }
    r.data = be.b;
    return r;
}

}  // namespace emu
