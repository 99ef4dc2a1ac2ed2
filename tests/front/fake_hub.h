// Shared state between the test programs and the fake backend libraries: the calls the
// fakes received, their scripted results and handles, and the order they were unloaded in.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#define FAKEHUB_API __attribute__((visibility("default")))

namespace hub {

struct Call {
    int row;                            // 1-12 node backends, 13 the network backend
    std::string name;
    std::uint64_t handle;
    std::vector<std::uint64_t> args;    // integers sign- or zero-extended by type, pointers as addresses
    std::string text;                   // a host name, where one was passed
};

FAKEHUB_API void record(int row, const char* name, std::uint64_t handle, std::initializer_list<std::uint64_t> args,
                        const char* text = nullptr);
FAKEHUB_API std::vector<Call> calls();
FAKEHUB_API void clear();

// Result of a fake function: scripted, else 0 for the openers and 1000 + row for the others.
FAKEHUB_API short result(int row, const char* name);
FAKEHUB_API void setResult(int row, const char* name, short value);
// Handle given out by a backend's opener (default 5, the network backend's 0x8001).
FAKEHUB_API unsigned short openHandle(int row);
FAKEHUB_API void setOpenHandle(int row, unsigned short handle);

// Makes the fake call one of its own API names internally (cnc_statinfo with handle 1).
FAKEHUB_API void setSelfCall(int row, const char* name);
FAKEHUB_API bool selfCall(int row, const char* name);

// A call of that name blocks until unblock().
FAKEHUB_API void setBlocking(int row, const char* name);
FAKEHUB_API void maybeBlock(int row, const char* name);
FAKEHUB_API void waitUntilBlocked();
FAKEHUB_API void unblock();

FAKEHUB_API void unloaded(int row);
FAKEHUB_API std::vector<int> unloads();

}  // namespace hub
