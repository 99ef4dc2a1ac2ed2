#include "models.h"

#include <memory>

#include "model_ncdata.h"
#include "model_pmc.h"
#include "model_programs.h"
#include "model_state.h"
#include "model_state_ident.h"
#include "model_state_positions.h"
#include "model_tools.h"
#include "model_tools_tables.h"

namespace emu {

// Each area adds its model here, one line each. Models live to the process's end, after the
// emulator that calls them.
void attachAllModels(Emulator& e) {
    static std::unique_ptr<StateModel> state;
    static std::unique_ptr<ProgramsModel> programs;
    static std::unique_ptr<IdentModel> ident;
    state = std::make_unique<StateModel>();
    state->attach(e);
    ident = std::make_unique<IdentModel>();
    ident->attach(e, false);   // 137, 138 and 164 stay the state model's
    static std::unique_ptr<PositionsModel> positions;
    positions = std::make_unique<PositionsModel>(*state);
    positions->attach(e);
    programs = std::make_unique<ProgramsModel>(e);
    attachNcDataModel(e);
    attachPmcModel(e);
    attachToolLifeModel(e);
    attachToolTablesModel(e);
}

}  // namespace emu
