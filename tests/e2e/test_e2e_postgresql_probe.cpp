/*
 * Logs how the ODBC driver reports a PostgreSQL session that the server ends in the middle of a
 * transaction. It opens its own QODBC connection to the database of a two-vehicle run and inserts
 * one GPS row inside a transaction. The server then ends that database's sessions, and the test
 * logs a second insert, a connection attribute read through the ODBC library, and the rollback,
 * each with its ODBC states.
 */
#include <QTest>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlResult>
#include <QSqlQuery>
#include <QSqlError>
#include "tests/e2e/test_e2e_postgresql.h"
#include "host/platform/platform.h"
#include <QLibrary>
#include <cstdint>
using namespace pge;
namespace {
void* odbcHandle(const QVariant& handle) {
    const char* type = handle.typeName();
    // Only a handle whose type name is void* or SQLHANDLE is read; any other variant yields null.
    if (!type || (qstrcmp(type, "void*") != 0 && qstrcmp(type, "SQLHANDLE") != 0)) return nullptr;
    return *static_cast<void* const*>(handle.constData());
}
void show(const char* what, QSqlQuery& q, bool ok) {
    qInfo("%s ok=%d native='%s' db='%s' drv='%s' states=%s", what, ok, qPrintable(q.lastError().nativeErrorCode()),
          qPrintable(q.lastError().databaseText()), qPrintable(q.lastError().driverText()),
          qPrintable(platform::odbcStates(odbcHandle(q.result()->handle()), true).join(',')));
}
}
class Probe : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { usePostgreSql(); }
    void terminated() {
        ProgramRun run;
        fleetOf(run, 2);
        QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", "p");
        db.setDatabaseName(server().odbcConnectionText(databaseOf(run)));
        QVERIFY(db.open());
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        QVERIFY(q.prepare("INSERT INTO GPS (GPS_Latitude) VALUES (?)"));
        q.addBindValue(1.5);
        show("first", q, q.exec());
        qInfo("terminated %d", server().terminateSessions(databaseOf(run)));
        // The same prepared statement runs again, now on the session the server has ended.
        q.addBindValue(2.5);
        show("second", q, q.exec());
        using GetAttr = std::int16_t (*)(void*, std::int32_t, void*, std::int32_t, std::int32_t*);
        static QLibrary lib(QStringLiteral("odbc"), 2); auto get = reinterpret_cast<GetAttr>(lib.resolve("SQLGetConnectAttr"));
        // Preset so that an unchanged 77 in the log shows the call wrote nothing; -99 below means
        // the function was not found.
        std::uint32_t dead = 77;
        const int rc = get ? get(odbcHandle(db.driver()->handle()), 1209, &dead, 0, nullptr) : -99;
        qInfo("connection dead rc=%d dead=%u", rc, dead);
        const bool rb = db.rollback();
        qInfo("rollback ok=%d %s states=%s", rb, qPrintable(db.lastError().text()),
              qPrintable(platform::odbcStates(odbcHandle(db.driver()->handle()), false).join(',')));
    }
};
QTEST_GUILESS_MAIN(Probe)
#include "test_e2e_postgresql_probe.moc"
