#pragma once
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <utility>

#include "threadhop.h"

// Program-wide state that several subsystems share and the window shows.
// Plain members; whoever changes one calls notify() so views refresh.
//
// It belongs to the main thread. The flags that both threads read are
// atomic. The database work changes the other members through change(),
// which runs on the main thread; the last position is the database work's
// own: it is written and read only there.
class State : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::atomic<bool> DriverActief = false;  // JvLED3 "VELA DRIVER ACTIEF"
    std::atomic<bool> Afsluitend = false;    // shut-down confirmed
    bool VerbindingActief = false;   // snapshot of the socket being connected
    QString Verbindingsadres;        // peer address at the last connect
    QStringList RamConnections;      // addresses of the connections that are up
    bool JvLED1 = false;             // socket active ("Server status")
    bool JvLED2 = false;             // database open
    bool DatabaseBezet = false;      // the last try of the database work met a lock
    std::atomic<bool> WachtrijenNietBewaard = false;  // the queue store cannot be written: the link reads nothing
    std::atomic<bool> DatabaseOpen = false;  // the dispatch database connection is open
    // Since when the database work has waited for an answer of the database
    // server beyond the silence limit; invalid while it answers.
    QDateTime DatabaseStilSinds;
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

    // The views hear of a change on the main thread, whoever made it; from
    // the database work's thread once for all changes until they look.
    void notify() {
        if (onItsThread(this)) {
            emit changed();
            return;
        }
        if (notifyPosted_.exchange(true)) return;
        postTo(this, [this] {
            notifyPosted_ = false;
            emit changed();
        });
    }
    // Runs f on the main thread, then notify().
    template <class F>
    void change(F&& f) {
        runOnThreadOf(this, [this, f = std::forward<F>(f)]() mutable {
            f(*this);
            emit changed();
        });
    }

signals:
    void changed();

private:
    std::atomic<bool> notifyPosted_ = false;
};
