// The tabs that hold setting fields: "Instellingen", "Parameters", "?", "#".
#include "host/core/core.h"
#include "host/window/hoofdscherm.h"
#include "host/window/indicator.h"
#include "host/window/settingsbinder.h"
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <algorithm>

namespace {
using Defs = QList<const SettingDef*>;

// Code lists without a caption sit in the row of the check box that switches them on.
const QHash<QString, QString>& checkBoxOfCodeList() {
    // Maps each code list setting to the check box setting that switches it on; a name not in the
    // map looks up as an empty string, which sitsWithItsCheckBox reads as having no check box.
    static const QHash<QString, QString> pairs{
        {QStringLiteral("stopcode.Text"), QStringLiteral("stop.Checked")},
        {QStringLiteral("stopcodev.Text"), QStringLiteral("stopv.Checked")},
        {QStringLiteral("looscode.Text"), QStringLiteral("loos.Checked")},
        {QStringLiteral("Belcode.Text"), QStringLiteral("Bellen.Checked")},
        {QStringLiteral("VrijInRoute.Text"), QStringLiteral("VrijInRouteCheck.Checked")},
    };
    return pairs;
}

// The settings that go in the Database box of the Instellingen tab; instellingenPage also leaves
// them and the driver fields out of the Algemeen box.
const QStringList& databaseFields() {
    static const QStringList names{
        QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("xODBCDriver.Text"), QStringLiteral("xLoginServer.Text"),
        QStringLiteral("xLoginPoort.Text"),    QStringLiteral("xLoginDatabase.Text"), QStringLiteral("xLoginSQL.Text"),
        QStringLiteral("xPaswoordSQL.Text"),
    };
    return names;
}

// The settings of the driver box on the Instellingen tab, which are likewise kept out of Algemeen.
const QStringList& driverFields() {
    static const QStringList names{
        QStringLiteral("Serveradres.Text"),
        QStringLiteral("RamPoort.Text"),
        QStringLiteral("RamID.Text"),
        QStringLiteral("RamActive.Checked"),
    };
    return names;
}

// Keeps the order of defs, not of names: with in true it picks the settings named in names, with
// false the rest, so the two calls split defs without overlap. Example: defs A, B, C and names {C,
// A} give A, C for true and B for false.
Defs withNames(const Defs& defs, const QStringList& names, bool in) {
    Defs picked;
    for (const SettingDef* def : defs)
        if (names.contains(def->name) == in) picked.append(def);
    return picked;
}

// Returns the first setting in defs whose paired check box is checkBox, e.g. stopcode.Text for
// stop.Checked; null when that code list is not in defs, so the check box then gets a row to
// itself.
const SettingDef* codeListOf(const SettingDef& checkBox, const Defs& defs) {
    for (const SettingDef* def : defs)
        if (checkBoxOfCodeList().value(def->name) == checkBox.name) return def;
    return nullptr;
}

// True only when the setting is a paired code list and its check box is in the same defs;
// addSettingRows then skips it, as the check box's row places it. A code list whose check box is
// outside defs keeps a row of its own.
bool sitsWithItsCheckBox(const SettingDef& def, const Defs& defs) {
    const QString box = checkBoxOfCodeList().value(def.name);
    return !box.isEmpty() && std::any_of(defs.begin(), defs.end(), [&](const SettingDef* d) { return d->name == box; });
}

// Without an extra widget the field is used as it is; with one, both go in a margin-free row so it
// lines up with the other fields, and only the field stretches, so the extra keeps its own width.
QWidget* withBeside(QWidget* field, QWidget* extra) {
    if (!extra) return field;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    layout->addWidget(extra);
    return row;
}

// The box takes the layout over as its own.
QGroupBox* groupBox(const QString& title, QLayout* content) {
    auto* box = new QGroupBox(title);
    box->setLayout(content);
    return box;
}

// A settings page with the status line of its refused values below: the
// line is always in place, so that a refusal moves nothing.
QWidget* withStatusLine(QWidget* content, QLabel* line) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the content stretches, so extra height never goes to the status line.
    layout->addWidget(content, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(9, 0, 9, 4);
    bottom->addWidget(line);
    layout->addLayout(bottom);
    return page;
}

// Widgets stack in the given order; the stretch at the end keeps them at the top when the column
// is taller.
QVBoxLayout* topAligned(std::initializer_list<QWidget*> widgets) {
    auto* column = new QVBoxLayout;
    for (QWidget* w : widgets) column->addWidget(w);
    column->addStretch();
    return column;
}
}  // namespace

// Adds one form row per setting, in defs order. A check box sits in the label column with its code
// list, if any, as the field; another field gets its caption, or an empty one so it still lines up
// with the field column. The widget that beside holds under the setting's name goes to the right
// of the field.
void THoofdscherm::addSettingRows(QFormLayout* form, const Defs& defs, const Beside& beside) {
    for (const SettingDef* def : defs) {
        if (sitsWithItsCheckBox(*def, defs)) continue;
        QWidget* field = binder_->field(*def);
        QWidget* shown = withBeside(field, beside.value(def->name));
        if (def->form == SettingForm::Checked) {
            const SettingDef* codes = codeListOf(*def, defs);
            // The code list's field is made only here, which is why its own turn in the loop is
            // skipped.
            codes ? form->addRow(shown, binder_->field(*codes)) : form->addRow(shown);
        } else if (QLabel* label = SettingsBinder::label(*def, field)) {
            form->addRow(label, shown);
        } else {
            form->addRow(QString(), shown);
        }
    }
}

// The fields in a form; runs of fields that share a hint go together in a
// titled box beside it.
QWidget* THoofdscherm::settingsColumns(const Defs& defs, const Beside& beside) {
    Defs loose;
    QList<QPair<QString, Defs>> groups;
    // Only runs of at least two adjacent settings with the same non-empty hint make a group; a
    // lone hinted setting, or a later run of an earlier hint, stays loose. Example: hints "", A,
    // A, B, A give one group A of the second and third settings, and the first, fourth and fifth
    // loose.
    for (qsizetype i = 0; i < defs.size();) {
        const QString& hint = defs[i]->hint;
        qsizetype end = i + 1;
        while (!hint.isEmpty() && end < defs.size() && defs[end]->hint == hint) ++end;
        if (end - i >= 2)
            groups.append({hint, defs.mid(i, end - i)});
        else
            loose.append(defs[i]);
        i = end;
    }
    auto* page = new QWidget;
    auto* columns = new QHBoxLayout(page);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);  // code lists keep their size
    addSettingRows(form, loose, beside);
    auto* main = new QVBoxLayout;
    main->addLayout(form);
    main->addStretch();
    columns->addLayout(main, 1);
    // Without groups the page is the single form column.
    if (groups.isEmpty()) return page;
    auto* side = new QVBoxLayout;
    for (const auto& [title, members] : groups) {
        auto* groupForm = new QFormLayout;
        // Grouped rows get no beside widgets; only loose fields can have one.
        addSettingRows(groupForm, members);
        side->addWidget(groupBox(title, groupForm));
    }
    side->addStretch();
    columns->addLayout(side);
    return page;
}

QWidget* THoofdscherm::instellingenPage() {
    const Defs defs = SettingsBinder::fieldsOn(QStringLiteral("Instellingen"));
    // The lamps are made before the rows, as led2_ is handed in as the widget beside the login
    // server field and led1_ and led3_ are placed in the driver box below.
    led1_ = new Indicator(QStringLiteral("JvLED1"));
    led2_ = new Indicator(QStringLiteral("JvLED2"));
    led3_ = new Indicator(QStringLiteral("JvLED3"));
    // The lamp keeps its caption; the code and number of the last status
    // button stand in a field of their own beside it.
    lastStatus_ = new QLineEdit;
    lastStatus_->setObjectName(QStringLiteral("LaatsteStatus"));
    lastStatus_->setReadOnly(true);
    lastStatus_->setToolTip(QStringLiteral("Code en nummer van de laatste statusknop van een wagen"));
    auto* lastStatusLabel = new QLabel(QStringLiteral("Laatste status"));
    lastStatusLabel->setBuddy(lastStatus_);
    auto* led3Row = new QWidget;
    auto* led3Layout = new QHBoxLayout(led3Row);
    led3Layout->setContentsMargins(0, 0, 0, 0);
    led3Layout->addWidget(led3_);
    led3Layout->addSpacing(12);
    led3Layout->addWidget(lastStatusLabel);
    led3Layout->addWidget(lastStatus_, 1);

    auto* database = new QFormLayout;
    addSettingRows(database, withNames(defs, databaseFields(), true), {{QStringLiteral("xLoginServer.Text"), led2_}});
    auto* test = new QPushButton(QStringLiteral("TEST"));
    test->setObjectName(QStringLiteral("Button3"));
    test->setToolTip(QStringLiteral("Test database verbinding"));
    // The button only forwards the click to the core.
    connect(test, &QPushButton::clicked, this, [this] { core_.Button3Click(); });
    testOutcome_ = new QLabel;
    testOutcome_->setObjectName(QStringLiteral("DatabaseTestUitkomst"));
    testOutcome_->setWordWrap(true);
    testOutcome_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testOutcome_->setMinimumWidth(10);  // a long reason wraps instead of widening the window
    database->addRow(QString(), test);
    database->addRow(QString(), testOutcome_);

    auto* driver = new QFormLayout;
    addSettingRows(driver, withNames(defs, driverFields(), true));
    driver->addRow(QStringLiteral("Server status"), led1_);
    driver->addRow(QStringLiteral("VELA DRIVER ACTIEF"), led3Row);

    auto* general = new QFormLayout;
    // Every setting of this tab named in neither list lands in Algemeen, in settings order.
    addSettingRows(general, withNames(defs, databaseFields() + driverFields(), false));

    auto* page = new QWidget;
    auto* columns = new QHBoxLayout(page);
    // Both columns stretch equally; topAligned keeps their boxes at the top.
    columns->addLayout(topAligned({groupBox(QStringLiteral("Database"), database)}), 1);
    columns->addLayout(
        topAligned({groupBox(QStringLiteral("Vela driver"), driver), groupBox(QStringLiteral("Algemeen"), general)}),
        1);
    return withStatusLine(page, binder_->refusals(QStringLiteral("Instellingen")));
}

QWidget* THoofdscherm::parametersPage() {
    auto* test = new QPushButton(QStringLiteral("Test"));
    test->setObjectName(QStringLiteral("Button6"));
    test->setToolTip(QStringLiteral("Uitsturen van een netwerkmelding op het Vuruv Korvel netwerk"));
    connect(test, &QPushButton::clicked, this, [this] { core_.Button6Click(); });
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(settingsColumns(SettingsBinder::fieldsOn(QStringLiteral("Parameters"))), 1);
    // Unlike the other tabs, the status line shares the bottom row with the Test button instead of
    // having a row of its own.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(9, 0, 9, 9);
    buttons->addWidget(test);
    buttons->addSpacing(12);
    buttons->addWidget(binder_->refusals(QStringLiteral("Parameters")), 1);  // no room taken from the fields
    layout->addLayout(buttons);
    return page;
}

QWidget* THoofdscherm::pznPage() {
    auto* pick = new QPushButton(QStringLiteral("..."));
    pick->setObjectName(QStringLiteral("BtnPZNMap"));
    pick->setToolTip(QStringLiteral("Selecteer directory"));
    // Wide enough for its three dots plus 16 pixels, so it takes little room beside the folder
    // field.
    pick->setFixedWidth(pick->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
    // The button shows beside xPZNUitgaand.Text only while that field is loose, not in a hinted
    // group, as settingsColumns passes beside to loose rows only.
    connect(pick, &QPushButton::clicked, this, &THoofdscherm::pickPznFolder);
    return withStatusLine(settingsColumns(SettingsBinder::fieldsOn(QStringLiteral("?")),
                                          {{QStringLiteral("xPZNUitgaand.Text"), pick}}),
                          binder_->refusals(QStringLiteral("?")));
}

// Only the settings fields and the status line, with no extra widgets.
QWidget* THoofdscherm::statusCodesPage() {
    return withStatusLine(settingsColumns(SettingsBinder::fieldsOn(QStringLiteral("#"))),
                          binder_->refusals(QStringLiteral("#")));
}
