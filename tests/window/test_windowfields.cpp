// The window's frame, its tabs and the setting fields bound to the settings model.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTranslator>
#include <QWindow>
#include <QtTest>

#include "host/window/indicator.h"
#include "host/window/translations.h"
#include "tests/window/windowfixture.h"

namespace {
// "xPaswoordSQL.Text" gives "xPaswoordSQL"; without a dot, left(-1) returns the whole name.
QString fieldName(const QString& setting) { return setting.left(setting.indexOf(u'.')); }

// The caption of a field is the label whose buddy it is; with no such label the caller compares an
// empty caption.
QLabel* labelOf(QWidget* window, QWidget* field) {
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy() == field) return label;
    return nullptr;
}

// Replaces the text of an edit field the way a user types it.
void typeInto(QLineEdit* edit, const QString& text) {
    // Selecting all first makes the keys replace the text instead of adding to it. Key events fire
    // the same signals as a user's typing.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}
}  // namespace

class TestWindowFields : public QObject {
    Q_OBJECT
private slots:
    void frame();
    void tabsInOrderAlongTheBottom();
    void fieldShownAndBound_data();
    void fieldShownAndBound();
    void onlyPasswordsMasked();
    void codeListKeepsItsPosition_data();
    void codeListKeepsItsPosition();
    void codeListSitsBesideItsCheckBox();
    void pznFolderPicker_data();
    void pznFolderPicker();
    void qtTextsInDutch();
    void testOutcomeOnItsTab();
};

void TestWindowFields::frame() {
    WindowFixture f;
    QCOMPARE(f.window.objectName(), QStringLiteral("Hoofdscherm"));
    QCOMPARE(f.window.windowTitle(), QStringLiteral("Vuruv Korvel VELA koppeling - v") + f.core->version());
    // Three dots means a version of four parts.
    QVERIFY(f.core->version().count(u'.') == 3);
    // A window that grows: resizable, with a maximise button that works.
    QVERIFY(f.window.minimumSize() != f.window.maximumSize());
    QVERIFY(f.window.windowFlags().testFlag(Qt::CustomizeWindowHint));
    QVERIFY(f.window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    f.window.show();
    // After show() the hint must also be on the native window, not only on the widget.
    QVERIFY(f.window.windowHandle()->flags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(f.window.minimumWidth() > 0);
    QVERIFY(f.window.width() >= f.window.minimumWidth());
}

void TestWindowFields::tabsInOrderAlongTheBottom() {
    WindowFixture f;
    const QStringList expected{"Instellingen",
                               "Update",
                               "Logboek",
                               "Verbindingen",
                               "Parameters",
                               "Ontvangen",
                               "Verzenden",
                               "Pakket",
                               "?",
                               "#",
                               "*",
                               "Statistiek"};
    QTabWidget* tabs = f.window.tabs();
    // South puts the tabs along the bottom.
    QCOMPARE(tabs->tabPosition(), QTabWidget::South);
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i) captions << tabs->tabText(i);
    QCOMPARE(captions, expected);

    const struct {
        const char* name;
        const char* tab;
    } placed[] = {{"RamLog", "Logboek"},       {"RamConnections", "Verbindingen"},
                  {"VelaQIn", "Ontvangen"},    {"VelaQOut", "Verzenden"},
                  {"OntvangenPakket", "*"},    {"JvLED1", "Instellingen"},
                  {"JvLED2", "Instellingen"},  {"JvLED3", "Instellingen"},
                  {"Button3", "Instellingen"}, {"BtnUpdate", "Update"},
                  {"Button6", "Parameters"},   {"Button1", "Verzenden"},
                  {"BtnPZNMap", "?"},          {"Pakket", "Pakket"}};
    // Each widget must lie somewhere under its tab's page, not necessarily directly on it.
    for (const auto& p : placed) {
        QWidget* w = f.child(QString::fromLatin1(p.name));
        QVERIFY2(w && f.page(QString::fromLatin1(p.tab))->isAncestorOf(w), p.name);
    }
    const struct {
        const char* name;
        const char* text;
        const char* hint;
    } buttons[] = {{"Button3", "TEST", "Test database verbinding"},
                   {"BtnUpdate", "CONTROLEER OP UPDATES", "Controleer de software op updates"},
                   {"Button6", "Test", "Uitsturen van een netwerkmelding op het Vuruv Korvel netwerk"},
                   {"Button1", "Verzenden", ""},
                   {"BtnPZNMap", "...", "Selecteer directory"},
                   {"BtnRedo", "VERBERGEN NAAR TAAKBALK", ""},
                   {"BtnSluiten", "AFSLUITEN", ""}};
    // An empty hint means the button has no tooltip.
    for (const auto& b : buttons) {
        auto* button = f.child<QAbstractButton>(QString::fromLatin1(b.name));
        QVERIFY2(button, b.name);
        QCOMPARE(button->text(), QString::fromLatin1(b.text));
        QCOMPARE(button->toolTip(), QString::fromLatin1(b.hint));
    }
    // The close button lies outside the tab widget, so it shows whichever tab is open.
    QVERIFY(!f.window.tabs()->isAncestorOf(f.child(QStringLiteral("BtnSluiten"))));
}

void TestWindowFields::fieldShownAndBound_data() {
    QTest::addColumn<QString>("setting");
    // Only settings with a tab have a field in the window; the others get no row.
    for (const SettingDef& def : Settings::definitions())
        if (!def.tab.isEmpty()) QTest::newRow(qPrintable(def.name)) << def.name;
}

void TestWindowFields::fieldShownAndBound() {
    QFETCH(QString, setting);
    WindowFixture f;
    // Rows come from the definitions, so find always succeeds here.
    const SettingDef& def = *Settings::find(setting);
    Settings& settings = f.ctx().settings;
    QWidget* field = f.child(fieldName(setting));
    QVERIFY(field);
    QVERIFY(f.page(def.tab)->isAncestorOf(field));
    // The hint, and for a setting with a rule what it accepts.
    QCOMPARE(field->toolTip(), !def.rule ? def.hint
                               : def.hint.isEmpty() ? def.rule->hint()
                                                    : def.hint + u'\n' + def.rule->hint());

    if (def.form == SettingForm::Checked) {
        auto* box = qobject_cast<QCheckBox*>(field);
        QVERIFY(box);
        QCOMPARE(box->text(), def.caption);
        QCOMPARE(box->isChecked(), settings.checked(setting));
        // Clicking checks widget to model; setting the opposite value in the model checks model to
        // widget.
        box->click();
        QCOMPARE(settings.checked(setting), box->isChecked());
        settings.setChecked(setting, !box->isChecked());
        QCOMPARE(box->isChecked(), settings.checked(setting));
        return;
    }
    // A check box carries its caption as its own text; other fields take it from their buddy
    // label.
    QLabel* label = labelOf(&f.window, field);
    QCOMPARE(label ? label->text() : QString(), def.caption);
    auto* combo = qobject_cast<QComboBox*>(field);
    if (combo) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        QCOMPARE(items, def.choices);
        // A list that holds all the setting accepts is only chosen from.
        const bool onlyChosen = def.rule && def.rule->kind == SettingRule::Kind::OneOf;
        QCOMPARE(combo->isEditable(), !onlyChosen);
        if (onlyChosen) {
            QCOMPARE(combo->currentText(), settings.text(setting));
            // Choosing the last item must write it to the model without an Enter.
            combo->setCurrentIndex(combo->count() - 1);
            QCOMPARE(settings.text(setting), def.choices.last());
            settings.resetToDefaults();
            QCOMPARE(combo->currentText(), def.defaultValue);
            return;
        }
    }
    // An editable list is checked through its line edit, like a plain edit field.
    QLineEdit* edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(field);
    QVERIFY(edit);
    QVERIFY(!edit->isReadOnly());
    QCOMPARE(edit->text(), settings.text(setting));
    const QString before = settings.text(setting);
    // "07x" followed by Enter is accepted or refused by the field's rule.
    typeInto(edit, QStringLiteral("07x"));
    QTest::keyClick(edit, Qt::Key_Return);
    // A field whose rule refuses it keeps its setting (test_settingranges); any other takes it as typed.
    const bool refused = def.rule && !def.rule->accepts(QStringLiteral("07x"));
    QCOMPARE(settings.text(setting), refused ? before : QStringLiteral("07x"));
    // The value holds characters with meaning in markup; the field must show them unchanged.
    settings.set(setting, QStringLiteral("<&> 1"));  // as a restore would
    QCOMPARE(edit->text(), QStringLiteral("<&> 1"));
    settings.resetToDefaults();
    QCOMPARE(edit->text(), def.defaultValue);
}

void TestWindowFields::onlyPasswordsMasked() {
    WindowFixture f;
    QStringList masked;
    for (const SettingDef& def : Settings::definitions()) {
        auto* edit = f.window.findChild<QLineEdit*>(fieldName(def.name));
        // Every password-mode edit is collected, masked in the definitions or not, so an extra
        // masked field fails the comparison below.
        if (edit && edit->echoMode() == QLineEdit::Password) masked << def.name;
        if (!def.masked) continue;
        QVERIFY2(edit && edit->echoMode() == QLineEdit::Password, qPrintable(def.name));
        // The style must draw the mask as '*'.
        QCOMPARE(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit), int(u'*'));
    }
    QCOMPARE(masked, QStringList({"xPaswoordSQL.Text", "ssl_key.Text"}));
    auto* password = f.child<QLineEdit>(QStringLiteral("xPaswoordSQL"));
    // Typing alone, with no Enter, already writes the password to the model.
    typeInto(password, QStringLiteral("ge<heim"));
    QCOMPARE(f.ctx().settings.text(QStringLiteral("xPaswoordSQL.Text")), QStringLiteral("ge<heim"));
}

void TestWindowFields::codeListKeepsItsPosition_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("position");
    // The typed code with the list position expected in ItemIndex; a code that is not an item
    // gives -1.
    QTest::newRow("code in the list") << "007"
                                      << "7";
    QTest::newRow("first code") << "000"
                                << "0";
    QTest::newRow("typed code outside the list") << "012"
                                                 << "-1";
}

void TestWindowFields::codeListKeepsItsPosition() {
    QFETCH(QString, typed);
    QFETCH(QString, position);
    WindowFixture f;
    Settings& settings = f.ctx().settings;
    // The same binding holds for each of the five code lists.
    for (const QString base : {"stopcode", "stopcodev", "looscode", "Belcode", "VrijInRoute"}) {
        auto* combo = f.child<QComboBox>(base);
        QVERIFY(combo);
        typeInto(combo->lineEdit(), typed);
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);  // taken when the edit is done
        QCOMPARE(settings.text(base + QStringLiteral(".Text")), typed);
        QCOMPARE(settings.text(base + QStringLiteral(".ItemIndex")), position);
    }
    // Choosing from the list sets both as well.
    auto* stopcode = f.child<QComboBox>(QStringLiteral("stopcode"));
    // Index 9 holds "009", so both the text and the position follow.
    stopcode->setCurrentIndex(9);
    QCOMPARE(settings.text(QStringLiteral("stopcode.Text")), QStringLiteral("009"));
    QCOMPARE(settings.text(QStringLiteral("stopcode.ItemIndex")), QStringLiteral("9"));
    // A position set in the model shows its code.
    settings.set(QStringLiteral("stopcode.ItemIndex"), QStringLiteral("2"));
    QCOMPARE(stopcode->currentText(), QStringLiteral("002"));
    QCOMPARE(stopcode->currentIndex(), 2);
}

void TestWindowFields::codeListSitsBesideItsCheckBox() {
    WindowFixture f;
    const QStringList pairs[] = {{"stop", "stopcode"},
                                 {"stopv", "stopcodev"},
                                 {"loos", "looscode"},
                                 {"Bellen", "Belcode"},
                                 {"VrijInRouteCheck", "VrijInRoute"}};
    for (const QStringList& pair : pairs) {
        QWidget* box = f.child(pair[0]);
        QWidget* codes = f.child(pair[1]);
        QVERIFY(box && codes);
        bool sameRow = false;
        // Every form layout on the "#" page is searched. getWidgetPosition leaves -1 for a widget
        // it does not hold, so both must sit in one row of one form: the box in the label column,
        // the list in the field column.
        for (QFormLayout* form : f.page(QStringLiteral("#"))->findChildren<QFormLayout*>()) {
            int boxRow = -1, codesRow = -1;
            QFormLayout::ItemRole boxRole, codesRole;
            form->getWidgetPosition(box, &boxRow, &boxRole);
            form->getWidgetPosition(codes, &codesRow, &codesRole);
            sameRow |= boxRow >= 0 && boxRow == codesRow && boxRole == QFormLayout::LabelRole &&
                       codesRole == QFormLayout::FieldRole;
        }
        QVERIFY2(sameRow, qPrintable(pair[1]));
    }
}

void TestWindowFields::pznFolderPicker_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("opensInProgramFolder");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    // The default folder; the first two rows use it as it stands.
    const QString standard = Settings::find(QStringLiteral("xPZNUitgaand.Text"))->defaultValue;
    const QString chosen = QDir::toNativeSeparators(QStringLiteral("/data/pzn/uit"));
    QTest::newRow("folder chosen") << standard << false << "/data/pzn/uit" << chosen;
    QTest::newRow("cancelled") << standard << false << "" << standard;
#ifndef Q_OS_WIN
    // On other systems "C:\" is a relative name that does not exist, so the dialog opens in the
    // program folder.
    QTest::newRow("drive of a Windows settings file") << "C:\\" << true << "/data/pzn/uit" << chosen;
#endif
    // A folder that no longer exists also opens in the program folder. Cancelling keeps the
    // setting as it was.
    QTest::newRow("folder removed since") << QDir::toNativeSeparators(QDir::tempPath() + "/korvel-weg-9f3a") << true
                                          << "" << QDir::toNativeSeparators(QDir::tempPath() + "/korvel-weg-9f3a");
}

void TestWindowFields::pznFolderPicker() {
    QFETCH(QString, setting);
    QFETCH(bool, opensInProgramFolder);
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    WindowFixture f;
    f.ctx().settings.set(QStringLiteral("xPZNUitgaand.Text"), setting);
    QString offered;
    // The dialog is replaced by a lambda that records its start folder; an empty return means
    // cancelled.
    f.window.pickFolder = [&](const QString& start) {
        offered = start;
        return chosen;
    };
    // A relative folder, as the default "PZN" elsewhere than on Windows, lies in the program folder.
    const QString resolved = QDir(f.ctx().programFolder).absoluteFilePath(QDir::fromNativeSeparators(setting));
    // The folder is made only where the dialog should start in it.
    if (!opensInProgramFolder) QVERIFY(QDir().mkpath(resolved));
    f.child<QAbstractButton>(QStringLiteral("BtnPZNMap"))->click();
    // Expected start: the program folder, or the setting resolved against it, in native
    // separators.
    QCOMPARE(offered, opensInProgramFolder ? f.ctx().programFolder : QDir::toNativeSeparators(resolved));
    // Both the model and the edit field show the outcome.
    QCOMPARE(f.ctx().settings.text(QStringLiteral("xPZNUitgaand.Text")), expected);
    QCOMPARE(f.child<QLineEdit>(QStringLiteral("xPZNUitgaand"))->text(), expected);
}

// Qt's own texts (the Yes and No of the close question, the folder dialog)
// in Dutch like the rest of the window, from Qt's translations folder.
void TestWindowFields::qtTextsInDutch() {
    // Returns false when the catalogue cannot be found, which fails the test with the install
    // hint.
    QVERIFY2(installDutchQtTexts(*qApp), "Qt's Dutch catalogue qtbase_nl is missing (qt6-translations-l10n)");
    QMessageBox box(QMessageBox::Question, QStringLiteral("Afsluiten software"), QString(),
                    QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Ja"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("Nee"));
    QFileDialog dialog;
    // A native dialog would have its own texts; Qt's dialog takes them from the catalogue.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QCOMPARE(dialog.labelText(QFileDialog::Reject).remove(u'&'), QStringLiteral("Annuleren"));
    // The translators are removed and deleted, so later tests in the same run see Qt's
    // untranslated texts.
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

// "TEST" shows its outcome beside the button, and the database lamp follows
// it while the link is off.
void TestWindowFields::testOutcomeOnItsTab() {
    WindowFixture f;
    f.window.show();
    auto* outcome = f.child<QLabel>(QStringLiteral("DatabaseTestUitkomst"));
    auto* lamp = f.child<Indicator>(QStringLiteral("JvLED2"));
    // Before any test the database shows as closed.
    QCOMPARE(outcome->text(), QStringLiteral("Database gesloten"));
    // SQLite with a file that is missing, so the test must report the database as not reachable.
    f.ctx().settings.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQLite"));
    f.ctx().settings.set(QStringLiteral("xLoginDatabase.Text"), QStringLiteral("ontbreekt.db"));
    f.child<QPushButton>(QStringLiteral("Button3"))->click();
    // QTRY waits while the test runs. The time in the text comes from the fixture's clock.
    QTRY_VERIFY(outcome->text().startsWith(QStringLiteral("Database niet bereikbaar sinds 13:45:07: ")));
    QVERIFY(outcome->isVisible());
    QVERIFY(!lamp->isOn());

    // After this the same button should find the database open.
    useSqliteDispatchDatabase(f);
    f.child<QPushButton>(QStringLiteral("Button3"))->click();
    QTRY_COMPARE(outcome->text(), QStringLiteral("Database open sinds 13:45:07"));
    QVERIFY(lamp->isOn());
    // The link's own tick, with the link off, leaves the lamp on the test's outcome.
    f.core->RamQOutTimerTimer();
    QCoreApplication::processEvents();
    QVERIFY(lamp->isOn());
    // The lamp shows the test's outcome, yet the session's own database stays closed.
    QVERIFY(!f.ctx().session.db.isOpen());
}

QTEST_MAIN(TestWindowFields)
#include "test_windowfields.moc"
