#pragma once
#include <QString>

// The command envelope: "_CS_RDT2_MS" + terminal address + five-character
// command code + "[" + body + "]".
namespace commands {
QString envelope(const QString& address, const QString& commandCode, const QString& body);
// The terminal reset for the vehicle number of an inbound event, as it stands.
QString reset(const QString& vehicleNumber);
}  // namespace commands
