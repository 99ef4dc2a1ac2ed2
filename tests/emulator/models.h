// Controller models: each area's model answers that area's commands on an Emulator through
// onCommand. A test builds the models it needs beside its Emulator; attachAllModels gives a
// program (the demo) one of each, kept for the life of the process.
#pragma once

#include "emulator.h"

namespace emu {

void attachAllModels(Emulator& e);

}  // namespace emu
