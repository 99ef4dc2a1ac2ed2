#include "models.h"

namespace emu {

// Each area adds its model here, one line each.
void attachAllModels(Emulator& e) { (void)e; }

}  // namespace emu
