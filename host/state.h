#pragma once
#include <QObject>
#include <QStringList>
#include <utility>

// Program-wide state that several subsystems share and the window shows.
// Plain members; whoever changes one calls notify() so views refresh.
class State : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool DriverActief = false;       // JvLED3 "VELA DRIVER ACTIEF"
    bool Afsluitend = false;         // shut-down confirmed
    bool VerbindingActief = false;   // snapshot of the socket being connected
    QString Verbindingsadres;        // peer address at the last connect
    QStringList RamConnections;      // addresses of the connections that are up
    bool JvLED1 = false;             // socket active ("Server status")
    bool JvLED2 = false;             // database open
    bool DatabaseBezet = false;      // the last try of the database work met a lock
    bool WachtrijenNietBewaard = false;  // the queue store cannot be written: the link reads nothing
    QString JvLED3Caption = QStringLiteral("VELA DRIVER ACTIEF");  // or the code and number of the last status button
    // The last database test (button "TEST" or the link's own): what it
    // found, for the window, and whether it succeeded. Empty before the first.
    QString DatabaseTestUitkomst;
    bool DatabaseTestGelukt = false;
    QString LaatsteBreedtegraad;     // last reported position texts
    QString LaatsteLengtegraad;
    QString LaatstePositieImei;      // the terminal identity those texts came from

    // The last position texts (latitude, longitude) when they came from the
    // terminal with this identity; empty texts for any other vehicle, so a
    // status file never carries another vehicle's coordinates.
    std::pair<QString, QString> positionOf(const QString& imei) const {
        if (imei.isEmpty() || imei != LaatstePositieImei) return {};
        return {LaatsteBreedtegraad, LaatsteLengtegraad};
    }

    void notify() { emit changed(); }

signals:
    void changed();
};
