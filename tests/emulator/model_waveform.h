// Controller model of the waveform recordings and the saved signals: waveform parameters in
// both wire forms (128/129, 552/553), recording start, stop and state (130-132, 321-323), the
// recorded channels' heads and samples (133/134, 554/555, 324/325), the remote waveform
// parameters (319/320), the saved signal addresses (326/327) and the saved bytes (328).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "emulator.h"

namespace emu {

class WaveformModel {
public:
    enum Family { Wave = 0, Wave3 = 1, Remote = 2 };
    explicit WaveformModel(Emulator& e);
    WaveformModel(const WaveformModel&) = delete;
    WaveformModel& operator=(const WaveformModel&) = delete;

    // The parameter image the reads answer and the writes replace: 164 bytes (Wave), 676
    // (Wave3), 292 (Remote). The remote reads answer the same image for every selector.
    void setParams(Family f, std::vector<uint8_t> image);
    std::vector<uint8_t> params(Family f) const;
    // A channel's head reply and its samples, by the channel its requests name (the mapped
    // channel for the Wave3 samples). A sample request at or past the end is refused with 5.
    void setHead(Family f, int32_t channel, std::vector<uint8_t> head);
    void setSamples(Family f, int32_t channel, std::vector<uint16_t> samples);
    // The state word: 1 while recording (after a start), 0 after a stop.
    uint16_t state(Family f) const;
    // The saved signal addresses (128-byte wire image) and the results a write answers.
    void setSignalAddresses(std::vector<uint8_t> image);
    std::vector<uint8_t> signalAddresses() const;
    void setWriteResults(std::vector<uint16_t> results);
    // Saved bytes of an area; a read at or past their end is refused with 4.
    void setSavedBytes(uint16_t area, std::vector<uint8_t> bytes);

private:
    Resp answer(const ReqBlock& b);
    Resp samples(Family f, int32_t channel, int32_t position, int32_t n);
    mutable std::mutex m_;
    std::vector<uint8_t> params_[3];
    uint16_t state_[3] = {0, 0, 0};
    std::map<int32_t, std::vector<uint8_t>> heads_[3];
    std::map<int32_t, std::vector<uint16_t>> samples_[3];
    std::vector<uint8_t> signalAddresses_;
    std::vector<uint16_t> writeResults_;
    std::map<uint16_t, std::vector<uint8_t>> saved_;
};

void attachWaveformModel(Emulator& e);

}  // namespace emu
