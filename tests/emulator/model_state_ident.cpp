/*
 * Answers identification and path-information requests from public fields that start with a
 * complete set of sample values. The constructor fills the fields, attach() registers the
 * handlers, and each request then runs through answerBlock(), which builds the reply in big-endian
 * order under the mutex. Some data belongs to the whole machine and some to one path, but every
 * request must name an existing path. A few requests also store something, such as the language,
 * that can be read afterwards.
 */
#include "model_state_ident.h"

#include <algorithm>

namespace emu {

namespace {

// Writes exactly n bytes: "SERVO" in 13 gets 8 zeros behind it, longer text is cut. Text of n
// characters or more leaves no terminator.
Be& fixed(Be& be, const std::string& s, size_t n) {
    std::string t = s.substr(0, n);
    be.str(t).zeros(n - t.size());
    return be;
}

// A negative type selects every message. The pointers refer into p.messages, so they hold only
// while that vector is unchanged; answerBlock() uses them up under its lock.
std::vector<const IdentMessage*> messagesOf(const IdentPath& p, int32_t type) {
    std::vector<const IdentMessage*> out;
    for (const IdentMessage& m : p.messages)
        if (type < 0 || m.kind == static_cast<uint32_t>(type)) out.push_back(&m);
    return out;
}

}  // namespace

std::vector<uint8_t> opMessageRecord(const IdentMessage& m) {
    Be be;
    std::string t = m.text.substr(0, 256);
    // The length word can be overridden to disagree with the text, while the record itself stays
    // at 268 bytes: three words and 256 bytes of text.
    be.u32(m.number).u32(m.kind).u32(m.lengthOverride.value_or(static_cast<uint32_t>(t.size())));
    be.str(t).zeros(256 - t.size());
    return be.b;
}

IdentModel::IdentModel() : sysSoft(824, 0), moduleConfig(128) {
    // Slots 0x05, 0x85 and 0x01; their identification entries at 2, 0 and 1.
    std::fill(sysSoft.begin(), sysSoft.begin() + 16, 0xFF);
    sysSoft[0] = 0x05;
    sysSoft[1] = 0x85;
    sysSoft[2] = 0x01;
    // All 16 words are set first and the used ones then overwritten, so the order matters. Unused
    // words keep FF in the high byte, the value the unused slot bytes hold.
    for (int i = 0; i < 16; ++i) put16(144 + 2 * i, 0xFF00);
    put16(144, 0x8500);
    put16(146, 0x0100);
    put16(148, 0x0500);
    // Four tables of 16 words fill bytes 16 to 143. The value tells table and position: t = 2, i =
    // 5 is 0x3005 at offset 90.
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 16; ++i) put16(16 + 32 * t + 2 * i, static_cast<uint16_t>(0x1000 * (t + 1) + i));
    const char* series[] = {"B0A1", "B0A2", "B0A3"};
    for (int x = 0; x < 3; ++x) {
        putText(208 + 8 * x, series[x]);
        putText(212 + 8 * x, "000" + std::to_string(x + 1));
    }
    sysSoft[465] = 0x42;
    for (int i = 0; i < 8; ++i) putText(336 + 4 * i, "S" + std::to_string(100 + i));
    putText(368, "TL01");
    putText(372, "TL02");
    // Pairs of four-character texts, 8 bytes each: these 24 run from 472 to 663, and the 20 pairs
    // after them end exactly at the 824th byte.
    for (int i = 0; i < 24; ++i) {
        putText(472 + 8 * i, "P" + std::to_string(100 + i));
        putText(476 + 8 * i, "V" + std::to_string(100 + i));
    }
    for (int i = 0; i < 20; ++i) {
        putText(664 + 8 * i, "Q" + std::to_string(100 + i));
        putText(668 + 8 * i, "W" + std::to_string(100 + i));
    }

    modules = {IdentModule{1, "B0A1", "0012", "SERVO", "A"}, IdentModule{2, "B0A2", "0003", "SPINDLE", "B"}};
    IdentHardware hw;
    hw.id1 = 0x01020304;
    hw.id2 = 0x05060708;
    for (int i = 0; i < 6; ++i) hw.w[i] = static_cast<uint16_t>(0x100 + i);
    hw.name = "MAIN BOARD";
    hw.text18 = "A20B-1234";
    hw.text31 = "SERIAL";
    hw.text42 = "REV";
    hw.text51 = "01";
    hw.text54 = "X";
    hardware = {hw};
    // Distinct values from 1 to 128, so a shifted or missing byte shows.
    for (size_t i = 0; i < moduleConfig.size(); ++i) moduleConfig[i] = static_cast<uint8_t>(i + 1);

    IdentPath p;
    p.groups = {0x0100, 0x1101, 0x1500, 0x2800, 0x4100, 0x4901};   // G01 G17 G21 G40 G65 G73
    // Each entry tells its index in all three fields: entry 3 is 300, 3 and 0x203.
    for (int i = 0; i < 29; ++i) p.aux.push_back(IdentAux{100 * i, static_cast<uint16_t>(i), static_cast<uint16_t>(0x200 + i)});
    p.gcodes = {IdentGCode{0, 0, 1, 0}, IdentGCode{1, 1, 17, 0}, IdentGCode{7, 0, 431, 1}};
    p.commands = {IdentCommand{'F', 0, 1, 1500, 0}, IdentCommand{'S', 0, 1, 1200, 0}};
    p.messages = {IdentMessage{2001, 0, "DOOR OPEN"}, IdentMessage{3005, 1, "CHECK COOLANT"}};
    p.axisNames = {"X", "Y", "Z"};
    p.spindleNames = {"S1"};
    p.axisNames2 = {"X1", "Y1", "Z1"};
    p.spindleNames2 = {"S11"};
    p.line = {'L', 'I', 'N', 'E', 0};
    paths.push_back(p);
}

// Stores high byte first, so 0x8500 at 144 puts 85 there and 00 at 145. A write past the end grows
// the block with zeros.
void IdentModel::put16(size_t off, uint16_t v) {
    if (off + 2 > sysSoft.size()) sysSoft.resize(off + 2);
    sysSoft[off] = static_cast<uint8_t>(v >> 8);
    sysSoft[off + 1] = static_cast<uint8_t>(v);
}

// Always sets four bytes: shorter text is zero-filled, longer text cut, so neighbouring fields
// stay untouched.
void IdentModel::putText(size_t off, const std::string& four) {
    if (off + 4 > sysSoft.size()) sysSoft.resize(off + 4);
    for (size_t i = 0; i < 4; ++i) sysSoft[off + i] = i < four.size() ? static_cast<uint8_t>(four[i]) : 0;
}

// 137, 138 and 164 are registered only on request, which leaves them to another model otherwise.
// The handlers keep a pointer to this model, so it must outlive their use.
void IdentModel::attach(Emulator& e, bool sharedNames) {
    std::vector<uint16_t> cmds = {27, 33, 34, 52, 65, 66, 150, 151, 208, 221, 227, 232, 244, 247,
                                  345, 347, 364, 365, 367, 394, 395, 438, 440, 441, 558, 559};
    if (sharedNames) cmds.insert(cmds.end(), {137, 138, 164});
    for (uint16_t cmd : cmds) e.onCommand(cmd, [this, cmd](const ReqBlock& b) { return answerBlock(cmd, b); });
}

Resp IdentModel::answerBlock(uint16_t cmd, const ReqBlock& b) {
    std::lock_guard<std::mutex> g(m_);
    Resp r;
    // Paths count from 1; 0 or a number past the list answers result 11, even for commands whose
    // data is the same on every path.
    if (b.path < 1 || b.path > paths.size()) {
        r.result = 11;
        return r;
    }
    IdentPath& p = paths[b.path - 1];
    Be be;
    switch (cmd) {
        case 65: be.bytes(sysSoft); break;
        case 440:
        case 558: {
            // Items from the start (1-based), at most the count asked for.
            std::vector<const IdentModule*> sent;
            // A start of 0 or less means the first item. The sent count is compared as signed, so
            // a count of 0 or below sends nothing.
            for (size_t i = b.a1 > 0 ? static_cast<size_t>(b.a1 - 1) : 0; i < modules.size(); ++i)
                if (static_cast<int32_t>(sent.size()) < b.a2) sent.push_back(&modules[i]);
            // Sends the number in this reply, then the number overall: with two modules, start 2
            // and count 10 answer 1 and 2. An item is 12 bytes for 440 and 28 for 558.
            be.u16(static_cast<uint16_t>(sent.size())).u16(static_cast<uint16_t>(modules.size()));
            for (const IdentModule* m : sent) {
                be.u16(m->kind);
                if (cmd == 558) fixed(be, m->name, 13);
                fixed(be, m->series, 5);
                fixed(be, m->version, 5);
                if (cmd == 558) fixed(be, m->step, 3);
            }
            break;
        }
        case 441:
        case 559: {
            std::vector<const IdentHardware*> sent;
            for (size_t i = b.a1 > 0 ? static_cast<size_t>(b.a1 - 1) : 0; i < hardware.size(); ++i)
                if (static_cast<int32_t>(sent.size()) < b.a2) sent.push_back(&hardware[i]);
            // 441 opens with one 32-bit count and does not tell the total, whereas 559 sends both
            // counts as 16-bit words.
            if (cmd == 441)
                be.u32(static_cast<uint32_t>(sent.size()));
            else
                be.u16(static_cast<uint16_t>(sent.size())).u16(static_cast<uint16_t>(hardware.size()));
            for (const IdentHardware* h : sent) {
                if (cmd == 441) {
                    be.u32(h->id1).u32(h->id2);
                    for (uint16_t w : h->w) be.u16(w);
                } else {
                    // The 559 item is 56 bytes of texts with only the first two of the words; the
                    // two ids go out with 441 alone.
                    be.u16(h->w[0]);
                    fixed(be, h->name, 14);
                    be.u16(h->w[1]);
                    fixed(be, h->text18, 13);
                    fixed(be, h->text31, 11);
                    fixed(be, h->text42, 9);
                    fixed(be, h->text51, 3);
                    fixed(be, h->text54, 2);
                }
            }
            break;
        }
        case 232:
            for (uint32_t w : cncId) be.u32(w);
            break;
        case 367: be.u32(model); break;
        case 247: be.u32(version); break;
        case 66: be.bytes(moduleConfig); break;
        case 345: be.u16(ether1).u16(ether2); break;
        case 438: fixed(be, mac, 13); break;
        case 33:
            if (b.a1 == -1) {
                for (uint16_t w : p.groups) be.u16(w);
            } else if (b.a1 == -2 || b.a1 == -3) {
                // -2 asks for the first half and -3 for the rest: the six sample groups split
                // three and three, and an odd one would fall to -3.
                const size_t half = p.groups.size() / 2;
                for (size_t i = b.a1 == -2 ? 0 : half; i < (b.a1 == -2 ? half : p.groups.size()); ++i) be.u16(p.groups[i]);
            } else if (b.a1 >= 0 && static_cast<size_t>(b.a1) < p.groups.size()) {
                be.u16(p.groups[static_cast<size_t>(b.a1)]);
            } else {
                r.result = 3;
            }
            break;
        case 34: {
            auto item = [&](const IdentAux& a) { be.i32(a.value).u16(a.w1).u16(a.w2); };
            if (b.a1 == -1) {
                for (const IdentAux& a : p.aux) item(a);
            } else if (b.a1 == -2) {
                for (size_t i = 0; i < p.aux.size() && i < 5; ++i) item(p.aux[i]);
            } else if (b.a1 >= 100) {
                item(IdentAux{1000 + b.a1, 1, 2});
            } else if (b.a1 >= 0 && static_cast<size_t>(b.a1) < p.aux.size()) {
                item(p.aux[static_cast<size_t>(b.a1)]);
            } else {
                r.result = 3;
            }
            break;
        }
        case 150:
            // a1 is matched against the group, not the position; a group without entries answers
            // empty data and no error.
            for (const IdentGCode& c : p.gcodes)
                if (b.a1 == -1 || c.group == b.a1) be.u16(c.group).u16(c.flag).u32(c.code).u32(c.places);
            break;
        case 151:
            for (size_t i = 0; i < p.commands.size(); ++i) {
                // Here a1 is the position in the list, not the address letter, and -1 sends them
                // all.
                if (b.a1 != -1 && static_cast<size_t>(b.a1) != i) continue;
                const IdentCommand& c = p.commands[i];
                be.u8(c.address).u8(c.flag).u16(c.kind).i32(c.value).i32(c.decimals);
            }
            break;
        case 52:
            for (const IdentMessage* m : messagesOf(p, b.a1)) be.bytes(opMessageRecord(*m));
            break;
        case 208: {
            auto list = messagesOf(p, b.a2);
            // The start counts from 0 within the messages left after the kind filter, unlike the
            // 1-based start of the module lists. Both sample messages with start 1 and count 5
            // give just the second.
            const size_t start = b.a1 > 0 ? static_cast<size_t>(b.a1) : 0;
            for (size_t i = start; i < list.size() && static_cast<int32_t>(i - start) < b.a3; ++i)
                be.bytes(opMessageRecord(*list[i]));
            break;
        }
        case 227: be.bytes(p.line); break;
        // Keeps the bytes sent, so a test can look at what was shown; the reply to 365 is set
        // separately in answer.
        case 364: shown = b.data; break;
        case 365: be.u32(answer); break;
        case 137:
        case 138:
        case 394:
        case 395: {
            const auto& names = cmd == 137 ? p.axisNames : cmd == 138 ? p.spindleNames : cmd == 394 ? p.axisNames2 : p.spindleNames2;
            for (const std::string& n : names) fixed(be, n, 4);
            break;
        }
        case 164:
            // Only 0 and 2 count the axes; any other selector counts the spindles.
            be.u16(static_cast<uint16_t>(b.a1 == 0 || b.a1 == 2 ? p.axisNames.size() : p.spindleNames.size()));
            break;
        case 27:
            // The count is a field of its own, so it can differ from the number of pairs that
            // follow.
            be.u32(figureCount);
            for (auto& f : figures) be.u16(f.first).u16(f.second);
            break;
        case 347: be.u32(coordinates); break;
        case 221: be.u16(language); break;
        // Keeps the low 16 bits, which 221 then reports.
        case 244: language = static_cast<uint16_t>(b.a1); break;
        default: break;
    }
    r.data = be.b;
    return r;
}

}  // namespace emu
