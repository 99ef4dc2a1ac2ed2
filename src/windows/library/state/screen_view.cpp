// The screen view program's window: found through the mapping in which that program
// publishes it for each controller, closed, shown on a controller screen or sent values and
// management messages; and the controller's current screen.
#include <cstdio>
#include <cstring>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/sockpair.h"
#include "core/traits.h"
#include "platform/ipc.h"
#include "platform/sys.h"

using namespace core;

namespace {

constexpr std::uint16_t kCmdCurrentScreen = 230;
constexpr std::uint32_t kPollMs = 32;
constexpr std::uint32_t kSlowLookupMs = 32;   // a lookup longer than this waits for the window to settle
constexpr std::uint32_t kSettleMs = 500;
constexpr std::uint32_t kMessageTimeoutMs = 5000;
constexpr std::uint32_t kManagementLookupMs = 3000;
constexpr std::uint32_t kMsgClose = 0x0010;   // WM_CLOSE
constexpr std::uint32_t kMsgValue = 0x80C8;
constexpr std::uint32_t kMsgManagement = 0x8064;
constexpr std::uint32_t kMostManagementValue = 16383;

// The mapping's name carries the connection's address as the 32-bit number its four bytes
// make, least significant first (the order of the PC the program runs on).
std::string mappingName(const Handle& r) {
    std::uint32_t ip = r.connection != nullptr ? r.connection->ip : 0;
    const auto* b = reinterpret_cast<const std::uint8_t*>(&ip);
    const std::uint32_t asNumber = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                   std::uint32_t(b[3]) << 24;
    char name[64];
    std::snprintf(name, sizeof name, "Korva CNC Panoview - IP %08X", static_cast<unsigned>(asNumber));
    return name;
}

// Polls for the mapping until it is there or the time-out has passed; 0 found, 1 not.
int findPanoviewWindow(const Handle& r, plat::WindowId& window, std::uint32_t timeoutMs, std::uint32_t& elapsedMs) {
    const std::uint32_t start = plat::tickMs();
    const std::string name = mappingName(r);
    elapsedMs = plat::tickMs() - start;
    plat::SharedMapping m;
    for (;;) {
        const plat::SharedMapping::Open got = plat::SharedMapping::openRead(name, m);
        if (got == plat::SharedMapping::Open::NoView) return 1;
        if (got == plat::SharedMapping::Open::Mapped) break;
        if (elapsedMs >= timeoutMs) return 1;
        plat::sleepMs(kPollMs);
        elapsedMs = plat::tickMs() - start;
    }
    if (m.size() < 4) return 1;
    std::memcpy(&window, m.data(), 4);
    return 0;
}

// Whatever any local program publishes there is used only when the system knows it as a window.
void requireWindow(plat::WindowId w) { require(plat::isWindow(w), 1); }

// A message counts as done when it was delivered and the window answered 0.
void sendToWindow(plat::WindowId w, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    const auto answer = plat::sendMessage(w, message, wParam, lParam, kMessageTimeoutMs);
    require(answer.has_value() && *answer == 0, 1);
}

void currentScreen(Handle& r, short screen) {
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, kCmdCurrentScreen, widen(screen)));
    pdu.checkedBlock(0);
}

// The caller's seconds as milliseconds, none below 0.
std::uint32_t secondsAsMs(long seconds) {
    const std::int64_t s = low32(seconds);
    if (s <= 0) return 0;
    const std::int64_t ms = s * 1000;
    return ms > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
}

}  // namespace

short body::cnc_pnvstatchg(Handle& r, unsigned short mode, short screen, long value, long timeout) {
    plat::WindowId w = 0;
    std::uint32_t elapsed = 0;
    require(findPanoviewWindow(r, w, secondsAsMs(timeout), elapsed) == 0, 1);
    require(mode <= 2, 4);
    requireWindow(w);
    const std::int32_t v = low32(value);
    switch (mode) {
        case 0:
            sendToWindow(w, kMsgClose, 0, 0);
            break;
        case 1:
            if (elapsed > kSlowLookupMs) plat::sleepMs(kSettleMs);
            currentScreen(r, screen);
            plat::showWindow(w, v);
            break;
        default:
            sendToWindow(w, kMsgValue, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(v)), 0);
            break;
    }
    return 0;
}

short body::cnc_pnvmnghwnd(Handle& r, unsigned short mode, long first, long second) {
    plat::WindowId w = 0;
    std::uint32_t elapsed = 0;
    require(findPanoviewWindow(r, w, kManagementLookupMs, elapsed) == 0, 1);
    require(mode <= 1, 4);
    const std::uint32_t lParam = static_cast<std::uint32_t>(low32(second));
    require(lParam <= kMostManagementValue, 3);
    requireWindow(w);
    sendToWindow(w, kMsgManagement + mode, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(low32(first))),
                 static_cast<std::intptr_t>(lParam));
    return 0;
}

short body::cnc_setcurscrn(Handle& r, short screen) {
    currentScreen(r, screen);
    return 0;
}
