// The setting fields on a 1024x768 screen (run a second time at 125 %): with
// a refused value in every field that has a rule, every field lies where it
// lies without one, inside the window, apart from the others and wide enough
// for its text. The fields of a database server are disabled while the
// database is an SQLite file.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyleOption>
#include <QtTest>

#include "host/window/settingsbinder.h"
#include "tests/window/windowfixture.h"

namespace {
// The tabs that show setting fields.
QStringList settingTabs() {
    QStringList tabs;
    for (const SettingDef& def : Settings::definitions())
        if (!def.tab.isEmpty() && !tabs.contains(def.tab)) tabs << def.tab;
    return tabs;
}

QWidget* fieldOf(WindowFixture& f, const SettingDef& def) { return f.child(SettingsBinder::fieldName(def.name)); }

QLabel* labelOf(QWidget* window, QWidget* field) {
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy() == field) return label;
    return nullptr;
}

QRect inWindow(QWidget* window, QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

// Every field of every setting tab and its caption, by name, where they lie
// in the window.
QHash<QString, QRect> places(WindowFixture& f) {
    QHash<QString, QRect> found;
    for (const QString& tab : settingTabs()) {
        f.window.tabs()->setCurrentWidget(f.page(tab));
        QCoreApplication::processEvents();
        for (const SettingDef* def : SettingsBinder::fieldsOn(tab)) {
            QWidget* field = fieldOf(f, *def);
            found.insert(def->name, inWindow(&f.window, field));
            if (QLabel* label = labelOf(&f.window, field)) found.insert(def->name + u'+', inWindow(&f.window, label));
        }
        if (auto* line = f.page(tab)->findChild<QLabel*>(QStringLiteral("GeweigerdeWaarden")))
            found.insert(tab + QStringLiteral(" status"), inWindow(&f.window, line));
    }
    return found;
}

// A text the setting's rule refuses, about as long as the ones it accepts:
// a slip of the hand.
QString refusedText(const SettingDef& def) {
    const SettingRule& r = *def.rule;
    if (r.kind == SettingRule::Kind::WholeNumber) return QString::number(r.max + 1);
    if (r.kind == SettingRule::Kind::OneOf)
        return r.texts.first().toLower() != r.texts.first() ? r.texts.first().toLower() : QStringLiteral("-1");
    QString text = u'#' + def.defaultValue.mid(1);
    while (r.accepts(text)) text += def.defaultValue;  // a rule of length only
    return text;
}

// The width the field leaves its text, and the width its text takes.
QPair<int, int> textRoom(QWidget* field) {
    if (auto* box = qobject_cast<QCheckBox*>(field)) return {box->width(), box->sizeHint().width()};
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth =
            edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        const QMargins margins = edit->textMargins();
        return {contents.width() - margins.left() - margins.right() - 4,  // the edit's own margin of 2 each side
                edit->fontMetrics().horizontalAdvance(edit->displayText())};
    }
    auto* combo = qobject_cast<QComboBox*>(field);
    if (combo->isEditable()) return textRoom(combo->lineEdit());
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.frame = combo->hasFrame();
    const QRect text =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const QString shown = combo->currentIndex() < 0 ? combo->placeholderText() : combo->currentText();
    return {text.width(), combo->fontMetrics().horizontalAdvance(shown)};
}

QString describe(const QString& name, const QRect& r) {
    return QStringLiteral("%1 at %2,%3 %4x%5").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
}  // namespace

class TestSettingsLayout : public QObject {
    Q_OBJECT
private slots:
    void refusalsMoveNothing();
    void serverFieldsFollowTheDatabaseKind();
};

// The screen of 1024x768 pixels at the scale of the run, less a task bar and
// the window's frame (at 125 %: 819x560).
void TestSettingsLayout::refusalsMoveNothing() {
    WindowFixture f;
    f.window.show();
    const qreal scale = f.window.devicePixelRatioF();
    const QSize room(int(1024 / scale), int(768 / scale) - 54);
    f.window.resize(room);
    QCOMPARE(f.window.size(), room);
    const QHash<QString, QRect> clear = places(f);

    Settings& settings = f.ctx().settings;
    int refused = 0;
    for (const SettingDef& def : Settings::definitions()) {
        if (!def.rule || def.tab.isEmpty()) continue;
        settings.set(def.name, refusedText(def));
        QVERIFY2(settings.misfits(def.name), qPrintable(def.name));
        QVERIFY2(fieldOf(f, def)->property("geweigerd").toBool(), qPrintable(def.name));
        ++refused;
    }
    QVERIFY(refused > 30);
    const QHash<QString, QRect> marked = places(f);
    QCOMPARE(marked.size(), clear.size());

    const QRect inside = f.window.rect();
    for (const QString& tab : settingTabs()) {
        f.window.tabs()->setCurrentWidget(f.page(tab));
        QCoreApplication::processEvents();
        QStringList here;
        for (const SettingDef* def : SettingsBinder::fieldsOn(tab)) {
            here << def->name;
            if (marked.contains(def->name + u'+')) here << def->name + u'+';
            const auto [room, needed] = textRoom(fieldOf(f, *def));
            QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1: %2 wide for a text of %3")
                                                    .arg(def->name).arg(room).arg(needed)));
        }
        if (marked.contains(tab + QStringLiteral(" status"))) here << tab + QStringLiteral(" status");
        for (const QString& name : here) {
            const QRect r = marked.value(name);
            QVERIFY2(r == clear.value(name), qPrintable(describe(name, r) + QStringLiteral(" moved from ") +
                                                          describe(name, clear.value(name))));
            QVERIFY2(inside.contains(r), qPrintable(describe(name, r) + QStringLiteral(" outside")));
            for (const QString& other : here)
                if (other != name)
                    QVERIFY2(!r.intersects(marked.value(other)),
                             qPrintable(describe(name, r) + QStringLiteral(" overlaps ") +
                                        describe(other, marked.value(other))));
        }
        // The status line of the tab names its refusals, all of them in its tooltip.
        if (auto* line = f.page(tab)->findChild<QLabel*>(QStringLiteral("GeweigerdeWaarden"))) {
            QVERIFY(!line->text().isEmpty());
            for (const SettingDef* def : SettingsBinder::fieldsOn(tab))
                if (def->rule) QVERIFY2(line->toolTip().contains(def->title() + QStringLiteral(" geweigerd")),
                                        qPrintable(def->name));
        }
    }
}

void TestSettingsLayout::serverFieldsFollowTheDatabaseKind() {
    WindowFixture f;
    f.window.show();
    Settings& settings = f.ctx().settings;
    const QStringList server{"xLoginServer.Text", "xLoginSQL.Text",   "xPaswoordSQL.Text",
                             "xLoginPoort.Text",  "xODBCDriver.Text", "xLoginWachttijd.Text"};
    const QStringList always{"xLoginDatabase.Text", "xDatabaseSoort.Text", "RamPoort.Text", "VergrendelWacht.Text"};
    const auto check = [&](bool serverOn) {
        for (const QString& name : server + always) {
            QWidget* field = fieldOf(f, *Settings::find(name));
            const bool on = serverOn || always.contains(name);
            QVERIFY2(field->isEnabled() == on, qPrintable(name));
            if (QLabel* label = labelOf(&f.window, field)) QVERIFY2(label->isEnabled() == on, qPrintable(name));
        }
    };
    check(true);
    settings.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQLite"));
    check(false);
    settings.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("PostgreSQL"));
    check(true);
    // Chosen in the window as well; a kind the rule refuses leaves the default, SQL Server.
    auto* kind = f.child<QComboBox>(QStringLiteral("xDatabaseSoort"));
    kind->setCurrentIndex(kind->findText(QStringLiteral("SQLite")));
    check(false);
    settings.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("sqlite"));
    check(true);
}

QTEST_MAIN(TestSettingsLayout)
#include "test_settingslayout.moc"
