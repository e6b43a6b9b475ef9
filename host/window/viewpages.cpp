// The tabs that show the core's lists and the last inbound message, and the update tab.
#include "host/core/core.h"
#include "host/window/hoofdscherm.h"
#include "host/window/listmodels.h"
#include "host/window/settingsbinder.h"
#include "host/window/updateflow.h"
#include <QFormLayout>
#include <QItemSelectionModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>

namespace {
// A page with its content, and a heading line above it where given.
QWidget* pageWith(QWidget* content, QWidget* heading = nullptr) {
    // The layout is a QVBoxLayout, which callers rely on when they add rows below the content.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    if (heading) layout->addWidget(heading);
    layout->addWidget(content);
    return page;
}

// The "Pakket" fields in display order: the field's name and its caption.
struct PakketRow {
    const char* name;
    const char* caption;
};
// The order here is the order of the form; showBericht looks the fields up by these names, so each
// name it uses must appear here.
constexpr PakketRow kPakketRows[] = {
    {"Pakket", "Pakket"},
    {"Identifier", "Identifier"},
    {"Status", "Status"},
    {"Ritnummer", "Ritnummer"},
    {"Breedtegraad", "Breedtegraad"},
    {"Lengtegraad", "Lengtegraad"},
    {"VeldA", "Veld A (datum)"},
    {"VeldB", "Veld B (tijd)"},
    {"Nummer", "Nummer"},
    {"Kaart", "Kaart"},
    {"Extra", "Extra"},
};
}  // namespace

// The version in use and what the last check found, above the button.
QWidget* THoofdscherm::updatePage() {
    // Selectable, so the version can be copied.
    auto* version = new QLabel(core_.version());
    version->setObjectName(QStringLiteral("VersieInGebruik"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* lastCheck = new QLabel;
    lastCheck->setObjectName(QStringLiteral("LaatsteControle"));
    lastCheck->setTextFormat(Qt::PlainText);  // a reason from the server is never markup
    lastCheck->setWordWrap(true);
    lastCheck->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Used for the state at build time and for every later lastCheckChanged; an empty text means
    // no check yet.
    const auto showLastCheck = [lastCheck](const QString& text) {
        lastCheck->setText(text.isEmpty() ? QStringLiteral("nog niet gecontroleerd sinds de start") : text);
    };
    showLastCheck(updateFlow_->lastCheck());
    // lastCheck is the context, so the connection ends when the label is destroyed.
    connect(updateFlow_, &UpdateFlow::lastCheckChanged, lastCheck, showLastCheck);
    auto* check = new QPushButton(QStringLiteral("CONTROLEER OP UPDATES"));
    check->setObjectName(QStringLiteral("BtnUpdate"));
    check->setToolTip(QStringLiteral("Controleer de software op updates"));
    connect(check, &QPushButton::clicked, this, &THoofdscherm::Update1Click);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* state = new QFormLayout;
    state->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    state->addRow(QStringLiteral("Versie in gebruik"), version);
    state->addRow(QStringLiteral("Laatste controle"), lastCheck);
    layout->addLayout(state);
    layout->addStretch();
    layout->addWidget(check, 0, Qt::AlignCenter);
    layout->addStretch();
    // The settings of the "Update" group go below the button.
    layout->addWidget(settingsColumns(SettingsBinder::fieldsOn(QStringLiteral("Update"))));
    return page;
}

// The log, and below it the chosen line in full, wrapped: a line wider than
// the window stays readable (also as the tooltip of its row).
QWidget* THoofdscherm::logboekPage() {
    QListView* view = textListView(QStringLiteral("RamLog"), new LogListModel(core_.ctx().log));
    followTail(view);
    auto* line = new QLabel;
    line->setObjectName(QStringLiteral("RamLogRegel"));
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A small minimum width keeps a long wrapped line from widening the page.
    line->setMinimumWidth(10);
    // Hidden until a row becomes current.
    line->hide();
    // An invalid current index, such as after the selection is cleared, hides the line again.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, line, [line](const QModelIndex& current) {
        line->setText(current.data().toString());
        line->setVisible(current.isValid());
    });
    QWidget* page = pageWith(view);
    // Added to pageWith's vertical layout, so the line sits below the list.
    page->layout()->addWidget(line);
    return page;
}

QWidget* THoofdscherm::verbindingenPage() {
    // The model is kept in connections_; this page only shows it.
    connections_ = new QStringListModel;
    return pageWith(textListView(QStringLiteral("RamConnections"), connections_));
}

QWidget* THoofdscherm::ontvangenPage() {
    // The inbound queue of the core, with a heading that receives the singular and plural nouns.
    QListView* view = textListView(QStringLiteral("VelaQIn"), new QueueListModel(core_.inbound()));
    const QString heading = QStringLiteral("Berichten van de driver die nog verwerkt worden, de oudste bovenaan");
    return pageWith(view, listHeading(view, heading, QStringLiteral("bericht"), QStringLiteral("berichten")));
}

QWidget* THoofdscherm::verzendenPage() {
    QListView* view = textListView(QStringLiteral("VelaQOut"), new QueueListModel(core_.outbound()));
    const QString heading = QStringLiteral("Opdrachten die nog naar de driver gaan, de eerstvolgende bovenaan");
    QWidget* page =
        pageWith(view, listHeading(view, heading, QStringLiteral("opdracht"), QStringLiteral("opdrachten")));
    auto* row = new QHBoxLayout;
    // One row below the list: each "Verzenden" setting with its label when it has one, then the
    // send button, with a stretch that keeps them on the left.
    for (const SettingDef* def : SettingsBinder::fieldsOn(QStringLiteral("Verzenden"))) {
        QWidget* field = binder_->field(*def);
        if (QLabel* label = SettingsBinder::label(*def, field)) row->addWidget(label);
        row->addWidget(field);
    }
    auto* send = new QPushButton(QStringLiteral("Verzenden"));
    send->setObjectName(QStringLiteral("Button1"));
    connect(send, &QPushButton::clicked, this, &THoofdscherm::Button1Click);
    row->addWidget(send);
    row->addStretch();
    // The cast relies on pageWith always giving the page a QVBoxLayout.
    static_cast<QVBoxLayout*>(page->layout())->addLayout(row);
    return page;
}

// Every field of the last message with its caption; fields that no message
// fills are not shown.
QWidget* THoofdscherm::pakketPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const PakketRow& r : kPakketRows) {
        const QString name = QString::fromLatin1(r.name);
        auto* field = new QLineEdit;
        field->setObjectName(name);
        // Read-only: the fields only show the last message.
        field->setReadOnly(true);
        // pakketFields_ maps each name to its field for showBericht.
        pakketFields_.insert(name, field);
        auto* label = new QLabel(QString::fromLatin1(r.caption));
        label->setBuddy(field);
        form->addRow(label, field);
    }
    return page;
}

QWidget* THoofdscherm::ontvangenPakketPage() {
    ontvangenPakket_ = new QStringListModel;
    return pageWith(textListView(QStringLiteral("OntvangenPakket"), ontvangenPakket_));
}

void THoofdscherm::showBericht(const OntvangenBericht& b) {
    // The message member for each field name; the order here does not matter, the form's order
    // comes from kPakketRows.
    const std::pair<const char*, const QString*> shown[] = {
        {"Identifier", &b.Identifier},     {"Ritnummer", &b.Ritnummer}, {"Breedtegraad", &b.Breedtegraad},
        {"Lengtegraad", &b.Lengtegraad}, {"VeldA", &b.VeldA},         {"VeldB", &b.VeldB},
        {"Status", &b.Status},             {"Nummer", &b.Nummer},       {"Kaart", &b.Kaart},
        {"Extra", &b.Extra},               {"Pakket", &b.Pakket},
    };
    // value() returns null for a name that is not in kPakketRows, so each name above must be one
    // of them, and pakketPage must have run first.
    for (const auto& [name, value] : shown) pakketFields_.value(QString::fromLatin1(name))->setText(*value);
    // ontvangenPakketPage must have created this model before a message is shown.
    ontvangenPakket_->setStringList(b.items);
}
