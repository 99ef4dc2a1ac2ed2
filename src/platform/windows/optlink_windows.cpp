// Optical-link port on Windows: the driver's device "\\.\OPTDRV", named mutexes for the nodes
// that several processes share, and the simulator's published memory as a named mapping.
#include "platform/internal.h"
#include "platform/optlink.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

namespace plat {

namespace {


// The prefix goes after the namespace ("Global\", "Local\"), so the object stays in it.
std::string prefixedName(const char* name) {
    std::string s(name ? name : "");
    const auto sep = s.rfind('\\');
    const std::string ns = sep == std::string::npos ? std::string() : s.substr(0, sep + 1);
    const std::string rest = sep == std::string::npos ? s : s.substr(sep + 1);
    return ns + objectNamePrefix() + rest;
}

class DriverDevice final : public OptlDevice {
public:
    explicit DriverDevice(HANDLE h) : h_(h) {}
    ~DriverDevice() override { CloseHandle(h_); }
    bool control(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                 std::uint32_t outLength) override {
        DWORD returned = 0;
        return DeviceIoControl(h_, code, const_cast<void*>(in), inLength, out, outLength, &returned, nullptr) != 0;
    }
    void read(void* buffer, std::uint32_t n, std::uint32_t offset, std::uint32_t offsetHigh) override {
        OVERLAPPED ov{};
        ov.Offset = offset;
        ov.OffsetHigh = offsetHigh;
        DWORD got = 0;
        ReadFile(h_, buffer, n, &got, &ov);
    }
private:
    HANDLE h_;
};

class KernelMutex final : public NamedMutex {
public:
    explicit KernelMutex(HANDLE h) : h_(h) {}
    ~KernelMutex() override { CloseHandle(h_); }
    // A holder that died leaves the mutex abandoned; the next waiter owns it.
    void wait() override { WaitForSingleObject(h_, INFINITE); }
    bool tryWait() override {
        const DWORD rc = WaitForSingleObject(h_, 0);
        return rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED;
    }
    void release() override { ReleaseMutex(h_); }
private:
    HANDLE h_;
};

class MappedView final : public SharedView {
public:
    MappedView(const unsigned char* p, std::size_t n) : p_(p), n_(n) {}
    ~MappedView() override { UnmapViewOfFile(p_); }
    const unsigned char* data() const override { return p_; }
    std::size_t size() const override { return n_; }
private:
    const unsigned char* p_;
    std::size_t n_;
};

}  // namespace

std::unique_ptr<OptlDevice> openOptlDevice() {
    if (OptlDriverOpen open = detail::pluggedOptlDriver()) return open();
    HANDLE h = CreateFileA("\\\\.\\OPTDRV", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<DriverDevice>(h);
}


bool isNtGeneration() {
    static const bool nt = [] {
        OSVERSIONINFOA vi{};
        vi.dwOSVersionInfoSize = sizeof vi;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        return GetVersionExA(&vi) && vi.dwPlatformId == VER_PLATFORM_WIN32_NT;
#pragma GCC diagnostic pop
    }();
    return nt;
}


std::unique_ptr<NamedMutex> NamedMutex::create(const char* name) {
    const std::string full = prefixedName(name);
    HANDLE h = CreateMutexA(nullptr, FALSE, full.c_str());
    if (h == nullptr) return nullptr;
    return std::make_unique<KernelMutex>(h);
}

// Mapped for reading only: the probe never writes the simulator's memory.
std::unique_ptr<SharedView> SharedView::openReadOnly(const char* name) {
    const std::string full = prefixedName(name);
    HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, full.c_str());
    if (h == nullptr) return nullptr;
    void* p = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(h);   // the view keeps the object alive
    if (p == nullptr) return nullptr;
    MEMORY_BASIC_INFORMATION mbi{};
    if (VirtualQuery(p, &mbi, sizeof mbi) == 0 || mbi.RegionSize == 0) {
        UnmapViewOfFile(p);
        return nullptr;
    }
    return std::make_unique<MappedView>(static_cast<const unsigned char*>(p), mbi.RegionSize);
}

}  // namespace plat
