// Program functions that the export list leaves out, for the other program areas and the tests.
#pragma once
#include <cstdint>

#include "telma.h"

extern "C" {
// Start workers of every download, verify, data-file download and upload. Names are texts
// of at most 255 characters, or null for none.
TELMA_API short TELMA_CALL cnc_dwnstart3_f(unsigned short h, std::uint16_t type, const char* name1, const char* name2);
TELMA_API short TELMA_CALL cnc_upstart3_f(unsigned short h, std::uint16_t type, const char* name1, const char* name2);
TELMA_API short TELMA_CALL rel_sys_file_prot(unsigned short h);

TELMA_API short TELMA_CALL cnc_rdprogdiro8(unsigned short h, short type, long first, long last,
                                           unsigned short length, char* text);
TELMA_API short TELMA_CALL cnc_rdprogdir2o8(unsigned short h, short type, long* start, short* count,
                                            TelmaProgDir2* out);
TELMA_API short TELMA_CALL cnc_rdproctime2(unsigned short h, TelmaProcTime2* out);
}

namespace programs {
// Start-text field of the transfer start body: 255 characters and the NUL.
constexpr int kNameField = 256;
}  // namespace programs
