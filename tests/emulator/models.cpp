#include "models.h"

#include "model_programs.h"
#include "model_state.h"

namespace emu {

// Each area adds its model here, one line each.
void attachAllModels(Emulator& e) {
    (new StateModel)->attach(e);   // kept for the life of the process
    new ProgramsModel(e);          // kept for the life of the process
}

}  // namespace emu
