/*
 * Answers status, position, load, name and alarm commands from a list of paths that starts with
 * one sample path. Each request picks its path by number, and one switch under the mutex turns
 * that path's fields into reply bytes. Only command 135 changes the data: it deletes alarms, which
 * later 35 requests then no longer list.
 */
#include "model_state.h"

#include <cstdlib>

namespace emu {

namespace {

// Names travel in exactly 4 bytes: S1 gets two zero bytes, and a longer name is cut.
Be& name4(Be& be, const std::string& s) {
    std::string n = s.substr(0, 4);
    be.str(n).zeros(4 - n.size());
    return be;
}

// One value takes 8 bytes: the number, a zero word and the count of decimals.
Be& value8(Be& be, int32_t v, int16_t dec) { return be.i32(v).u16(0).u16(static_cast<uint16_t>(dec)); }

// A negative kind stands for all alarms, both when reading (35) and when deleting (135).
bool matchesKind(const StateAlarm& a, int32_t kind) { return kind < 0 || a.type == static_cast<uint32_t>(kind); }

}  // namespace

StateModel::StateModel() {
    StatePath p;
    const char* names[] = {"X", "Y", "Z"};
    int32_t base[] = {12345, -6789, 100000};
    for (int i = 0; i < 3; ++i) {
        StateAxis a;
        a.name = names[i];
        a.absolute = base[i];
        // The offsets keep the position kinds apart, so a mix-up shows: X has absolute 12345,
        // machine 12845 and relative 12095.
        a.machine = base[i] + 500;
        a.relative = base[i] - 250;
        a.distance = i == 0 ? 1000 : 0;
        a.servoLoad = 20 + 5 * i;
        a.servoCurrent = -(30 + i);
        p.axes.push_back(a);
    }
    p.spindles.push_back(StateSpindle{"S1", 35, 1200, 40});
    p.feed = 1500;
    p.spindleSpeed = 1200;
    p.sequence = 120;
    p.program = 1234;
    p.mainProgram = 1000;
    p.status = {1, 3, 1, 0, 0, 0, 0, 1, 0, 0};   // memory mode, started, moving, alarm
    p.alarmStatus = 1;
    p.alarms.push_back(StateAlarm{500, 4, 1, "OVER TRAVEL +X"});
    p.alarms.push_back(StateAlarm{1001, 2, 0, "SPINDLE ALARM"});
    paths.push_back(p);
}

void StateModel::attach(Emulator& e) {
    // The handlers capture this, so the model must outlive any request the emulator may still pass
    // to them.
    for (uint16_t cmd : {25, 26, 28, 29, 35, 36, 37, 38, 64, 86, 135, 136, 137, 138, 152, 163, 164, 165, 225, 226,
                         426})
        e.onCommand(cmd, [this, cmd](const ReqBlock& b) { return answer(cmd, b); });
}

Resp StateModel::answer(uint16_t cmd, const ReqBlock& b) {
    std::lock_guard<std::mutex> g(m_);
    Resp r;
    // Path numbers start at 1. This check also keeps the index below in range; a failed one gives
    // result 11 without data.
    if (b.path < 1 || b.path > paths.size()) {
        r.result = 11;
        return r;
    }
    const StatePath& p = paths[b.path - 1];
    Be be;
    switch (cmd) {
        case 25:
        case 226:
            for (uint16_t w : cmd == 25 ? p.status : p.status2) be.u16(w);
            break;
        case 225: be.u16(p.word225); break;
        case 152: be.u16(p.word152); break;
        case 26: be.u32(p.alarmStatus); break;
        case 28: be.u32(p.program).u32(p.mainProgram); break;
        case 29: be.u32(p.sequence); break;
        case 36: value8(be, p.feed, p.feedDecimals); break;
        case 37: value8(be, p.spindleSpeed, 0); break;
        // The extra word makes this reply 10 bytes, against 8 for command 36.
        case 165: value8(be, p.feed, p.feedDecimals).u16(0); break;
        case 38: {
            int32_t axis = b.a2;
            for (size_t k = 0; k < p.axes.size(); ++k) {
                // Axis -1 selects all axes, otherwise numbers start at 1.
                if (axis != -1 && axis != static_cast<int32_t>(k + 1)) continue;
                const StateAxis& a = p.axes[k];
                int32_t v = 0;
                switch (b.a1) {
                    case 4: case 0: v = a.absolute; break;
                    case 1: v = a.machine; break;
                    case 6: case 2: v = a.relative; break;
                    case 7: case 3: v = a.distance; break;
                    default: v = 0;
                }
                value8(be, v, a.decimals);
            }
            // No axis matched in this case, so the error comes with empty data.
            if (axis != -1 && (axis < 1 || axis > static_cast<int32_t>(p.axes.size()))) r.result = 4;
            break;
        }
        case 86:
            for (const StateAxis& a : p.axes) value8(be, b.a1 == 3 ? a.servoCurrent : a.servoLoad, 0);
            break;
        case 64:
            for (size_t k = 0; k < p.spindles.size(); ++k) {
                // Selected as in command 38, but a spindle number out of range gives empty data
                // and no error.
                if (b.a2 != -1 && b.a2 != static_cast<int32_t>(k + 1)) continue;
                const StateSpindle& s = p.spindles[k];
                value8(be, b.a1 == 4 ? s.load : b.a1 == 5 ? s.speed : s.temperature, 0);
            }
            break;
        case 136:
            for (const StateAxis& a : p.axes) be.u16(a.unit).u16(a.unit);
            // For kinds 3 and 4 the axis units collected above are thrown away and a single pair
            // takes their place.
            if (b.a1 == 3) be = Be().u16(p.feedUnit).u16(0);
            if (b.a1 == 4) be = Be().u16(p.dwellUnit).u16(0);
            break;
        case 137:
            for (const StateAxis& a : p.axes) {
                // The full form takes 16 bytes an axis, a zero number and the name three times;
                // the short form takes 4.
                if (b.a1 == -1) {
                    be.u32(0);
                    name4(be, a.name);
                    name4(be, a.name);
                    name4(be, a.name);
                } else {
                    name4(be, a.name);
                }
            }
            break;
        case 138:
            for (const StateSpindle& s : p.spindles) name4(be, s.name);
            break;
        case 163:
            for (const StateAxis& a : p.axes) be.u32(a.flags);
            break;
        case 164:
            be.u16(static_cast<uint16_t>(b.a1 == 0 || b.a1 == 2 ? p.axes.size() : p.spindles.size()));
            break;
        case 35: {
            const int32_t count = b.a2 > 0 ? b.a2 : 0;
            // An entry has 16 bytes of numbers and a text field of 32 bytes, or 64 when exactly 64
            // is asked. The fourth number gives the text's real length, without the padding.
            const size_t textLength = b.a4 == 64 ? 64 : 32;
            int32_t sent = 0, pending = 0;
            for (const StateAlarm& a : p.alarms) {
                if (!matchesKind(a, b.a1)) continue;
                // Alarms beyond the count are only tallied. With the two sample alarms, kind -1
                // and count 1, the first is sent and the second makes the result 2.
                if (sent == count) {
                    ++pending;
                    continue;
                }
                std::string t = a.text.substr(0, textLength);
                be.u32(a.number).u32(a.type).u32(a.axis).u32(static_cast<uint32_t>(t.size()));
                be.str(t).zeros(textLength - t.size());
                ++sent;
            }
            if (pending > 0) r.result = 2;   // more alarms than asked for
            break;
        }
        case 135: {
            auto& list = paths[b.path - 1].alarms;
            // Runs from the end, so that erasing an entry does not shift those still to be
            // checked.
            for (size_t i = list.size(); i-- > 0;)
                if (matchesKind(list[i], b.a1)) list.erase(list.begin() + static_cast<long>(i));
            break;
        }
        default: break;
    }
    r.data = be.b;
    return r;
}

}  // namespace emu
