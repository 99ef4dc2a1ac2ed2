// DNC diagnosis (command 58) of the emulator's transfers: while a DNC operation runs, word 1
// is 1, the name is its start text and values 1 and 4 count the text bytes taken so far.
#pragma once

#include "emulator.h"

namespace emu {

void attachDncDiagnosis(Emulator& e);

}  // namespace emu
