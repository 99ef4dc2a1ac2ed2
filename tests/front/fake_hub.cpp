/*
 * Connects the tests with the fake backends: tests script results, handles, a self call and a
 * blocking point, and the backends log their calls and ask what to do. All of it is file-level
 * state under one mutex, and lists are returned as copies, so a test can inspect them while calls
 * go on. clear() empties only the call log; the scripts stay.
 */
#include "fake_hub.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace hub {
namespace {
std::mutex m;
std::condition_variable cv;
std::vector<Call> log;
std::map<std::pair<int, std::string>, short> results;
std::map<int, unsigned short> handles;
std::pair<int, std::string> self{-1, ""};
std::pair<int, std::string> blocking{-1, ""};
bool blocked = false;
bool released = false;
std::vector<int> unloadOrder;
}  // namespace

void record(int row, const char* name, std::uint64_t handle, std::initializer_list<std::uint64_t> args,
            const char* text) {
    std::lock_guard<std::mutex> g(m);
    log.push_back({row, name, handle, args, text ? text : ""});
}
std::vector<Call> calls() {
    std::lock_guard<std::mutex> g(m);
    return log;
}
void clear() {
    std::lock_guard<std::mutex> g(m);
    log.clear();
}
short result(int row, const char* name) {
    std::lock_guard<std::mutex> g(m);
    if (auto it = results.find({row, name}); it != results.end()) return it->second;
    // Opens succeed by default, while other names answer with their row, so 1013 identifies row
    // 13.
    return std::string(name).find("allclibhndl") != std::string::npos ? 0 : static_cast<short>(1000 + row);
}
void setResult(int row, const char* name, short value) {
    std::lock_guard<std::mutex> g(m);
    results[{row, name}] = value;
}
unsigned short openHandle(int row) {
    std::lock_guard<std::mutex> g(m);
    if (auto it = handles.find(row); it != handles.end()) return it->second;
    return row == 13 ? 0x8001 : 5;
}
void setOpenHandle(int row, unsigned short handle) {
    std::lock_guard<std::mutex> g(m);
    handles[row] = handle;
}
void setSelfCall(int row, const char* name) {
    std::lock_guard<std::mutex> g(m);
    self = {row, name};
}
bool selfCall(int row, const char* name) {
    std::lock_guard<std::mutex> g(m);
    return self.first == row && self.second == name;
}
void setBlocking(int row, const char* name) {
    std::lock_guard<std::mutex> g(m);
    blocking = {row, name};
}
void maybeBlock(int row, const char* name) {
    std::unique_lock<std::mutex> g(m);
    // blocked is never reset, so one call per process is held and later calls to the same name
    // pass.
    if (blocked || blocking.first != row || blocking.second != name) return;  // only the first call
    blocked = true;
    cv.notify_all();
    // Waiting gives up m, so other threads can still log calls and fetch results.
    cv.wait(g, [] { return released; });
}
void waitUntilBlocked() {
    std::unique_lock<std::mutex> g(m);
    // The predicate also covers a call that blocked before this wait began.
    cv.wait(g, [] { return blocked; });
}
void unblock() {
    std::lock_guard<std::mutex> g(m);
    released = true;
    cv.notify_all();
}
void unloaded(int row) {
    std::lock_guard<std::mutex> g(m);
    // Called from each library's destructor function, so the list shows the order of unloading.
    unloadOrder.push_back(row);
}
std::vector<int> unloads() {
    std::lock_guard<std::mutex> g(m);
    return unloadOrder;
}
}  // namespace hub
