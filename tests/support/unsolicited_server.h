// A stand-in for the unsolicited message server on this PC: it publishes its window in the
// "hWnd" mapping, reads the Start, Stop and Clear parameters when told of them, answers as
// scripted, and publishes messages in "Message%d" mappings.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "support/test_window.h"

class FakeUnsolicitedServer {
public:
    static constexpr std::uint32_t kStart = 0x8196, kStop = 0x83EA, kClear = 0x8078;

    struct StartParam {
        std::uint32_t ip = 0;
        std::uint16_t port = 0, type = 0, count = 0;
        std::uint32_t window = 0, number = 0;
    };
    struct StopParam {
        std::uint32_t ip = 0;
        std::uint16_t port = 0, type = 0;
    };
    struct Told {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        std::size_t mappingSize;   // the size of the parameter mapping it read (0: none there)
    };

    FakeUnsolicitedServer();
    ~FakeUnsolicitedServer();

    // Answers to the next starts and stops (by default the ids 1, 2, ... and 0).
    void answerStart(std::uint32_t a) { startAnswers_.push_back(a); }
    void answerStop(std::uint32_t a) { stopAnswers_.push_back(a); }
    // The window goes away; its mapping stays behind.
    void closeWindow() { window_.reset(); }

    // Publishes a message under the id, in the server's layout: {count, format, items}.
    void publish(short id, const std::vector<std::uint8_t>& message);

    std::vector<StartParam> starts;
    std::vector<StopParam> stops;
    std::vector<std::uint16_t> clears;
    std::vector<Told> told;

private:
    std::intptr_t answer(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    std::unique_ptr<TestWindow> window_;
    plat::SharedMapping windowMapping_;
    std::map<short, plat::SharedMapping> messages_;
    std::deque<std::uint32_t> startAnswers_, stopAnswers_;
    std::uint32_t nextId_ = 1;
};

// A message in the server's layout, built item by item.
struct ServerMessageBuilder {
    explicit ServerMessageBuilder(std::uint16_t format, std::uint16_t count) : format(format) {
        put16(count);
        put16(format);
    }
    ServerMessageBuilder& item(std::uint16_t kind, std::uint16_t attribute, const std::vector<std::uint8_t>& data,
                               int lengthOverride = -1) {
        put16(kind);
        if (format != 1) put16(attribute);
        put16(static_cast<std::uint16_t>(lengthOverride >= 0 ? lengthOverride : static_cast<int>(data.size())));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    void put16(std::uint16_t v) {
        bytes.push_back(0);
        bytes.push_back(0);
        std::memcpy(&bytes[bytes.size() - 2], &v, 2);
    }
    std::uint16_t format;
    std::vector<std::uint8_t> bytes;
};
