// What the data-folder tests share: an emulator with a folder tree, one handle on it, and the
// request blocks of one command.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model_programs_folders.h"
#include "programs_support.h"
#include "support/corefixture.h"

// Each test gets a fresh emulator, model and handle. Tests set up folders through m(), queue
// replies through e(), call the library with h and then look at the requests through sent().
class FoldersTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        emu_ = std::make_unique<emu::Emulator>();
        model_ = std::make_unique<emu::FoldersModel>(*emu_);
        h = open(*emu_);
    }
    void TearDown() override {
        // The handle is freed while its emulator still exists, and the model goes before the
        // emulator because it was built on a reference to it.
        cnc_freelibhndl(h);
        CoreTest::TearDown();
        model_.reset();
        emu_.reset();
    }
    emu::Emulator& e() { return *emu_; }
    emu::FoldersModel& m() { return *model_; }
    std::vector<emu::ReqBlock> sent(uint16_t cmd) const { return emu_->blocksOf(cmd); }
    // Fills folder f with n files F000.. (and n folders D000/ when folders is set).
    void fill(const std::string& f, int n, bool folders = false) {
        for (int i = 0; i < n; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, folders ? "D%03d/" : "F%03d", i);
            // File i is 10 + i bytes long with comment (Ci) and attribute 3, so a listing test can
            // work out the expected record from the index alone.
            if (folders) m().addFolder(f + name);
            else m().addFile(f + name, std::string(static_cast<size_t>(10 + i), 'x'), "(C" + std::to_string(i) + ")", 3);
        }
    }
    static TelmaPdfQuery query(const std::string& path, short index = 0, short word2 = 0, short word3 = 0) {
        TelmaPdfQuery q;
        std::memset(&q, 0, sizeof q);
        // Copies at most one byte less than the field; the memset before it supplies the NUL, also
        // for a path that is too long.
        std::strncpy(q.path, path.c_str(), sizeof q.path - 1);
        q.index = index;
        q.word2 = word2;
        q.word3 = word3;
        return q;
    }
    static std::string fieldText(const std::vector<uint8_t>& d, size_t at, size_t size) {
        std::string out;
        // Stops at the first NUL, the end of the field or the end of the data, whichever comes
        // first.
        for (size_t i = at; i < at + size && i < d.size() && d[i] != 0; ++i) out += static_cast<char>(d[i]);
        return out;
    }

    unsigned short h = 0;

private:
    std::unique_ptr<emu::Emulator> emu_;
    std::unique_ptr<emu::FoldersModel> model_;
};

constexpr const char* kFolder = "//CNC_MEM/USER/PATH1/";
