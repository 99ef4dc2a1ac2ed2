// A data server behind the controller: a folder tree with its current folder and files, the
// DNC file, the FTP state, the transfer requests to and from hosts as they were queued, the
// M198 settings, the log, and the downloads into it (data type 0x8007, "name:number").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator.h"

namespace emu {

struct DsFile {
    std::string name;
    std::vector<uint8_t> data;
    bool folder = false;
};

struct DsRequest {
    uint16_t cmd = 0;
    int32_t a1 = 0, a2 = 0;
    std::vector<std::string> texts;  // each field up to its first NUL
};

struct DataServerState {
    std::map<std::string, std::vector<DsFile>> folders{{"/", {}}};  // folder path -> entries
    std::string current = "/";
    std::string dncFile;
    uint16_t ftpState = 0;
    uint16_t hddResult = 0;
    uint16_t mode = 1;
    std::map<int, uint16_t> hosts;        // kind -> value (687, 688)
    std::map<int, std::string> m198Dirs;  // kind -> folder (673, 674)
    std::map<int, std::string> m198Hosts; // kind -> host (701, 702)
    std::vector<DsRequest> requests;      // every request of the queueing and removal commands
    std::vector<std::string> log;         // log entries (700), each sent in 84 bytes
};

class DataServerModel {
public:
    // takeDownloads: the emulator's transfer store becomes this model's (downloads of data
    // type 0x8007 land in the current folder; others are taken and forgotten).
    explicit DataServerModel(Emulator& e, bool takeDownloads = true);
    DataServerState state() const;
    void setState(const DataServerState&);
    // Adds n files "F<i>.NC" to the folder (made when missing).
    void fill(const std::string& folder, int n);

    struct Shared;

private:
    std::shared_ptr<Shared> s_;  // shared with the emulator's handlers, which may outlive this
};

}  // namespace emu
