/*
 * Drives one update run. start() asks UpdateService to check and shows a check window; the
 * service's checked signal lands in checked(), which records the outcome, closes that window and
 * shows the new-version dialog or a box. Accepting the dialog starts the download, whose window
 * follows sizeKnown and downloadProgress until downloaded() hands the file to the updater or
 * reports the failure. active_ marks a run from start() to end(), and abortAsked_ records that the
 * user stopped the check or the download. Every box goes through the replaceable UpdateBoxes
 * functions.
 */
#include "host/window/updateflow.h"
#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/runtime/clock.h"
#include "update/updateservice.h"
#include "host/window/updatewindows.h"
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace {
const QString kNoNewVersion = QStringLiteral("Er is geen nieuwe versie beschikbaar.");
const QString kOpenSite = QStringLiteral("Wenst u de website te openen?");
const QString kAborted = QStringLiteral("De software update werd afgebroken.");
const QString kCheckAborted = QStringLiteral("De controle op updates werd afgebroken.");

// Why a check failed, in Dutch: a status from the web server is said as
// such, its own (English) words behind it; other reasons are Dutch already
// or the network's own words.
QString reasonOf(const QString& failure) {
    // Static, so the pattern is built once. DotMatchesEverything lets the reason span lines.
    // "Mislukt: 404 Not Found" gives "de webserver antwoordde met foutcode 404 (Not Found)",
    // "Mislukt: 503" gives no brackets.
    static const QRegularExpression http(QStringLiteral("^Mislukt: (\\d{3}) ?(.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    if (const QRegularExpressionMatch m = http.match(failure); m.hasMatch())
        return QStringLiteral("de webserver antwoordde met foutcode %1").arg(m.captured(1)) +
               (m.captured(2).isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m.captured(2)));
    // No status code: "Mislukt: timeout" gives "timeout", and a text without the prefix is
    // returned as it is.
    const QLatin1String prefix("Mislukt: ");
    return failure.startsWith(prefix) ? failure.mid(prefix.size()) : failure;
}

// A text ended as a sentence.
QString sentence(const QString& text) {
    // "x." stays "x."; "...: timeout" becomes "...: timeout.".
    return text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?') ? text : text + u'.';
}

// Modal: exec runs until a button is pressed and returns that standard button. The title is the
// application's name.
int box(QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox b(icon, QCoreApplication::applicationName(), text, buttons, parent);
    b.setTextFormat(Qt::PlainText);  // reasons come from the server: never markup
    if (buttons.testFlag(QMessageBox::No)) b.setDefaultButton(QMessageBox::No);  // Enter changes nothing
    return b.exec();
}
}  // namespace

UpdateFlow::UpdateFlow(Log& log, UpdateService& service, const Clock& clock, QWidget* window)
    : QObject(window), log_(log), service_(service), clock_(clock), window_(window) {
    // The defaults show real boxes over window_; tests can replace these members after
    // construction.
    boxes.inform = [this](const QString& text) { box(window_, QMessageBox::Information, text, QMessageBox::Ok); };
    boxes.error = [this](const QString& text) { box(window_, QMessageBox::Critical, text, QMessageBox::Ok); };
    boxes.ask = [this](const QString& text) {
        return box(window_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    boxes.openPage = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    connect(&service_, &UpdateService::checked, this, &UpdateFlow::checked);
    connect(&service_, &UpdateService::downloaded, this, &UpdateFlow::downloaded);
    // Matters only while a download window exists: begin turns the busy bar into a percentage for
    // the known total.
    connect(&service_, &UpdateService::sizeKnown, this, [this](qint64 total) {
        if (!download_) return;
        download_->setStatus(service_.downloadStatusText());
        download_->begin(total);
        download_->show();
    });
    // The total is ignored here; the window keeps the one it got from begin.
    connect(&service_, &UpdateService::downloadProgress, this, [this](qint64 received, qint64) {
        if (download_) download_->setReceived(received);
    });
}

void UpdateFlow::start() {
    if (active_) {
        // A second start while a run is active only logs that it is busy.
        service_.logBusy();
        return;
    }
    newVersion_.clear();
    download_.clear();
    abortAsked_ = false;
    active_ = true;  // before the check: an address it refuses at once reports at once
    // False means no check was started, so the run ends here and no window opens.
    if (!service_.check()) {
        active_ = false;
        return;
    }
    // check() may report at once, in which case checked() has already run end() and no check
    // window is needed.
    if (!active_) return;  // it has already ended
    // The window names the host of the list address. Because of WA_DeleteOnClose, checking_
    // becomes null once it is closed.
    checking_ = new TControleVenster(QUrl(service_.config().listUrl).host(), window_);
    checking_->setAttribute(Qt::WA_DeleteOnClose);
    connect(checking_, &TControleVenster::abortRequested, this, &UpdateFlow::abortCheck);
    checking_->show();
}

// "AFBREKEN" while the server is asked: no question, the check simply stops.
void UpdateFlow::abortCheck() {
    // Set before the service is told, so that when checked() arrives, even at once, remember()
    // records "afgebroken" and the abort box replaces the outcome.
    abortAsked_ = true;
    service_.abortCheck(kCheckAborted);
}

void UpdateFlow::closeCheckWindow() {
    if (!checking_) return;
    // Disabling AFBREKEN first is needed: while it is enabled, the window's closeEvent refuses the
    // close and emits abortRequested instead.
    checking_->afbreken()->setEnabled(false);
    checking_->close();
}

QString UpdateFlow::failedCheckText(const QString& failure) const {
    // For "Mislukt: 500 Internal Server Error" the first sentence ends "...: de webserver
    // antwoordde met foutcode 500 (Internal Server Error)." and a paragraph with the running
    // version follows.
    return sentence(QStringLiteral("De controle op updates is mislukt bij de updateserver %1: %2")
                        .arg(QUrl(service_.config().listUrl).host(), reasonOf(failure))) +
           QStringLiteral("\n\nDe koppeling werkt gewoon door met versie %1. Probeer het later opnieuw of kijk zelf "
                          "op de website met updates; lukt het dan nog niet, controleer de internetverbinding van "
                          "deze computer of meld het aan de leverancier.")
               .arg(service_.config().currentVersion);
}

// The outcome stays on the update tab, with the time of the check.
void UpdateFlow::remember(const CheckOutcome& outcome) {
    QString what;
    // A user abort in this run wins over any result; then Newer, NotNewer, and anything else
    // counts as failed, with its reason.
    if (active_ && abortAsked_)
        what = QStringLiteral("afgebroken");
    else if (outcome.result == CheckOutcome::Result::Newer)
        what = QStringLiteral("versie %1 is beschikbaar").arg(outcome.list.version);
    else if (outcome.result == CheckOutcome::Result::NotNewer)
        what = QStringLiteral("er is geen nieuwe versie beschikbaar");
    else
        what = QStringLiteral("mislukt, ") + reasonOf(outcome.failure);
    // The time comes from the injected clock, e.g. "05-03-2024 14:07:09: versie 2.1 is
    // beschikbaar".
    lastCheck_ = clock_.now().toString(QStringLiteral("dd-MM-yyyy HH:mm:ss")) + QStringLiteral(": ") + what;
    emit lastCheckChanged(lastCheck_);
}

void UpdateFlow::checked(const CheckOutcome& outcome) {
    // Recorded before the active_ test, so the update tab also shows checks that another caller
    // started.
    guarded(log_, [&] { remember(outcome); });
    if (!active_) return;  // a check started elsewhere
    // The check window goes before any box or dialog appears.
    closeCheckWindow();
    if (abortAsked_) {
        guarded(log_, [&] { boxes.inform(kCheckAborted); });
        return end();
    }
    guarded(log_, [&] {
        switch (outcome.result) {
        case CheckOutcome::Result::Newer: {
            // Download is offered only when the list names a file to download.
            newVersion_ = new TNieuweVersie(outcome.notes, !outcome.list.downloadFileUrl.isEmpty(), outcome.list.version,
                                            service_.config().currentVersion, window_);
            newVersion_->setAttribute(Qt::WA_DeleteOnClose);
            // Copied, because outcome is a reference that the lambdas below outlive.
            const UpdateList list = outcome.list;
            const QString page = outcome.page;
            connect(newVersion_, &TNieuweVersie::pageRequested, this, [this, page] { openPage(page); });
            // finished fires once: Accepted only through the download button; OK, Esc or closing
            // end the run.
            connect(newVersion_, &QDialog::finished, this, [this, list](int result) {
                if (result == QDialog::Accepted)
                    startDownload(list);
                else
                    end();
            });
            // open() returns at once; the run stays active until finished.
            newVersion_->open();
            // Leaves only the lambda; newVersion_ being set keeps the run going below.
            return;
        }
        case CheckOutcome::Result::Failed:  // what failed and what to do; the update page stays on offer
            offerPage(failedCheckText(outcome.failure), outcome.page);
            break;
        case CheckOutcome::Result::NotNewer:
            // Without a version from the list, the page is still offered; otherwise only the plain
            // message is shown.
            if (!outcome.listGaveVersion())
                offerPage(kNoNewVersion, outcome.page);
            else
                boxes.inform(kNoNewVersion);
            break;
        }
    });
    // newVersion_ is cleared in start() and set only for Newer, so every other result ends the run
    // here.
    if (!newVersion_) end();
}

void UpdateFlow::offerPage(const QString& text, const QString& page) {
    // An empty page gives only information; otherwise Yes on the question opens the page.
    if (page.isEmpty())
        boxes.inform(text);
    else if (boxes.ask(text + u'\n' + kOpenSite))
        openPage(page);
}

void UpdateFlow::openPage(const QString& page) {
    const QUrl url(page);
    // Only addresses that HttpFetch accepts go to the browser; anything else is logged and left
    // unopened.
    if (HttpFetch::isWebAddress(url))
        boxes.openPage(url);
    else
        log_.Logger(QStringLiteral("M-> Geen http- of https-adres, niet geopend: ") + page);
}

void UpdateFlow::startDownload(const UpdateList& list) {
    download_ = new TDownloadVenster(UpdateDownload::safeFileName(QUrl(list.downloadFileUrl)), window_);
    download_->setAttribute(Qt::WA_DeleteOnClose);
    download_->setStatus(QStringLiteral("Zoek naar bestandsinformatie"));
    connect(download_, &TDownloadVenster::abortRequested, this, &UpdateFlow::askAbort);
    // On refusal, stop() disables AFBREKEN so that close() is not turned into an abort request.
    if (!service_.download(list)) {
        download_->stop();
        download_->close();
        end();
        return;
    }
    // download() may report at once and close the window, which is then deleted, so the pointer is
    // tested again.
    if (download_) download_->show();  // from the first moment, with its busy sign
}

void UpdateFlow::askAbort() {
    bool yes = false;
    // While the question is open the download can finish and close its window, hence the second
    // test of download_.
    guarded(log_, [&] { yes = boxes.ask(QStringLiteral("Deze software update afbreken?")); });
    if (!yes || !download_) return;
    // Makes downloaded() report the abort as information, not as an error.
    abortAsked_ = true;
    download_->stop();
    service_.abortDownload(kAborted);
}

void UpdateFlow::downloaded(bool ok, const QString& pathOrFailure) {
    // Results that arrive outside an active run are ignored.
    if (!active_) return;
    if (download_) {
        // Stopped first so that the later close() passes closeEvent; a failure text stays visible
        // as the status behind the box.
        download_->stop();
        if (!ok) download_->setStatus(pathOrFailure);
    }
    guarded(log_, [&] {
        // On success the path goes to handOver; otherwise the text is a failure or abort message.
        if (ok)
            handOver(pathOrFailure);
        else if (abortAsked_)
            boxes.inform(pathOrFailure);  // what the user asked for is no error
        else
            boxes.error(pathOrFailure);
    });
    // Closed only after the box, so the window stays in view while the message is read.
    if (download_) download_->close();
    end();
}

void UpdateFlow::handOver(const QString& file) {
    boxes.inform(QStringLiteral("Vuruv Korvel® RezaDovodi gaat nu starten"));
    QString why;
    // Only a started updater ends the program; otherwise the error is shown and downloaded() ends
    // the run.
    if (service_.startUpdater(file, &why)) {
        emit endRequested();
        return;
    }
    boxes.error(QStringLiteral("Het updateprogramma kon niet worden gestart:\n") + why);
}

void UpdateFlow::end() {
    // abortAsked_ is not reset here; start() clears it for the next run.
    closeCheckWindow();
    active_ = false;
}
