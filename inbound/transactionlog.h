#pragma once
#include <QString>
#include <optional>

class DatabaseSession;
class Settings;
class Log;

// The audit trail of ride steps in TRANSACTIES, booked under the user number
// of Gebruikersnummer.Text.
class TransactionLog {
public:
    explicit TransactionLog(DatabaseSession& session, const Settings& settings, Log& log)
        : session_(session), settings_(settings), log_(log) {}

    // Appends one transaction row. The user number is read from the setting
    // at each call. A failure (a user number that is not a whole number, a
    // database error) goes to the application-wide handler and writes no row;
    // the caller is never stopped.
    void LogTransactie(int ritstaat, int rit, int wagen, int chauffeur, int code, const QString& opmerking);

    // The user number of a setting text: a whole number that fits in 32 bits,
    // optionally signed and surrounded by blanks; nothing for any other text.
    static std::optional<int> userNumber(const QString& text);

private:
    void append(int ritstaat, int rit, int wagen, int chauffeur, int code, const QString& opmerking);

    DatabaseSession& session_;
    const Settings& settings_;
    Log& log_;
};
