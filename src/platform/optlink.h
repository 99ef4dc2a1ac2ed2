// Platform layer: the optical-link driver, the per-node shared-access mutex and the
// simulator's published memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// One open handle on the optical-link driver. Requests and reads complete synchronously.
class OptlDevice {
public:
    virtual ~OptlDevice() = default;
    // One control request; true when the driver accepted it.
    virtual bool control(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                         std::uint32_t outLength) = 0;
    // Reads n bytes of node memory; offset is the device address, offsetHigh the node word.
    // The outcome is not reported: callers preset the buffer and judge the value.
    virtual void read(void* buffer, std::uint32_t n, std::uint32_t offset, std::uint32_t offsetHigh) = 0;
};

using OptlDriverOpen = std::unique_ptr<OptlDevice> (*)();

// Opens the driver's device; nullptr when there is no driver.
std::unique_ptr<OptlDevice> openOptlDevice();
// Replaces the driver (tests); nullptr restores the platform's own.
void setOptlDriver(OptlDriverOpen open);

// True on the platform generation whose driver takes the newer control codes.
bool isNtGeneration();

// Named lock shared by every process of the user; released when its holder dies.
class NamedMutex {
public:
    virtual ~NamedMutex() = default;
    virtual void wait() = 0;          // without a time-out
    virtual bool tryWait() = 0;       // one try
    virtual void release() = 0;
    // Creates or opens the lock of that name ("Global\Name%d" style); nullptr on failure.
    static std::unique_ptr<NamedMutex> create(const char* name);
};

// Read-only view of a named memory object that another program publishes.
class SharedView {
public:
    virtual ~SharedView() = default;
    virtual const unsigned char* data() const = 0;
    virtual std::size_t size() const = 0;
    // nullptr when the object does not exist or cannot be mapped.
    static std::unique_ptr<SharedView> openReadOnly(const char* name);
};

// Prefix of the system-wide names of mutexes and memory objects (tests isolate themselves).
void setObjectNamePrefix(const std::string& prefix);
std::string objectNamePrefix();

}  // namespace plat
