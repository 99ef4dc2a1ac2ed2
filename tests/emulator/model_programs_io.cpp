/*
 * Records the device jobs that requests ask for and serves the conversion data that tests put in.
 * Plain jobs are logged as finished at once, while asynchronous ones stay open from their start
 * command until an end command, numbered one higher, closes them. The conversion commands read or
 * write fields of one ConversionState, and downloads of one data type are added to its program
 * list. Handlers, the download callback and the public methods share one mutex-guarded block that
 * outlives the model object.
 */
#include "model_programs_io.h"

#include <cstring>
#include <functional>
#include <mutex>

namespace emu {

struct ProgramsIoModel::Shared {
    mutable std::mutex m;
    std::vector<DeviceJob> jobs;
    ConversionState conv;
    // End requests still to be answered as busy, counted over all job kinds together.
    int busyEnds = 0;
    int16_t outcome = 0;
};

namespace {

// d1 carries the number of the refused command, so a caller can tell which request failed.
Resp refused(uint16_t d1) {
    Resp r;
    r.result = 5;
    r.d1 = d1;
    return r;
}
Resp data(std::vector<uint8_t> b) {
    Resp r;
    r.data = std::move(b);
    return r;
}

std::string textAt(const std::vector<uint8_t>& d, size_t at, size_t most) {
    std::string s;
    for (size_t i = at; i < d.size() && i < at + most && d[i] != 0; ++i) s.push_back(static_cast<char>(d[i]));
    return s;
}

// The asynchronous end that belongs to a start: the start's command + 1.
std::optional<size_t> runningJob(const std::vector<DeviceJob>& jobs, uint16_t start, int32_t argument, bool byArgument) {
    // Newest first. Finished jobs stay in the list as a record, so `done` has to be tested. The
    // index is decremented inside the condition, which keeps the unsigned value from wrapping on
    // an empty list.
    for (size_t i = jobs.size(); i-- > 0;)
        if (jobs[i].command == start && !jobs[i].done && (!byArgument || jobs[i].argument == argument)) return i;
    return std::nullopt;
}

}  // namespace

ProgramsIoModel::ProgramsIoModel(Emulator& e, bool takeTransfers) : s_(std::make_shared<Shared>()) {
    std::shared_ptr<Shared> s = s_;
    // Wraps a handler so that it runs under the mutex; the bodies below must not lock it again.
    // The emulator reference is used only while registering, and what is stored holds just s and
    // f.
    auto on = [&e, s](uint16_t cmd, std::function<Resp(Shared&, const ReqBlock&)> f) {
        e.onCommand(cmd, [s, f](const ReqBlock& b) {
            std::lock_guard g(s->m);
            return f(*s, b);
        });
    };
    // Plain forms: the job is done as it is asked.
    for (uint16_t cmd : {410, 411, 412, 413, 430, 431})
        on(cmd, [cmd](Shared& sh, const ReqBlock& b) {
            sh.jobs.push_back({cmd, b.a1, textAt(b.data, 0, b.data.size()), "", true});
            return Resp{};
        });
    // Asynchronous starts: one job of a kind at a time.
    for (uint16_t cmd : {638, 640, 642, 644, 646, 648, 682, 684})
        on(cmd, [cmd](Shared& sh, const ReqBlock& b) {
            // 682 and 684 carry one text and are told apart by argument, so 682 can run for
            // arguments 1 and 2 at once. The others carry two 256-byte texts and allow one open
            // job per command, whatever the argument.
            const bool dataForm = cmd >= 682;
            if (runningJob(sh.jobs, cmd, b.a1, dataForm)) return refused(cmd);
            DeviceJob j{cmd, b.a1, "", "", false};
            if (dataForm) {
                j.first = textAt(b.data, 0, b.data.size());
            } else {
                j.first = textAt(b.data, 0, 256);
                j.second = textAt(b.data, 256, 256);
            }
            sh.jobs.push_back(j);
            return Resp{};
        });
    for (uint16_t cmd : {639, 641, 643, 645, 647, 649, 683, 685})
        on(cmd, [cmd](Shared& sh, const ReqBlock& b) {
            // 639 looks for an open 638, and 683 for an open 682 with the same argument. Without
            // one the end is refused, as is a second end after the job is done.
            const auto i = runningJob(sh.jobs, static_cast<uint16_t>(cmd - 1), b.a1, cmd >= 683);
            if (!i) return refused(cmd);
            // Busy answers 1 and leaves the job open, so the caller asks again. After
            // setBusyEnds(2) two ends answer 1 and the third gives the outcome.
            if (sh.busyEnds > 0) {
                --sh.busyEnds;
                return data(Be().u16(1).b);
            }
            sh.jobs[*i].done = true;
            // The cast keeps the bits, so a negative outcome such as -1 goes out as 0xFFFF.
            return data(Be().u16(static_cast<uint16_t>(sh.outcome)).b);
        });

    on(468, [](Shared& sh, const ReqBlock& b) {
        // Ten 16-bit words, two bytes each; another size is refused before anything is stored.
        if (b.data.size() != 20) return refused(468);
        std::array<uint16_t, 10> v{};
        for (int i = 0; i < 10; ++i) v[i] = rd16(b.data.data() + 2 * i);
        sh.conv.started = v;
        return Resp{};
    });
    on(469, [](Shared& sh, const ReqBlock&) { return data(sh.conv.info); });
    on(470, [](Shared& sh, const ReqBlock&) {
        // With no alarm set the reply is 516 zero bytes, not an empty one.
        return data(sh.conv.alarm.empty() ? std::vector<uint8_t>(516) : sh.conv.alarm);
    });
    on(471, [](Shared& sh, const ReqBlock& b) {
        // Tables are keyed by the pair a1, a2; a pair the test has not set is refused.
        auto it = sh.conv.axisTables.find({b.a1, b.a2});
        return it == sh.conv.axisTables.end() ? refused(471) : data(it->second);
    });
    on(472, [](Shared& sh, const ReqBlock& b) {
        auto it = sh.conv.spindleTables.find({b.a1, b.a2});
        return it == sh.conv.spindleTables.end() ? refused(472) : data(it->second);
    });
    on(473, [](Shared& sh, const ReqBlock& b) {
        auto it = sh.conv.axisFunctionTables.find(b.a1);
        return it == sh.conv.axisFunctionTables.end() ? refused(473) : data(it->second);
    });
    on(474, [](Shared& sh, const ReqBlock&) { return data(Be().u32(sh.conv.exeDistAlarm).b); });
    on(517, [](Shared& sh, const ReqBlock&) {
        // The flag stays set until setConversion() replaces the state, even if programs are
        // downloaded afterwards.
        sh.conv.cleared = true;
        sh.conv.programs.clear();
        return Resp{};
    });
    on(518, [](Shared& sh, const ReqBlock& b) {
        sh.conv.link = b.a1;
        return Resp{};
    });
    on(565, [](Shared& sh, const ReqBlock&) { return data(sh.conv.comment); });
    on(566, [](Shared& sh, const ReqBlock& b) {
        sh.conv.selectedData = b.a1;
        return Resp{};
    });
    on(567, [](Shared& sh, const ReqBlock&) {
        ++sh.conv.link2Count;
        return Resp{};
    });
    on(568, [](Shared& sh, const ReqBlock&) { return data(sh.conv.info2); });
    on(569, [](Shared& sh, const ReqBlock& b) {
        sh.conv.selectedType = b.a1;
        return Resp{};
    });
    on(634, [](Shared& sh, const ReqBlock&) {
        return data(std::vector<uint8_t>(sh.conv.stopTime.begin(), sh.conv.stopTime.end()));
    });
    on(635, [](Shared& sh, const ReqBlock& b) {
        if (b.data.size() != 8) return refused(635);
        // The size check comes first because the copy takes exactly 8 bytes. They are kept raw,
        // and 634 returns them in the same order.
        std::memcpy(sh.conv.stopTime.data(), b.data.data(), 8);
        return Resp{};
    });

    if (takeTransfers) {
        TransferStore store;
        // Called outside `on`, so it takes the lock itself. Only type 0x8008 is kept, with its
        // name; other types also return 0 but are dropped.
        store.downloaded = [s](const TransferStart& st, const std::vector<uint8_t>& d) -> uint16_t {
            std::lock_guard g(s->m);
            if (st.dataType == 0x8008) s->conv.programs.emplace_back(st.name1, d);
            return 0;
        };
        // An empty optional for each request: this model offers nothing to upload.
        store.uploadSource = [](const TransferStart&) { return std::optional<std::vector<uint8_t>>(); };
        e.setTransferStore(store);
    }
}

std::vector<DeviceJob> ProgramsIoModel::jobs() const {
    std::lock_guard g(s_->m);
    return s_->jobs;
}
ConversionState ProgramsIoModel::conversion() const {
    std::lock_guard g(s_->m);
    return s_->conv;
}
// Replaces the whole state, including what requests have recorded; to change one field, start from
// conversion().
void ProgramsIoModel::setConversion(const ConversionState& c) {
    std::lock_guard g(s_->m);
    s_->conv = c;
}
void ProgramsIoModel::setBusyEnds(int n) {
    std::lock_guard g(s_->m);
    s_->busyEnds = n;
}
void ProgramsIoModel::setOutcome(int16_t outcome) {
    std::lock_guard g(s_->m);
    s_->outcome = outcome;
}

}  // namespace emu
