// The controller's data folders: drives holding folders and files addressed by text paths
// ("//CNC_MEM/USER/PATH1/O1000"; a folder's path ends with "/"), the current folder of each
// kind (176, 177), the main program (185, 186), the execution pointer (442, 443), program lines
// (240 to 242, 694), word search (463, 464), program information (689) and locks (695 to 697).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator.h"

namespace emu {

struct FolderNode {
    std::string text;      // a file's program text
    std::string comment;
    uint32_t attr = 0;
};

class FoldersModel {
public:
    // Drives "CNC_MEM" and "USB"; folders //CNC_MEM/USER/PATH1/ (current of kinds 0 and 1)
    // and //CNC_MEM/SYSTEM/.
    explicit FoldersModel(Emulator& e);
    // A few programs in //CNC_MEM/USER/PATH1/ and a sub-folder, for the demo.
    void addSamples();
    void addFolder(const std::string& path);   // with its trailing "/"
    void addFile(const std::string& path, const std::string& text, const std::string& comment = "", uint32_t attr = 0);
    bool exists(const std::string& path) const;
    std::optional<FolderNode> node(const std::string& path) const;
    std::vector<std::string> paths() const;    // every entry, sorted
    std::string currentFolder(int kind) const;
    std::string mainProgram() const;
    std::vector<std::string> locked() const;
    int condensed() const;                     // 187 requests taken
    std::string lastAttrPath() const;

    struct State;

private:
    std::shared_ptr<State> s_;
};

}  // namespace emu
