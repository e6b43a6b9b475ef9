#include "hoofdscherm.h"
#include "core.h"
#include <QCloseEvent>
#include <QMessageBox>

THoofdscherm::THoofdscherm(Core& core, QWidget* parent) : QWidget(parent), core_(core) {
    setObjectName(QStringLiteral("Hoofdscherm"));
    setWindowTitle(core_.windowTitle());
    connect(&core_, &Core::hideRequested, this, &QWidget::hide);
}

void THoofdscherm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    core_.FormShow();
}

void THoofdscherm::closeEvent(QCloseEvent* event) {
    bool mayClose = core_.FormCloseQuery([this] {
        return QMessageBox::question(this, QStringLiteral("Afsluiten software"),
                                     QStringLiteral("Wenst u de Vuruv Korvel VELA koppeling af te sluiten?"),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    });
    mayClose ? event->accept() : event->ignore();
}
