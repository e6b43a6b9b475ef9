#pragma once
#include <QSqlRecord>
#include <QString>

class DatabaseSession;
class Log;

// The shared vehicle lookup (ADOWAGEN): a vehicle with its company, found by
// terminal identity. Its row stays loaded until the following lookup or
// until a handler releases it, so a later handler may still read it.
class VehicleLookup {
public:
    explicit VehicleLookup(DatabaseSession& session, Log& log) : session_(session), log_(log) {}

    // Loads the first vehicle whose wag_imei is imei and answers whether there
    // was one; with none it logs "M-> Wagen niet gevonden voor IMEI " + imei.
    // A database failure throws, leaving nothing loaded.
    bool find(const QString& imei);
    // Loads the vehicle with this wag_id (without its company) and answers
    // whether there was one; nothing is logged. A database failure throws.
    bool findById(int wagId);
    void release() { row_ = QSqlRecord(); }
    bool isLoaded() const { return !row_.isEmpty(); }

    const QSqlRecord& row() const { return row_; }
    int wagId() const { return integer("wag_id"); }
    int wagBdrId() const { return integer("wag_bdr_id"); }
    int wagTaxis() const { return integer("wag_taxis"); }
    int bdrId() const { return integer("bdr_id"); }
    QString wagKenteken() const;

    static const QString& statement();

private:
    int integer(const char* column) const;

    DatabaseSession& session_;
    Log& log_;
    QSqlRecord row_;
};

// Releases the lookup when a handler ends, however it ends.
struct ReleaseAtEnd {
    VehicleLookup& lookup;
    ~ReleaseAtEnd() { lookup.release(); }
};
