#pragma once
#include <QSqlRecord>
#include <QString>
#include <functional>

// The command envelope: "_CS_RDT2_MS" + terminal address + five-character
// command code + "[" + body + "]". Texts are not escaped: a "[" or "]" in a
// body goes out as it stands. The frame bytes STX and ETX, which would cut
// the command on the link, become blanks wherever they stand.

namespace commands {
QString envelope(const QString& address, const QString& commandCode, const QString& body);

// Terminal address of the ride command: the last three characters of
// wag_imei, filled with zeros on the left to three.
QString rideAddress(const QString& wagImei);
// Terminal address of the chat and withdrawal commands: wag_imei with every
// occurrence of the prefix (setting Voorloopcijfers.Text) removed.
QString chatAddress(const QString& wagImei, const QString& prefix);

// "01021": a ride message with its fixed-layout body.
QString ride(const QString& wagImei, const QString& body);
// "01020": withdrawal of a ride; the body is the ride number in six digits.
QString withdrawal(const QString& wagImei, const QString& prefix, qint32 rideNumber);
// "01010": a chat text for the driver.
QString chat(const QString& wagImei, const QString& prefix, const QString& text);
// "00002": the terminal reset for the vehicle number of an inbound event, as it stands.
QString reset(const QString& vehicleNumber);

// The fixed-layout body of the ride command, 158 characters, from a row of
// planning (joined with its traveller) and the ride's place in its route
// (position and count, both 1 for a ride on its own). Missing values count
// as 0 or as the empty text.
QString rideBody(const QSqlRecord& ride, int position, int count);
}  // namespace commands
