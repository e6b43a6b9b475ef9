#pragma once
#include "inbound/ontvangenbericht.h"
#include <QString>
#include <QStringList>
#include <utility>

// The layout of an inbound event text: an envelope (1-8 header, 9-11 kind,
// 12-14 vehicle number, 15-16 sub-address, 17-19 code), then "[" data items
// "]". Nothing here validates a text: a field that lies (partly) beyond its
// end reads as what is there.
namespace eventlayout {

// At most length characters from the 1-based position; fewer or none when the
// text ends first. Never a null text: an empty field is written to the
// database as an empty text, not as NULL.
QString cut(const QString& text, int position, int length);

// The item view: "[" and "]" become ","; then the comma-text rule splits it.
QStringList items(const QString& text);

// The comma-text rule. A "," ends an item; outside double quotes every
// character with code 1 to 32 also ends one, and runs of them around items
// are skipped. An item that begins with a quote runs to the matching quote,
// loses its quotes and reads a doubled quote as one. Two adjacent commas hold
// an empty item; a "," as the very last character adds a final empty item.
QStringList splitCommaText(const QString& text);

// The vehicle's terminal identity: the setting Voorloopcijfers.Text followed
// by the vehicle number.
QString imei(const QString& voorloopcijfers, const QString& vehicleNumber);

QString kind(const QString& text);           // positions 9-11
QString vehicleNumber(const QString& text);  // positions 12-14
QString code(const QString& text);           // positions 17-19
// Kind and code together, as the message counters tell messages apart.
std::pair<QString, QString> kindAndCode(const QString& text);

// The envelope into b: Wagen and Code always; Pakket, Identifier and Status
// (= Code) unless the kind is "_DC".
void readEnvelope(const QString& text, OntvangenBericht& b);

// The fixed-position fields of a "_MR" event, as its code calls for;
// code "020" takes its position from items 3 and 4 of b.items instead.
void readStatusFields(const QString& text, OntvangenBericht& b);

// Whether a code is one of the status buttons: at most "015" in character order.
bool isStatusButton(const QString& code);

// The whole event as the dispatcher reads it before describing it: items,
// imei, envelope and, for "_MR", the fixed-position fields.
OntvangenBericht parse(const QString& text, const QString& voorloopcijfers);

}  // namespace eventlayout
