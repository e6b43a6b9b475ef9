/*
 * Builds the three update windows. The check and download windows are top-level Qt::Dialog widgets
 * whose close is refused and turned into abortRequested while their AFBREKEN button is enabled.
 * The download window maps each caption to its value label and refreshes the transfer on
 * setReceived and the times each second from ticker_, measuring with clock_ and formatting through
 * the transferformat functions.
 */
#include "host/window/updatewindows.h"
#include "update/transferformat.h"
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QPushButton* button(const QString& name, const QString& text) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    // Not auto-default, so Enter presses only a button explicitly made default, such as OK in the
    // new-version dialog.
    b->setAutoDefault(false);
    return b;
}
// Closing a window while its "AFBREKEN" works (the server is asked, the file
// arrives) is the same as pressing it: the window stays until that is done.
bool closingAborts(QCloseEvent* event, const QPushButton* afbreken) {
    // Once AFBREKEN has been disabled by stop() or by the flow, closing goes ahead normally.
    if (!afbreken->isEnabled()) return false;
    // The window stays open; the caller emits abortRequested instead.
    event->ignore();
    return true;
}
}  // namespace

TNieuweVersie::TNieuweVersie(const QString& notes, bool canDownload, const QString& offered, const QString& running,
                             QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("NieuweVersie"));
    setWindowTitle(QStringLiteral("Nieuwe versie is beschikbaar"));
    auto* versions = new QLabel(QStringLiteral("Versie %1 is beschikbaar. Deze koppeling draait versie %2.")
                                    .arg(offered, running));
    versions->setObjectName(QStringLiteral("Versies"));
    versions->setTextFormat(Qt::PlainText);  // the version comes from the server
    auto* text = new QPlainTextEdit(notes);
    text->setObjectName(QStringLiteral("ReleaseNotes"));
    text->setReadOnly(true);
    QPushButton* download = button(QStringLiteral("BtnDownload"), QStringLiteral("Download en installeer"));
    // Disabled when the server offers no file to download.
    download->setEnabled(canDownload);
    QPushButton* page = button(QStringLiteral("BtnWebpagina"), QStringLiteral("Open webpagina"));
    QPushButton* ok = button(QStringLiteral("BtnOK"), QStringLiteral("OK"));
    ok->setDefault(true);
    connect(download, &QPushButton::clicked, this, [this] {
        // Emitted before accept(), so listeners see the request before finished(Accepted).
        emit downloadRequested();
        accept();
    });
    connect(page, &QPushButton::clicked, this, &TNieuweVersie::pageRequested);
    // OK rejects, so it ends the dialog the same way as Esc or closing.
    connect(ok, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(download);
    buttons->addWidget(page);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(versions);
    layout->addWidget(text);
    layout->addLayout(buttons);
    resize(520, 360);
}

// The dialog has exactly one QPlainTextEdit child, the release notes.
QString TNieuweVersie::notes() const { return findChild<QPlainTextEdit*>()->toPlainText(); }

TControleVenster::TControleVenster(const QString& server, QWidget* parent)
    : QWidget(parent, Qt::Dialog), afbreken_(button(QStringLiteral("BtnAfbreken"), QStringLiteral("AFBREKEN"))) {
    setObjectName(QStringLiteral("ControleVenster"));
    setWindowTitle(QStringLiteral("Controleren op updates"));
    auto* text = new QLabel(QStringLiteral("De updateserver %1 wordt gevraagd naar een nieuwe versie ...").arg(server));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    auto* busy = new QProgressBar;
    busy->setObjectName(QStringLiteral("Bezig"));
    busy->setRange(0, 0);  // no end known: the bar moves to and fro
    busy->setTextVisible(false);
    connect(afbreken_, &QPushButton::clicked, this, &TControleVenster::abortRequested);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(busy);
    layout->addWidget(afbreken_, 0, Qt::AlignRight);
    setMinimumWidth(380);
}

void TControleVenster::closeEvent(QCloseEvent* event) {
    // The close was ignored by closingAborts; the signal takes its place.
    if (closingAborts(event, afbreken_)) return emit abortRequested();
    QWidget::closeEvent(event);
}

TDownloadVenster::TDownloadVenster(const QString& fileName, QWidget* parent)
    : QWidget(parent, Qt::Dialog),
      bar_(new QProgressBar),
      afbreken_(button(QStringLiteral("BtnAfbreken"), QStringLiteral("AFBREKEN"))) {
    setObjectName(QStringLiteral("DownloadVenster"));
    setWindowTitle(QStringLiteral("Download nieuwe versie"));
    auto* form = new QFormLayout;
    // Each caption, spaces included, is the key for its label, so lookups such as "Status :" must
    // match exactly.
    for (const char* caption :
         {"Bestand:", "Snelheid:", "Status :", "Verstreken tijd :", "Resterende tijd :", "Overdracht :"}) {
        QLabel* value = new QLabel;
        fields_.insert(QString::fromLatin1(caption), value);
        form->addRow(QString::fromLatin1(caption), value);
    }
    fields_[QStringLiteral("Bestand:")]->setText(fileName);
    bar_->setObjectName(QStringLiteral("Voortgang"));
    bar_->setRange(0, 0);  // a busy sign until the size is known
    connect(afbreken_, &QPushButton::clicked, this, &TDownloadVenster::abortRequested);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(bar_);
    layout->addWidget(afbreken_, 0, Qt::AlignRight);
    // One tick per second drives showTimes once begin has started it.
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &TDownloadVenster::showTimes);
    setMinimumWidth(420);
}

QString TDownloadVenster::field(const QString& caption) const {
    const QLabel* label = fields_.value(caption);
    // An unknown caption gives an empty string.
    return label ? label->text() : QString();
}

void TDownloadVenster::setStatus(const QString& status) { fields_[QStringLiteral("Status :")]->setText(status); }

void TDownloadVenster::begin(qint64 total) {
    total_ = total;
    received_ = 0;
    // Switching from 0..0 to 0..100 ends the busy sign and makes the bar a percentage.
    bar_->setRange(0, 100);
    clock_.start();
    ticker_.start();
    setReceived(0);
    // Called at once, so the times show before the first tick.
    showTimes();
}

void TDownloadVenster::setReceived(qint64 received) {
    received_ = received;
    fields_[QStringLiteral("Overdracht :")]->setText(transferText(received_, total_));
    bar_->setValue(percentReceived(received_, total_));
}

void TDownloadVenster::showTimes() {
    // Before begin the clock is invalid, so 0 ms is used.
    const qint64 elapsed = clock_.isValid() ? clock_.elapsed() : 0;
    fields_[QStringLiteral("Snelheid:")]->setText(speedText(received_, elapsed));
    fields_[QStringLiteral("Verstreken tijd :")]->setText(clockText(elapsed));
    fields_[QStringLiteral("Resterende tijd :")]->setText(remainingText(elapsed, received_, total_));
}

void TDownloadVenster::stop() {
    ticker_.stop();
    // Only when the bar is still a busy sign, e.g. the transfer ended before the size was known.
    if (bar_->maximum() == 0) bar_->setRange(0, 100);  // the busy sign stops too
    // With AFBREKEN disabled, closingAborts lets the window close.
    afbreken_->setEnabled(false);
}

void TDownloadVenster::closeEvent(QCloseEvent* event) {
    if (closingAborts(event, afbreken_)) return emit abortRequested();
    QWidget::closeEvent(event);
}
