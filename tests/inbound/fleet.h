#pragma once
#include "inbound/dispatcher.h"
#include "tests/support/testsupport.h"
#include <QStringList>

// A core on a dispatch database (an SQLite file; in the PostgreSQL run a
// database on the test server, dropped with the fleet) holding a small fleet:
//   company 1 (constants: 10 standard hours), company 2 (no constants);
//   vehicle wag_id 1, taxis 12, terminal 012, company 1;
//   vehicle wag_id 2, taxis 13, terminal 013, company 1;
//   vehicle wag_id 123, taxis 55, terminal 055, company 2;
//   drivers 7 (pass "456") and 8 (pass "789") of company 1,
//   4567 (pass "321") and 9 (pass "999") of company 2.
// The dispatcher's other handlers are attached as recorders of their calls.
struct Fleet : CoreFixture {
    Fleet();
    ~Fleet();

    QString dbPath() const { return folder() + QStringLiteral("dispatch.db"); }
    QList<QVariantList> rows(const QString& sql) const { return dispatchRows(dbPath(), sql); }
    void exec(const QString& sql) const { dispatchExec(dbPath(), sql); }
    // Several statements on one connection, in order.
    void execAll(const QStringList& statements) const { dispatchExecAll(dbPath(), statements); }
    int count(const QString& table) const;
    // The rows of a query, each as its fields joined by "|" (dispatchText).
    QStringList joinedRows(const QString& sql) const { return joined(rows(sql)); }
    static QStringList joined(const QList<QVariantList>& rows);

    // Queues one message and runs one dispatcher tick.
    void dispatch(const QString& message);
    void set(const QString& name, const QString& value) { ctx().settings.set(name, value); }
    // Settings written "name=value".
    void apply(const QStringList& settings);

    // The lines of today's journal of failed messages (by the fixture's clock).
    QStringList failedJournal() const;

    // Log lines without their time stamp.
    QStringList logTexts() const;
    // StatusMeldingen rows as "status: remark", with " wagen N" after the
    // status when mel_wagen is set.
    QStringList notifications() const;

    QStringList calls;  // the dispatcher's other handlers, as called
    DispatchHandlers program;  // the handlers the core attached, before the recorders
    // Puts the program's own handlers back in place of the recorders.
    void attachProgramHandlers() { core->dispatcher().handlers() = program; }
};

// Event texts as a terminal sends them: an 8-character header, the kind, the
// vehicle number, sub-address "01", the code, then "[" data "]".
namespace events {
QString event(const QString& kind, const QString& vehicle, const QString& code, const QString& data);
// The status-button layout: VeldA, VeldB, latitude, longitude, the 7-character
// ride field and the 4-character number.
QString buttonData(const QString& number = QStringLiteral("0001"), const QString& rideField = QStringLiteral("0234567"));
// A driver-card event layout: the 20-character card at positions 62-81.
QString cardData(const QString& card);
// A 20-character card carrying the pass number at positions 14-16.
QString card(const QString& pass);
QString mr(const QString& code, const QString& data = buttonData(), const QString& vehicle = QStringLiteral("012"));
}  // namespace events
