/*
 * Books one TRANSACTIES row per call: LogTransactie runs append inside guarded with the log, and
 * append reads the user number and executes the insert query with seven named placeholders bound.
 */
#include "inbound/transactionlog.h"
#include "host/db/session.h"
#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/settings/settings.h"
#include "host/db/queries.h"

void TransactionLog::LogTransactie(int ritstaat, int rit, int wagen, int chauffeur, int code,
                                   const QString& opmerking) {
    // The lambda captures the arguments by reference, which holds because guarded calls it before
    // LogTransactie returns.
    guarded(log_, [&] { append(ritstaat, rit, wagen, chauffeur, code, opmerking); });
}

void TransactionLog::append(int ritstaat, int rit, int wagen, int chauffeur, int code, const QString& opmerking) {
    const int user = settings_.integer(QStringLiteral("Gebruikersnummer.Text"));
    // Each named placeholder gets exactly one value; the ride, car, driver and code numbers and
    // the remark pass through as given, with no range check here.
    session_.db.exec(QString(queries::TransactieInvoegen), {{QStringLiteral(":gebruiker"), user},
                                                        {QStringLiteral(":ritstaat"), ritstaat},
                                                        {QStringLiteral(":rit"), rit},
                                                        {QStringLiteral(":wagen"), wagen},
                                                        {QStringLiteral(":chauffeur"), chauffeur},
                                                        {QStringLiteral(":code"), code},
                                                        {QStringLiteral(":opmerking"), opmerking}});
}
