/*
 * Builds the demo's set of controller models and attaches them to one emulator. Some are owned by
 * static variables here, while others come from attach functions, of which the waveform and
 * unsolicited ones keep their model in a static of their own. The order of the calls matters where
 * one model is handed to another: the state model comes before the positions, and the program
 * store before program management. A false argument leaves commands that two models could answer
 * to the one named beside it.
 */
#include "models.h"

#include <memory>

#include "model_history.h"
#include "model_ncdata.h"
#include "model_ncdata_comp.h"
#include "model_ncdata_laser.h"
#include "model_pmc.h"
#include "model_pmc_address.h"
#include "model_programs.h"
#include "model_programs_compat.h"
#include "model_programs_folders.h"
#include "model_programs_dataserver.h"
#include "model_programs_io.h"
#include "model_programs_lock.h"
#include "model_programs_mgmt.h"
#include "model_sampling.h"
#include "model_state.h"
#include "model_state_ident.h"
#include "model_state_positions.h"
#include "model_state_misc.h"
#include "model_state_control.h"
#include "model_state_graphics.h"
#include "model_state_poswrite.h"
#include "model_state_sram.h"
#include "model_state_blocks.h"
#include "model_state_chk3d.h"
#include "model_state_robot.h"
#include "model_tools.h"
#include "model_tools_tables.h"
#include "model_waveform.h"
#include "model_unsolicited.h"

namespace emu {

// Each area adds its model here, one line each. Models live to the process's end, after the
// emulator that calls them.
void attachAllModels(Emulator& e) {
    static std::unique_ptr<StateModel> state;
    static std::unique_ptr<ProgramsModel> programs;
    static std::unique_ptr<IdentModel> ident;
    static std::unique_ptr<LockModel> locks;
    state = std::make_unique<StateModel>();
    state->attach(e);
    ident = std::make_unique<IdentModel>();
    ident->attach(e, false);   // 137, 138 and 164 stay the state model's
    static std::unique_ptr<PositionsModel> positions;
    // Takes the state model, so it can only be built once that exists.
    positions = std::make_unique<PositionsModel>(*state);
    positions->attach(e);
    static MiscStateModel misc; misc.attach(e, false);   // 38 stays the state model's
    programs = std::make_unique<ProgramsModel>(e);
    attachDncDiagnosis(e);
    locks = std::make_unique<LockModel>(e);
    static std::unique_ptr<FoldersModel> folders; folders = std::make_unique<FoldersModel>(e); folders->addSamples();
    attachNcDataModel(e);
    attachNcCompModel(e);
    attachHistoryModel(e);
    // The inner call runs first, so the PMC model is attached before the memory models that
    // receive it.
    attachPmcMemoryModels(e, attachPmcModel(e));
    attachLaserModel(e);
    attachPmcModel(e);
    attachToolLifeModel(e);
    attachGraphicsModel(e);
    attachControlModel(e);
    attachPosWriteModel(e);
    attachSramFileModel(e);
    attachWaveformModel(e);
    attachBlockModel(e);
    attachChk3dModel(e);
    attachRobotModel(e);
    static std::unique_ptr<ProgramsMgmtModel> management;
    // Works on the program store built above, not on one of its own.
    management = std::make_unique<ProgramsMgmtModel>(e, *programs);
    attachToolTablesModel(e);
    static DataServerModel dataServer(e, false);   // downloads stay the program store's
    static std::unique_ptr<ProgramsIoModel> deviceIo; deviceIo = std::make_unique<ProgramsIoModel>(e);
    attachSamplingModel(e);
    attachUnsolicitedModel(e);
}

}  // namespace emu
