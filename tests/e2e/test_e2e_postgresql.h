// What the end-to-end tests against a real PostgreSQL server share: the
// program's settings for the server (directly or through a proxy), a burst of
// positions and starts of shift, and the tallies that show every event and
// every reset exactly once.
#pragma once
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include <algorithm>

#include "host/base/errors.h"
#include "tests/e2e/bursttallies.h"
#include "tests/e2e/programrun.h"
#include "tests/support/pgserver.h"

namespace pge {
using namespace e2e;
using ExtraSettings = QList<std::pair<QString, QString>>;

// Every ProgramRun of the test process then makes its dispatch database on
// the test process's PostgreSQL server (PgServer::shared), and its count()
// and rows() read there; called before the first ProgramRun.
inline void usePostgreSql() { qputenv("KORVEL_TEST_POSTGRESQL", "1"); }

inline PgServer& server() { return PgServer::shared(); }

// Starts the test process's server and points the fixtures at it; answers
// false, with the reason in serverFailure(), when it cannot start.
inline QString& serverFailure() {
    static QString failure;
    return failure;
}
inline bool startServer() {
    usePostgreSql();
    try {
        return server().port() > 0;
    } catch (const KorvelError& e) {
        serverFailure() = e.message();
        return false;
    }
}

inline QString databaseOf(const ProgramRun& run) { return postgreSqlDatabaseFor(run.db()); }

// The program's settings for its database on the server, reached at port
// (the server's own, or a proxy's in front of it), with a lock wait of its own.
inline ExtraSettings postgreSqlAt(const ProgramRun& run, quint16 port, int lockWaitMs = 1000) {
    return {{"xDatabaseSoort_Text", "PostgreSQL"},    {"xODBCDriver_Text", "PostgreSQL Unicode"},
            {"xLoginServer_Text", "127.0.0.1"},       {"xLoginPoort_Text", QString::number(port)},
            {"xLoginSQL_Text", server().user()},      {"xPaswoordSQL_Text", server().password()},
            {"xLoginDatabase_Text", databaseOf(run)}, {"VergrendelWacht_Text", QString::number(lockWaitMs)}};
}

// A count on the program's database that is -1 while the server does not
// take connections (stopped, or starting again).
inline int countOrNone(const ProgramRun& run, const QString& sql) {
    try {
        return run.count(sql);
    } catch (const KorvelError&) {
        return -1;
    }
}

// The messages the program has marked as handled in its books.
inline int handled(const ProgramRun& run) {
    return countOrNone(run, QStringLiteral("SELECT count(*) FROM KorvelVelaVerwerkt WHERE stap = 0"));
}

// A driver card put in (code 030) with a place of its own, so that the
// position row it leaves in GPS is told apart from every other.
inline QString cardAt(const QString& vehicle, const QString& pass, const QString& latitude) {
    return kHeader + "_MR" + vehicle + "01030[2012120512,08000000,+" + latitude + "0,+06.56650,0" + QString(13, u'0') +
           pass + "0000]";
}

// Positions, each at a place of its own, with the starts of shift of a fleet
// spread among them: every one of those drivers puts the card in once. The
// events go in steps with a pause after each.
inline Burst positionsAndStarts(int positions, int starts, int step, int pauseMs) {
    Burst burst{{}, step, pauseMs, 300000};
    const int every = std::max(1, positions / std::max(1, starts));
    int started = 0;
    for (int k = 0; k < positions; ++k) {
        if (k % every == 0 && started < starts) {
            ++started;
            burst.events << cardAt(vehicle(started), pass(started), latitude(20000 + started));
        }
        burst.events << positionAt(vehicle(k % std::max(1, starts) + 1), latitude(k));
    }
    while (started < starts) {
        ++started;
        burst.events << cardAt(vehicle(started), pass(started), latitude(20000 + started));
    }
    return burst;
}

// The resets the program logged as written to the driver, in all its runs.
inline QStringList writtenResets(const QString& log) {
    static const QRegularExpression written(QStringLiteral("--> (_CS_RDT2_MS...00002\\[\\])"));
    QStringList commands;
    for (auto m = written.globalMatch(log); m.hasNext();) commands << m.next().captured(1);
    return commands;
}

// The messages the program gave up on, as its journal of failed messages
// holds them: the message, a tab, the failure.
inline QStringList failedMessages(const ProgramRun& run) {
    QStringList lines;
    const QDir vela(run.folder() + QStringLiteral("/Vela"));
    for (const QString& name : vela.entryList({QStringLiteral("MISLUKT*.TXT")}, QDir::Files, QDir::Name)) {
        QFile file(vela.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QString& line : QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << line.trimmed();
    }
    return lines;
}

// Whether every message the log shows as received has been handled (its
// mark in the books) or given up (the journal of failed messages).
inline bool allSettled(ProgramRun& run) {
    const qsizetype received = receivedSoFar(run);
    const int marks = handled(run);
    return marks >= 0 && marks + failedMessages(run).size() >= received;
}

// The lines of the log that hold text, at most the first few, for a report.
inline QString linesWith(const QString& log, const QString& text, int most = 8) {
    QStringList found;
    for (const QString& line : log.split(u'\n'))
        if (line.contains(text) && found.size() < most) found << line;
    return found.join(u'\n');
}

// A connection of the test's own to the program's database, through Qt's
// ODBC driver as the program's: for locks held while the program works.
class Session {
public:
    explicit Session(const ProgramRun& run)
        : name_(QStringLiteral("pge-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name_);
        db.setDatabaseName(server().odbcConnectionText(databaseOf(run)));
        if (!db.open()) failure_ = db.lastError().text();
    }
    ~Session() {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            if (db.isOpen()) {
                db.rollback();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool isOpen() const { return failure_.isEmpty(); }
    // A transaction through the driver's own calls, as the program's.
    bool begin() { return QSqlDatabase::database(name_, false).transaction(); }
    bool rollback() { return QSqlDatabase::database(name_, false).rollback(); }
    const QString& failure() const { return failure_; }
    // Runs a statement; empty when it succeeded, else the driver's message.
    QString exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        return q.exec(sql) ? QString() : q.lastError().text();
    }
    QVariant value(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }

private:
    QString name_;
    QString failure_;
};
}  // namespace pge
