// The two kinds of link to a pedal. The device capabilities match names per kind, so the kind
// lives with the model rather than with the transports that implement it.
#pragma once

#include <string>

namespace zumbralo {

enum class TransportKind { usb, ble };

// "usb" or "ble": what diagnostics print and the connection preferences store.
inline std::string transportKindName(TransportKind kind) { return kind == TransportKind::ble ? "ble" : "usb"; }

}  // namespace zumbralo
