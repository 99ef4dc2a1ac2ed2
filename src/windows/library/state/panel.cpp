// The controller's software operator panel (signals, general settings, signal names) and the
// soft-key menu switches. The general-setting and signal-name functions come in a short and
// a long form over one worker each, which logs under its own name.
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/record_writer.h"
#include "core/traits.h"
#include "core/unexported.h"
#include "state/ident_reply.h"

using namespace core;

namespace state {
namespace {

constexpr int kSelectorAt = 2;
constexpr int kValueAt = 4;
constexpr int kSignalData = 32;   // the thirteen words and six zero bytes
constexpr int kWireName = 8;

// The two forms of a general setting or of the signal names: the short one keeps its
// selector in one byte (with a zero byte behind it), a one-byte value and 8 names; the long
// one a 16-bit selector and value and 16 names.
struct PanelForm {
    bool shortForm;
    int names;
};
constexpr PanelForm kShort{true, 8};
constexpr PanelForm kLong{false, 16};

// The selector as the request carries it: the short form's is its byte, 0 to 255.
std::int32_t sentSelector(const PanelForm& f, short selector) {
    return f.shortForm ? static_cast<std::uint8_t>(selector) : widen(selector);
}

void putSelector(const PanelForm& f, RecordWriter& out, short selector) {
    if (f.shortForm)
        out.u16(kSelectorAt, static_cast<std::uint8_t>(selector));
    else
        out.i16(kSelectorAt, selector);
}

// The selector a writer sends: the short record's selector byte, 0 to 255, or the long
// record's 16-bit selector.
std::int16_t recordSelector(const PanelForm& f, const void* rec) {
    const auto* p = static_cast<const std::uint8_t*>(rec);
    if (f.shortForm) return p[kSelectorAt];
    std::int16_t s;
    std::memcpy(&s, p + kSelectorAt, sizeof s);
    return s;
}

short readGeneral(Handle& r, const PanelForm& f, short selector, void* rec) {
    require(rec != nullptr, 2);
    OneReply q;
    BlockReader d = q.ask(r, 95, sentSelector(f, selector));
    RecordWriter out(rec, f.shortForm ? sizeof(PanelGeneralShort) : sizeof(PanelGeneral));
    putSelector(f, out, selector);
    const std::uint8_t value = static_cast<std::uint8_t>(d.u16(0) & 0xFF);
    if (f.shortForm)
        out.u8(kValueAt, value);
    else
        out.i16(kValueAt, static_cast<std::int8_t>(value));
    return 0;
}

short writeGeneral(Handle& r, const PanelForm& f, const void* rec, std::uint8_t* zeroByte) {
    require(rec != nullptr, 2);
    if (zeroByte != nullptr) *zeroByte = 0;
    const std::int16_t selector = recordSelector(f, rec);
    std::int16_t value;
    if (f.shortForm) {
        value = static_cast<std::int8_t>(static_cast<const std::uint8_t*>(rec)[kValueAt]);
    } else {
        std::memcpy(&value, static_cast<const std::uint8_t*>(rec) + kValueAt, sizeof value);
    }
    RequestBlock block = cncRequest(r, 96, widen(selector));
    putBe16(block.data(), static_cast<std::uint16_t>(value));
    block.addData(2);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

// Each 8-byte name of the reply followed by a 0, at 9-byte steps; as many as the reply
// carries and the form holds.
short readNames(Handle& r, const PanelForm& f, short selector, void* rec) {
    require(rec != nullptr, 2);
    OneReply q;
    BlockReader d = q.ask(r, 97, sentSelector(f, selector));
    RecordWriter out(rec, f.shortForm ? sizeof(PanelSignalNamesShort) : sizeof(PanelSignalNames));
    putSelector(f, out, selector);
    int n = d.size() / kWireName;
    if (n > f.names) n = f.names;
    for (int i = 0; i < n; ++i) {
        std::uint8_t name[TELMA_PANEL_NAME] = {};
        d.bytes(kWireName * i, name, kWireName);
        out.bytes(4 + TELMA_PANEL_NAME * i, name, TELMA_PANEL_NAME);
    }
    return 0;
}

short writeNames(Handle& r, const PanelForm& f, const void* rec, std::uint8_t* zeroByte) {
    require(rec != nullptr, 2);
    if (zeroByte != nullptr) *zeroByte = 0;
    const std::int16_t selector = recordSelector(f, rec);
    RequestBlock block = cncRequest(r, 98, widen(selector));
    const auto* names = static_cast<const std::uint8_t*>(rec) + 4;
    for (int i = 0; i < f.names; ++i) std::memcpy(block.data() + kWireName * i, names + TELMA_PANEL_NAME * i, kWireName);
    block.addData(kWireName * f.names);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

// The workers' frames: their error lines name the worker, whichever form called it.
short inter_rdopnlgnrl(unsigned short h, const PanelForm& f, short selector, void* rec) {
    return apiFrame("inter_rdopnlgnrl", h, [&](Handle& r) { return readGeneral(r, f, selector, rec); }, selector, rec);
}
// zeroByte: the short record's byte behind its selector, which the short writers clear first.
short inter_wropnlgnrl(unsigned short h, const PanelForm& f, const void* rec, std::uint8_t* zeroByte) {
    return apiFrame("inter_wropnlgnrl", h, [&](Handle& r) { return writeGeneral(r, f, rec, zeroByte); }, rec);
}
short inter_rdopnlgsname(unsigned short h, const PanelForm& f, short selector, void* rec) {
    return apiFrame("inter_rdopnlgsname", h, [&](Handle& r) { return readNames(r, f, selector, rec); }, selector, rec);
}
short inter_wropnlgsname(unsigned short h, const PanelForm& f, const void* rec, std::uint8_t* zeroByte) {
    return apiFrame("inter_wropnlgsname", h, [&](Handle& r) { return writeNames(r, f, rec, zeroByte); }, rec);
}

}  // namespace
}  // namespace state

short body::cnc_rdopnlsgnl(Handle& r, short selector, PanelSignals* rec) {
    require(rec != nullptr, 2);
    state::OneReply q;
    BlockReader d = q.ask(r, 93, widen(selector));
    rec->selector = selector;
    for (int i = 0; i < TELMA_PANEL_SIGNALS; ++i) rec->signal[i] = d.u16(2 * i);
    return 0;
}

short body::cnc_wropnlsgnl(Handle& r, const PanelSignals* rec) {
    require(rec != nullptr, 2);
    RequestBlock block = cncRequest(r, 94, widen(rec->selector));
    std::memset(block.data(), 0, state::kSignalData);
    for (int i = 0; i < TELMA_PANEL_SIGNALS; ++i) putBe16(block.data() + 2 * i, rec->signal[i]);
    block.addData(state::kSignalData);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}

// The short forms' selector is one byte; the table passes it in a 16-bit slot.
short body::cnc_rdopnlgnrl(unsigned short h, short selector, PanelGeneralShort* rec) {
    return state::inter_rdopnlgnrl(h, state::kShort, selector, rec);
}
short body::cnc_rdopnlgnrl2(unsigned short h, short selector, PanelGeneral* rec) {
    return state::inter_rdopnlgnrl(h, state::kLong, selector, rec);
}
short body::cnc_wropnlgnrl(unsigned short h, PanelGeneralShort* rec) {
    return state::inter_wropnlgnrl(h, state::kShort, rec, rec ? &rec->zero : nullptr);
}
short body::cnc_wropnlgnrl2(unsigned short h, const PanelGeneral* rec) {
    return state::inter_wropnlgnrl(h, state::kLong, rec, nullptr);
}
short body::cnc_rdopnlgsname(unsigned short h, short selector, PanelSignalNamesShort* rec) {
    return state::inter_rdopnlgsname(h, state::kShort, selector, rec);
}
short body::cnc_rdopnlgsname2(unsigned short h, short selector, PanelSignalNames* rec) {
    return state::inter_rdopnlgsname(h, state::kLong, selector, rec);
}
short body::cnc_wropnlgsname(unsigned short h, PanelSignalNamesShort* rec) {
    return state::inter_wropnlgsname(h, state::kShort, rec, rec ? &rec->zero : nullptr);
}
short body::cnc_wropnlgsname2(unsigned short h, const PanelSignalNames* rec) {
    return state::inter_wropnlgsname(h, state::kLong, rec, nullptr);
}

short body::cnc_rdmenuswitch(Handle& r, short* value) {
    require(value != nullptr, 2);
    state::OneReply q;
    *value = static_cast<short>(state::low16(q.ask(r, 277).u32(0)));
    return 0;
}

short body::cnc_wrmenuswitch(Handle& r, short which, short value) {
    RequestBlock block = cncRequest(r, 278, widen(which));
    putBe32(block.data(), static_cast<std::uint32_t>(widen(value)));
    block.addData(4);
    PduBuffer pdu;
    requestOne(r, pdu, block);
    pdu.checkedBlock(0);
    return 0;
}
