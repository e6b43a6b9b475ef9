#pragma once
#include <QString>

class DatabaseSession;
class Settings;
class Log;

// The audit trail of ride steps in TRANSACTIES, booked under the user number
// of Gebruikersnummer.Text.
class TransactionLog {
public:
    explicit TransactionLog(DatabaseSession& session, const Settings& settings, Log& log)
        : session_(session), settings_(settings), log_(log) {}

    // Appends one transaction row. The user number is the setting's number
    // in force at each call (its default while the setting holds a value its
    // rule refuses). A database failure goes to the application-wide handler
    // and writes no row; the caller is never stopped.
    void LogTransactie(int ritstaat, int rit, int wagen, int chauffeur, int code, const QString& opmerking);

private:
    void append(int ritstaat, int rit, int wagen, int chauffeur, int code, const QString& opmerking);

    DatabaseSession& session_;
    const Settings& settings_;
    Log& log_;
};
