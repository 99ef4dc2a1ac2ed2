/*
 * Prints error values and updates the detail record, with the code deciding whether its detail
 * words count.
 */
#include "core/errobj.h"

namespace core {

std::ostream& operator<<(std::ostream& os, const ErrObj& e) {
    return os << e.code << ' ' << static_cast<std::int16_t>(e.detail1) << ' ' << static_cast<std::int16_t>(e.detail2);
}

// Unlike the PMC list, this one has 1, 6, 7 and 14 but not 18.
bool cncCodeCarriesDetails(std::int16_t code) {
    switch (code) {
        case 1: case 3: case 5: case 6: case 7: case 8: case 13: case 14: case 17: case -16: case -17:
            return true;
        default:
            return false;
    }
}

bool pmcCodeCarriesDetails(std::int16_t code) {
    switch (code) {
        case 3: case 5: case 8: case 13: case 17: case 18: case -16: case -17:
            return true;
        default:
            return false;
    }
}

void storeDetail(DetailError& store, std::int16_t code, std::uint16_t d1, std::uint16_t d2, bool carriesDetails) {
    if (store.code == -16) return;   // a lost connection stays the reason until the handle goes
    store.code = code;
    // Otherwise the older details stay beside the new code, so they may belong to an earlier
    // error.
    if (carriesDetails) {
        store.detail1 = d1;
        store.detail2 = d2;
    }
}

}  // namespace core
