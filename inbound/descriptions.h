#pragma once
#include <QString>

// The texts the Status field shows for an event code.
namespace descriptions {

// Kind "_MS", a report on a message sent to the terminal; the code itself
// when it has no description.
QString sentMessage(const QString& code);

// Kind "_MR", a status event; the code itself when it has no description.
// sv1bv1 is the setting "# = bestemmen / * = vrij" (codes "014" and "015").
QString statusEvent(const QString& code, bool sv1bv1);

// Kind "_DC", the state of the communication driver; empty for "000" and
// "001" and any code without a text.
QString driverState(const QString& code);

}  // namespace descriptions
