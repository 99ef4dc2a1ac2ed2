// The POSIX platform pieces of the front: library loading and lookup, the node mutex and
// the simulator memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/dl.h"
#include "platform/optlink.h"

namespace {

// The folder part is dropped, the name is lower-cased, "lib" goes in front and the .dll ending
// becomes .so. The third name has a backslash path and mixed case, so a lookup on a case-sensitive
// file system still finds libtelmab12.so.
TEST(Loader, WindowsNamesMapToSharedObjects) {
    EXPECT_EQ(plat::sharedLibraryName("TELMAE1.DLL"), "libtelmae1.so");
    EXPECT_EQ(plat::sharedLibraryName("TELMAB01.DLL"), "libtelmab01.so");
    EXPECT_EQ(plat::sharedLibraryName("C:\\x\\Telmab12.dll"), "libtelmab12.so");
}

TEST(Loader, FindsOnlyTheModulesOwnSymbols) {
    plat::setFirstLibraryFolder(DL_DIR);
    void* m = plat::loadLibrary("DLPROBE.DLL");
    // The folder setting belongs to the process, so it is put back ahead of the ASSERT: a failing
    // ASSERT leaves the test at once and would hand DL_DIR on to later tests.
    plat::setFirstLibraryFolder("");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(plat::findSymbol(m, "dl_probe_own"), nullptr);
    // A plain dlsym on a handle also searches the library's dependencies, so findSymbol has to
    // tell whose symbol it got.
    EXPECT_EQ(plat::findSymbol(m, "dl_dep_only"), nullptr) << "defined by a library it depends on";
    EXPECT_EQ(plat::findSymbol(m, "no_such_symbol"), nullptr);
    plat::freeLibrary(m);
    EXPECT_EQ(plat::loadLibrary("NOSUCH.DLL"), nullptr);
}

TEST(Loader, NeverLooksInTheCurrentDirectory) {
    plat::setFirstLibraryFolder("relative/dir");  // ignored: not absolute
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The first loader test loads DLPROBE.DLL from this same folder, so a null result while
    // standing in it means that the current directory was not searched.
    ASSERT_EQ(chdir(DL_DIR), 0);
    EXPECT_EQ(plat::loadLibrary("DLPROBE.DLL"), nullptr);
    ASSERT_EQ(chdir(cwd), 0);
    plat::setFirstLibraryFolder("");
}

// The environment chooses no library: a program's environment cannot make it load another one.
TEST(Loader, TheEnvironmentNamesNoFolder) {
    // DL_DIR does hold the library, which makes a null result evidence that the variable was
    // ignored rather than that the file was absent.
    setenv("TELMA_BACKEND_DIR", DL_DIR, 1);
    EXPECT_EQ(plat::loadLibrary("DLPROBE.DLL"), nullptr);
    unsetenv("TELMA_BACKEND_DIR");
}

struct Objects : ::testing::Test {
    // The process id keeps test programs that run side by side off each other's objects. The
    // prefix is set before the fork below, so the child inherits it and opens the same mutex as
    // its parent.
    void SetUp() override { plat::setObjectNamePrefix("telmaplat" + std::to_string(getpid()) + "_"); }
};

TEST_F(Objects, NodeMutexExcludesOthersAndDiesWithItsHolder) {
    auto a = plat::NamedMutex::create("Global\\KorvaOptlMemIOMutex7");
    // Two objects for one name in a single process must still exclude each other. A lock owned by
    // the process as a whole, such as an fcntl record lock, would let b in at once.
    auto b = plat::NamedMutex::create("Global\\KorvaOptlMemIOMutex7");
    ASSERT_TRUE(a && b);
    a->wait();
    EXPECT_FALSE(b->tryWait());
    a->release();
    EXPECT_TRUE(b->tryWait());
    b->release();

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        auto c = plat::NamedMutex::create("Global\\KorvaOptlMemIOMutex7");
        c->wait();
        (void)!write(ready[1], "x", 1);
        // The child keeps the mutex until it is killed. SIGKILL runs no destructors, so the
        // release cannot come from the child's own code.
        pause();
        _exit(0);
    }
    char x;
    // The byte is written after the child's wait() has returned, so the mutex is known to be held
    // once this read succeeds.
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    EXPECT_FALSE(a->tryWait()) << "held by the other process";
    kill(child, SIGKILL);
    // Reaping the child first makes sure it has ended and its descriptors are closed; without this
    // the next tryWait could come too early.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(a->tryWait()) << "released when its holder died";
    a->release();
}

TEST_F(Objects, NodeMutexFileIsPrivateAndNotFollowed) {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = "/tmp/telma-" + std::to_string(geteuid());
    struct stat st{};
    // The test works out the lock folder for itself: XDG_RUNTIME_DIR counts when it is absolute,
    // owned by this user and closed to group and others. lstat judges a link itself, not its
    // target. Otherwise the folder is /tmp/telma- plus the user id.
    if (rt && rt[0] == '/' && lstat(rt, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0) dir = rt;
    auto m = plat::NamedMutex::create("Global\\KorvaOptlMemIOMutex8");
    ASSERT_TRUE(m);
    const std::string file = dir + "/" + plat::objectNamePrefix() + "KorvaOptlMemIOMutex8";
    ASSERT_EQ(lstat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unlink(file.c_str());
    const std::string link = dir + "/" + plat::objectNamePrefix() + "KorvaOptlMemIOMutex9";
    // The link takes the place of the lock file, and create must fail on it rather than open or
    // create what it points to.
    ASSERT_EQ(symlink("/tmp/elsewhere", link.c_str()), 0);
    EXPECT_FALSE(plat::NamedMutex::create("Global\\KorvaOptlMemIOMutex9"));
    unlink(link.c_str());
}

TEST_F(Objects, SimulatorMemoryIsMappedReadOnly) {
    EXPECT_FALSE(plat::SharedView::openReadOnly("OPTL_LNKMEM"));
    const std::string name = "/" + plat::objectNamePrefix() + "OPTL_LNKMEM";
    const int fd = shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    ASSERT_EQ(pwrite(fd, "J7", 2, 100), 2);
    close(fd);
    auto v = plat::SharedView::openReadOnly("OPTL_LNKMEM");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->size(), 4096u);
    EXPECT_EQ(v->data()[100], 'J');
    // EXPECT_DEATH runs the statement in a child process, so the fault on the read-only page does
    // not end the test program. The cast gets past the compiler and leaves the refusal to the
    // mapping.
    EXPECT_DEATH(const_cast<unsigned char*>(v->data())[0] = 1, "");
    shm_unlink(name.c_str());
}

}  // namespace
