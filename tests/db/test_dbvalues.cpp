#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QTest>
#include <QUuid>

#include "host/db/dbvalues.h"
#include "host/platform/platform.h"
#include "tests/support/testsupport.h"

// Values written and read through the program's connection come back as the
// program's types, whichever driver carries them: Qt's SQLite driver, or
// Qt's ODBC driver over the SQLite ODBC driver (the ODBC run). The run sets
// a time zone with summer time, so that a shifted date-time shows.
class TestDbValues : public QObject {
    Q_OBJECT

    // A dispatch database with a table of nullable columns of each kind.
    struct Probe {
        Probe() {
            useSqliteDispatchDatabase(f);
            sqliteExec(path(), QStringLiteral("create table probe (id integer primary key, n integer, "
                                              "t varchar(50), d decimal(18,2), dt datetime)"));
        }
        QString path() const { return f.folder() + QStringLiteral("dispatch.db"); }
        Database& db() { return f.ctx().session.db; }
        QSqlRecord row(int id = 1) {
            const Rows rows = db().select(QStringLiteral("select * from probe where id=:id"), {{":id", id}});
            return rows.empty() ? QSqlRecord() : rows.front();
        }
        CoreFixture f;
    };

    // The connection and statement handles of a QODBC connection of its own to the file.
    static void* handleOf(const QVariant& handle) { return *static_cast<void* const*>(handle.constData()); }

private slots:
    void initTestCase() { QCOMPARE(qEnvironmentVariable("TZ"), QStringLiteral("Europe/Amsterdam")); }

    void dialectFollowsTheReportedName_data() {
        QTest::addColumn<QString>("dbms");
        QTest::addColumn<int>("dialect");  // -1: refused
        QTest::newRow("SQL Server") << "Microsoft SQL Server" << int(queries::Dialect::SqlServer);
        QTest::newRow("SQL Server, other case and blanks")
            << " microsoft sql server " << int(queries::Dialect::SqlServer);
        QTest::newRow("SQLite ODBC driver") << "SQLite" << int(queries::Dialect::Sqlite);
        QTest::newRow("Sybase through FreeTDS") << "Adaptive Server Enterprise" << -1;
        QTest::newRow("MySQL") << "MySQL" << -1;
        QTest::newRow("PostgreSQL") << "PostgreSQL" << int(queries::Dialect::PostgreSql);
        QTest::newRow("nothing reported") << "" << -1;
    }
    void dialectFollowsTheReportedName() {
        QFETCH(QString, dbms);
        QFETCH(int, dialect);
        const std::optional<queries::Dialect> found = queries::dialectOfDbms(dbms);
        QCOMPARE(found ? int(*found) : -1, dialect);
    }

    // The setting says SQL Server in the ODBC run; the file says SQLite.
    void theConnectedSourceDecidesTheDialect() {
        Probe p;
        p.db().open();
        QCOMPARE(p.db().dialect(), queries::Dialect::Sqlite);
        // A statement in SQL Server's dialect runs in the SQLite one.
        QCOMPARE(p.db().select(QStringLiteral("select len('abc') as n")).size(), size_t(1));
    }

    // The SQLite ODBC driver answers through the platform layer what it is and
    // takes the statement time-out on its statement handle.
    void platformAsksTheOdbcDriver() {
        Probe p;
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
            db.setDatabaseName(QStringLiteral("DRIVER={SQLite3};Database=%1;NoCreat=1;").arg(p.path()));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QCOMPARE(platform::odbcDbmsName(handleOf(db.driver()->handle())), QStringLiteral("SQLite"));
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral("select 1")));
            // The form in which the program finds the handle to give it its time-out.
            QVERIFY(QByteArrayList({"void*", "SQLHANDLE"}).contains(q.result()->handle().typeName()));
            QVERIFY(platform::setOdbcQueryTimeout(handleOf(q.result()->handle()), 30));
        }
        QSqlDatabase::removeDatabase(name);
        QCOMPARE(platform::odbcDbmsName(nullptr), QString());
    }

    // Decimals are bound as their text and read without a binary detour.
    void decimalsRoundTripExactly_data() {
        QTest::addColumn<QString>("amount");
        for (const char* a :
             {"1234.45", "1234.50", "0.10", "0.07", "-3.50", "12", "9999999999999.99", "4503599627370.49"})
            QTest::newRow(a) << a;
    }
    void decimalsRoundTripExactly() {
        QFETCH(QString, amount);
        Probe p;
        p.db().insert(QStringLiteral("probe"), {{"id", 1}, {"d", dbvalues::parameter(Decimal::parse(amount))}});
        const Decimal read = dbvalues::decimal(p.row(), "d");
        QCOMPARE(read.rounded(2).toString(), Decimal::parse(amount).rounded(2).toString());
        QVERIFY(read.scale() <= 2);  // never 1234.4999999999999
        QCOMPARE(dbvalues::text(p.row(), "d"), read.toString());
    }

    void nullsReadAsTheProgramWants() {
        Probe p;
        p.db().insert(QStringLiteral("probe"), {{"id", 1}});
        const QSqlRecord row = p.row();
        for (const char* column : {"n", "t", "d", "dt"}) {
            QVERIFY2(dbvalues::isNull(row, column), column);
            QCOMPARE(dbvalues::text(row, column), QStringLiteral(""));  // not "0", not a null text
            QVERIFY(!dbvalues::text(row, column).isNull());
        }
        QCOMPARE(dbvalues::integer(row, "n"), 0);
        QCOMPARE(dbvalues::decimal(row, "d"), Decimal());
        QVERIFY(!dbvalues::dateTime(row, "dt").isValid());
    }

    // Local time as written, in summer and in winter time, both ways.
    void dateTimesAreNotShifted_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("winter") << QDateTime(QDate(2026, 12, 12), QTime(7, 5, 0));
        QTest::newRow("summer, near midnight") << QDateTime(QDate(2026, 7, 1), QTime(23, 30, 15));
        QTest::newRow("new year") << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1));
    }
    void dateTimesAreNotShifted() {
        QFETCH(QDateTime, time);
        Probe p;
        p.db().insert(QStringLiteral("probe"), {{"id", 1}, {"dt", time}});
        QCOMPARE(sqliteRows(p.path(), QStringLiteral("select dt from probe")),
                 (QList<QVariantList>{{time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))}}));
        QCOMPARE(dbvalues::dateTime(p.row(), "dt"), time);
        QCOMPARE(dbvalues::dateTime(p.row(), "dt").timeSpec(), Qt::LocalTime);
    }

    // Texts go in bound: quotes and characters beyond ASCII are data.
    void textsRoundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes") << "O'Brien \"de Haan\"'; drop table probe; --";
        QTest::newRow("beyond ASCII") << QStringLiteral("Caf\u00e9 \u00ff \u20ac 5,- \u00e0 la carte");
        QTest::newRow("empty") << "";
        QTest::newRow("digits") << "0012";
    }
    void textsRoundTrip() {
        QFETCH(QString, text);
        Probe p;
        p.db().insert(QStringLiteral("probe"), {{"id", 1}, {"t", text}});
        QCOMPARE(dbvalues::text(p.row(), "t"), text);
        QCOMPARE(sqliteRows(p.path(), QStringLiteral("select t from probe")), (QList<QVariantList>{{text}}));
        const Rows found = p.db().select(QStringLiteral("select id from probe where t=:t"), {{":t", text}});
        QCOMPARE(found.size(), size_t(1));
    }

    void wholeNumbersRoundTrip_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("whole");
        QTest::newRow("largest int") << QVariant(2147483647) << qint64(2147483647);
        QTest::newRow("negative") << QVariant(-5) << qint64(-5);
        QTest::newRow("beyond int") << QVariant(qint64(4294967296)) << qint64(4294967296);
    }
    void wholeNumbersRoundTrip() {
        QFETCH(QVariant, stored);
        QFETCH(qint64, whole);
        Probe p;
        p.db().insert(QStringLiteral("probe"), {{"id", 1}, {"n", stored}});
        QCOMPARE(dbvalues::wholeNumber(p.row(), "n"), whole);
        QCOMPARE(dbvalues::integer(p.row(), "n"), int(qBound<qint64>(qint64(INT_MIN), whole, qint64(INT_MAX))));
    }

    // The same conversions on the forms in which drivers hand values over.
    void valuesInEveryDriverForm_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QDateTime>("time");
        const QDateTime t(QDate(2026, 7, 1), QTime(23, 30, 15));
        QTest::newRow("double") << QVariant(1234.45) << "1234.45" << QDateTime();
        QTest::newRow("text") << QVariant(QStringLiteral("1234.50")) << "1234.5" << QDateTime();
        QTest::newRow("long long") << QVariant(qint64(12)) << "12" << QDateTime();
        QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << "0" << QDateTime();
        QTest::newRow("date-time text") << QVariant(QStringLiteral("2026-07-01 23:30:15")) << "0" << t;
        QTest::newRow("date-time with milliseconds") << QVariant(QStringLiteral("2026-07-01 23:30:15.000")) << "0" << t;
        QTest::newRow("date-time in UTC form") << QVariant(QDateTime(t.date(), t.time(), Qt::UTC)) << "0" << t;
    }
    void valuesInEveryDriverForm() {
        QFETCH(QVariant, value);
        QFETCH(QString, decimal);
        QFETCH(QDateTime, time);
        QCOMPARE(dbvalues::decimalOf(value).toString(), decimal);
        QCOMPARE(dbvalues::dateTimeOf(value), time);
    }
};

QTEST_GUILESS_MAIN(TestDbValues)
#include "test_dbvalues.moc"
