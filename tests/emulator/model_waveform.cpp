/*
 * Plays the controller's side of waveform recording: one answer() serves all the commands the
 * constructor registers, reading and replacing images that tests set up through the setters.
 * Nothing is really recorded; a start or stop only changes a state word, and the heads and samples
 * are whatever a test stored for that channel. The public methods and answer() take the same
 * mutex, so a test may change the data while the emulator is serving requests.
 */
#include "model_waveform.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace emu {

namespace {

// The count goes in big-endian at countAt: 40 at offset 32 leaves bytes 32 to 34 zero and puts 40
// in byte 35.
std::vector<uint8_t> paramsImage(size_t size, size_t countAt, uint32_t count) {
    std::vector<uint8_t> image(size, 0);
    for (int i = 0; i < 4; ++i) image[countAt + i] = static_cast<uint8_t>(count >> (24 - 8 * i));
    return image;
}

}  // namespace

WaveformModel::WaveformModel(Emulator& e) {
    params_[Wave] = paramsImage(164, 16, 12);
    params_[Wave3] = paramsImage(676, 32, 40);
    params_[Remote] = std::vector<uint8_t>(292, 0);
    signalAddresses_ = std::vector<uint8_t>(128, 0);
    writeResults_ = std::vector<uint16_t>(16, 0);
    // The handlers hold a plain pointer to this model, so it must outlive the emulator's use of
    // them.
    for (uint16_t cmd : {128, 129, 130, 131, 132, 133, 134, 552, 553, 554, 555, 319, 320, 321, 322, 323, 324, 325,
                         326, 327, 328})
        e.onCommand(cmd, [this](const ReqBlock& b) { return answer(b); });
}

void WaveformModel::setParams(Family f, std::vector<uint8_t> image) {
    std::lock_guard g(m_);
    params_[f] = std::move(image);
}
std::vector<uint8_t> WaveformModel::params(Family f) const {
    std::lock_guard g(m_);
    return params_[f];
}
void WaveformModel::setHead(Family f, int32_t channel, std::vector<uint8_t> head) {
    std::lock_guard g(m_);
    heads_[f][channel] = std::move(head);
}
void WaveformModel::setSamples(Family f, int32_t channel, std::vector<uint16_t> samples) {
    std::lock_guard g(m_);
    samples_[f][channel] = std::move(samples);
}
uint16_t WaveformModel::state(Family f) const {
    std::lock_guard g(m_);
    return state_[f];
}
void WaveformModel::setSignalAddresses(std::vector<uint8_t> image) {
    std::lock_guard g(m_);
    signalAddresses_ = std::move(image);
}
std::vector<uint8_t> WaveformModel::signalAddresses() const {
    std::lock_guard g(m_);
    return signalAddresses_;
}
void WaveformModel::setWriteResults(std::vector<uint16_t> results) {
    std::lock_guard g(m_);
    writeResults_ = std::move(results);
}
void WaveformModel::setSavedBytes(uint16_t area, std::vector<uint8_t> bytes) {
    std::lock_guard g(m_);
    saved_[area] = std::move(bytes);
}

// Runs with m_ already held by answer() and so must not lock it again. A request reaching past the
// end gets what is left: with 5 samples, position 3 and n 4 give samples 3 and 4, which is 4
// bytes.
Resp WaveformModel::samples(Family f, int32_t channel, int32_t position, int32_t n) {
    auto it = samples_[f].find(channel);
    if (it == samples_[f].end() || position < 0 || n < 1) return refusal(5);
    const auto& s = it->second;
    if (static_cast<size_t>(position) >= s.size()) return refusal(5);
    Be be;
    for (size_t i = static_cast<size_t>(position); i < s.size() && i < static_cast<size_t>(position) + n; ++i)
        be.u16(s[i]);
    return dataResp(be.b);
}

Resp WaveformModel::answer(const ReqBlock& b) {
    std::lock_guard g(m_);
    // An image of another size is refused with 2 and the old one stays.
    auto store = [&](Family f, size_t size) {
        if (b.data.size() != size) return refusal(2);
        params_[f] = b.data;
        return dataResp();
    };
    auto head = [&](Family f, int32_t channel) {
        auto it = heads_[f].find(channel);
        return it == heads_[f].end() ? refusal(5) : dataResp(it->second);
    };
    switch (b.cmd) {
        case 128: return dataResp(params_[Wave]);
        case 129: return store(Wave, 164);
        case 552: return dataResp(params_[Wave3]);
        case 553: return store(Wave3, 676);
        case 319: return dataResp(params_[Remote]);
        case 320: return store(Remote, 292);
        // 130 and 131 switch both words together, so 132 can report Wave's for the two families.
        case 130: state_[Wave] = state_[Wave3] = 1; return dataResp();
        case 131: state_[Wave] = state_[Wave3] = 0; return dataResp();
        case 132: return dataResp(Be().u16(state_[Wave]).b);
        case 321: state_[Remote] = 1; return dataResp();
        case 322: state_[Remote] = 0; return dataResp();
        case 323: return dataResp(Be().u16(state_[Remote]).b);
        case 133: return head(Wave, b.a1);
        // Position and count sit in a3 and a4 here, but in a2 and a3 for 555 and 325.
        case 134: return samples(Wave, b.a1, b.a3, b.a4);
        case 554: return head(Wave3, b.a1);
        case 555: return samples(Wave3, b.a1, b.a2, b.a3);
        case 324: return head(Remote, b.a1);
        case 325: return samples(Remote, b.a1, b.a2, b.a3);
        case 326: return dataResp(signalAddresses_);
        case 327: {
            if (b.data.size() != 128) return refusal(2);
            signalAddresses_ = b.data;
            Be be;
            // The reply carries the results a test set, 16 zero words by default, whatever the
            // data holds.
            for (uint16_t v : writeResults_) be.u16(v);
            return dataResp(be.b);
        }
        case 328: {
            auto it = saved_.find(static_cast<uint16_t>(b.a1));
            if (it == saved_.end() || b.a2 < 0 || b.a3 < 1 || static_cast<size_t>(b.a2) >= it->second.size())
                return refusal(4);
            const auto& s = it->second;
            // Added as size_t, since the int32 sum could overflow. With 10 bytes saved, a2 = 6 and
            // a3 = 100 end at 10 and return 4 bytes.
            const size_t end = std::min(s.size(), static_cast<size_t>(b.a2) + static_cast<size_t>(b.a3));
            return dataResp(std::vector<uint8_t>(s.begin() + b.a2, s.begin() + static_cast<long>(end)));
        }
        default: return refusal(1);
    }
}

void attachWaveformModel(Emulator& e) {
    static std::mutex m;
    static std::deque<std::unique_ptr<WaveformModel>> kept;
    std::lock_guard g(m);
    // Added to a list rather than replacing the last one, as the handlers of an earlier emulator
    // still point to their own model.
    kept.push_back(std::make_unique<WaveformModel>(e));
}

}  // namespace emu
