#pragma once
#include <QString>

class DatabaseSession;
class Settings;
class Log;
class Clock;
class State;

// Positions reported by the terminals: each stored as a row of GPS and kept
// as the last position, together with the terminal it came from.
class Positions {
public:
    explicit Positions(DatabaseSession& session, const Settings& settings, Log& log, const Clock& clock, State& state)
        : session_(session), settings_(settings), log_(log), clock_(clock), state_(state) {}

    // imei, status code ("ATU" from the dispatcher), latitude and longitude
    // texts such as "+52.12345". The last position is emptied first and set
    // only when both texts are there. A failure to store the row (a text that
    // is no number, a database error) is logged "M-> " + message; nothing is
    // thrown.
    void SysLogConnectVela(const QString& imei, const QString& statusCode, const QString& latitude,
                           const QString& longitude);

private:
    void keepLastPosition(const QString& imei, const QString& latitude, const QString& longitude);
    void store(const QString& imei, const QString& statusCode, const QString& latitude, const QString& longitude);

    DatabaseSession& session_;
    const Settings& settings_;
    Log& log_;
    const Clock& clock_;
    State& state_;
};
