#include "run/s7_route.h"

#include "plc/s7/plc_connection.h"
#include "plc/s7/s7_controller.h"
#include "run/check_table.h"

namespace vondrik {

namespace {

ConnectionSettings ConnectionOf(const RunState& state) {
    ConnectionSettings settings;
    settings.address = state.profile.address;
    settings.byTsaps = state.profile.controllerType == kLogoControllerType;
    settings.connectionType = state.connectionType;
    settings.rack = state.rack;
    settings.slot = state.slot;
    settings.localTsapText = state.profile.localTsapText;
    settings.remoteTsapText = state.profile.remoteTsapText;
    // Only the checks that read many blocks ask for more than one job, and
    // not over TSAPs (a LOGO! connection's setup stays as it always was).
    if (!settings.byTsaps) settings.parallelJobs = CheckOf(state.check).parallelJobs;
    return settings;
}

}  // namespace

S7RouteOpening OpenS7Route(RunState& state) {
    auto client = std::make_unique<TS7Client>(state.deadline);
    client->SetStepBounds(state.stepBounds);
    S7RouteOpening opening;
    const int32_t connection = ConnectPlc(*client, ConnectionOf(state), state.trace);
    if (connection != 0) {
        opening.failureText = "Unit Connection: " + PlcErrorText(connection);
        opening.tried = TriedEndpointText(state.profile.address);
        opening.settingRefused = IsSettingRefused(connection);
        return opening;
    }
    opening.controller = std::make_unique<S7Controller>(std::move(client), state.trace);
    return opening;
}

}  // namespace vondrik
