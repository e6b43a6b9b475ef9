#include "host/window/hoofdscherm.h"
#include "host/window/statisticspage.h"
#include "host/core/core.h"
#include "host/core/servicereport.h"
#include "host/window/indicator.h"
#include "host/window/settingsbinder.h"
#include "host/window/tray.h"
#include "host/window/updateflow.h"
#include "host/window/windowtabs.h"
#include "host/log/guard.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kStateRefreshMs = 500;  // state that changes without notice shows within this time

// Where the folder dialog opens: the folder of the setting where it exists
// on this system (a relative one in the program folder); otherwise the
// program folder. So the default "C:\" of a
// settings file from Windows opens in the program folder where there are
// no drives, as does a folder that has since been removed.
QString folderToOpen(const QString& setting, const QString& programFolder) {
    const QString path = QDir::fromNativeSeparators(setting);
    if (QDir::isAbsolutePath(path)) return QDir(path).exists() ? setting : programFolder;
    // A relative folder lies in the program folder, as the default "PZN" does.
    const QString inProgramFolder = QDir(programFolder).absoluteFilePath(path);
    return QDir(inProgramFolder).exists() ? QDir::toNativeSeparators(inProgramFolder) : programFolder;
}
}  // namespace

THoofdscherm::THoofdscherm(Core& core, QWidget* parent)
    : QWidget(parent), core_(core), binder_(new SettingsBinder(core.ctx().settings, core.ctx().log, this)) {
    setObjectName(QStringLiteral("Hoofdscherm"));
    setWindowTitle(core_.windowTitle());
    confirmClose = [this] { return askCloseConfirmation(); };
    pickFolder = [this](const QString& start) { return askFolder(start); };

    updateFlow_ = new UpdateFlow(core_.ctx().log, core_.updates(), core_.ctx().clock, this);
    connect(updateFlow_, &UpdateFlow::endRequested, this, &THoofdscherm::endForUpdate);

    tabs_ = new WindowTabs;
    tabs_->addTab(instellingenPage(), QStringLiteral("Instellingen"));
    tabs_->addTab(updatePage(), QStringLiteral("Update"));
    tabs_->addTab(logboekPage(), QStringLiteral("Logboek"));
    tabs_->addTab(verbindingenPage(), QStringLiteral("Verbindingen"));
    tabs_->addTab(parametersPage(), QStringLiteral("Parameters"));
    tabs_->addTab(ontvangenPage(), QStringLiteral("Ontvangen"));
    tabs_->addTab(verzendenPage(), QStringLiteral("Verzenden"));
    tabs_->addTab(pakketPage(), QStringLiteral("Pakket"));
    // The tabs whose caption is a sign say what they hold.
    tabs_->setTabToolTip(tabs_->addTab(pznPage(), QStringLiteral("?")),
                         QStringLiteral("Instellingen voor de PZN-bestanden en de diensten"));
    tabs_->setTabToolTip(tabs_->addTab(statusCodesPage(), QStringLiteral("#")),
                         QStringLiteral("Instellingen van de statuscodes"));
    tabs_->setTabToolTip(tabs_->addTab(ontvangenPakketPage(), QStringLiteral("*")),
                         QStringLiteral("De onderdelen van het laatst ontvangen bericht"));
    tabs_->addTab(new StatisticsPage(core_), QStringLiteral("Statistiek"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(toolBar());

    tray_ = new Tray(windowTitle(), this);
    connect(tray_, &Tray::updateRequested, this, &THoofdscherm::Update1Click);
    connect(tray_, &Tray::detailsRequested, this, &THoofdscherm::Details1Click);
    connect(tray_, &Tray::closeRequested, this, &THoofdscherm::BtnSluitenClick);

    connect(&core_, &Core::hideRequested, this, &THoofdscherm::hideToTray);
    connect(&core_.ctx().state, &State::changed, this, &THoofdscherm::refreshState);
    connect(&core_.dispatcher(), &Dispatcher::shown, this, [this](const OntvangenBericht& b) { showBericht(b); });
    auto* refresh = new QTimer(this);
    connect(refresh, &QTimer::timeout, this, &THoofdscherm::refreshState);
    refresh->start(kStateRefreshMs);

    setUpWindow();
    refreshState();
}

THoofdscherm::~THoofdscherm() = default;

QMenu* THoofdscherm::trayMenu() const { return tray_->menu(); }

// A window that grows: it opens at the size its fields ask for (within the
// screen), can be made larger or maximised, and not smaller than its fields
// need; the log and the lists take the room it gains.
void THoofdscherm::setUpWindow() {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                            Qt::WindowMaximizeButtonHint;
    // Without a tray the window hides by minimising, so it needs a minimise button.
    if (!Tray::available()) flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setWindowIcon(Tray::drawIcon());
    setMinimumSize(minimumSizeHint());
    QSize size = sizeHint().expandedTo(minimumSizeHint());
    if (const QScreen* s = screen()) {
        size = size.boundedTo(s->availableGeometry().size()).expandedTo(minimumSizeHint());
        resize(size);
        move(s->availableGeometry().center() - rect().center());
    } else {
        resize(size);
    }
    // Hidden in the tray the window is not a visible window, and closing a
    // message box would otherwise end the program; it ends on an accepted close.
    QApplication::setQuitOnLastWindowClosed(false);
}

QWidget* THoofdscherm::toolBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("ToolBar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    auto addButton = [&](const QString& name, const QString& text, void (THoofdscherm::*slot)()) {
        auto* button = new QPushButton(text);
        button->setObjectName(name);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        layout->addWidget(button);
    };
    addButton(QStringLiteral("BtnRedo"), QStringLiteral("VERBERGEN NAAR TAAKBALK"), &THoofdscherm::BtnRedoClick);
    addButton(QStringLiteral("BtnSluiten"), QStringLiteral("AFSLUITEN"), &THoofdscherm::BtnSluitenClick);
    layout->addStretch();
    return bar;
}

void THoofdscherm::BtnRedoClick() { core_.BtnRedoClick(); }

void THoofdscherm::BtnSluitenClick() { close(); }

void THoofdscherm::Details1Click() {
    if (isHidden()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
    } else if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
}

void THoofdscherm::Update1Click() { updateFlow_->start(); }

// The updater has started and waits for this program to end: the orderly
// shut-down without the question, then the window closes.
void THoofdscherm::endForUpdate() {
    core_.shutDown();
    close();
}

void THoofdscherm::Button1Click() { core_.Button1Click(); }

void THoofdscherm::hideToTray() {
    if (Tray::available())
        hide();
    else
        showMinimized();
}

void THoofdscherm::refreshState() {
    const State& s = core_.ctx().state;
    led1_->setOn(s.JvLED1);
    led1_->setWarning(s.JvLED1 && s.WachtrijenNietBewaard);
    led1_->setToolTip(s.WachtrijenNietBewaard ? QStringLiteral("Wachtrijen niet op schijf te bewaren: de koppeling "
                                                               "neemt geen berichten van de driver aan")
                                              : QString());
    showDatabase(s.database());
    led3_->setOn(s.DriverActief);
    const QString lastStatus = s.JvLED3Caption == QLatin1String("VELA DRIVER ACTIEF") ? QString() : s.JvLED3Caption;
    if (lastStatus_->text() != lastStatus) lastStatus_->setText(lastStatus);
    if (connections_->stringList() != s.RamConnections) connections_->setStringList(s.RamConnections);
}

QString THoofdscherm::trayToolTip() const { return tray_->toolTip(); }

// The lamp, its caption under "TEST" and the tray's tooltip say the same.
void THoofdscherm::showDatabase(const DatabaseStatus& database) {
    led2_->setOn(database.lampOn());
    led2_->setWarning(database.lampWarning());
    const QString caption = QStringLiteral("Database ") + database.description();
    led2_->setToolTip(caption);
    if (testOutcome_->text() != caption) {
        testOutcome_->setText(caption);
        const char* colour = database.lampWarning() ? "#8a5a00" : database.lampOn() ? "#006400" : "#b00000";
        testOutcome_->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(colour)));
    }
    tray_->setStatus(statusLine(core_));
}

void THoofdscherm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window system repeats a show spontaneously; the core sees each show once.
    if (!event->spontaneous()) core_.FormShow();
}

void THoofdscherm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isVisible()) return;
    const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    if (old.testFlag(Qt::WindowMinimized) && !isMinimized()) core_.FormShow();  // back from the task bar
}

void THoofdscherm::closeEvent(QCloseEvent* event) {
    if (!core_.FormCloseQuery(confirmClose)) {
        event->ignore();
        return;
    }
    event->accept();
    tray_->hide();
    QCoreApplication::quit();
}

bool THoofdscherm::askCloseConfirmation() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Afsluiten software"),
                    QStringLiteral("Wenst u de Vuruv Korvel VELA koppeling af te sluiten?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec() == QMessageBox::Yes;
}

QString THoofdscherm::askFolder(const QString& start) {
    return QFileDialog::getExistingDirectory(this, QStringLiteral("XML bestanden"), start);
}

void THoofdscherm::pickPznFolder() {
    Context& ctx = core_.ctx();
    guarded(ctx.log, [&] {
        const QString chosen =
            pickFolder(folderToOpen(ctx.settings.text(QStringLiteral("xPZNUitgaand.Text")), ctx.programFolder));
        if (!chosen.isEmpty()) ctx.settings.set(QStringLiteral("xPZNUitgaand.Text"), QDir::toNativeSeparators(chosen));
    });
}
