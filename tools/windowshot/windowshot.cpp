// Renders every tab of the main window to a PNG file, offscreen, for the
// documentation: windowshot [--scale F] [--screen WxH] <folder> [journal].
// The window is as large as it can be on the screen (by default 1024x768 at
// 125 %, the smallest operators use), less a task bar and the window's frame;
// the pictures have the screen's pixels. The tabs are filled from a
// stretch of a real run: the log journal that the demo's link wrote at its
// end (by default demo-journal.txt beside this source). The picture shows the
// busiest second of that journal, when a burst of terminal events had just
// come in: the log up to then, the burst's first event on "Pakket" and "*"
// (taken by the dispatcher) and the rest of the burst waiting in "Ontvangen";
// "Verzenden" holds the commands the journal sends after that second, and
// "Statistiek" the counts of events and commands up to it. The
// core runs in a temporary folder and is never started, so nothing connects
// anywhere.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

#include "host/base/codepage.h"
#include "inbound/descriptions.h"
#include "inbound/eventlayout.h"
#include "host/core/core.h"
#include "host/window/hoofdscherm.h"
#include "host/window/statisticspage.h"

namespace {
QString fileName(const QString& caption) {
    if (caption == u"?") return QStringLiteral("pzn");
    if (caption == u"#") return QStringLiteral("statuscodes");
    if (caption == u"*") return QStringLiteral("pakketitems");
    return caption.toLower();
}

// One line of a log journal: "dd-MM hh:mm:ss " and the text.
struct JournalLine {
    QDateTime at;
    QString text;
};

QList<JournalLine> readJournal(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<JournalLine> lines;
    for (const QString& line : fromCp1252(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QDate day = QDate::fromString(line.left(5) + QStringLiteral("-2026"), QStringLiteral("dd-MM-yyyy"));
        const QTime time = QTime::fromString(line.mid(6, 8), QStringLiteral("hh:mm:ss"));
        if (day.isValid() && time.isValid()) lines.append({QDateTime(day, time), line.mid(15)});
    }
    return lines;
}

bool received(const JournalLine& line) { return line.text.startsWith(QStringLiteral("<-- ")); }
bool sentCommand(const JournalLine& line) { return line.text.startsWith(QStringLiteral("--> _CS_")); }

// The tab "Statistiek" counts what the journal shows: every event received,
// each handled unless it is still waiting, and every command sent. How long
// events waited and the statements are not in a journal.
void countInStatistics(const JournalLine& line, bool handled, Statistics& stats) {
    if (sentCommand(line)) stats.command(true);
    if (!received(line)) return;
    const auto key = eventlayout::kindAndCode(line.text.mid(4));
    stats.received(key);
    if (handled) stats.handled(key, false, -1);
}

// The index of the last line of the second in which most events came in.
qsizetype endOfBusiestSecond(const QList<JournalLine>& lines) {
    qsizetype best = -1, bestCount = 0;
    for (qsizetype i = 0; i < lines.size();) {
        qsizetype end = i, count = 0;
        for (; end < lines.size() && lines[end].at == lines[i].at; ++end) count += received(lines[end]) ? 1 : 0;
        if (count > bestCount) {
            best = end - 1;
            bestCount = count;
        }
        i = end;
    }
    return best;
}

void fillFrom(const QList<JournalLine>& lines, Core& core, FixedClock& clock, THoofdscherm& window) {
    Context& ctx = core.ctx();
    const qsizetype end = endOfBusiestSecond(lines);
    QStringList burst;
    for (qsizetype i = 0; i <= end; ++i) {
        clock.set(lines[i].at);
        ctx.log.Logger(lines[i].text);
        countInStatistics(lines[i], lines[i].at != lines[end].at, ctx.stats);
        if (received(lines[i]) && lines[i].at == lines[end].at) burst.append(lines[i].text.mid(4));
    }
    for (qsizetype i = end + 1; i < lines.size(); ++i)
        if (sentCommand(lines[i])) core.outbound().append(lines[i].text.mid(4));
    if (burst.isEmpty()) return;
    OntvangenBericht shown =
        eventlayout::parse(burst.takeFirst(), ctx.settings.text(QStringLiteral("Voorloopcijfers.Text")));
    if (shown.Pakket == u"_MR") shown.Status = descriptions::statusEvent(shown.Code, false);
    window.showBericht(shown);
    for (const QString& text : burst) core.inbound().append(text);
    State& state = ctx.state;
    state.linkConnected(QStringLiteral("127.0.0.1"));
    state.showLink(true, true);
}

// What the command line asks for. The scale is Qt's (QT_SCALE_FACTOR, which
// --scale sets before the application starts); 1.25 when neither names one.
struct Options {
    QByteArray scale;
    QSize screen{1024, 768};
    QStringList rest;  // the folder and the journal
};

bool parse(int argc, char* argv[], Options& options) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if ((arg == "--scale" || arg == "--screen") && i + 1 < argc) {
            const QByteArray value = argv[++i];
            if (arg == "--scale") {
                bool ok = false;
                if (value.toDouble(&ok) <= 0 || !ok) return false;
                options.scale = value;
            } else {
                const QList<QByteArray> wh = value.split('x');
                options.screen = wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
                if (options.screen.isEmpty()) return false;
            }
        } else {
            options.rest << QString::fromLocal8Bit(arg);
        }
    }
    return options.rest.size() == 1 || options.rest.size() == 2;
}
}  // namespace

int main(int argc, char* argv[]) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: windowshot [--scale 1.25] [--screen 1024x768] <output folder> "
                             "[journal of a demo run]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!options.scale.isEmpty() || qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", options.scale.isEmpty() ? QByteArray("1.25") : options.scale);
    QApplication app(argc, argv);
    const QString journal = options.rest.size() == 2 ? options.rest[1] : QStringLiteral(KORVEL_DEMO_JOURNAL);
    const QList<JournalLine> lines = readJournal(journal);
    if (lines.isEmpty()) {
        std::fprintf(stderr, "no log lines in %s\n", qPrintable(journal));
        return 1;
    }
    const QDir out(options.rest[0]);
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(options.rest[0]));
        return 1;
    }
    QTemporaryDir folder;
    FixedClock clock;
    Core core({folder.path(), 1, &clock});
    core.ctx().settings.set(QStringLiteral("UDPAdres.Text"), QStringLiteral("127.255.255.255"));
    THoofdscherm window(core);
    // The screen in points, less a task bar and the window's frame.
    constexpr int kTaskBarAndFrame = 54;
    const qreal scale = window.devicePixelRatioF();
    window.resize(QSize(int(options.screen.width() / scale), int(options.screen.height() / scale) - kTaskBarAndFrame)
                      .expandedTo(window.minimumSize()));
    fillFrom(lines, core, clock, window);
    for (StatisticsPage* page : window.findChildren<StatisticsPage*>()) {  // not a second or a minute later
        page->refresh();
        page->refreshChart();
    }
    QTabWidget* tabs = window.tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        const QString path =
            out.filePath(QStringLiteral("window-") + fileName(tabs->tabText(i)) + QStringLiteral(".png"));
        // A palette of 256 colours and the strongest compression keep the files small.
        const QImage picture = window.grab().toImage().convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
        if (!picture.save(path, "PNG", 0)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
