/*
 * Plays the controller's end of a framed TCP protocol on loopback addresses. One thread accepts
 * connections and gives each its own thread, which reads a ten-byte header and a body, records the
 * PDU and looks for an answer: a queued reply or an injected fault, then the handlers, then the
 * transfer logic or a default reply. An accepted upload adds a streaming thread. State shared with
 * the test's calls sits under one mutex with a condition variable for waiters, and a second mutex
 * per connection keeps writes whole. RawPeer is a separate scripted socket with no protocol behind
 * it.
 */
#include "emulator.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "emu_socket.h"

namespace emu {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 20;  // how often blocked threads look at the stop flag

// One injected fault for one step. A non-empty body replaces the default notice body, and
// remaining counts the firings left.
struct FaultSpec {
    Fault fault = Fault::None;
    std::vector<uint8_t> body;
    int remaining = -1;  // -1 sticky
};

// Shared by the connection, the address's history and the upload thread, so the record outlives
// the connection's move to its next transfer.
struct Xfer {
    TransferRecord rec;
    bool active = false;  // accepted and not yet ended or aborted
};

// One accepted socket. sendM covers the descriptor and the writes to it, Impl::m the bookkeeping;
// the code does not hold both at once.
struct Conn {
    int id = 0;
    int addr = 0;
    net::Handle fd = net::kInvalid;  // written only by the connection's thread, under sendM
    std::mutex sendM;                // one writer at a time: the connection thread or sendNow
    std::thread th;
    // Guarded by Emulator::Impl::m.
    int channel = 0;
    bool open = true;
    // Set by the first well-formed 0x21 on channel 2 and cleared by a new open, so that just this
    // first request counts as Step::FollowUp.
    bool followUpSeen = false;
    std::shared_ptr<Xfer> xfer;  // the transfer running on this (channel-1) connection
    // Upload stream of this connection; only the connection's own thread starts and joins it.
    std::thread streamer;
    // Raised to end a running upload, and lowered again only after the stream thread has been
    // joined.
    std::atomic<bool> cancelStream{false};
};

struct AddrState {
    std::string host;
    net::Handle listener = net::kInvalid;
    Profile profile;
    // Slot 0 stays empty: pushReply takes channels 1 and 2 only, and a connection with no open
    // channel does not look here.
    std::deque<Action> queue[3];  // index = channel
    std::map<Step, FaultSpec> faults;
    bool refuse = false;
    int refuseNext = 0;  // connections still to close at once (channel-2 refusal)
    int accepted = 0;
    int open = 0;
    TransferPlan plan;
    TransferStore store;
    // Stays set until an end request uses it up, so a release given before the client's end
    // request still counts.
    bool endReleased = false;
    std::vector<std::shared_ptr<Xfer>> xfers;
};

bool isTransferType(uint8_t t) { return t >= 0x11 && t <= 0x1C; }
bool isDataType(uint8_t t) { return t == 0x12 || t == 0x1A; }
// The three operations share one layout of type numbers: 0x11 aborts with 0x14, 0x15 with 0x18 and
// 0x19 with 0x1C.
uint8_t abortTypeOf(uint8_t startType) { return static_cast<uint8_t>(startType + 3); }

// Two 16-bit words are followed by two text fields of up to 256 bytes at offsets 4 and 260. A body
// that is too short leaves the missing parts at their defaults or empty.
TransferStart parseStart(const Received& r) {
    TransferStart s;
    s.type = r.type;
    const auto& b = r.body;
    if (b.size() >= 4) {
        s.dataType = rd16(b.data());
        s.path = rd16(b.data() + 2);
    }
    auto field = [&](size_t off) {
        std::string t;
        for (size_t i = off; i < b.size() && i < off + 256 && b[i] != 0; ++i) t.push_back(static_cast<char>(b[i]));
        return t;
    };
    s.name1 = field(4);
    s.name2 = field(260);
    return s;
}

// Sleeps up to ms, in slices; false when stop was raised meanwhile.
bool napChecked(const std::atomic<bool>& stop, int ms) {
    // The end time is fixed once, so the slices do not add up to a longer sleep when the thread
    // wakes late.
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!stop) {
        auto now = Clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(kSliceMs)));
    }
    return false;
}

// Reads exactly n bytes unless the stream ends or stop is raised; returns the bytes read.
size_t readFull(const std::atomic<bool>& stop, net::Handle fd, uint8_t* buf, size_t n) {
    size_t got = 0;
    while (got < n && !stop) {
        // Reading only after a short readiness wait keeps the thread from blocking in recv, where
        // it would not notice stop.
        if (!net::readable(fd, kSliceMs)) continue;
        long r = net::recvSome(fd, buf + got, n - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

}  // namespace

struct Emulator::Impl {
    mutable std::mutex m;
    mutable std::condition_variable cv;
    std::vector<AddrState> addrs;
    // The position in this list is also the index into addrs. Being fixed, it can be read by the
    // accept thread without the lock.
    std::vector<net::Handle> listeners;  // fixed after construction
    uint16_t port = 0;
    // Closed connections stay listed until the emulator is destroyed, because the destructor still
    // has to join their threads.
    std::vector<std::shared_ptr<Conn>> conns;
    std::vector<Received> rx;
    std::map<uint16_t, std::function<Resp(const ReqBlock&)>> cmdHandlers;
    std::map<uint16_t, std::deque<Resp>> cmdQueue;
    std::function<std::optional<Action>(const Received&)> reqHandler;
    std::vector<std::function<std::optional<Action>(const Received&)>> moreHandlers;
    int nextConnId = 1;
    std::atomic<bool> stop{false};
    std::thread acceptThread;
    bool recordData = true;

    // The constructor sizes addrs once, before the accept thread starts, so the references handed
    // out here stay valid while the lock is dropped.
    AddrState& at(int addr) {
        if (addr < 0 || static_cast<size_t>(addr) >= addrs.size()) throw std::out_of_range("emu: no such address");
        return addrs[static_cast<size_t>(addr)];
    }
    const AddrState& at(int addr) const { return const_cast<Impl*>(this)->at(addr); }

    // Under m. Takes one firing of the step's fault, if any.
    std::optional<FaultSpec> takeFault(AddrState& a, Step s) {
        auto it = a.faults.find(s);
        if (it == a.faults.end() || it->second.fault == Fault::None) return std::nullopt;
        // The copy is made before a possible erase. A fault set for two firings goes from 2 to 1
        // and is erased on the second; a sticky one holds -1, which is not above zero and so is
        // not counted down.
        FaultSpec f = it->second;
        if (it->second.remaining > 0 && --it->second.remaining == 0) a.faults.erase(it);
        return f;
    }

    void acceptLoop() {
        while (!stop) {
            int idx = net::waitReadable(listeners, kSliceMs);
            if (idx < 0) continue;
            net::Handle fd = net::acceptOn(listeners[static_cast<size_t>(idx)]);
            if (fd == net::kInvalid) continue;
            std::unique_lock lk(m);
            AddrState& a = addrs[static_cast<size_t>(idx)];
            ++a.accepted;
            bool refuse = a.refuse;
            if (!refuse && a.refuseNext > 0) {
                --a.refuseNext;
                refuse = true;
            }
            if (!refuse) {
                // Looks before taking: another kind of Open1 fault must not be used up here, since
                // it belongs to the open request that arrives later.
                auto f = a.faults.find(Step::Open1);
                if (f != a.faults.end() && f->second.fault == Fault::RefuseConnect) refuse = takeFault(a, Step::Open1).has_value();
            }
            // The system has already completed the connect, so the client sees its connection
            // succeed and then end. It counts as accepted but not as open.
            if (refuse) {
                lk.unlock();
                net::closeSock(fd);
                cv.notify_all();
                continue;
            }
            auto c = std::make_shared<Conn>();
            c->id = nextConnId++;
            c->addr = idx;
            c->fd = fd;
            ++a.open;
            conns.push_back(c);
            // The thread starts while m is held. Its first step locks m, so it sees the connection
            // already listed and counted. The captured pointer keeps the Conn alive for as long as
            // the thread runs.
            c->th = std::thread([this, c] { run(*c); });
            lk.unlock();
            cv.notify_all();
        }
    }

    void closeConnection(Conn& c, bool reset) {
        {
            std::lock_guard g(c.sendM);
            // The first call invalidates the descriptor and later ones return here, so the open
            // count drops once per connection. sendM is released before m is taken, which avoids a
            // fixed lock order between the two.
            if (c.fd == net::kInvalid) return;
            net::closeSock(c.fd, reset);
            c.fd = net::kInvalid;
        }
        {
            std::lock_guard g(m);
            c.open = false;
            --addrs[static_cast<size_t>(c.addr)].open;
        }
        cv.notify_all();
    }

    // Used for a stream that ends inside a header; PDUs with a whole header are recorded by
    // process().
    void record(Received r) {
        {
            std::lock_guard g(m);
            rx.push_back(std::move(r));
        }
        cv.notify_all();
    }

    // While a download or DNC runs on this connection, the plan may slow the reading down or
    // stop it. False once the emulator stops.
    bool gateTransfer(Conn& c) {
        // The plan is read afresh on each turn, so a test can lift stopReading while the client is
        // stuck. Uploads (0x15) pass straight through, as their data flows the other way.
        for (;;) {
            int pause = 0;
            bool hold = false;
            {
                std::lock_guard g(m);
                if (!c.xfer || !c.xfer->active || c.xfer->rec.start.type == 0x15) return !stop;
                const TransferPlan& p = addrs[static_cast<size_t>(c.addr)].plan;
                hold = p.stopReading;
                pause = p.readPauseMs;
            }
            if (!hold) return pause <= 0 || napChecked(stop, pause);
            if (!napChecked(stop, 5)) return false;
        }
    }

    // Must be called without m or sendM held, because the stream thread takes both and the join
    // would never end. The flag is lowered after the join: lowered earlier, the old stream could
    // miss it; left up, the next upload would stop at once.
    void stopStreamer(Conn& c) {
        c.cancelStream = true;
        if (c.streamer.joinable()) c.streamer.join();
        c.cancelStream = false;
    }

    bool sendPdu(Conn& c, const std::vector<uint8_t>& b) {
        std::lock_guard g(c.sendM);
        return c.fd != net::kInvalid && net::sendAll(c.fd, b.data(), b.size());
    }

    // The upload data of one transfer, then its end notice (or what the plan puts there).
    void stream(Conn& c, std::shared_ptr<Xfer> x, std::vector<uint8_t> data, uint16_t version) {
        size_t off = 0;
        // Returns a fresh copy, so a plan changed during the upload applies from the next PDU on.
        auto plan = [&] {
            std::lock_guard g(m);
            return addrs[static_cast<size_t>(c.addr)].plan;
        };
        auto sendAbort = [&](const TransferPlan& p) {
            {
                std::lock_guard g(m);
                // The record is updated before the abort goes out, so a client that reacts to the
                // abort finds it already noted.
                x->rec.controllerAborted = true;
                x->active = false;
            }
            cv.notify_all();
            sendPdu(c, pdu(version, 0x18, 4, abortBody(p.code, p.d1, p.d2)));
        };
        TransferPlan p = plan();
        // The upload was accepted, but neither data nor an end notice follows.
        if (p.uploadHold) return;
        // A size of 0 would never advance, so at least one byte goes into each PDU, and no more
        // than the protocol version allows.
        const size_t body = std::max<size_t>(1, std::min(p.uploadBody, maxBody(version)));
        while (!stop && !c.cancelStream) {
            p = plan();
            // Checked before the end of the data, so an abort point equal to the data size still
            // aborts instead of ending normally.
            if (p.abortIn == Phase::Data && off >= p.abortAfter) return sendAbort(p);
            if (off >= data.size()) break;
            size_t n = std::min(body, data.size() - off);
            // Shortens the PDU so that the abort falls on the exact byte. With bodies of 600 and
            // abortAfter 1000, the client gets 600, then 400, then the abort.
            if (p.abortIn == Phase::Data) n = std::min(n, p.abortAfter - off);
            std::vector<uint8_t> slice(data.begin() + static_cast<long>(off), data.begin() + static_cast<long>(off + n));
            if (!sendPdu(c, pdu(version, 0x16, 4, slice))) return;
            {
                std::lock_guard g(m);
                // Only the copy of the data is optional; moved goes on counting, since the waiting
                // calls depend on it.
                if (recordData) x->rec.data.insert(x->rec.data.end(), slice.begin(), slice.end());
                x->rec.moved += n;
            }
            cv.notify_all();
            off += n;
            if (p.uploadPauseMs > 0 && !napChecked(stop, p.uploadPauseMs)) return;
        }
        if (stop || c.cancelStream) return;
        p = plan();
        if (p.abortIn == Phase::End) return sendAbort(p);
        if (p.uploadStrayType) {
            sendPdu(c, pdu(version, *p.uploadStrayType, 4, {}));
        } else if (!p.uploadNoEnd) {
            // The end notice goes out as direction 1, a request. The transfer counts as ended only
            // when the client answers with a 0x17 of direction 2.
            sendPdu(c, pdu(version, 0x17, 1, {}));
        }
    }

    // The controller's side of the transfer PDUs; nullopt for PDUs that get no answer.
    std::optional<Action> transfer(Conn& c, const Received& r, uint16_t version) {
        const uint8_t t = r.type;
        if (t == 0x11 || t == 0x15 || t == 0x19) {
            if (r.dir != 1) return std::nullopt;
            // An upload still running on this connection has to finish first, and before m is
            // locked, because its thread needs that mutex.
            stopStreamer(c);
            auto x = std::make_shared<Xfer>();
            x->rec.start = parseStart(r);
            std::unique_lock lk(m);
            AddrState& a = addrs[static_cast<size_t>(c.addr)];
            const TransferPlan p = a.plan;
            // Recorded before the plan decides, so refused and unanswered starts also appear in
            // transfers().
            a.xfers.push_back(x);
            c.xfer = x;
            cv.notify_all();
            switch (p.start) {
                case TransferPlan::StartAnswer::Notice:
                    return bytes(pdu(version, t, 3, noticeBody(0, p.code, p.d1, p.d2)));
                case TransferPlan::StartAnswer::TextNotice:
                    return bytes(pdu(version, 0xF5, 3, textNoticeBody(p.code, p.text)));
                case TransferPlan::StartAnswer::Abort:
                    x->rec.controllerAborted = true;
                    return bytes(pdu(version, abortTypeOf(t), 4, abortBody(p.code, p.d1, p.d2)));
                case TransferPlan::StartAnswer::Silence: return silence();
                case TransferPlan::StartAnswer::Accept: break;
            }
            std::vector<uint8_t> body;
            std::vector<uint8_t> source;
            if (t == 0x15) {
                // The callback runs without the lock, so it may take its time or call the emulator
                // itself. With no callback set, the upload is empty; a callback that returns
                // nothing refuses the start with a notice of code 5.
                auto src = a.store.uploadSource;
                lk.unlock();
                std::optional<std::vector<uint8_t>> got =
                    src ? src(x->rec.start) : std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{});
                lk.lock();
                if (!got) return bytes(pdu(version, t, 3, noticeBody(0, 5, 0, 0)));
                source = std::move(*got);
                // For these two data types the acceptance carries a 32-bit total. The plan may
                // announce a figure that differs from the real size.
                if (x->rec.start.dataType == 0x8002 || x->rec.start.dataType == 0x8003)
                    body = Be().u32(p.announcedTotal.value_or(static_cast<uint32_t>(source.size()))).b;
            } else if (t == 0x19) {
                body = Be().str(p.dncText).u8(0).b;
            }
            x->rec.accepted = true;
            x->active = true;
            lk.unlock();
            // The acceptance is sent before the stream thread exists, so no data PDU can overtake
            // it. The silence returned afterwards tells process() that the answer has already gone
            // out.
            if (!deliver(c, bytes(pdu(version, t, 2, body)))) return silence();
            if (t == 0x15)
                c.streamer = std::thread([this, &c, x, src = std::move(source), version]() mutable {
                    // Holding c by reference works because run() joins this thread before it
                    // returns, and the connection's own thread keeps the Conn alive until then.
                    stream(c, x, std::move(src), version);
                });
            return silence();
        }
        std::unique_lock lk(m);
        AddrState& a = addrs[static_cast<size_t>(c.addr)];
        std::shared_ptr<Xfer> x = c.xfer;
        const TransferPlan p = a.plan;
        if (isDataType(t)) {
            if (!x || !x->active) return std::nullopt;
            if (recordData) x->rec.data.insert(x->rec.data.end(), r.body.begin(), r.body.end());
            x->rec.moved += r.body.size();
            cv.notify_all();
            // Whole PDUs are counted here, so the total may pass the mark: with abortAfter 1000
            // and two bodies of 600, the abort comes at 1200. Clearing active makes later data
            // PDUs fall through unanswered, so there is one abort.
            if (p.abortIn == Phase::Data && x->rec.moved >= p.abortAfter) {
                x->active = false;
                x->rec.controllerAborted = true;
                return bytes(pdu(version, abortTypeOf(x->rec.start.type), 4, abortBody(p.code, p.d1, p.d2)));
            }
            return std::nullopt;
        }
        if (t == 0x14 || t == 0x18 || t == 0x1C) {
            if (x) {
                // The code sits in bytes 2 and 3, the same place where abortBody() puts it.
                x->rec.clientAbortCode = r.body.size() >= 4 ? rd16(r.body.data() + 2) : 0;
                x->active = false;
            }
            // Only raises the flag. The stream thread is joined at the next start or when the
            // connection ends.
            c.cancelStream = true;
            cv.notify_all();
            return std::nullopt;
        }
        if (t == 0x17) {
            if (x && r.dir == 2) {
                x->rec.ended = true;
                x->active = false;
                cv.notify_all();
            }
            return std::nullopt;
        }
        if ((t != 0x13 && t != 0x1B) || r.dir != 1) return std::nullopt;
        // The end of a download, verify or DNC operation.
        if (x) {
            // Marked and announced before any hold, so a test can see that the end request has
            // arrived and then call releaseEnd().
            x->rec.ended = true;
            x->active = false;
        }
        cv.notify_all();
        if (p.endHold) {
            while (!a.endReleased && !stop) cv.wait_for(lk, std::chrono::milliseconds(kSliceMs));
            // Uses up the release, so the next held end needs one of its own. The wait above gives
            // up m in the meantime, which lets releaseEnd() in.
            a.endReleased = false;
        }
        std::vector<uint8_t> out;
        // The extra PDU and the real answer share one buffer, so the client may well receive both
        // in a single read.
        if (p.endPrelude) {
            auto pre = pdu(version, *p.endPrelude, 4, abortBody(p.code, p.d1, p.d2));
            out.insert(out.end(), pre.begin(), pre.end());
        }
        std::vector<uint8_t> answer;
        if (p.abortIn == Phase::End) {
            if (x) x->rec.controllerAborted = true;
            answer = pdu(version, static_cast<uint8_t>(t + 1), 4, abortBody(p.code, p.d1, p.d2));
        } else if (p.endNotice) {
            answer = pdu(version, t, 3, noticeBody(0, p.code, p.d1, p.d2));
        } else {
            uint16_t rc = 0;
            auto done = a.store.downloaded;
            // Only an accepted download reaches the store, and the callback runs without the lock.
            // A non-zero result turns the answer into an abort with that code.
            if (t == 0x13 && x && x->rec.accepted && done) {
                lk.unlock();
                rc = done(x->rec.start, x->rec.data);
                lk.lock();
            }
            answer = rc == 0 ? pdu(version, t, 2, {}) : pdu(version, 0x14, 4, abortBody(rc));
        }
        out.insert(out.end(), answer.begin(), answer.end());
        Action act = bytes(std::move(out));
        act.delayMs = p.endDelayMs;
        return act;
    }

    // The thread body of a connection: wait for the plan's permission, read one PDU, process it,
    // and repeat until the stream ends, a reply closes it or the emulator stops.
    void run(Conn& c) {
        while (!stop) {
            if (!gateTransfer(c)) break;
            uint8_t h[10];
            size_t got = readFull(stop, c.fd, h, sizeof h);
            if (stop) break;
            Received r;
            r.addr = c.addr;
            r.conn = c.id;
            if (got < sizeof h) {
                if (got > 0) {  // the stream ended inside a header
                    r.malformed = true;
                    r.body.assign(h, h + got);
                    {
                        std::lock_guard g(m);
                        r.channel = c.channel;
                    }
                    record(std::move(r));
                }
                break;
            }
            // The header holds a 32-bit mark, a 16-bit version, one byte each of type and
            // direction, and a 16-bit body length. The length alone sets how much is read next,
            // even when the mark is wrong.
            r.mark = rd32(h);
            r.version = rd16(h + 4);
            r.type = h[6];
            r.dir = h[7];
            r.body.resize(rd16(h + 8));
            size_t bodyGot = readFull(stop, c.fd, r.body.data(), r.body.size());
            if (stop) break;
            bool ended = bodyGot < r.body.size();
            r.body.resize(bodyGot);
            // A malformed PDU still goes through process(), so it is recorded and shown to the
            // handlers, but it gets no queued, fault or default answer.
            r.malformed = ended || r.mark != 0xA0A0A0A0 || r.dir < 1 || r.dir > 4;
            if (!process(c, std::move(r)) || ended) break;
        }
        // The stream thread is joined before the socket is closed, so an upload is not cut off in
        // the middle of a send.
        stopStreamer(c);
        closeConnection(c, false);
    }

    // Returns false once the connection was closed by the reply.
    bool process(Conn& c, Received r) {
        std::optional<Step> step;
        std::optional<Action> act;
        std::function<std::optional<Action>(const Received&)> handler;
        std::vector<std::function<std::optional<Action>(const Received&)>> more;
        Profile prof;
        uint16_t version = 1;
        {
            std::unique_lock lk(m);
            AddrState& a = addrs[static_cast<size_t>(c.addr)];
            if (r.type == 0x01 && r.dir == 1 && !r.malformed) {
                // The open request names its channel in a two-byte body. Another length or number
                // makes it malformed and leaves the connection's channel as it was.
                uint16_t ch = r.body.size() == 2 ? rd16(r.body.data()) : 0;
                if (ch == 1 || ch == 2) {
                    c.channel = ch;
                    c.followUpSeen = false;
                    step = ch == 1 ? Step::Open1 : Step::Open2;
                } else {
                    r.malformed = true;
                }
            } else if (r.type == 0x02 && r.dir == 1 && !r.malformed && c.channel) {
                step = c.channel == 1 ? Step::Close1 : Step::Close2;
            } else if (r.type == 0x21 && !r.malformed && c.channel == 2 && !c.followUpSeen) {
                step = Step::FollowUp;
            }
            if (r.type == 0x21 && !r.malformed) {
                // Runs after the step was chosen above, because setting followUpSeen earlier would
                // hide the first request from that test.
                if (!parseRequestBody(r.body, r.blocks)) r.malformed = true;
                else if (c.channel == 2) c.followUpSeen = true;
            }
            r.channel = c.channel;
            prof = a.profile;
            version = r.channel == 1 ? prof.channel1Version.value_or(prof.version) : prof.version;
            if (!r.malformed) {
                // A queued reply wins over a fault, and the fault is then left unspent for the
                // next PDU of its step.
                if (r.channel && !a.queue[r.channel].empty()) {
                    act = std::move(a.queue[r.channel].front());
                    a.queue[r.channel].pop_front();
                } else if (step) {
                    if (auto f = takeFault(a, *step)) act = faultAction(*f, r, version);
                }
                // The connection after this channel-1 open is the channel-2 one.
                if (step == Step::Open1) {
                    // A refused connection never sends an open request, so the refusal of channel
                    // 2 has to be armed now, while channel 1 opens.
                    auto f = a.faults.find(Step::Open2);
                    if (f != a.faults.end() && f->second.fault == Fault::RefuseConnect && takeFault(a, Step::Open2))
                        a.refuseNext = 1;
                }
            }
            handler = reqHandler;
            more = moreHandlers;
            // With data recording off, the data PDUs of channel 1 stay out of the log too, so
            // large transfers do not fill memory.
            if (recordData || !isDataType(r.type) || r.channel != 1) rx.push_back(r);
        }
        cv.notify_all();
        // Handlers run outside the lock and may therefore call the emulator. The one from
        // setRequestHandler goes first, then the added ones in order, until one returns an action.
        if (!act && handler) act = handler(r);
        for (auto& h : more)
            if (!act) act = h(r);
        if (!act && !r.malformed && r.channel == 1 && isTransferType(r.type)) {
            act = transfer(c, r, version);
            if (!act) return true;
        }
        if (!act && !r.malformed) act = defaultReply(r, prof, version);
        return act ? deliver(c, *act) : true;
    }

    // A refusal makes no sense once a PDU has arrived, so every kind other than silence and notice
    // closes the connection.
    static Action faultAction(const FaultSpec& f, const Received& r, uint16_t version) {
        switch (f.fault) {
            case Fault::Silence: return silence();
            case Fault::Notice:
                return bytes(pdu(version, r.type, 3, f.body.empty() ? noticeBody(0, 1, 0, 0) : f.body));
            default: return closeConn();
        }
    }

    // Looks for a queued reply, then a handler, then the built-in answers to commands 24 and 140.
    // Other commands get a default response with the request's class filled in.
    Resp answerBlock(const ReqBlock& b, const Profile& prof) {
        std::function<Resp(const ReqBlock&)> h;
        {
            std::lock_guard g(m);
            auto q = cmdQueue.find(b.cmd);
            if (q != cmdQueue.end() && !q->second.empty()) {
                Resp r = std::move(q->second.front());
                q->second.pop_front();
                return r;
            }
            auto it = cmdHandlers.find(b.cmd);
            if (it != cmdHandlers.end()) h = it->second;
        }
        if (h) return h(b);
        Resp r;
        r.cls = b.cls;
        if (b.cmd == 24) {
            // Paths count from 1, so path 2 reads paths[1]. Path 0 and paths beyond the profile
            // get a record of 18 zero bytes.
            size_t i = b.path - 1u;
            r.data = b.path >= 1 && i < prof.paths.size() ? systemRecord(prof.paths[i]) : std::vector<uint8_t>(18, 0);
        } else if (b.cmd == 140) {
            r.data = Be().u16(prof.cmd140w0).u16(prof.cmd140w1).b;
        }
        return r;
    }

    std::optional<Action> defaultReply(const Received& r, const Profile& prof, uint16_t version) {
        if (r.dir != 1) return std::nullopt;  // replies and one-way PDUs get no answer
        switch (r.type) {
            case 0x01: return bytes(openReply(prof, version));
            case 0x21: {
                std::vector<Resp> out;
                for (const ReqBlock& b : r.blocks) out.push_back(answerBlock(b, prof));
                if (out.empty()) out.emplace_back();  // a count of 0 would be malformed
                return bytes(pdu(version, 0x21, 2, responseBody(out)));
            }
            // Requests with no special treatment are acknowledged with an empty reply of the same
            // type.
            default: return bytes(pdu(version, r.type, 2, {}));
        }
    }

    bool deliver(Conn& c, const Action& a) {
        if (a.kind == Action::Silence) return true;
        // The delay passes before sendM is taken, so sendNow can still get its bytes out in the
        // meantime.
        if (a.delayMs > 0 && !napChecked(stop, a.delayMs)) return false;
        if (a.kind == Action::Close) {
            closeConnection(c, a.reset);
            return false;
        }
        // A negative cutAfter sends the whole reply. With 7, for example, a reply of ten bytes
        // stops after the seventh, and a shorter reply goes out whole.
        size_t n = a.cutAfter >= 0 ? std::min(a.bytes.size(), static_cast<size_t>(a.cutAfter)) : a.bytes.size();
        {
            // Held through the whole trickle, so bytes from sendNow or an upload cannot land in
            // the middle of this reply.
            std::lock_guard g(c.sendM);
            if (c.fd == net::kInvalid) return false;
            if (a.trickleMs > 0) {
                for (size_t i = 0; i < n; ++i) {
                    if (!net::sendAll(c.fd, &a.bytes[i], 1)) break;
                    if (i + 1 < n && !napChecked(stop, a.trickleMs)) break;
                }
            } else {
                net::sendAll(c.fd, a.bytes.data(), n);
            }
        }
        if (a.cutAfter >= 0 && a.closeAfterCut) {
            closeConnection(c, a.reset);
            return false;
        }
        return true;
    }
};

Emulator::Emulator(int addressCount) : d(std::make_unique<Impl>()) {
    if (addressCount < 1 || addressCount > 254) throw std::invalid_argument("emu: address count");
    // All addresses share one port: take an ephemeral one on the first, retry if another
    // address has it taken.
    for (int attempt = 0; attempt < 50 && d->listeners.empty(); ++attempt) {
        std::vector<net::Handle> ls;
        uint16_t port = 0;
        for (int i = 0; i < addressCount; ++i) {
            std::string ip = "127.0.0." + std::to_string(i + 1);
            // The first address asks for port 0 and stores the port it was given; the remaining
            // addresses then bind to that same number.
            net::Handle h = net::listenOn(ip, port, i == 0 ? &port : nullptr);
            if (h == net::kInvalid) break;
            ls.push_back(h);
        }
        if (ls.size() == static_cast<size_t>(addressCount)) {
            d->listeners = ls;
            d->port = port;
        } else {
            // A partly bound set is given up as a whole, so the next attempt starts with a new
            // port.
            for (auto h : ls) net::closeSock(h);
        }
    }
    if (d->listeners.empty()) throw std::runtime_error("emu: cannot listen on loopback");
    d->addrs.resize(static_cast<size_t>(addressCount));
    for (int i = 0; i < addressCount; ++i) {
        d->addrs[static_cast<size_t>(i)].host = "127.0.0." + std::to_string(i + 1);
        d->addrs[static_cast<size_t>(i)].listener = d->listeners[static_cast<size_t>(i)];
    }
    // Started last, because the accept thread reads listeners and addrs as soon as it runs.
    d->acceptThread = std::thread([this] { d->acceptLoop(); });
}

Emulator::~Emulator() {
    d->stop = true;
    // The accept thread goes first, so no connection can be added after the list is copied. The
    // connection threads are then joined without m held, since they need it to finish.
    if (d->acceptThread.joinable()) d->acceptThread.join();
    std::vector<std::shared_ptr<Conn>> cs;
    {
        std::lock_guard g(d->m);
        cs = d->conns;
    }
    for (auto& c : cs) {
        if (c->th.joinable()) c->th.join();
        d->closeConnection(*c, false);
    }
    for (auto h : d->listeners) net::closeSock(h);
}

uint16_t Emulator::port() const { return d->port; }
// Needs no lock: host names are set in the constructor and do not change afterwards.
std::string Emulator::host(int addr) const { return d->at(addr).host; }

void Emulator::setProfile(const Profile& p, int addr) {
    std::lock_guard g(d->m);
    // A negative address applies the profile to all of them. Requests already being processed keep
    // the copy they took.
    if (addr < 0)
        for (auto& a : d->addrs) a.profile = p;
    else
        d->at(addr).profile = p;
}

Profile Emulator::profile(int addr) const {
    std::lock_guard g(d->m);
    return d->at(addr).profile;
}

void Emulator::onCommand(uint16_t cmd, std::function<Resp(const ReqBlock&)> handler) {
    std::lock_guard g(d->m);
    d->cmdHandlers[cmd] = std::move(handler);
}

// Each queued reply answers one block of this command and comes before any handler; replies are
// used in the order they were pushed.
void Emulator::pushCommandReply(uint16_t cmd, Resp r) {
    std::lock_guard g(d->m);
    d->cmdQueue[cmd].push_back(std::move(r));
}

void Emulator::setRequestHandler(std::function<std::optional<Action>(const Received&)> h) {
    std::lock_guard g(d->m);
    d->reqHandler = std::move(h);
}

void Emulator::addRequestHandler(std::function<std::optional<Action>(const Received&)> h) {
    std::lock_guard g(d->m);
    d->moreHandlers.push_back(std::move(h));
}

void Emulator::pushReply(int channel, Action a, int addr) {
    // Checked because the channel is used directly as an index into the queue array.
    if (channel != 1 && channel != 2) throw std::invalid_argument("emu: channel must be 1 or 2");
    std::lock_guard g(d->m);
    d->at(addr).queue[channel].push_back(std::move(a));
}

bool Emulator::sendNow(int channel, std::vector<uint8_t> b, int addr) {
    std::shared_ptr<Conn> c;
    {
        std::lock_guard g(d->m);
        // Searches from the newest connection back, so after a reconnect the bytes go to the
        // current one.
        for (auto it = d->conns.rbegin(); it != d->conns.rend() && !c; ++it)
            if ((*it)->addr == addr && (*it)->channel == channel && (*it)->open) c = *it;
    }
    if (!c) return false;
    std::lock_guard g(c->sendM);
    // The connection may have closed after m was released, so the descriptor is checked again
    // under sendM.
    return c->fd != net::kInvalid && net::sendAll(c->fd, b.data(), b.size());
}

void Emulator::setFault(Step s, Fault f, const std::vector<uint8_t>& body, int addr, int times) {
    std::lock_guard g(d->m);
    AddrState& a = d->at(addr);
    // None or zero firings removes the fault. For Open2 it must also clear a refusal already armed
    // by an earlier channel-1 open. A negative count makes the fault sticky.
    if (f == Fault::None || times == 0) {
        a.faults.erase(s);
        if (s == Step::Open2) a.refuseNext = 0;
    } else {
        a.faults[s] = FaultSpec{f, body, times < 0 ? -1 : times};
    }
}

void Emulator::refuseAccept(bool on, int addr) {
    std::lock_guard g(d->m);
    d->at(addr).refuse = on;
}

std::vector<Received> Emulator::received() const {
    std::lock_guard g(d->m);
    return d->rx;
}

std::vector<ReqBlock> Emulator::blocksOf(uint16_t cmd) const {
    std::vector<ReqBlock> out;
    // Goes through received(), which locks m itself; the mutex is not recursive, so taking it here
    // as well would deadlock.
    for (const auto& r : received())
        for (const auto& b : r.blocks)
            if (b.cmd == cmd) out.push_back(b);
    return out;
}

size_t Emulator::receivedCount() const {
    std::lock_guard g(d->m);
    return d->rx.size();
}

bool Emulator::waitForReceived(size_t count, int timeoutMs) const {
    std::unique_lock lk(d->m);
    // The count starts again from zero after clearReceived(), so it covers just the PDUs recorded
    // since then.
    return d->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return d->rx.size() >= count; });
}

void Emulator::clearReceived() {
    std::lock_guard g(d->m);
    d->rx.clear();
}

std::vector<uint8_t> abortBody(uint16_t code, uint16_t d1, uint16_t d2) {
    return Be().u16(0).u16(code).u16(d1).u16(d2).b;
}

// Also affects a transfer in progress, since streaming and read gating reread the plan as they go.
// A start or end request works from the copy taken when it arrived.
void Emulator::setTransferPlan(const TransferPlan& p, int addr) {
    {
        std::lock_guard g(d->m);
        if (addr < 0)
            for (auto& a : d->addrs) a.plan = p;
        else
            d->at(addr).plan = p;
    }
    d->cv.notify_all();
}

void Emulator::setTransferStore(TransferStore s, int addr) {
    std::lock_guard g(d->m);
    if (addr < 0)
        for (auto& a : d->addrs) a.store = s;
    else
        d->at(addr).store = std::move(s);
}

void Emulator::releaseEnd(int addr) {
    {
        std::lock_guard g(d->m);
        d->at(addr).endReleased = true;
    }
    d->cv.notify_all();
}

std::vector<TransferRecord> Emulator::transfers(int addr) const {
    std::lock_guard g(d->m);
    std::vector<TransferRecord> out;
    // Copies the records in the order the transfers started, so the caller's list does not change
    // while the connection threads go on.
    for (auto& x : d->at(addr).xfers) out.push_back(x->rec);
    return out;
}

// Looks at the newest transfer only; a start arriving during the wait shifts the count to that
// one.
bool Emulator::waitForTransferBytes(size_t n, int timeoutMs, int addr) const {
    std::unique_lock lk(d->m);
    const AddrState& a = d->at(addr);
    return d->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                          [&] { return !a.xfers.empty() && a.xfers.back()->rec.moved >= n; });
}

bool Emulator::waitForTransfers(size_t count, int timeoutMs, int addr) const {
    std::unique_lock lk(d->m);
    const AddrState& a = d->at(addr);
    return d->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return a.xfers.size() >= count; });
}

// When off, transfers keep their byte counts but not their contents, and the downloaded callback
// then receives only what was stored.
void Emulator::recordTransferData(bool on) {
    std::lock_guard g(d->m);
    d->recordData = on;
}

int Emulator::connectionsAccepted(int addr) const {
    std::lock_guard g(d->m);
    // Includes the connections that were closed at once by a refusal.
    return d->at(addr).accepted;
}

int Emulator::openConnections(int addr) const {
    std::lock_guard g(d->m);
    return d->at(addr).open;
}

bool Emulator::waitForOpenConnections(int count, int timeoutMs, int addr) const {
    std::unique_lock lk(d->m);
    const AddrState& a = d->at(addr);
    // Waits for an exact match, so 0 waits until the last connection has gone.
    return d->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return a.open == count; });
}

// ---------------------------------------------------------------------------------------

struct RawPeer::Impl {
    // One scripted step: either bytes to send, at once or one by one with a pause, or a close.
    struct Op {
        std::vector<uint8_t> bytes;
        int trickleMs = 0;
        bool close = false;
        bool reset = false;
    };
    net::Handle listener = net::kInvalid;
    uint16_t port = 0;
    std::mutex m;  // guards everything below
    std::condition_variable cv;
    net::Handle conn = net::kInvalid;
    // Replaced connections are kept open until the destructor, so the client does not see its
    // earlier socket end.
    std::vector<net::Handle> old;
    std::deque<Op> ops;
    // True while a step taken off the queue is still running; an empty queue alone does not mean
    // that everything was sent.
    bool busy = false;
    std::atomic<bool> stop{false};
    std::thread sender;

    void sendLoop() {
        std::unique_lock lk(m);
        while (!stop) {
            if (ops.empty()) {
                cv.wait_for(lk, std::chrono::milliseconds(kSliceMs));
                continue;
            }
            Op op = std::move(ops.front());
            ops.pop_front();
            busy = true;
            if (op.close) {
                // Closing with no connection does nothing, and bytes queued while there is none
                // are dropped.
                net::closeSock(conn, op.reset);
                conn = net::kInvalid;
            } else if (conn != net::kInvalid) {
                if (op.trickleMs <= 0) {
                    net::sendAll(conn, op.bytes.data(), op.bytes.size());
                } else {
                    // The lock is released during each pause, so the connection is checked again
                    // before the next byte. No pause follows the last byte.
                    for (size_t i = 0; i < op.bytes.size() && conn != net::kInvalid; ++i) {
                        if (!net::sendAll(conn, &op.bytes[i], 1)) break;
                        lk.unlock();
                        bool go = i + 1 == op.bytes.size() || napChecked(stop, op.trickleMs);
                        lk.lock();
                        if (!go) break;
                    }
                }
            }
            busy = false;
            cv.notify_all();
        }
    }
};

RawPeer::RawPeer() : d(std::make_unique<Impl>()) {
    d->listener = net::listenOn("127.0.0.1", 0, &d->port);
    if (d->listener == net::kInvalid) throw std::runtime_error("emu: cannot listen on loopback");
    d->sender = std::thread([this] { d->sendLoop(); });
}

RawPeer::~RawPeer() {
    // The sender is stopped and joined before the handles are closed, so it cannot use one
    // afterwards. Steps still queued are dropped.
    d->stop = true;
    d->cv.notify_all();
    d->sender.join();
    net::closeSock(d->conn);
    for (auto h : d->old) net::closeSock(h);
    net::closeSock(d->listener);
}

uint16_t RawPeer::port() const { return d->port; }
std::string RawPeer::host() const { return "127.0.0.1"; }

bool RawPeer::waitAccepted(int timeoutMs) {
    auto start = Clock::now();
    // Steps queued earlier were meant for the old connection, so they must finish before conn is
    // replaced. The time this takes is subtracted from the wait for the new client.
    if (!waitSent(timeoutMs)) return false;
    int left = timeoutMs - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    if (left < 0 || !net::readable(d->listener, left)) return false;
    net::Handle h = net::acceptOn(d->listener);
    if (h == net::kInvalid) return false;
    std::lock_guard g(d->m);
    if (d->conn != net::kInvalid) d->old.push_back(d->conn);
    d->conn = h;
    return true;
}

// Only queues the bytes and returns; use waitSent() to know when they are out.
void RawPeer::send(const std::vector<uint8_t>& b, int trickleMs) {
    {
        std::lock_guard g(d->m);
        d->ops.push_back({b, trickleMs, false, false});
    }
    d->cv.notify_all();
}

// The close joins the same queue, so it happens after the sends requested before it.
void RawPeer::closeConn(bool reset) {
    {
        std::lock_guard g(d->m);
        d->ops.push_back({{}, 0, true, reset});
    }
    d->cv.notify_all();
}

bool RawPeer::waitSent(int timeoutMs) {
    std::unique_lock lk(d->m);
    return d->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return d->ops.empty() && !d->busy; });
}

std::vector<uint8_t> RawPeer::readAvailable(int waitMs) {
    std::vector<uint8_t> out;
    auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (Clock::now() < end) {
        // Taken anew for each round of about 10 ms, which gives the sender a chance to run in
        // between. Reading stops at the first quiet round after some data, at the end of the
        // stream, or when waitMs is over.
        std::lock_guard g(d->m);
        if (d->conn == net::kInvalid) break;
        if (!net::readable(d->conn, 10)) {
            if (!out.empty()) break;  // it has gone quiet
            continue;
        }
        uint8_t buf[4096];
        long r = net::recvSome(d->conn, buf, sizeof buf);
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

}  // namespace emu
