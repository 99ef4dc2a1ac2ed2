// The front's test programs keep the named locks (files in the user's runtime folder) in a
// folder of their own, removed with everything in it when the program ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class RuntimeFolder : public ::testing::Environment {
public:
    void SetUp() override {
        const char* tmp = getenv("TMPDIR");
        dir_ = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/telma-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);   // private to the user, as a runtime folder is
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::string dir_;
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new RuntimeFolder);

}  // namespace
