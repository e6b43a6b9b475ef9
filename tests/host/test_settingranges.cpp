// Every setting with a rule, with values it accepts and values it refuses:
// what the program uses of each (the value, or the default, never a part),
// what the settings file does with it (logged once, written back as it was)
// and what the window's field does with it (refused, marked and said,
// nothing moved).
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include "host/settings/settingsfile.h"
#include "host/window/settingsbinder.h"
#include "tests/window/windowfixture.h"

namespace {
struct Case {
    QString what;
    QString text;
    bool accepted;
};

// Values that a setting with a text rule accepts and refuses.
struct Examples {
    QStringList accepted;
    QStringList refused;
};

const QHash<QString, Examples>& textExamples() {
    const Examples statusCode{{"000", "009", "030", "999"}, {"0A", "12", "0123", "", " 004", "-01"}};
    const Examples transportCode{{"00", "0C", "0c", "FF"}, {"0", "000", "0G", "", " 0C", "-1"}};
    static const QHash<QString, Examples> examples{
        {"UDPAdres.Text",
         {{"255.255.255.255", "127.255.255.255", "192.168.10.255", "10.0.0.7"},
          {"54x00", "256.0.0.1", "1.2.3", "1.2.3.4.5", "", " 127.255.255.255", "localhost", "01.2.3.4", "-1"}}},
        {"Serveradres.Text",
         {{"localhost", "127.0.0.1", "vela-driver.korvel.local", "SERVER_01", "::1", "fe80::1"},
          {"", "local host", "host:2000", "-host", "host.", "a..b", " localhost"}}},
        {"Voorloopcijfers.Text",
         {{"", "FFFFFFFFFF", "35", QString(17, u'9'), "x' or ''='"}, {QString(18, u'F'), QString(20, u'0')}}},
        {"vv1.Text", transportCode},
        {"vv2.Text", transportCode},
        {"vv3.Text", transportCode},
        {"vv4.Text", transportCode},
        {"vv5.Text", transportCode},
        {"vv6.Text", transportCode},
        {"stopcode.Text", statusCode},
        {"stopcodev.Text", statusCode},
        {"looscode.Text", statusCode},
        {"Belcode.Text", statusCode},
        {"VrijInRoute.Text", statusCode},
    };
    return examples;
}

QList<Case> casesOf(const SettingDef& def) {
    const SettingRule& r = *def.rule;
    QList<Case> cases;
    switch (r.kind) {
    case SettingRule::Kind::WholeNumber:
        cases = {{"minimum", QString::number(r.min), true},
                 {"maximum", QString::number(r.max), true},
                 {"inside, blanks around", QStringLiteral(" %1 ").arg((r.min + r.max) / 2), true},
                 {"below", QString::number(r.min - 1), false},
                 {"beyond", QString::number(r.max + 1), false},
                 {"empty", QString(), false},
                 {"text", QStringLiteral("abc"), false},
                 {"trailing garbage", QString::number(r.max).left(2) + QStringLiteral("x00"), false},
                 {"negative", QStringLiteral("-7"), false},
                 {"decimal", QString::number(r.min) + QStringLiteral(".5"), false}};
        break;
    case SettingRule::Kind::OneOf:
        for (const QString& t : r.texts) cases.append({QStringLiteral("listed ") + t, t, true});
        cases.append({"empty", QString(), false});
        cases.append({"blank before", u' ' + r.texts.first(), false});
        cases.append({"minus one", QStringLiteral("-1"), false});
        if (r.texts.first().toLower() != r.texts.first())
            cases.append({"other case", r.texts.first().toLower(), false});
        break;
    case SettingRule::Kind::Pattern: {
        const Examples e = textExamples().value(def.name);
        for (const QString& t : e.accepted) cases.append({QStringLiteral("accepted '%1'").arg(t), t, true});
        for (const QString& t : e.refused) cases.append({QStringLiteral("refused '%1'").arg(t), t, false});
        break;
    }
    }
    return cases;
}

// One row per setting with a rule (shown in the window, where asked); its
// cases run in turn.
void addSettings(bool shownOnly) {
    QTest::addColumn<QString>("setting");
    for (const SettingDef& def : Settings::definitions())
        if (def.rule && !(shownOnly && def.tab.isEmpty())) QTest::newRow(qPrintable(def.name)) << def.name;
}

// What the program uses of a text: itself when accepted, else the default.
QString inForce(const SettingDef& def, const Case& c) { return c.accepted ? c.text : def.defaultValue; }
bool isNumber(const SettingDef& def) { return def.rule->kind == SettingRule::Kind::WholeNumber; }

void writeSettingsFile(const QString& path, const QString& element, const QString& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n  <Hoofdscherm>\r\n"
                           "    <%1>%2</%1>\r\n  </Hoofdscherm>\r\n</Configuration>\r\n")
                .arg(element, text.toHtmlEscaped())
                .toLatin1());
}

// The settings file that holds the text: logged once with the caption and
// the value when refused, the default in force, the operator's text written
// back unchanged.
void checkTheFile(const SettingDef& def, const Case& c, const QString& path, const QByteArray& what) {
    const QString element = SettingsFile::elementName(def.name);
    writeSettingsFile(path, element, c.text);
    Settings restored;
    FixedClock clock;
    Log log{clock};
    SettingsFile file(path);
    file.restore(restored, log, QDateTime(QDate(2012, 1, 5), QTime(13, 45, 7)));
    QVERIFY2(restored.text(def.name) == inForce(def, c), what);
    if (isNumber(def)) QVERIFY2(restored.integer(def.name) == inForce(def, c).trimmed().toInt(), what);
    QVERIFY2(log.lines().size() == (c.accepted ? 0 : 1), what);
    if (c.accepted) return;
    const QString& line = log.lines().first();
    QVERIFY2(line.contains(QStringLiteral("M-> Instelling \"%1\"").arg(def.title())), qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("de waarde \"%1\"").arg(c.text)), qPrintable(line));
    QVERIFY2(line.contains(def.rule->hint()), qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("de standaardwaarde \"%1\" wordt gebruikt").arg(def.defaultValue)),
             qPrintable(line));
    file.store(restored);
    file.write();
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray content = written.readAll();
    QVERIFY2(content.contains(c.text.isEmpty() ? QStringLiteral("<%1/>").arg(element).toLatin1()
                                               : QStringLiteral("<%1>%2</%1>").arg(element, c.text).toLatin1()),
             content.constData());
}

// Replaces the text of an edit field the way a user types it.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

// The field of a setting with the text, brought by the settings file and
// typed: taken when the edit is done and only when it fits; refused, it is
// marked and said in the field's tooltip and the tab's status line, and the
// field stays where it is.
void checkTheField(WindowFixture& f, const SettingDef& def, const Case& c, const QByteArray& what) {
    Settings& settings = f.ctx().settings;
    QWidget* field = f.child(SettingsBinder::fieldName(def.name));
    auto* combo = qobject_cast<QComboBox*>(field);
    auto* statusLine = f.page(def.tab)->findChild<QLabel*>(QStringLiteral("GeweigerdeWaarden"));
    const auto shows = [&](bool refused) {
        return field->property("geweigerd").toBool() == refused &&
               field->toolTip().contains(QStringLiteral("Geweigerd: verwacht ") + def.rule->hint()) == refused &&
               (!statusLine || statusLine->toolTip().contains(def.title() + QStringLiteral(" geweigerd")) == refused);
    };
    const QRect place = field->geometry();

    settings.set(def.name, c.text);  // as a restore would
    if (combo && !combo->isEditable())
        QVERIFY2(combo->placeholderText() == (c.accepted ? QString() : c.text), what);
    else
        QVERIFY2((combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(field))->text() == c.text, what);
    QVERIFY2(shows(!c.accepted), what);
    QVERIFY2(field->geometry() == place, what);
    settings.resetToDefaults();
    QVERIFY2(shows(false), what);
    if (combo && !combo->isEditable()) {
        if (!c.accepted) return;
        combo->setCurrentIndex(combo->findText(c.text));
        QVERIFY2(settings.value(def.name) == c.text, what);
        return;
    }

    QLineEdit* edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(field);
    const QString before = settings.value(def.name);
    typeInto(edit, c.text);
    QVERIFY2(edit->text() == c.text, what);
    QVERIFY2(settings.value(def.name) == before, what);  // nothing is taken half way
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY2(settings.value(def.name) == (c.accepted ? c.text : before), what);
    QVERIFY2(edit->text() == c.text, what);
    QVERIFY2(shows(!c.accepted), what);
    QVERIFY2(field->geometry() == place, what);
    if (c.accepted) return;
    const QString kept = isNumber(def) ? before : u'"' + before + u'"';
    QVERIFY2(field->toolTip().endsWith(QStringLiteral("; in gebruik blijft ") + kept), qPrintable(field->toolTip()));
    typeInto(edit, def.defaultValue);  // a value that fits clears the mark
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY2(shows(false), what);
    QVERIFY2(settings.value(def.name) == def.defaultValue, what);
}
}  // namespace

class TestSettingRanges : public QObject {
    Q_OBJECT
private slots:
    // Every field that holds a number, an address, a character or a choice
    // has its rule, every other is free text; every default fits its rule
    // and every text rule has its examples here.
    void everyFieldHasItsRule() {
        const QStringList freeTexts{"xLoginDatabase.Text", "xLoginServer.Text",    "xLoginSQL.Text",
                                    "xPaswoordSQL.Text",   "ssl_key.Text",         "xPZNUitgaand.Text",
                                    "xODBCDriver.Text",    "MetriekenMap.Text",    "UpdateSleutels.Text"};
        for (const SettingDef& def : Settings::definitions()) {
            const bool holdsText = def.form == SettingForm::Text || def.form == SettingForm::CommandTimeout;
            QVERIFY2(bool(def.rule) == (holdsText && !freeTexts.contains(def.name)), qPrintable(def.name));
            if (!def.rule) continue;
            QVERIFY2(def.rule->accepts(def.defaultValue), qPrintable(def.name));
            if (def.rule->kind == SettingRule::Kind::Pattern)
                QVERIFY2(textExamples().contains(def.name), qPrintable(def.name));
        }
        QCOMPARE(Settings::find("RamPoort.Text")->rule->hint(),
                 QStringLiteral("een geheel getal van 1 tot en met 65535"));
        QCOMPARE(Settings::find("WachtrijHerstel.Text")->rule->hint(),
                 QStringLiteral("een geheel getal van 0 tot en met 10080 minuten"));
        QCOMPARE(Settings::find("xLoginWachttijd.Text")->rule->hint(),
                 QStringLiteral("een geheel getal van 5 tot en met 600 seconden"));
        QCOMPARE(Settings::find("DecimaalTeken.Text")->rule->hint(), QStringLiteral("\".\" of \",\""));
        QCOMPARE(Settings::find("RamID.Text")->rule->hint(),
                 QStringLiteral("\"CONNECT_97\", \"CONNECT_2000\" of \"CONNECT_PE\""));
    }

    // The program's use and the settings file.
    void valueInTheModelAndTheFile_data() { addSettings(false); }
    void valueInTheModelAndTheFile() {
        QFETCH(QString, setting);
        const SettingDef& def = *Settings::find(setting);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("KorvelVela.xml"));
        for (const Case& c : casesOf(def)) {
            const QByteArray what = (setting + u' ' + c.what).toUtf8();
            // The program's use: the whole text or the default, never a part.
            Settings settings;
            settings.set(setting, c.text);
            QVERIFY2(settings.value(setting) == c.text, what);
            QVERIFY2(settings.text(setting) == inForce(def, c), what);
            QVERIFY2(settings.misfits(setting) == !c.accepted, what);
            if (isNumber(def)) QVERIFY2(settings.integer(setting) == inForce(def, c).trimmed().toInt(), what);
            if (def.stored) checkTheFile(def, c, path, what);
            if (QTest::currentTestFailed()) return;
        }
    }

    // The window's field, as a user types into it (a fixed list offers only
    // what it accepts: its refused value comes from the settings file).
    void valueInTheWindow_data() { addSettings(true); }
    void valueInTheWindow() {
        QFETCH(QString, setting);
        const SettingDef& def = *Settings::find(setting);
        WindowFixture f;
        f.window.show();
        f.window.tabs()->setCurrentWidget(f.page(def.tab));
        for (const Case& c : casesOf(def)) {
            checkTheField(f, def, c, (setting + u' ' + c.what).toUtf8());
            if (QTest::currentTestFailed()) return;
            f.ctx().settings.resetToDefaults();
        }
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

QTEST_MAIN(TestSettingRanges)
#include "test_settingranges.moc"
