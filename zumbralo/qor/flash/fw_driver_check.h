// Whether Windows has bound a pedal's update-mode USB device to the "USBMidi2" driver of its
// MIDI services, which damages a firmware update: the registry names the driver of every
// instance of the device under its vendor and product id. Any failure of the check is a no.
// The registry tool's path is the Windows half's (fw_driver_check_io.cpp); elsewhere there is
// none and the answer is no without running anything.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoroTask>

#include "zumbralo/model/device_model.h"
#include "zumbralo/platform/process_runner.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

inline constexpr Millis kFwRegistryQueryLimit{5000};

// The update-mode product id of the family ("0285", "0287", "0299"; vendor 84EF); "" for
// `unknown`.
std::string fwUpdateProductId(DeviceModel family);

// A line of the output, in any case and spacing, is "Service REG_SZ USBMidi2".
bool fwRegNamesUsbMidi2(std::string_view output);

// The full path of the system's registry tool, from the system folder; none off Windows.
std::optional<std::string> fwRegistryToolPath();

// Runs the registry tool's query for the product id: the output names the driver when it ends
// with code 0. False in a test run and without a tool (nothing is started); fails with
// ProcessRunError when the tool cannot run or has not ended within 5 s.
QCoro::Task<bool> fwUsbMidi2For(std::shared_ptr<Clock> clock, std::shared_ptr<ProcessRunner> runner,
                                std::string productId, std::optional<std::string> tool);

// fwUsbMidi2For of the family's product id; false for `unknown` and for every failure.
QCoro::Task<bool> fwUpdateDriverIsUsbMidi2(std::shared_ptr<Clock> clock, std::shared_ptr<ProcessRunner> runner,
                                           DeviceModel family, std::optional<std::string> tool);

}  // namespace zumbralo
