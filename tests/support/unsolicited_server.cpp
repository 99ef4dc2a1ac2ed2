/*
 * Plays the server's half of an exchange where a window message is just the signal and its
 * parameters lie in a named shared mapping. The constructor publishes the window id; from then on
 * incoming messages reach answer(), which reads the matching mapping, notes what it found in the
 * public lists and returns a scripted or default reply. publish() sends data the other way.
 */
#include "support/unsolicited_server.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr char kWindowMapping[] = "Korva Unsolicited Message Server - hWnd";
constexpr char kStartMapping[] = "Korva Unsolicited Message Function - Start Parameter";
constexpr char kStopMapping[] = "Korva Unsolicited Message Function - Stop Parameter";
constexpr char kClearMapping[] = "Korva Unsolicited Message Function - Clear Parameter";

template <class T>
T at(const plat::SharedMapping& m, std::size_t off) {
    // A field that reaches past the mapping's end reads as 0; memcpy copes with an unaligned
    // offset.
    T v{};
    if (off + sizeof v <= m.size()) std::memcpy(&v, m.data() + off, sizeof v);
    return v;
}
}  // namespace

FakeUnsolicitedServer::FakeUnsolicitedServer() {
    window_ = std::make_unique<TestWindow>(
        [this](std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) { return answer(m, wp, lp); });
    const plat::WindowId id = window_->id();
    if (windowMapping_.create(kWindowMapping, 4)) std::memcpy(windowMapping_.writable(), &id, 4);
}

FakeUnsolicitedServer::~FakeUnsolicitedServer() = default;

void FakeUnsolicitedServer::publish(short id, const std::vector<std::uint8_t>& message) {
    char name[80];
    std::snprintf(name, sizeof name, "Korva Unsolicited Message Server - Message%d", static_cast<int>(id));
    // Held in messages_ so that the mapping outlives this call.
    plat::SharedMapping& m = messages_[id];
    if (m.create(name, message.size())) std::memcpy(m.writable(), message.data(), message.size());
}

std::intptr_t FakeUnsolicitedServer::answer(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    const char* name = message == kStart ? kStartMapping : message == kStop ? kStopMapping
                     : message == kClear ? kClearMapping : nullptr;
    if (name == nullptr) return 0;
    plat::SharedMapping m;
    const bool there = plat::SharedMapping::openRead(name, m) == plat::SharedMapping::Open::Mapped;
    // Noted even without a mapping, with size 0, so a test can tell a missing parameter block from
    // a missing message.
    told.push_back({message, wParam, lParam, there ? m.size() : 0});
    if (message == kStart) {
        // Bytes 10 and 11 are skipped, which puts the next 32-bit field at 12; the block read is
        // 20 bytes long.
        if (there) starts.push_back({at<std::uint32_t>(m, 0), at<std::uint16_t>(m, 4), at<std::uint16_t>(m, 6),
                                     at<std::uint16_t>(m, 8), at<std::uint32_t>(m, 12), at<std::uint32_t>(m, 16)});
        if (!startAnswers_.empty()) {
            // A scripted answer leaves nextId_ alone: after answerStart(0), two starts return 0
            // and then 1.
            const std::uint32_t a = startAnswers_.front();
            startAnswers_.pop_front();
            return static_cast<std::intptr_t>(a);
        }
        return static_cast<std::intptr_t>(nextId_++);
    }
    if (message == kStop) {
        if (there) stops.push_back({at<std::uint32_t>(m, 0), at<std::uint16_t>(m, 4), at<std::uint16_t>(m, 6)});
        if (!stopAnswers_.empty()) {
            const std::uint32_t a = stopAnswers_.front();
            stopAnswers_.pop_front();
            return static_cast<std::intptr_t>(a);
        }
        return 0;
    }
    if (there) clears.push_back(at<std::uint16_t>(m, 0));
    return 0;
}
