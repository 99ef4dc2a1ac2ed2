#include "models.h"

#include <memory>

#include "model_ncdata.h"
#include "model_pmc.h"
#include "model_programs.h"
#include "model_state.h"
#include "model_state_positions.h"
#include "model_tools.h"

namespace emu {

// Each area adds its model here, one line each. Models live to the process's end, after the
// emulator that calls them.
void attachAllModels(Emulator& e) {
    static std::unique_ptr<StateModel> state;
    static std::unique_ptr<ProgramsModel> programs;
    state = std::make_unique<StateModel>();
    state->attach(e);
    static std::unique_ptr<PositionsModel> positions;
    positions = std::make_unique<PositionsModel>(*state);
    positions->attach(e);
    programs = std::make_unique<ProgramsModel>(e);
    attachNcDataModel(e);
    attachPmcModel(e);
    attachToolLifeModel(e);
}

}  // namespace emu
