// Laser and punch model: the dedicated condition and data commands, numbered lists, the
// item-list condition tables, the second edge table and the power tables. Wire entries are
// kept as they travel; the parameter form of the conditions lives in the NC data model.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "emulator.h"

namespace emu {

class LaserModel {
public:
    explicit LaserModel(Emulator& e);
    LaserModel(const LaserModel&) = delete;
    LaserModel& operator=(const LaserModel&) = delete;

    // Reply data of a single-record read command; its write command (if any) replaces it.
    void setRecord(uint16_t readCommand, std::vector<uint8_t> data);
    std::vector<uint8_t> record(uint16_t readCommand) const;
    // Word of a switch (597, 595, 601, 603): its write command (598, 596, 602) sets it from argument 1.
    void setWord(uint16_t readCommand, uint16_t v);
    uint16_t word(uint16_t readCommand) const;

    // Entries of a numbered list or table (read command), numbers lo..hi, each of size bytes:
    // byte i of entry n is (n * 7 + i) & 0xFF unless set. A read answers from first while the
    // numbers exist (result 3 when first does not); a write stores and answers the count taken.
    void defineEntries(uint16_t readCommand, int32_t lo, int32_t hi, size_t size);
    void setEntry(uint16_t readCommand, int32_t number, std::vector<uint8_t> bytes);
    std::vector<uint8_t> entry(uint16_t readCommand, int32_t number) const;
    // Writers answer at most this many entries taken (default: all).
    void setTakenLimit(int n);

    // Axis values of command 653 (one 8-byte item each).
    void setAxisValues(std::vector<int32_t> v);

    // Power tables 0-7: value of table t at range 1 index i, range 2 index j (matrix), and the
    // two range vectors, kept per table.
    struct PowerTable {
        int16_t range1[10] = {}, range2[10] = {}, matrix[10][10] = {};
    };
    PowerTable power(int table) const;
    void setPower(int table, const PowerTable& t);
    // Reply indices of command 254 (default: as asked) and a reply count override.
    void setPowerReply(int r1first, int r1last, int r2first, int r2last, int k);

private:
    Resp answer(const ReqBlock& b);
    Resp readList(const ReqBlock& b, uint16_t readCommand);
    Resp writeList(const ReqBlock& b, uint16_t readCommand, int32_t first, int32_t n);
    Resp readPower(const ReqBlock& b);
    Resp writePower(const ReqBlock& b);

    mutable std::mutex m_;
    std::map<uint16_t, std::vector<uint8_t>> records_;
    std::map<uint16_t, uint16_t> words_;
    std::map<uint16_t, size_t> entrySize_;
    std::map<std::pair<uint16_t, int32_t>, std::vector<uint8_t>> entries_;
    int takenLimit_ = -1;
    std::vector<int32_t> axes_;
    PowerTable power_[8];
    bool powerOverride_ = false;
    int powerReply_[5] = {};
};

void attachLaserModel(Emulator& e);

}  // namespace emu
