// The one error value of the network backend, and the detail-error record.
#pragma once
#include <cstdint>
#include <ostream>

namespace core {

class ErrObj {
public:
    ErrObj(std::int16_t code, std::uint16_t detail1, std::uint16_t detail2, std::uint16_t kind)
        : code(code), detail1(detail1), detail2(detail2), kind(kind) {}
    ErrObj(const ErrObj&) = default;
    ErrObj& operator=(const ErrObj&) = default;
    virtual ~ErrObj() = default;

    std::int16_t code;
    std::uint16_t detail1;
    std::uint16_t detail2;
    std::uint16_t kind;   // 1: the CNC store; any other value: the PMC store
};

// "code detail1 detail2", each as a signed 16-bit decimal.
std::ostream& operator<<(std::ostream& os, const ErrObj& e);

struct DetailError {
    std::int16_t code = 0;
    std::uint16_t detail1 = 0;
    std::uint16_t detail2 = 0;
};

// Which codes carry their details into each store.
bool cncCodeCarriesDetails(std::int16_t code);
bool pmcCodeCarriesDetails(std::int16_t code);
// The store rule: a stored -16 stays; otherwise the code is replaced, the details only when
// carriesDetails says so.
void storeDetail(DetailError& store, std::int16_t code, std::uint16_t d1, std::uint16_t d2, bool carriesDetails);

}  // namespace core
