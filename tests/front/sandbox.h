// Per-test surroundings of the front: a folder of chosen fake backends, the fake driver and
// a simulator memory object under names private to the test process.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_driver.h"
#include "fake_hub.h"
#include "platform/dl.h"
#include "platform/optlink.h"

// Gives a test a temporary folder as the front's library folder, object names carrying the process
// id, and the fake driver in place of the real one. A test then adds what it needs with provide(),
// node() and simulator() before calling the front. The links and the memory object made on the way
// are noted in the members, and TearDown removes them from there.
class FrontTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        dir_ = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/telma-front-XXXXXX";
        // mkdtemp writes the final name over the X characters in place, hence the writable data()
        // pointer; dir_ is valid for use only after this call.
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        plat::setFirstLibraryFolder(dir_);
        plat::setObjectNamePrefix("telmatest" + std::to_string(getpid()) + "_");
        plat::setOptlDriver(&fake::open);
    }
    void TearDown() override {
        plat::setFirstLibraryFolder("");
        // rmdir removes only an empty folder, so the links have to go first.
        for (auto& f : files_) unlink(f.c_str());
        rmdir(dir_.c_str());
        if (!shm_.empty()) shm_unlink(shm_.c_str());
    }

    static std::string fileOf(int row) {
        char name[32];
        // Row 13 is the network backend and has a name of its own; row 7 would give
        // libtelmab07.so.
        if (row == 13) std::snprintf(name, sizeof name, "libtelmae1.so");
        else std::snprintf(name, sizeof name, "libtelmab%02d.so", row);
        return name;
    }
    // Makes the fake backend of that row loadable.
    void provide(int row) {
        const std::string link = dir_ + "/" + fileOf(row);
        // The folder holds links to the chosen rows alone, so a row that was not provided behaves
        // as a missing library. ASSERT needs a function returning void, as this one does.
        ASSERT_EQ(symlink((std::string(FAKE_DIR) + "/" + fileOf(row)).c_str(), link.c_str()), 0) << link;
        files_.push_back(link);
    }

    fake::Node& node(std::uint32_t index, std::int32_t type) {
        // The reference is to the driver's own record, so later changes by the test take effect
        // directly. Calling node() again for an index sets the type and runs ready() once more.
        fake::Node& n = fake::driver().nodes[index];
        n.type = type;
        n.ready();
        return n;
    }

    // Publishes simulator memory holding a series chain.
    void simulator(const char* code, std::uint8_t version, std::uint32_t p1 = 0x30000, std::size_t size = 0x300000) {
        shm_ = "/" + plat::objectNamePrefix() + "OPTL_LNKMEM";
        const int fd = shm_open(shm_.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        // A repeated call reuses the object under the same name: a smaller size cuts it, and the
        // same size keeps old bytes that the new chain does not overwrite.
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // The mapping stays valid after its descriptor is closed.
        close(fd);
        ASSERT_NE(p, MAP_FAILED);
        auto* mem = static_cast<unsigned char*>(p);
        fake::writeChain(
            [&](std::uint32_t a, std::uint32_t v, int n) {
                // Address 0x30000 lands at 0x230000, while 0x50000 stays where it is.
                const std::uint64_t off = a < 0x40000 ? 0x200000ull + a : a;
                // Stores the low byte first, so 0x1234 with n = 2 becomes 34 12. Bytes past the
                // end of the object are dropped.
                for (int i = 0; i < n; ++i)
                    if (off + i < size) mem[off + i] = static_cast<unsigned char>(v >> (8 * i));
            },
            p1, code, version);
        munmap(p, size);
    }

    static std::vector<hub::Call> callsOf(const char* name) {
        std::vector<hub::Call> out;
        for (auto& c : hub::calls())
            if (c.name == name) out.push_back(c);
        return out;
    }

    std::string dir_;
    // Stays empty until simulator() is called, which tells TearDown whether there is an object to
    // unlink.
    std::string shm_;
    std::vector<std::string> files_;
};
