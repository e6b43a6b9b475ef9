#include "tests/inbound/fleet.h"
#include "inbound/pznstatus.h"
#include <QDir>
#include <QFile>
#include <QTest>

using namespace events;

// The driver's request to call the customer: the call order in Skype, its
// log lines and notification, and the status file for a ride of the
// external party.
class TestCallRequest : public QObject {
    Q_OBJECT

    // A fleet whose core handles call requests and stores positions; status
    // files go to the folder "pzn", without backup copies. The clock stands
    // at 5 January 2012 13:45:07.
    struct CallFleet : Fleet {
        CallFleet() {
            DispatchHandlers& h = core->dispatcher().handlers();
            h.callRequest = program.callRequest;
            h.SysLogConnectVela = program.SysLogConnectVela;
            QDir(folder()).mkdir(QStringLiteral("pzn"));
            apply({"Bellen.Checked=TRUE", "MapPointOK.Checked=TRUE", "VrijInRouteCheck.Checked=FALSE",
                   "PZNBackup.Checked=FALSE", "xPZNUitgaand.Text=" + pznFolder()});
        }
        QString pznFolder() const { return folder() + QStringLiteral("pzn"); }
        QStringList pznFiles() const { return QDir(pznFolder()).entryList(QDir::Files); }
        QByteArray pznFile(const QString& name) const {
            QFile file(pznFolder() + u'/' + name);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
        QList<QVariantList> skype() const {
            return rows(QStringLiteral("select SkypeNumber, SkypeRitnummer from Skype order by SkypeId"));
        }
        // The call code "002" from vehicle 012 with this 7-character ride field.
        void press(const QString& rideField) { dispatch(mr(QStringLiteral("002"), buttonData(QStringLiteral("0001"), rideField))); }
    };

    // A ride that may be called back: number 42, vehicle, owner, telephone.
    static QString ride(int vehicle, const char* owner, const QString& telephone, int bellen = 1) {
        return QStringLiteral("insert into planning (pla_id, pla_wagen, pla_eigenaar, pla_extern, pla_telefoon, pla_mut,"
                              " pla_bellen) values (42, %1, '%2', 4711, '%3', 1, %4)")
            .arg(vehicle)
            .arg(QLatin1String(owner))
            .arg(QString(telephone).replace(u'\'', QStringLiteral("''")))
            .arg(bellen);
    }

    static const QString& stamp() {
        static const QString s = QStringLiteral("05-01-2012 13:45:07");
        return s;
    }

private slots:
    void request_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("rideField");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QStringList>("notifications");
        QTest::addColumn<QList<QVariantList>>("skype");
        const QString asked = QStringLiteral("Host opdracht GRO_BEL vanuit wagen 012");
        const QString toCall = QStringLiteral("Te bellen ritopdracht:  42");
        const QString invalid = QStringLiteral("Ongeldig ritnummer om te bellen:  42");
        const QStringList noRide{"110: Bellen klant voor wagen 012"};
        const QStringList activated{"110: Bellen geactiveerd voor wagen 012"};
        const QString number = QStringLiteral("0612345678");
        const QString own = ride(1, "000", number);

        QTest::newRow("own ride") << own << "0000042"
                                  << QStringList{asked, toCall,
                                                 stamp() + " - Belnummer 0612345678 vanuit wagen 012 geactiveerd"}
                                  << activated << QList<QVariantList>{{number, 42}};
        QTest::newRow("ride field of zeros") << own << "0000000" << QStringList{asked} << noRide << QList<QVariantList>{};
        QTest::newRow("ride field of blanks") << own << "       " << QStringList{asked} << noRide
                                              << QList<QVariantList>{};
        QTest::newRow("unknown ride") << own << "0000099"
                                      << QStringList{asked, "Te bellen ritopdracht:  99",
                                                     "Ongeldig ritnummer om te bellen:  99"}
                                      << QStringList{} << QList<QVariantList>{};
        QTest::newRow("no telephone number") << ride(1, "000", "") << "0000042" << QStringList{asked, toCall, invalid}
                                             << QStringList{} << QList<QVariantList>{};
        QTest::newRow("not to be called") << ride(1, "000", number, 0) << "0000042"
                                          << QStringList{asked, toCall, invalid} << QStringList{}
                                          << QList<QVariantList>{};
        const QString hostile = QStringLiteral("06'1; drop table Skype;--");
        QTest::newRow("quote and semicolon are data")
            << ride(1, "000", hostile) << "0000042"
            << QStringList{asked, toCall, stamp() + " - Belnummer " + hostile + " vanuit wagen 012 geactiveerd"}
            << activated << QList<QVariantList>{{hostile, 42}};
    }
    void request() {
        QFETCH(QString, setup);
        QFETCH(QString, rideField);
        QFETCH(QStringList, logs);
        QFETCH(QStringList, notifications);
        QFETCH(QList<QVariantList>, skype);
        CallFleet f;
        f.exec(setup);
        f.press(rideField);
        QCOMPARE(f.logTexts(), logs);
        QCOMPARE(f.notifications(), notifications);
        QCOMPARE(f.skype(), skype);
        QVERIFY(f.pznFiles().isEmpty());
        // The event still counts as status button 2.
        QCOMPARE(f.core->dispatcher().bericht().Status, QStringLiteral("Status knop 2"));
    }

    // A ride of the external party also gets a status file of kind "4" with
    // the plate of the ride's vehicle and the position that vehicle reported.
    void externalRideGetsAStatusFile() {
        CallFleet f;
        f.exec(ride(1, "004", QStringLiteral("0612345678")));
        f.press(QStringLiteral("0000042"));
        QCOMPARE(f.skype(), (QList<QVariantList>{{QStringLiteral("0612345678"), 42}}));
        QCOMPARE(f.logTexts().last(), stamp() + QStringLiteral(" - Bel status voor 12-AB-34 verzonden naar PZN map"));
        QCOMPARE(f.pznFiles(), QStringList{"Taxis_4_4711_717.xml"});
        QCOMPARE(f.pznFile(QStringLiteral("Taxis_4_4711_717.xml")),
                 PznStatus::content(QStringLiteral("4711"), QStringLiteral("4"), QStringLiteral("12-AB-34"),
                                    QStringLiteral("+52.12345"), QStringLiteral("+04.12345"), f.clock.now()));
    }

    // The last position came from another vehicle than the ride's: the file
    // carries empty coordinates rather than that vehicle's.
    void externalRideOfAnotherVehicle() {
        CallFleet f;
        f.exec(ride(2, "004", QStringLiteral("0612345678")));
        f.press(QStringLiteral("0000042"));
        QCOMPARE(f.logTexts().last(), stamp() + QStringLiteral(" - Bel status voor 13-CD-56 verzonden naar PZN map"));
        QCOMPARE(f.pznFile(QStringLiteral("Taxis_4_4711_717.xml")),
                 PznStatus::content(QStringLiteral("4711"), QStringLiteral("4"), QStringLiteral("13-CD-56"), QString(),
                                    QString(), f.clock.now()));
    }

    // A call order that cannot be placed is reported and fails the message:
    // no status file is written, and the message is journaled. The line about
    // the status file follows the file, which never came.
    void refusedCallOrder() {
        CallFleet f;
        f.exec(ride(1, "004", QStringLiteral("0612345678")));
        f.exec(QStringLiteral("drop table Skype"));
        f.press(QStringLiteral("0000042"));
        const QStringList logs = f.logTexts();
        QCOMPARE(logs.size(), 3);
        QVERIFY2(logs[2].startsWith(QStringLiteral("M-> ")) && logs[2].contains(missingTableText(QStringLiteral("Skype"))),
                 qPrintable(logs[2]));
        QVERIFY(f.notifications().isEmpty());
        QCOMPARE(f.pznFiles().size(), 0);
        QCOMPARE(f.failedJournal().size(), 1);
    }

    // A status file that cannot be written fails the message: the call order
    // is not placed either.
    void statusFileThatCannotBeWritten() {
        CallFleet f;
        f.exec(ride(1, "004", QStringLiteral("0612345678")));
        f.set(QStringLiteral("xPZNUitgaand.Text"), f.folder() + QStringLiteral("missing"));
        f.press(QStringLiteral("0000042"));
        QCOMPARE(f.skype().size(), 0);
        QVERIFY2(f.logTexts().last().startsWith(QStringLiteral("M-> PZN bestand niet geschreven")),
                 qPrintable(f.logTexts().last()));
        QCOMPARE(f.failedJournal().size(), 1);
    }

    // Only the configured code, only while the call function is on.
    void callCodeFromTheSettings() {
        CallFleet f;
        f.exec(ride(1, "000", QStringLiteral("0612345678")));
        f.set(QStringLiteral("Bellen.Checked"), QStringLiteral("FALSE"));
        f.press(QStringLiteral("0000042"));
        f.set(QStringLiteral("Bellen.Checked"), QStringLiteral("TRUE"));
        f.set(QStringLiteral("Belcode.Text"), QStringLiteral("007"));
        f.press(QStringLiteral("0000042"));
        QVERIFY(f.skype().isEmpty());
        f.dispatch(mr(QStringLiteral("007"), buttonData(QStringLiteral("0001"), QStringLiteral("0000042"))));
        QCOMPARE(f.skype().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCallRequest)
#include "test_callrequest.moc"
