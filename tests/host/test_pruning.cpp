// Old files of the program's own kinds are removed at start and once a day,
// by the clock the program is given; files of other names are never touched.
#include "inbound/pznstatus.h"
#include "tests/support/testsupport.h"
#include <QDir>
#include <QFile>
#include <QTest>

namespace {
struct Folders : CoreFixture {
    QString vela() const { return folder() + QStringLiteral("Vela"); }
    QString backups() const { return PznStatus::backupFolder(folder()); }
    QString replayed() const { return vela() + QStringLiteral("/Herhalen/Verwerkt"); }
    // A file last modified this many days before the clock's now.
    void make(const QString& folder, const QString& name, int daysOld) {
        QDir().mkpath(folder);
        QFile file(folder + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x\r\n");
        file.flush();  // before the time is set: the write would set it again
        QVERIFY(file.setFileTime(clock.now().addDays(-daysOld), QFileDevice::FileModificationTime));
    }
    static QStringList names(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }
    QStringList logTexts() {
        QStringList texts;
        for (const QString& line : ctx().log.lines()) texts << line.mid(15);
        return texts;
    }
};
}  // namespace

class TestPruning : public QObject {
    Q_OBJECT
private slots:
    void oldFilesOfTheProgramsKindsGoAtStart() {
        Folders f;
        f.core->FormCreate();  // the folders exist; nothing to prune yet
        QCOMPARE(f.logTexts().filter(QStringLiteral("Opgeruimd")).size(), 0);
        for (const char* name : {"RAM-IN05011213450717.TXT", "VELA0510111345071010.TXT", "RAM0510111345071010_2.TXT",
                                 "RAM-UIT05101113450710.TXT", "0510111345071010.TXT", "MISLUKT20111005.TXT"})
            f.make(f.vela(), QLatin1String(name), 91);
        for (const char* name : {"LOGBOEK20120101.TXT", "notities.txt", "RAM-INkopie.TXT", "~kladje.tmp"})
            f.make(f.vela(), QLatin1String(name), 91);  // other names: never touched
        // Files a killed run left half-way, under the temporary names of its
        // writes, go at start whatever their age.
        f.make(f.vela(), QStringLiteral("~0123456789abcdef.tmp"), 0);
        f.make(f.folder() + QStringLiteral("PZN"), QStringLiteral("~fb15d426ecd46358.tmp"), 0);
        f.make(f.vela(), QStringLiteral("RAM-IN02011213450717.TXT"), 80);
        f.make(f.backups(), QStringLiteral("Taxis_12_4711_323.xml"), 91);
        f.make(f.backups(), QStringLiteral("Taxis_12_4711_3231.xml"), 80);
        f.make(f.backups(), QStringLiteral("leesmij.txt"), 91);
        f.make(f.replayed(), QStringLiteral("opnieuw.txt"), 91);
        f.make(f.replayed(), QStringLiteral("opnieuw.txt.2"), 80);

        f.core.reset();
        Core second({f.dir.path(), 1, &f.clock});
        second.FormCreate();
        QCOMPARE(Folders::names(f.vela()),
                 (QStringList{"LOGBOEK20120101.TXT", "LOGBOEK20120105.TXT", "RAM-IN02011213450717.TXT", "RAM-INkopie.TXT", "notities.txt",
                              "~kladje.tmp"}));
        QCOMPARE(Folders::names(f.folder() + QStringLiteral("PZN")), QStringList{});
        QCOMPARE(Folders::names(f.backups()), (QStringList{"Taxis_12_4711_3231.xml", "leesmij.txt"}));
        QCOMPARE(Folders::names(f.replayed()), QStringList{"opnieuw.txt.2"});
        QVERIFY(QDir(f.vela() + QStringLiteral("/Wachtrij")).exists());
        QCOMPARE(second.ctx().log.lines().filter(QStringLiteral("onvoltooide")).size(), 1);
        QVERIFY(second.ctx().log.lines().filter(QStringLiteral("onvoltooide")).first().endsWith(
            QStringLiteral(" M-> 2 onvoltooide bestanden van een vorige run verwijderd")));
        QVERIFY(second.ctx().log.lines().last().endsWith(
            QStringLiteral(" M-> Opgeruimd: 8 bestanden ouder dan 90 dagen verwijderd")));
    }

    // Once a day by the clock, with the setting as it is at that moment.
    void onceADayWithTheSetting() {
        Folders f;
        f.core->FormCreate();
        f.make(f.vela(), QStringLiteral("RAM-IN02011213450717.TXT"), 80);
        f.ctx().settings.set(QStringLiteral("BewaarDagen.Text"), QStringLiteral("30"));
        f.core->OpruimenTimerTimer();  // the same day: not again
        QVERIFY(QFile::exists(f.vela() + QStringLiteral("/RAM-IN02011213450717.TXT")));
        f.clock.advanceSeconds(24 * 3600);
        f.core->OpruimenTimerTimer();
        QVERIFY2(!QFile::exists(f.vela() + QStringLiteral("/RAM-IN02011213450717.TXT")), qPrintable(f.logTexts().join(u'\n')));
        QVERIFY(f.logTexts().contains(QStringLiteral("M-> Opgeruimd: 1 bestanden ouder dan 30 dagen verwijderd")));
        QVERIFY(f.core->OpruimenTimer().isActive());
    }
};

QTEST_GUILESS_MAIN(TestPruning)
#include "test_pruning.moc"
