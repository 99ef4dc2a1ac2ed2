// The table of backend libraries: which library serves a handle, loading it on first use and
// finding functions in it by name.
#include <atomic>
#include <mutex>

#include "multi/front.h"
#include "platform/dl.h"

namespace front {

namespace {

struct BackendRow {
    const char* file;
    std::atomic<void*> module{nullptr};
};

// Index = row number; row 0 is unused.
BackendRow rows[14] = {
    {nullptr},        {"TELMAB01.DLL"}, {"TELMAB02.DLL"}, {"TELMAB03.DLL"}, {"TELMAB04.DLL"},
    {"TELMAB05.DLL"}, {"TELMAB06.DLL"}, {"TELMAB07.DLL"}, {"TELMAB08.DLL"}, {"TELMAB09.DLL"},
    {"TELMAB10.DLL"}, {"TELMAB11.DLL"}, {"TELMAB12.DLL"}, {"TELMAE1.DLL"},
};
constexpr int kNetRow = 13;

// Read without the lock by every entry: a module is published before the flag that announces it.
std::atomic<int> nodeBackendLoaded{0};
std::atomic<int> seriesBackendLoaded{0};
std::atomic<int> simulatorBackendLoaded{0};
std::atomic<int> netBackendLoaded{0};
std::atomic<int> nodeRowCache[32];   // 0: empty, else the row
std::atomic<bool> detached{false};

// Re-entrant: a backend's start-up code may call back into the front while it is loaded.
std::recursive_mutex& backendLock() {
    static std::recursive_mutex m;
    return m;
}

void* moduleOf(int row) { return rows[row].module.load(std::memory_order_acquire); }

void loadRow(int row, std::atomic<int>& flag) {
    std::lock_guard<std::recursive_mutex> g(backendLock());
    if (moduleOf(row)) return;
    if (void* m = plat::loadLibrary(rows[row].file)) {
        rows[row].module.store(m, std::memory_order_release);
        flag.store(1, std::memory_order_release);
    }
}

short lookup(int row, const char* name, void*& slot) {
    void* m = moduleOf(row);
    if (!m) return kNoLibrary;
    slot = plat::findSymbol(m, name);
    return kOk;
}

constexpr int kProbeFailed = -1;
constexpr int kNoRow = 0;

// The row for a node of that controller type, kNoRow, or kProbeFailed with the code in err.
int loadBackendRow(std::uint32_t node, std::int32_t type, short& err) {
    err = kOk;
    int row = kNoRow;
    if (type >= 1 && type <= 8) {
        row = type;
    } else if (type == 9) {
        int group = kUndecided;
        {
            std::lock_guard<std::recursive_mutex> g(backendLock());
            err = probeSeries(node, group);
        }
        if (err != kOk) return kProbeFailed;
        if (group == 0) row = 9;
        else if (group == 1) row = 10;
        else return kNoRow;
    } else {
        return kNoRow;
    }
    loadRow(row, row <= 8 ? nodeBackendLoaded : seriesBackendLoaded);
    return row;
}

}  // namespace

bool netBackendReady() { return netBackendLoaded.load(std::memory_order_acquire) != 0; }

bool anyNodeBackendReady() {
    return nodeBackendLoaded.load(std::memory_order_acquire) || seriesBackendLoaded.load(std::memory_order_acquire) ||
           simulatorBackendLoaded.load(std::memory_order_acquire);
}

short loadNetBackend() {
    loadRow(kNetRow, netBackendLoaded);
    return kOk;
}

short resolveNetProc(const char* name, void*& slot) { return lookup(kNetRow, name, slot); }

short resolveNodeProc(std::uint32_t node, const char* name, void*& slot) {
    if (node == 9) {
        int group = kUndecided;
        short r;
        {
            std::lock_guard<std::recursive_mutex> g(backendLock());
            r = probeSeries(9, group);
        }
        if (r != kOk) return r;
        if (group != 0 && group != 1) return kNoFunction;
        const int row = group == 0 ? 11 : 12;
        loadRow(row, simulatorBackendLoaded);
        return lookup(row, name, slot);
    }
    std::int32_t count = 0;
    if (const short r = cnc_rdnodecnt(&count)) return r;
    // A one-node link goes the same way as a larger one; no count means no node.
    if (count <= 0 || node > 31) return kNotPresent;
    int row = nodeRowCache[node].load(std::memory_order_acquire);
    if (row == 0) {
        NodeRecord rec{};
        if (const short r = cnc_rdnoderec(static_cast<std::int32_t>(node), &rec)) return r;
        if (rec.status == 0) return kNotPresent;
        short err = kOk;
        row = loadBackendRow(node, rec.controllerType, err);
        if (row == kProbeFailed) return err;
        if (row == kNoRow) return kNoFunction;
        nodeRowCache[node].store(row, std::memory_order_release);
    }
    return lookup(row, name, slot);
}

void processAttach() {
    for (auto& e : nodeRowCache) e.store(0, std::memory_order_relaxed);
    (void)backendLock();
}

void processDetach() {
    if (detached.exchange(true)) return;
    static constexpr int order[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 9, 10, 13};
    std::lock_guard<std::recursive_mutex> g(backendLock());
    for (const int row : order)
        if (void* m = moduleOf(row)) plat::freeLibrary(m);
}

}  // namespace front
