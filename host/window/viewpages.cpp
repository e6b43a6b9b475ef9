// The tabs that show the core's lists and the last inbound message, and the update tab.
#include "core.h"
#include "hoofdscherm.h"
#include "listmodels.h"
#include "settingsbinder.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>

namespace {
QWidget* pageWith(QWidget* content) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(content);
    return page;
}

// The "Pakket" fields in display order, each with the field shown beside it.
struct PakketRow {
    const char* caption;
    const char* besideName;
};
constexpr PakketRow kPakketRows[] = {
    {"Functie", nullptr}, {"Vloot", nullptr},       {"Identifier", nullptr}, {"Ritnummer", nullptr},
    {"Breedtegraad", "VeldA"}, {"Lengtegraad", "VeldB"}, {"Status", nullptr}, {"Nummer", nullptr},
    {"Kaart", nullptr},   {"Extra", nullptr},       {"Pakket", nullptr},
};
}  // namespace

QWidget* THoofdscherm::updatePage() {
    auto* check = new QPushButton(QStringLiteral("CONTROLEER OP UPDATES"));
    check->setObjectName(QStringLiteral("BtnUpdate"));
    check->setToolTip(QStringLiteral("Controleer de software op updates"));
    connect(check, &QPushButton::clicked, this, &THoofdscherm::Update1Click);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addWidget(check, 0, Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(settingsColumns(SettingsBinder::fieldsOn(QStringLiteral("Update"))));
    return page;
}

QWidget* THoofdscherm::logboekPage() {
    QListView* view = textListView(QStringLiteral("RamLog"), new LogListModel(core_.ctx().log));
    followTail(view);
    return pageWith(view);
}

QWidget* THoofdscherm::verbindingenPage() {
    connections_ = new QStringListModel;
    return pageWith(textListView(QStringLiteral("RamConnections"), connections_));
}

QWidget* THoofdscherm::ontvangenPage() {
    return pageWith(textListView(QStringLiteral("VelaQIn"), new QueueListModel(core_.inbound())));
}

QWidget* THoofdscherm::verzendenPage() {
    QWidget* page = pageWith(textListView(QStringLiteral("VelaQOut"), new QueueListModel(core_.outbound())));
    auto* row = new QHBoxLayout;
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
    static_cast<QVBoxLayout*>(page->layout())->addLayout(row);
    return page;
}

QWidget* THoofdscherm::pakketPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    auto readOnly = [this](const QString& name) {
        auto* field = new QLineEdit;
        field->setObjectName(name);
        field->setReadOnly(true);
        pakketFields_.insert(name, field);
        return field;
    };
    int row = 0;
    for (const PakketRow& r : kPakketRows) {
        const QString caption = QString::fromLatin1(r.caption);
        QLineEdit* field = readOnly(caption);
        auto* label = new QLabel(caption);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        if (r.besideName) {
            grid->addWidget(field, row, 1);
            grid->addWidget(readOnly(QString::fromLatin1(r.besideName)), row, 2);
        } else {
            grid->addWidget(field, row, 1, 1, 2);
        }
        ++row;
    }
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(row, 1);
    return page;
}

QWidget* THoofdscherm::ontvangenPakketPage() {
    ontvangenPakket_ = new QStringListModel;
    return pageWith(textListView(QStringLiteral("OntvangenPakket"), ontvangenPakket_));
}

void THoofdscherm::showBericht(const OntvangenBericht& b) {
    const std::pair<const char*, const QString*> shown[] = {
        {"Identifier", &b.Identifier},     {"Ritnummer", &b.Ritnummer}, {"Breedtegraad", &b.Breedtegraad},
        {"Lengtegraad", &b.Lengtegraad}, {"VeldA", &b.VeldA},         {"VeldB", &b.VeldB},
        {"Status", &b.Status},             {"Nummer", &b.Nummer},       {"Kaart", &b.Kaart},
        {"Extra", &b.Extra},               {"Pakket", &b.Pakket},
    };
    for (const auto& [name, value] : shown) pakketFields_.value(QString::fromLatin1(name))->setText(*value);
    ontvangenPakket_->setStringList(b.items);
}
