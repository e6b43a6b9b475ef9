#pragma once
#include <QHash>
#include "host/runtime/databasestatus.h"
#include <QWidget>
#include <functional>

class Core;
class Indicator;
class QFormLayout;
class QLabel;
class QLineEdit;
class QStringListModel;
class QTabWidget;
class SettingsBinder;
class Tray;
class UpdateFlow;
struct OntvangenBericht;
struct SettingDef;

// The main window: a thin view over the core. It shows the state, binds the
// setting fields to the settings model and forwards buttons to the core.
class THoofdscherm : public QWidget {
    Q_OBJECT
public:
    explicit THoofdscherm(Core& core, QWidget* parent = nullptr);
    ~THoofdscherm() override;

    // Asks the user to confirm the shut-down; tests put their answer here.
    std::function<bool()> confirmClose;
    // Lets the user pick the folder for the PZN files, starting in the given
    // folder; answers "" on cancel.
    std::function<QString(const QString& start)> pickFolder;

    QTabWidget* tabs() const { return tabs_; }
    QMenu* trayMenu() const;
    UpdateFlow* updateFlow() const { return updateFlow_; }

public slots:
    void BtnRedoClick();     // "VERBERGEN NAAR TAAKBALK"
    void BtnSluitenClick();  // "AFSLUITEN" and the tray's "Sluiten"
    void Details1Click();    // tray "Details" and double click
    void Update1Click();     // "CONTROLEER OP UPDATES" and tray "Update"
    void Button1Click();     // "Verzenden": the test ride
    void showBericht(const OntvangenBericht& bericht);  // tabs "Pakket" and "*"

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Extra widgets put on the right of a setting's field, by setting name.
    using Beside = QHash<QString, QWidget*>;

    void setUpWindow();
    QWidget* toolBar();
    void hideToTray();
    void refreshState();
    void showDatabase(const DatabaseStatus& database);

public:
    QString trayToolTip() const;

private:
    bool askCloseConfirmation();
    QString askFolder(const QString& start);
    void pickPznFolder();
    void endForUpdate();

    // Setting pages (settingspages.cpp).
    QWidget* instellingenPage();
    QWidget* parametersPage();
    QWidget* pznPage();
    QWidget* statusCodesPage();
    QWidget* settingsColumns(const QList<const SettingDef*>& defs, const Beside& beside = {});
    void addSettingRows(QFormLayout* form, const QList<const SettingDef*>& defs, const Beside& beside = {});
    // View pages (viewpages.cpp).
    QWidget* updatePage();
    QWidget* logboekPage();
    QWidget* verbindingenPage();
    QWidget* ontvangenPage();
    QWidget* verzendenPage();
    QWidget* pakketPage();
    QWidget* ontvangenPakketPage();

    Core& core_;
    SettingsBinder* binder_;
    QTabWidget* tabs_ = nullptr;
    Tray* tray_ = nullptr;
    UpdateFlow* updateFlow_ = nullptr;
    Indicator* led1_ = nullptr;
    Indicator* led2_ = nullptr;
    Indicator* led3_ = nullptr;
    QLineEdit* lastStatus_ = nullptr;  // code and number of the last status button
    QLabel* testOutcome_ = nullptr;    // the last database test
    QStringListModel* connections_ = nullptr;
    QStringListModel* ontvangenPakket_ = nullptr;
    QHash<QString, QLineEdit*> pakketFields_;
};
