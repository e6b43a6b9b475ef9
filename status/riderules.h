#pragma once
#include <QSqlRecord>
#include <QStringList>

class State;
class VehicleLookup;

// Rules every ride handler applies when it saves a ride (table planning).
namespace riderules {

// pla_retour_rbs as it is saved: 1 for a ride not owned by the company itself
// (pla_eigenaar other than exactly "000", empty included), else unchanged.
int retourRbsOnSave(const QString& eigenaar, int current);

// Whether a ride gets a PZN status file: a ride of the external exchange
// party, pla_eigenaar exactly "004".
bool hasPznStatusFile(const QString& eigenaar);

// The five texts StatusXML takes for a ride, in order: pla_extern in decimal,
// the event kind ("12", "13" or "14"), wag_kenteken of the loaded vehicle,
// and the last reported latitude and longitude texts when they came from that
// vehicle (empty texts otherwise).
QStringList pznStatusArguments(const QSqlRecord& ride, const QString& eventKind, const VehicleLookup& vehicle,
                               const State& state);
// The same for a vehicle given as a row carrying wag_kenteken and wag_imei.
QStringList pznStatusArguments(const QSqlRecord& ride, const QString& eventKind, const QSqlRecord& vehicle,
                               const State& state);

}  // namespace riderules
