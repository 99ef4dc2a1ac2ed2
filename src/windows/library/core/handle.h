// The record behind one network handle, and the process-wide handle table.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/errobj.h"
#include "core/locks.h"
#include "core/sockpair.h"
#include "platform/sync.h"

namespace core {

class PduBuffer;
struct BodyTarget;

// Flag bits of a handle.
enum HandleFlag : std::uint32_t {
    kFlagCircuitLost = 1u << 0,
    kFlagNewProtocol = 1u << 2,
    kFlagOldProtocol = 1u << 3,
    kFlagOldStandard = 1u << 4,
    kFlagOldClass2 = 1u << 5,
    kFlagDownloadOpen = 1u << 6,
    kFlagUploadOpen = 1u << 7,
    kFlagDncOpen = 1u << 8,
    kFlagDownloadAborted = 1u << 9,
    kFlagUploadFinished = 1u << 10,
    kFlagDncAborted = 1u << 11,
    kFlagOldDncRequested = 1u << 13,
    kFlagOldDncPending = 1u << 14,
    kFlagMacroForm1 = 1u << 15,
    kFlagPmacroForm1 = 1u << 16,
    kFlagSpmeterFallback = 1u << 17,
    kFlagProtocolAbove1 = 1u << 18,
    kFlagSampling = 1u << 19,
};

// Holds the largest upload body any protocol version may carry.
constexpr int kTransferBufferSize = 4950;

// A handle's servo sampling run (flag bit 19 marks it active): per channel the most samples
// it delivers (-1: no limit), its share of a frame and the samples delivered since its start.
struct SamplingState {
    static constexpr int kChannels = 8;
    std::int32_t limit[kChannels] = {};
    std::uint16_t size[kChannels] = {};
    std::uint32_t count[kChannels] = {};
    std::uint32_t sizeSum = 0;   // eight 16-bit shares may sum past 16 bits
};

class Handle {
public:
    explicit Handle(std::uint32_t ownerThread = 0);
    virtual ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // Flag word: the owner and the lost-connection marking on other threads both change it.
    bool hasFlag(std::uint32_t bits) const { return (flags.load() & bits) != 0; }
    void setFlag(std::uint32_t bits) { flags.fetch_or(bits); }
    // Clearing the upload's open flag ends the upload: its buffer goes with it.
    void clearFlag(std::uint32_t bits) {
        flags.fetch_and(~bits);
        if ((bits & kFlagUploadOpen) != 0) releaseTransferBuffer();
    }

    // Detail stores.
    void setDetail(std::int16_t code, std::uint16_t d1, std::uint16_t d2, std::uint16_t kind);
    void setDetail(const ErrObj& e) { setDetail(e.code, e.detail1, e.detail2, e.kind); }
    void setCncDetail(std::int16_t code, std::uint16_t d1, std::uint16_t d2);
    void setPmcDetail(std::int16_t code, std::uint16_t d1, std::uint16_t d2);
    void getCncDetail(std::int16_t& code, std::uint16_t& d1, std::uint16_t& d2) const;
    void getPmcDetail(std::int16_t& code, std::uint16_t& d1, std::uint16_t& d2) const;
    ErrObj detailAsErrObj(std::uint16_t kind) const;
    void setLastError(const ErrObj& e);
    ErrObj lastError() const { return ErrObj(lastCtrlError.code, lastCtrlError.detail1, lastCtrlError.detail2, 1); }

    // Request exchange on the handle's connection.
    void transact(PduBuffer& pdu, std::uint8_t type);
    void sendPdu(PduBuffer& pdu, std::uint8_t type, std::uint8_t direction);
    void receivePdu(PduBuffer& pdu, std::uint8_t expectedType, BodyTarget* target = nullptr);
    // data as one-way PDUs of at most chunk bytes on the first socket, in one turn on the
    // connection, each offered to a socket that may not take it: the first that would block
    // ends the run (as a writability test that found none). Each PDU's lines are a writability
    // test's followed, when it went, by the send's. The count sent; 0 when the socket took nothing.
    std::int32_t offerData(std::uint8_t type, const std::uint8_t* data, std::int32_t asked, int chunk);
    bool pollReadable();
    // pollReadable and, when it found bytes, receivePdu(pdu, 0, target): one turn on the connection.
    bool receiveIfReadable(PduBuffer& pdu, BodyTarget* target = nullptr);
    // takeBufferedBodies on the first socket: one turn on the connection for a run of data PDUs.
    int takeBufferedBodies(std::uint8_t type, std::uint8_t* at, int room);

    bool isMachineTypeW() const { return machineTypeIs(' ', 'W'); }
    bool isMachineTypeLP() const { return machineTypeIs(' ', 'L') || machineTypeIs(' ', 'P'); }
    bool machineTypeIs(char a, char b) const;
    const PathRecord& currentPathRecord() const { return controllerInfo.paths[currentPath - 1]; }

    // Upload buffer: allocated when an upload starts, released when it ends.
    void resetTransferBuffer(std::int32_t expectedTotal);
    void releaseTransferBuffer();
    void fillTransferBuffer(const std::uint8_t* src, int n);
    std::int32_t readTransferBuffer(std::uint8_t* dst, int room);
    int checkTransferComplete();

    // The socket numbers that error lines print.
    std::uint32_t sock1Number() const { return connection ? connection->sock1.printable() : 0xFFFFFFFFu; }
    std::uint32_t sock2Number() const { return connection ? connection->sock2.printable() : 0xFFFFFFFFu; }

    std::uint32_t ownerThread;
    std::uint16_t number = 0;   // the handle that names this record
    std::atomic<std::uint32_t> flags{0};
    DetailError cncDetail;
    DetailError pmcDetail;
    DetailError lastCtrlError;
    std::unique_ptr<std::uint8_t[]> transferBuffer;   // kTransferBufferSize bytes while an upload runs
    std::int32_t transferReadOffset = 0;
    std::int32_t transferLeft = 0;
    std::int32_t transferExpected = 0;
    std::int32_t transferDelivered = 0;
    SockPair* connection = nullptr;
    std::int32_t timeoutSeconds = 0;
    std::uint32_t transferClock = 0;
    FileLock fileLock;
    ControllerInfo controllerInfo;
    PathSystemRecord pathSystemInfo[kMaxPaths];
    std::int16_t currentPath = 1;
    std::uint32_t currentPmcUnit = 1;
    SamplingState sampling;   // only its owner thread's sampling calls touch it

private:
    template <class Work> void onConnection(int guardLevel, Work&& work);
};

class HandleMgr {
public:
    HandleMgr() = default;
    virtual ~HandleMgr() = default;

    bool isValid(std::uint16_t h);
    Handle* find(std::uint16_t h);
    // isValid and find in one look under the lock: the record, or null when not valid.
    Handle* lookup(std::uint16_t h);
    bool isClass2Layout(std::uint16_t h);
    std::uint16_t allocate();
    void release(std::uint16_t h);
    void releaseThread(std::uint32_t threadId);
    void releaseAll();
    SockPair* attachConnection(Handle* record, SockPair* connection);
    void circuitLost(Handle* record);
    std::size_t size();

    // For tests: restart the numbering as at load.
    void resetCounterForTests() { handleCounter_ = 0; }

private:
    // Records leave the table under the lock and are destroyed outside it, so that their
    // close exchanges never hold up other threads' handle lookups.
    template <class Pred> void releaseWhere(Pred pred);
    plat::CriticalSection cs_;
    std::map<std::uint16_t, std::unique_ptr<Handle>> handles_;
    std::uint16_t handleCounter_ = 0;
};

HandleMgr& theHandleMgr();

}  // namespace core
