#pragma once
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <utility>

#include "host/runtime/databasestatus.h"
#include "host/runtime/threadhop.h"

// Program-wide state that several subsystems share and the window shows.
// Its members are read by the views and the subsystems; they are changed
// through the named methods below, each of which tells the views.
//
// It belongs to the main thread. The flags that both threads read are
// atomic; a change of the other members from the database work runs on the
// main thread (change()). The last position is the database work's own: it
// is written and read only there.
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
    QDateTime DatabaseBezetSinds;    // since when it has met locks
    std::atomic<bool> WachtrijenNietBewaard = false;  // the queue store cannot be written: the link reads nothing
    std::atomic<bool> DatabaseOpen = false;  // the dispatch database connection is open
    std::atomic<bool> DatabaseOpent = false;  // an opening waits for the server
    // Since when the database work has waited for an answer of the database
    // server beyond the silence limit; invalid while it answers.
    QDateTime DatabaseStilSinds;
    QString JvLED3Caption = QStringLiteral("VELA DRIVER ACTIEF");  // or the code and number of the last status button
    // What the last opening, test or lost connection found: Open, Busy or
    // Failed; Closed before the first.
    DatabaseStatus DatabaseBevinding;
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

    // The dispatch database as every view shows it: a silence first, then
    // the open connection (busy or not), an opening under way, and otherwise
    // what the last opening found.
    DatabaseStatus database() const {
        using C = DatabaseCondition;
        if (DatabaseStilSinds.isValid()) return {C::Silent, DatabaseStilSinds, {}};
        if (DatabaseOpen && DatabaseBezet) return {C::Busy, DatabaseBezetSinds, {}};
        if (DatabaseOpen)
            return {C::Open, DatabaseBevinding.condition == C::Open ? DatabaseBevinding.since : QDateTime(), {}};
        if (DatabaseOpent) return {C::Opening, {}, {}};
        return DatabaseBevinding;
    }

    // The changes, each by its name; every one reaches the views.

    // The socket's snapshot and the database lamp, at a supervision step.
    void showLink(bool active, bool databaseLamp) {
        JvLED2 = databaseLamp;
        JvLED1 = VerbindingActief = active;
        notify();
    }
    // A connection to the driver came up, or went down, at this address.
    void linkConnected(const QString& peer) {
        if (!RamConnections.contains(peer)) {
            RamConnections.append(peer);
            DriverActief = true;
        }
        Verbindingsadres = peer;
        notify();
    }
    void linkDisconnected(const QString& peer) {
        if (RamConnections.removeOne(peer)) DriverActief = false;
        notify();
    }
    // The driver reported itself active or not (from either thread).
    void setDriverActief(bool active) {
        DriverActief = active;
        notify();
    }
    // The code and number of the last status button (from either thread).
    void setStatusButton(const QString& caption) {
        change([caption](State& s) { s.JvLED3Caption = caption; });
    }
    void setShuttingDown(bool shuttingDown) { Afsluitend = shuttingDown; }
    void setQueuesUnkept(bool unkept) {
        if (WachtrijenNietBewaard.exchange(unkept) != unkept) notify();
    }
    // The database work's findings (from either thread).
    void setDatabaseOpen(bool open) {
        if (DatabaseOpen.exchange(open) != open) notify();
    }
    void setDatabaseOpening(bool opening) {
        if (DatabaseOpent.exchange(opening) != opening) notify();
    }
    void setDatabaseBusy(bool busy, const QDateTime& at) {
        change([busy, at](State& s) {
            if (busy && !s.DatabaseBezet) s.DatabaseBezetSinds = at;
            s.DatabaseBezet = busy;
        });
    }
    // What an opening or test found (Open, Busy or Failed), or a lost connection.
    void setDatabaseFinding(const DatabaseStatus& found) {
        change([found](State& s) {
            s.DatabaseBevinding = found;
            s.JvLED2 = found.condition == DatabaseCondition::Open;
        });
    }
    // Since when the database has not answered; invalid: it answers.
    void setDatabaseSilentSince(const QDateTime& since) {
        DatabaseStilSinds = since;
        notify();
    }
    // The last position texts: the database work's own, no view shows them.
    void keepPosition(const QString& imei, const QString& latitude, const QString& longitude) {
        LaatsteBreedtegraad = latitude;
        LaatsteLengtegraad = longitude;
        LaatstePositieImei = imei;
    }

    // The views hear of a change on the main thread, whoever made it; from
    // the database work's thread once for all changes until they look. This
    // and change() are the one way the state reaches the views.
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

signals:
    void changed();

private:
    // Runs f on the main thread, then tells the views.
    template <class F>
    void change(F&& f) {
        runOnThreadOf(this, [this, f = std::forward<F>(f)]() mutable {
            f(*this);
            emit changed();
        });
    }

    std::atomic<bool> notifyPosted_ = false;
};
