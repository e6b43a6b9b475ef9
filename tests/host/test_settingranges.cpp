// The numeric settings and their ranges: what each accepts, how the program
// reads it, and what the settings file does with a value that does not fit.
#include <QFile>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include "host/settings/settingsfile.h"
#include "tests/support/testsupport.h"

namespace {
QList<const SettingDef*> rangedSettings() {
    QList<const SettingDef*> defs;
    for (const SettingDef& def : Settings::definitions())
        if (def.range) defs << &def;
    return defs;
}

void writeSettingsFile(const QString& path, const QString& element, const QString& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n  <Hoofdscherm>\r\n"
                           "    <%1>%2</%1>\r\n  </Hoofdscherm>\r\n</Configuration>\r\n")
                .arg(element, text.toHtmlEscaped())
                .toLatin1());
}

QStringList linesWith(const Log& log, const QString& text) {
    QStringList found;
    for (const QString& line : log.lines())
        if (line.contains(text)) found << line;
    return found;
}
}  // namespace

class TestSettingRanges : public QObject {
    Q_OBJECT
private slots:
    // Every setting that holds a number has a range, and its default fits it.
    void everyNumberHasARange() {
        const QStringList expected{"RamGetalMax.Text",      "RamPoort.Text",        "UDPPoort.Text",
                                   "ADO.CommandTimeout",    "Gebruikersnummer.Text", "Startpositie.Text",
                                   "AantalBytes.Text",      "WachtrijHerstel.Text",  "BerichtenPerTik.Text",
                                   "UitgaandPerTik.Text",   "OpdrachtenPerTik.Text", "WachtrijGrens.Text",
                                   "Bedrijfsnummer.Text",   "TestRit.Text",          "BewaarDagen.Text",
                                   "xLoginPoort.Text"};
        QStringList ranged;
        for (const SettingDef* def : rangedSettings()) {
            ranged << def->name;
            QVERIFY2(def->range->read(def->defaultValue), qPrintable(def->name));
        }
        QCOMPARE(QSet<QString>(ranged.begin(), ranged.end()), QSet<QString>(expected.begin(), expected.end()));
        QCOMPARE(Settings::find("RamPoort.Text")->range->min, 1);
        QCOMPARE(Settings::find("RamPoort.Text")->range->max, 65535);
        QCOMPARE(Settings::find("UDPPoort.Text")->range->max, 65535);
        QCOMPARE(Settings::find("RamPoort.Text")->range->hint(), QStringLiteral("een geheel getal van 1 tot en met 65535"));
        QCOMPARE(Settings::find("WachtrijHerstel.Text")->range->hint(),
                 QStringLiteral("een geheel getal van 0 tot en met 10080 minuten"));
    }

    // Inside, at and beyond the range, empty, text, trailing garbage,
    // negative: for every numeric setting, as the program reads it and as
    // the settings file brings it.
    void valueInTheFile_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        for (const SettingDef* def : rangedSettings()) {
            const SettingRange& r = *def->range;
            const auto row = [&](const char* what, const QString& text, bool fits) {
                QTest::addRow("%s %s", qPrintable(def->name), what) << def->name << text << fits;
            };
            row("minimum", QString::number(r.min), true);
            row("maximum", QString::number(r.max), true);
            row("inside, blanks around", QStringLiteral(" %1 ").arg((r.min + r.max) / 2), true);
            row("below", QString::number(r.min - 1), false);
            row("beyond", QString::number(r.max + 1), false);
            row("empty", QString(), false);
            row("text", QStringLiteral("abc"), false);
            row("trailing garbage", QString::number(r.max).left(2) + QStringLiteral("x00"), false);
            row("negative", QStringLiteral("-7"), false);
            row("decimal", QString::number(r.min) + QStringLiteral(".5"), false);
        }
    }
    void valueInTheFile() {
        QFETCH(QString, setting);
        QFETCH(QString, text);
        QFETCH(bool, fits);
        const SettingDef& def = *Settings::find(setting);

        // The program's use: the whole text or the default, never a part.
        Settings settings;
        settings.set(setting, text);
        const qint64 expected = fits ? text.trimmed().toLongLong() : def.defaultValue.toLongLong();
        QCOMPARE(qint64(settings.integer(setting)), expected);
        QCOMPARE(settings.misfits(setting), !fits);

        // The settings file: logged once with the caption and the value, the
        // default in force, the operator's text written back unchanged.
        if (!def.stored) return;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("KorvelVela.xml"));
        writeSettingsFile(path, SettingsFile::elementName(setting), text);
        Settings restored;
        FixedClock clock;
        Log log{clock};
        SettingsFile file(path);
        file.restore(restored, log, QDateTime(QDate(2012, 1, 5), QTime(13, 45, 7)));
        QCOMPARE(qint64(restored.integer(setting)), expected);
        const QStringList logged = linesWith(log, QStringLiteral("M-> Instelling \"%1\"").arg(def.title()));
        if (fits) {
            QCOMPARE(logged, QStringList());
        } else {
            QCOMPARE(logged.size(), 1);
            QVERIFY2(logged[0].contains(QStringLiteral("de waarde \"%1\"").arg(text)), qPrintable(logged[0]));
            QVERIFY2(logged[0].contains(def.range->hint()), qPrintable(logged[0]));
            QVERIFY2(logged[0].contains(QStringLiteral("de standaardwaarde %1 wordt gebruikt").arg(def.defaultValue)),
                     qPrintable(logged[0]));
        }
        file.store(restored);
        file.write();
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString element = SettingsFile::elementName(setting);
        const QByteArray content = written.readAll();
        QVERIFY2(content.contains(text.isEmpty() ? QStringLiteral("<%1/>").arg(element).toLatin1()
                                                 : QStringLiteral("<%1>%2</%1>").arg(element, text).toLatin1()),
                 content.constData());
    }

    // "Maximum onverzonden" with garbage raises no alarm row over an empty
    // queue: the default limit of 20 holds.
    void alarmThresholdWithGarbage_data() {
        QTest::addColumn<QString>("limit");
        for (const char* text : {"-7", "abc", "", "0", "5x"}) QTest::newRow(text) << QString::fromLatin1(text);
    }
    void alarmThresholdWithGarbage() {
        QFETCH(QString, limit);
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        f.ctx().settings.set(QStringLiteral("RamGetalMax.Text"), limit);
        f.core->BufferTimer();
        const Rows rows = f.ctx().session.db.select(
            QStringLiteral("select count(*) as n from StatusMeldingen where mel_status=4007"));
        QCOMPARE(rows.front().value(0).toInt(), 0);
        for (int i = 0; i < 20; ++i) f.core->outbound().append(QStringLiteral("bericht %1").arg(i));
        f.core->BufferTimer();  // the default limit is reached
        const Rows after = f.ctx().session.db.select(
            QStringLiteral("select count(*) as n from StatusMeldingen where mel_status=4007"));
        QCOMPARE(after.front().value(0).toInt(), 1);
    }

    // "Poort netwerkmeldingen" with trailing garbage: nothing goes to the
    // port its leading digits name.
    void notificationPortWithGarbage() {
        CoreFixture f;
        QUdpSocket halfRead;
        QVERIFY(halfRead.bind(QHostAddress::AnyIPv4, 0));
        useLoopbackNotifications(f.ctx().settings, halfRead.localPort());
        f.ctx().settings.set(QStringLiteral("UDPPoort.Text"), QString::number(halfRead.localPort()) + QStringLiteral("x0"));
        QCOMPARE(f.ctx().settings.integer(QStringLiteral("UDPPoort.Text")), 54200);
        f.core->AortaTimer();
        QTest::qWait(300);
        QVERIFY(!halfRead.hasPendingDatagrams());
        // With the port as a whole number the same notification arrives.
        f.ctx().settings.set(QStringLiteral("UDPPoort.Text"), QString::number(halfRead.localPort()));
        f.core->AortaTimer();
        QTRY_VERIFY(halfRead.hasPendingDatagrams());
    }
};

QTEST_GUILESS_MAIN(TestSettingRanges)
#include "test_settingranges.moc"
