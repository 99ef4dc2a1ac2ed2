/*
 * Emulates a data server: a tree of folders and files, host transfers, hard disk commands and
 * settings, all in one DataServerState. Folders are a map from full path to entries, and a
 * subfolder appears both as its own key and as an entry of its parent, so the handlers that create
 * and delete folders change both. Many handlers note the request first, which lets a test check
 * what was sent. The state sits behind a shared pointer with its mutex, held by the handlers as
 * well as the model.
 */
#include "model_programs_dataserver.h"

#include <algorithm>
#include <mutex>

namespace emu {

struct DataServerModel::Shared {
    mutable std::mutex m;
    DataServerState st;
};

namespace {

constexpr int16_t kRefused = 5;
constexpr uint16_t kDataServerFile = 0x8007;

Resp refused() {
    Resp r;
    r.result = kRefused;
    return r;
}

// The text of a request field: up to its first NUL inside the field (or the data's end).
std::string field(const ReqBlock& b, size_t at, size_t size) {
    // Short request data gives a shorter or empty text instead of an error, so handlers need no
    // length check of their own.
    std::string s;
    for (size_t i = at; i < at + size && i < b.data.size() && b.data[i] != 0; ++i) s.push_back(static_cast<char>(b.data[i]));
    return s;
}

// A number that doesn't fit wholly inside the data reads as 0, so a listing request cut before its
// count gets the header without entries.
uint32_t u32At(const ReqBlock& b, size_t at) { return at + 4 <= b.data.size() ? rd32(b.data.data() + at) : 0; }
uint16_t u16At(const ReqBlock& b, size_t at) { return at + 2 <= b.data.size() ? rd16(b.data.data() + at) : 0; }

// Builds the path used as the folder key, with one slash between the parts: "/" and "A" give "/A",
// and both "/A" and "/A/" with "B" give "/A/B".
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == "/") return "/" + name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Writes into be and also returns a copy of it, so callers that go on with be can ignore the
// result.
Be fixed(Be& be, const std::string& s, size_t size) {
    std::string t = s.substr(0, size);
    be.bytes(t.data(), t.size()).zeros(size - t.size());
    return be;
}

// Header (276 bytes) and the entries from index `from` (0-based), at most `count`.
Resp listing(const DataServerState& st, const std::string& folder, uint32_t from, uint32_t count) {
    auto it = st.folders.find(folder);
    if (it == st.folders.end()) return refused();
    const auto& es = it->second;
    Be be;
    be.u16(0).u16(0).u32(static_cast<uint32_t>(es.size())).u32(1).u32(static_cast<uint32_t>(es.size())).u32(0);
    fixed(be, folder, 256);
    // At most 14 entries go into one reply whatever was asked, while the header still tells the
    // full number. With 30 entries, from = 14 and count = 20 list index 14 to 27, numbered 15 to
    // 28. A start past the end gives the header alone.
    for (uint32_t i = from; i < es.size() && i < from + std::min<uint32_t>(count, 14); ++i) {
        const DsFile& f = es[i];
        be.u16(f.folder ? 1 : 0).u16(0).u16(0).u16(0).u16(0).u16(0);
        be.u32(static_cast<uint32_t>(f.data.size())).u32(i + 1);
        fixed(be, f.name, 36);
        fixed(be, f.folder ? "FOLDER" : "FILE", 128);
    }
    Resp r;
    r.data = be.b;
    return r;
}

Resp word(uint16_t v) {
    Resp r;
    r.data = Be().u16(v).b;
    return r;
}

Resp text(const std::string& s, size_t size) {
    Be be;
    Resp r;
    r.data = fixed(be, s, size).b;
    return r;
}

// Handlers call this before their checks, so refused requests are recorded too. Each pair is the
// offset and size of a text field in the data.
void record(DataServerState& st, const ReqBlock& b, std::vector<std::pair<size_t, size_t>> fields) {
    DsRequest q;
    q.cmd = b.cmd;
    q.a1 = b.a1;
    q.a2 = b.a2;
    for (auto [at, n] : fields) q.texts.push_back(field(b, at, n));
    st.requests.push_back(q);
}

}  // namespace

DataServerModel::DataServerModel(Emulator& e, bool takeDownloads) : s_(std::make_shared<Shared>()) {
    std::shared_ptr<Shared> s = s_;
    // Takes the lock around the whole handler, so the functions below work on the state directly
    // and must not lock again.
    auto on = [&e, s](uint16_t cmd, std::function<Resp(DataServerState&, const ReqBlock&)> f) {
        e.onCommand(cmd, [s, f](const ReqBlock& b) {
            std::lock_guard g(s->m);
            return f(s->st, b);
        });
    };
    // Listings: 677 names the folder, which becomes the current one; 678 goes on in it.
    on(677, [](DataServerState& st, const ReqBlock& b) {
        const std::string folder = field(b, 12, 128);
        Resp r = listing(st, folder, 0, u16At(b, 12 + 128 + 256 + 8));
        // A refused listing leaves the current folder as it was, so a following 678 goes on in the
        // last folder that was listed.
        if (r.result == 0) st.current = folder;
        return r;
    });
    on(678, [](DataServerState& st, const ReqBlock& b) {
        // The request numbers entries from 1 and listing() from 0; both 0 and 1 start at the first
        // entry.
        const uint32_t index = u32At(b, 12 + 256 + 4);
        return listing(st, st.current, index > 0 ? index - 1 : 0, u16At(b, 12 + 256 + 8));
    });
    on(676, [](DataServerState& st, const ReqBlock&) { return text(st.current, 256); });
    on(675, [](DataServerState& st, const ReqBlock&) { return text(st.dncFile, 256); });
    on(457, [](DataServerState& st, const ReqBlock& b) {
        record(st, b, {{0, 256}, {256, 256}});
        st.dncFile = join(field(b, 0, 256), field(b, 256, 256));
        return Resp{};
    });
    // Folders and files by folder (first field) and name (second).
    on(666, [](DataServerState& st, const ReqBlock& b) {
        record(st, b, {{0, 256}, {256, 256}});
        const std::string parent = field(b, 0, 256), name = field(b, 256, 256), path = join(parent, name);
        auto it = st.folders.find(parent);
        // The parent must exist, the name must not be empty and the path must be new.
        if (it == st.folders.end() || name.empty() || st.folders.count(path)) return refused();
        it->second.push_back(DsFile{name, {}, true});
        // Indexing the map creates the empty folder under its own path. Without it the entry would
        // show in the parent, but listing the folder would be refused.
        st.folders[path];
        return Resp{};
    });
    on(667, [](DataServerState& st, const ReqBlock& b) {
        record(st, b, {{0, 256}, {256, 256}});
        const std::string parent = field(b, 0, 256), name = field(b, 256, 256), path = join(parent, name);
        auto dir = st.folders.find(path);
        // A folder that still has entries is refused, so no contents are lost with it.
        if (dir == st.folders.end() || !dir->second.empty()) return refused();
        st.folders.erase(dir);
        auto& es = st.folders[parent];
        // Removes the parent's entry as well. The test of f.folder spares a file that has the same
        // name.
        es.erase(std::remove_if(es.begin(), es.end(), [&](const DsFile& f) { return f.folder && f.name == name; }), es.end());
        return Resp{};
    });
    on(458, [](DataServerState& st, const ReqBlock& b) {
        record(st, b, {{0, 256}, {256, 256}});
        auto it = st.folders.find(field(b, 0, 256));
        if (it == st.folders.end()) return refused();
        const std::string name = field(b, 256, 256);
        auto& es = it->second;
        // Matches files alone, so a folder of that name is refused here and has to go through 667.
        auto f = std::find_if(es.begin(), es.end(), [&](const DsFile& x) { return !x.folder && x.name == name; });
        if (f == es.end()) return refused();
        es.erase(f);
        return Resp{};
    });
    // Rename in the current folder.
    on(686, [](DataServerState& st, const ReqBlock& b) {
        record(st, b, {{0, 12}, {12, 128}, {140, 128}});
        auto& es = st.folders[st.current];
        // The old name starts at byte 12 and the new one at 140; the 12 bytes before them are
        // recorded but don't affect the rename.
        const std::string from = field(b, 12, 128), to = field(b, 140, 128);
        auto f = std::find_if(es.begin(), es.end(), [&](const DsFile& x) { return x.name == from; });
        if (f == es.end()) return refused();
        f->name = to;
        return Resp{};
    });
    // Host transfers are queued; the FTP state tells one is pending until cancelled.
    on(459, [](DataServerState& st, const ReqBlock& b) {
        record(st, b, {{0, 128}, {128, 128}});
        st.ftpState = 1;
        return Resp{};
    });
    on(679, [](DataServerState& st, const ReqBlock& b) {
        record(st, b, {{0, 128}, {128, 33}});
        st.ftpState = 1;
        return Resp{};
    });
    // These five commands behave alike: they record one text field and set the pending state,
    // which 460 reports and 680 clears. No data is moved.
    for (uint16_t cmd : {704, 705, 706, 707, 708})
        on(cmd, [](DataServerState& st, const ReqBlock& b) {
            record(st, b, {{0, 128}});
            st.ftpState = 1;
            return Resp{};
        });
    on(460, [](DataServerState& st, const ReqBlock&) { return word(st.ftpState); });
    on(680, [](DataServerState& st, const ReqBlock& b) {
        record(st, b, {});
        st.ftpState = 0;
        return Resp{};
    });
    on(703, [](DataServerState&, const ReqBlock& b) {
        Resp r;
        // The figures are built from a1 so that a test can tell which argument arrived: a1 = 2
        // gives 1002, 2002, 3002 and 4002.
        r.data = Be().u32(1000u + b.a1).u32(2000u + b.a1).u32(3000u + b.a1).u32(4000u + b.a1).b;
        return r;
    });
    // The hard disk.
    for (uint16_t cmd : {217, 218})
        on(cmd, [](DataServerState& st, const ReqBlock& b) {
            // The whole data is taken as one text, which ends at its first NUL. The outcome that
            // 219 reports is not changed here; it is whatever the test put in hddResult.
            record(st, b, {{0, b.data.size()}});
            return Resp{};
        });
    on(219, [](DataServerState& st, const ReqBlock&) { return word(st.hddResult); });
    on(220, [](DataServerState& st, const ReqBlock& b) {
        record(st, b, {});
        return Resp{};
    });
    // The external subprogram call's settings and the hosts.
    on(674, [](DataServerState& st, const ReqBlock& b) {
        record(st, b, {{0, b.data.size()}});
        st.m198Dirs[b.a1] = field(b, 0, b.data.size());
        return Resp{};
    });
    // The folder of a kind as a text with its NUL.
    on(673, [](DataServerState& st, const ReqBlock& b) {
        const std::string& d = st.m198Dirs[b.a1];
        // The extra byte makes fixed() add the NUL, so an empty folder text answers a single zero
        // byte.
        return text(d, d.size() + 1);
    });
    on(701, [](DataServerState& st, const ReqBlock& b) { return text(st.m198Hosts[b.a1], 256); });
    // The log from entry a2 (0-based), at most a3 entries: count, a head {kind, total}, entries.
    on(700, [](DataServerState& st, const ReqBlock& b) {
        const size_t from = b.a2 > 0 ? static_cast<size_t>(b.a2) : 0;
        // A start past the end or a count below 1 gives n = 0, and the reply is then the 16 byte
        // head with the total. With 10 entries, a2 = 8 and a3 = 5 return 2, each cut or padded to
        // 84 bytes.
        const size_t n = b.a3 > 0 && from < st.log.size() ? std::min<size_t>(b.a3, st.log.size() - from) : 0;
        Be be;
        be.u16(static_cast<uint16_t>(n)).u16(static_cast<uint16_t>(b.a1)).u32(static_cast<uint32_t>(st.log.size())).zeros(8);
        for (size_t i = 0; i < n; ++i) fixed(be, st.log[from + i], 84);
        Resp r;
        r.data = be.b;
        return r;
    });
    on(702, [](DataServerState& st, const ReqBlock& b) {
        record(st, b, {{0, 256}});
        st.m198Hosts[b.a1] = field(b, 0, 256);
        return Resp{};
    });
    on(687, [](DataServerState& st, const ReqBlock& b) { return word(st.hosts[b.a1]); });
    on(688, [](DataServerState& st, const ReqBlock& b) {
        record(st, b, {});
        // The low 16 bits of a2 are kept, which is the width that 687 answers.
        st.hosts[b.a1] = static_cast<uint16_t>(b.a2);
        return Resp{};
    });
    on(699, [](DataServerState& st, const ReqBlock&) { return word(st.mode); });

    // Without takeDownloads the emulator's transfer store is left alone, so one set by another
    // model stays in place.
    if (!takeDownloads) return;
    TransferStore store;
    store.downloaded = [s](const TransferStart& st, const std::vector<uint8_t>& data) -> uint16_t {
        // Downloads of other data types are accepted and dropped.
        if (st.dataType != kDataServerFile) return 0;
        // The file name is what stands before the last colon: "PART.NC:1" stores PART.NC. A start
        // with no colon, or with nothing before it, is refused with 5.
        const size_t colon = st.name1.rfind(':');
        if (colon == std::string::npos || colon == 0) return kRefused;
        std::lock_guard g(s->m);
        auto& es = s->st.folders[s->st.current];
        // The file joins the folder that is current when the download finishes. Names are not
        // compared, so a second download of one name adds a second entry.
        es.push_back(DsFile{st.name1.substr(0, colon), data, false});
        return 0;
    };
    store.uploadSource = [](const TransferStart&) -> std::optional<std::vector<uint8_t>> { return std::nullopt; };
    e.setTransferStore(store);
}

DataServerState DataServerModel::state() const {
    std::lock_guard g(s_->m);
    return s_->st;
}

// Replaces everything, the recorded requests included. To change one part, take state(), edit the
// copy and set it back.
void DataServerModel::setState(const DataServerState& st) {
    std::lock_guard g(s_->m);
    s_->st = st;
}

// Appends F1.NC, F2.NC and so on to the folder, creating it if needed, with sizes 10, 11, 12 and
// up so that entries differ. Entries already there stay, so a second call repeats the names.
void DataServerModel::fill(const std::string& folder, int n) {
    std::lock_guard g(s_->m);
    auto& es = s_->st.folders[folder];
    for (int i = 0; i < n; ++i) es.push_back(DsFile{"F" + std::to_string(i + 1) + ".NC", std::vector<uint8_t>(10 + i, 'x'), false});
}

}  // namespace emu
