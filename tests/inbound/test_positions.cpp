#include "host/base/errors.h"
#include "tests/inbound/fleet.h"
#include <QLocale>
#include <QTest>

using namespace events;

// Positions reported by the terminals: the GPS row, the last position kept
// with its terminal, and failures that cost the position but never the
// message that carried it.
class TestPositions : public QObject {
    Q_OBJECT

    static const QString& imei012() {
        static const QString imei = QStringLiteral("FFFFFFFFFF012");
        return imei;
    }

    // A fleet whose core stores positions, with geocoding switched on and the
    // clock at 5 June 2012 08:15:30.
    struct PositionFleet : Fleet {
        PositionFleet() {
            clock.set(QDateTime(QDate(2012, 6, 5), QTime(8, 15, 30)));
            core->dispatcher().handlers().SysLogConnectVela = program.SysLogConnectVela;
            apply({"MapPointOK.Checked=TRUE", "VrijInRouteCheck.Checked=FALSE"});
        }
        ~PositionFleet() { QLocale::setDefault(QLocale::c()); }
        // GPS rows: date, UTC date, IP, imei, status code, company, latitude, longitude.
        QStringList gps() const {
            QStringList out;
            for (const QVariantList& r : rows(QStringLiteral(
                     "select GPS_Datum, GPS_Datum_UTC, GPS_IP, GPS_Imei, GPS_Statuscode, GOS_bdr_id, GPS_Latitude,"
                     " GPS_Longitude from GPS order by GPS_id"))) {
                QStringList fields;
                for (qsizetype i = 0; i < 6; ++i) fields << dispatchText(r.value(i));
                out << (fields << dispatchDecimal(r.value(6), 4) << dispatchDecimal(r.value(7), 4)).join(u'|');
            }
            return out;
        }
        std::pair<QString, QString> last() const {
            const State& s = core->ctx().state;
            return {s.LaatsteBreedtegraad, s.LaatsteLengtegraad};
        }
        // A status-button event of vehicle 012 carrying this position.
        void report(const QString& latitude, const QString& longitude, const QString& vehicle = QStringLiteral("012")) {
            dispatch(mr(QStringLiteral("004"),
                        QStringLiteral("VELDA12345,VELDB123,") + latitude + u',' + longitude + QStringLiteral(",0234567,0001"),
                        vehicle));
        }
    };

    static QString row(const char* imei, const char* lat, const char* lon, int company = 1) {
        return QStringLiteral("2012-06-05 08:15:30|2012-06-05 08:15:30||%1|ATU|%2|%3|%4")
            .arg(QLatin1String(imei))
            .arg(company)
            .arg(QLatin1String(lat), QLatin1String(lon));
    }

private slots:
    // The database separator setting names the machine's own separator;
    // either way a point or a comma in the text reads as the separator. (A
    // comma cannot come through the item view of a message, so the handler
    // is called as the dispatcher calls it.)
    void storedUnderBothSeparators_data() {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("latitude");
        QTest::addColumn<QString>("longitude");
        QTest::addColumn<QStringList>("gps");
        const QStringList stored{row("FFFFFFFFFF012", "52.1235", "4.9877")};
        for (const char* sep : {".", ","}) {
            const char* locale = *sep == '.' ? "C" : "nl_NL";
            QTest::addRow("'%s': +52.12345", sep) << sep << locale << "+52.12345" << "+004.987654" << stored;
            QTest::addRow("'%s': +52,12345", sep) << sep << locale << "+52,12345" << "+004,987654" << stored;
        }
        QTest::newRow("half rounds away from zero") << "." << "C" << "+1.00005" << "+0.99995"
                                                    << QStringList{row("FFFFFFFFFF012", "1.0001", "1.0000")};
        QTest::newRow("setting differs from the machine: no row") << "," << "C" << "+52.12345" << "+4.5"
                                                                 << QStringList{};
        QTest::newRow("two separators: no row") << "." << "C" << "+52.123.45" << "+4.5" << QStringList{};
        QTest::newRow("a text that is no number: no row") << "." << "C" << "+N52" << "+4.5" << QStringList{};
    }
    void storedUnderBothSeparators() {
        QFETCH(QString, separator);
        QFETCH(QString, locale);
        QFETCH(QString, latitude);
        QFETCH(QString, longitude);
        QFETCH(QStringList, gps);
        PositionFleet f;
        QLocale::setDefault(QLocale(locale));
        f.set(QStringLiteral("DecimaalTeken.Text"), separator);
        f.program.SysLogConnectVela(imei012(), QStringLiteral("ATU"), latitude, longitude);
        QCOMPARE(f.gps(), gps);
        // The texts as received are the last position, stored or not.
        QCOMPARE(f.last(), std::make_pair(latitude, longitude));
        const QStringList logs = f.logTexts();
        QCOMPARE(logs.size(), gps.isEmpty() ? 1 : 0);
        if (gps.isEmpty()) QVERIFY2(logs[0].endsWith(QStringLiteral("' is geen geldig getal")), qPrintable(logs[0]));
    }

    // Through the dispatcher: the message is handled whatever happened to
    // its position.
    void messageHandledWhenItsPositionIsNoNumber() {
        PositionFleet f;
        f.apply({"stop.Checked=TRUE"});
        f.report(QStringLiteral("+52.12.45"), QStringLiteral("+04.12345"));
        QCOMPARE(f.count(QStringLiteral("GPS")), 0);
        QCOMPARE(f.logTexts(), (QStringList{"M-> '52.12.45' is geen geldig getal", "Host STOPMELDING vanuit wagen 012"}));
        QCOMPARE(f.core->dispatcher().bericht().Status, QStringLiteral("Status knop 4"));
        QCOMPARE(f.ctx().state.JvLED3Caption, QStringLiteral("0040001"));
    }

    void storedThroughTheDispatcher() {
        PositionFleet f;
        f.report(QStringLiteral("+52.12345"), QStringLiteral("+04.12345"));
        QCOMPARE(f.gps(), QStringList{row("FFFFFFFFFF012", "52.1235", "4.1235")});
        QVERIFY(f.logTexts().isEmpty());
    }

    void companyFromTheField() {
        PositionFleet f;
        f.set(QStringLiteral("Bedrijfsnummer.Text"), QStringLiteral(" 7 "));
        f.report(QStringLiteral("+52.50000"), QStringLiteral("+04.50000"));
        QCOMPARE(f.gps(), QStringList{row("FFFFFFFFFF012", "52.5000", "4.5000", 7)});
    }

    // An empty coordinate stores nothing and leaves no last position, not
    // even the one an earlier event reported.
    void emptyCoordinate_data() {
        QTest::addColumn<QString>("latitude");
        QTest::addColumn<QString>("longitude");
        QTest::newRow("empty longitude") << "+52.5" << "";
        QTest::newRow("empty latitude") << "" << "+4.5";
    }
    void emptyCoordinate() {
        QFETCH(QString, latitude);
        QFETCH(QString, longitude);
        PositionFleet f;
        f.report(QStringLiteral("+51.0"), QStringLiteral("+3.0"));
        f.ctx().log.clear();
        f.program.SysLogConnectVela(imei012(), QStringLiteral("ATU"), latitude, longitude);
        QCOMPARE(f.logTexts(), QStringList{"M-> Geen geldige GPS posities voor IMEI " + imei012()});
        QCOMPARE(f.count(QStringLiteral("GPS")), 1);
        QCOMPARE(f.last(), std::make_pair(QString(), QString()));
        QCOMPARE(f.ctx().state.positionOf(imei012()), std::make_pair(QString(), QString()));
    }

    // The last position goes with the terminal that reported it: a status
    // file of another vehicle gets empty coordinates.
    void lastPositionKeptWithItsTerminal() {
        PositionFleet f;
        f.report(QStringLiteral("+52.1"), QStringLiteral("+4.1"));
        const State& s = f.ctx().state;
        QCOMPARE(s.positionOf(imei012()), std::make_pair(QStringLiteral("+52.1"), QStringLiteral("+4.1")));
        QCOMPARE(s.positionOf(QStringLiteral("FFFFFFFFFF013")), std::make_pair(QString(), QString()));
        f.report(QStringLiteral("+53.2"), QStringLiteral("+5.2"), QStringLiteral("013"));
        QCOMPARE(s.positionOf(imei012()), std::make_pair(QString(), QString()));
        QCOMPARE(s.positionOf(QStringLiteral("FFFFFFFFFF013")), std::make_pair(QStringLiteral("+53.2"), QStringLiteral("+5.2")));
        QCOMPARE(f.gps(), (QStringList{row("FFFFFFFFFF012", "52.1000", "4.1000"), row("FFFFFFFFFF013", "53.2000", "5.2000")}));
    }

    void imeiAndStatusCodeAsSingleByteText() {
        PositionFleet f;
        f.program.SysLogConnectVela(QStringLiteral("FF€Ω012"), QStringLiteral("ATU"), QStringLiteral("+52.5"),
                                    QStringLiteral("+4.5"));
        QCOMPARE(f.rows(QStringLiteral("select GPS_Imei, GPS_Statuscode from GPS")),
                 (QList<QVariantList>{{QStringLiteral("FF€?012"), QStringLiteral("ATU")}}));
    }

    // A database that refuses the row: the message's handling goes on to its
    // end; the row, written with the commit, is refused there and the
    // message with it.
    void databaseFailureIsLoggedAndTheMessageHandled() {
        PositionFleet f;
        f.exec(QStringLiteral("drop table GPS"));
        f.apply({"stop.Checked=TRUE"});
        f.report(QStringLiteral("+52.5"), QStringLiteral("+4.5"));
        const QStringList logs = f.logTexts();
        QCOMPARE(logs.size(), 2);
        QCOMPARE(logs[0], QStringLiteral("Host STOPMELDING vanuit wagen 012"));
        QVERIFY2(logs[1].startsWith(QStringLiteral("M-> ")) && logs[1].contains(missingTableText(QStringLiteral("GPS"))),
                 qPrintable(logs[1]));
        QCOMPARE(f.failedJournal().size(), 1);
        QCOMPARE(f.last(), std::make_pair(QStringLiteral("+52.5"), QStringLiteral("+4.5")));
    }

    // Whatever fails at the position's place is logged, and the tick goes on
    // with the message.
    void failureAtThePositionPlaceDoesNotEndTheTick() {
        PositionFleet f;
        f.core->dispatcher().handlers().SysLogConnectVela = [](const QString&, const QString&, const QString&,
                                                               const QString&) { throw KorvelError(QStringLiteral("kapot")); };
        f.dispatch(events::event(QStringLiteral("_MA"), QStringLiteral("012"), QStringLiteral("000"),
                         QStringLiteral("A,B,+52.5,+4.5")));
        QCOMPARE(f.logTexts(), (QStringList{"M-> kapot", "Bericht niet aangekomen in wagen 012"}));
        QCOMPARE(f.notifications(), QStringList{"100: Weigering bericht wagen 012"});
        QCOMPARE(f.calls, QStringList{"WeigeringBericht " + imei012()});
    }
};

QTEST_GUILESS_MAIN(TestPositions)
#include "test_positions.moc"
