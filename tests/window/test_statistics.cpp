// The live counters after a stretch of traffic through a real connection, the
// tab "Statistiek" that shows them, and the metrics file that carries them to
// the site's monitoring.
#include <QDirIterator>
#include <QLabel>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <cmath>

#include "host/base/errors.h"
#include "tests/inbound/fleet.h"
#include "host/window/hoofdscherm.h"
#include "link/link.h"
#include "tests/support/promtext.h"
#include "host/window/statisticspage.h"
#include <QChartView>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QLineSeries>
#include <QValueAxis>

using namespace events;

namespace {
// The fleet's core, its link connected to a driver stand-in on 127.0.0.1.
// Ticks are driven by hand; the event loop runs only for socket traffic.
struct Traffic : Fleet {
    // Port 0 lets the system pick a free port; serverPort() reads it back into RamPoort.Text so
    // the link dials this listener. qFatal stops the whole test run, not just one test, when no
    // port can be had.
    Traffic() {
        if (!server.listen(QHostAddress::LocalHost, 0)) qFatal("no listening port");
        // All settings go in before the first sending tick, so the link reads them when it first
        // connects. Belcode 016 is the code that playTraffic later sends as mr("016").
        apply({QStringLiteral("RamActive.Checked=TRUE"), QStringLiteral("Serveradres.Text=127.0.0.1"),
               QStringLiteral("RamPoort.Text=%1").arg(server.serverPort()), QStringLiteral("BerichtenPerTik.Text=50"),
               QStringLiteral("Bellen.Checked=TRUE"), QStringLiteral("Belcode.Text=016")});
        QDir().mkpath(ctx().journals.path());
    }

    // One sending tick starts the connection. The first wait is for the listener to see it, up to
    // 5 s; the second is for the link to report itself active. Either timeout returns false, so
    // callers wrap this in QVERIFY.
    bool connectLink() {
        sendingTick();
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000)) return false;
        peer = server.nextPendingConnection();
        return QTest::qWaitFor([&] { return core->link().isActive(); }, 5000);
    }
    // Calls the timer's slot directly, then stops the timer. Without the stop it could fire by
    // itself inside the qWaitFor loops and send or connect at a moment the test does not control.
    void sendingTick() {
        core->RamQOutTimerTimer();
        core->RamQOutTimer().stop();
    }
    // The driver sends the events; answers once the link has queued them all.
    bool send(const QStringList& texts) {
        // The baseline makes the wait count only these texts. For example, with 5 already received
        // and 2 texts sent, it waits for 7.
        const quint64 before = ctx().stats.messageTotals().received;
        // Each text is framed the way the link expects it on the wire, then written by the
        // driver's side of the socket.
        for (const QString& text : texts) peer->write(Link::frame(text));
        return QTest::qWaitFor([&] { return ctx().stats.messageTotals().received == before + quint64(texts.size()); },
                               5000);
    }
    // This tick handles what the link queued. Stopping the timer afterwards keeps handling at the
    // moments the test picks, so the waits it measures come from the fixture's clock.
    void handlingTick() {
        core->RamQInTimerTimer();
        core->RamQInTimer().stop();
    }

    // The listener the link connects to; it lives as long as the fixture.
    QTcpServer server;
    // Null until connectLink succeeds. It comes from the server's pending connections, so the
    // server owns it.
    QTcpSocket* peer = nullptr;
};

// The map is kept in a local so that find and end work on the same container. A key that never
// occurred gives zero-initialised counts, so the caller compares against zeros instead of
// dereferencing end.
Statistics::MessageCounts counts(const Statistics& s, const char* kind, const char* code) {
    const auto messages = s.messages();
    const auto it = messages.find({QString::fromLatin1(kind), QString::fromLatin1(code)});
    return it == messages.end() ? Statistics::MessageCounts{} : it->second;
}
}  // namespace

class TestStatistics : public QObject {
    Q_OBJECT
private slots:
    void countersAfterTraffic();
    void tabShowsTheCounters();
    void chartOfTheLastHour();
    void countAxisInWholeSteps();
    void summaryInTheLogWhenUnattended_data();
    void summaryInTheLogWhenUnattended();
    void metricsFileAfterTraffic();
    void metricsFileOnItsTimer();

private:
    // Driver active, two button presses, a refused message and a call request
    // whose handler fails; an outgoing row that fails and a command sent.
    void playTraffic(Traffic& t);
};

// Clears the calls so that only those made by this traffic are compared. The replaced handler
// throws, so the call request counts as handled and also as failed.
void TestStatistics::playTraffic(Traffic& t) {
    t.calls.clear();
    t.core->dispatcher().handlers().callRequest = [](const OntvangenBericht&) {
        throw KorvelError(QStringLiteral("Belverzoek niet te verwerken"));
    };
    // A QVERIFY here leaves only this helper. Every caller therefore checks
    // QTest::currentTestFailed() before going on.
    QVERIFY(t.connectLink());
    // All three arrive before any handling tick, which gives the inbound queue its peak of 3. The
    // two presses share the key _MR/010.
    QVERIFY(t.send({events::event(QStringLiteral("_DC"), QStringLiteral("012"), QStringLiteral("001"), QString()),
                    mr("010"), mr("010")}));
    // They were received at clock 0 and are handled at 2 s, so each of the three waits 2000 ms.
    t.clock.advanceSeconds(2);
    t.handlingTick();
    // The refused delivery and the call request arrive at 2 s and are handled at 3 s, a wait of
    // 1000 ms each.
    QVERIFY(t.send(
        {events::event(QStringLiteral("_MA"), QStringLiteral("013"), QStringLiteral("000"), QString()), mr("016")}));
    t.clock.advanceSeconds(1);
    t.handlingTick();

    // One outgoing row with action 42, picked up by the outgoing-messages timer slot on the next
    // line.
    t.exec(
        QStringLiteral("insert into berichtenbox (bbo_id, bbo_soort, bbo_actie, bbo_wag_id, bbo_pla_id, "
                       "bbo_datum) values (1, 13, 42, 1, 0, '2012-01-05 13:45:00')"));
    t.core->UitgaandeBerichtenTimer();
    // The command goes straight onto the outbound queue, which gives that queue its peak of 1; the
    // sending tick then sends it.
    t.core->outbound().append(QStringLiteral("_CS_RDT2_MS01201000[]"));
    t.sendingTick();
    // Received last at 2 s, clock now at 3 s, plus 4 makes 7 s. That is the 5 s that
    // countersAfterTraffic and the metrics file expect for the last message.
    t.clock.advanceSeconds(4);
}

void TestStatistics::countersAfterTraffic() {
    Traffic t;
    playTraffic(t);
    // playTraffic's own QVERIFY failures return only from the helper; this stops the test there.
    if (QTest::currentTestFailed()) return;
    const Statistics& s = t.ctx().stats;

    // The two button presses share one key, so five messages give four entries.
    QCOMPARE(s.messages().size(), size_t(4));
    const auto dc = counts(s, "_DC", "001"), button = counts(s, "_MR", "010"), refused = counts(s, "_MA", "000"),
               call = counts(s, "_MR", "016");
    QCOMPARE((std::array{dc.received, dc.handled, dc.failed}), (std::array<quint64, 3>{1, 1, 0}));
    QCOMPARE((std::array{button.received, button.handled, button.failed}), (std::array<quint64, 3>{2, 2, 0}));
    QCOMPARE((std::array{refused.received, refused.handled, refused.failed}), (std::array<quint64, 3>{1, 1, 0}));
    // A failed message counts as handled too. That is why the totals later read "verwerkt 5,
    // mislukt 1".
    QCOMPARE((std::array{call.received, call.handled, call.failed}), (std::array<quint64, 3>{1, 1, 1}));
    QCOMPARE(s.refusals(), 1u);
    QCOMPARE(t.calls, QStringList({QStringLiteral("WeigeringBericht FFFFFFFFFF013")}));

    QCOMPARE(s.rowsHandled(), 1u);  // an unknown action fails its row
    QCOMPARE(s.rowsFailed(), 1u);
    QCOMPARE(s.commandsSent(), 1u);
    QCOMPARE(s.commandsFailed(), 0u);
    // The handling ticks emptied the inbound queue; its peak of 3 stays.
    QCOMPARE(s.queueNow(Statistics::Inbound), 0);
    QCOMPARE(s.queuePeak(Statistics::Inbound), 3);
    QCOMPARE(s.queuePeak(Statistics::Outbound), 1);

    // Three waited 2 s, two 1 s; handled 4 to 5 s ago, so still in the last minute.
    QCOMPARE(s.waitMedianLastMinute(), 2000);
    QCOMPARE(s.waitMaxLastMinute(), 2000);
    QCOMPARE(s.waitMaxSinceStart(), 2000);
    // Last received at 2 s, clock at 7 s: 5 s.
    QCOMPARE(s.secondsSinceLastMessage(), 5);
    QVERIFY(s.statements() >= 3);  // the driver lookups, the outgoing row, the row marked
    QCOMPARE(s.statementsLastMinute(), s.statements());

    // A full minute later the last-minute window holds no waits and no statements, while the
    // since-start maximum stays.
    t.clock.advanceSeconds(60);
    QCOMPARE(s.waitMaxLastMinute(), 0);
    QCOMPARE(s.statementsLastMinute(), 0u);
    QCOMPARE(s.waitMaxSinceStart(), 2000);
    // Received 5 is 1 + 2 + 1 + 1 over the four keys. The database part after the prefix is not
    // checked here.
    QVERIFY2(s.summaryLine().startsWith(QStringLiteral(
                 "Statistiek: berichten ontvangen 5, verwerkt 5, mislukt 1; opdrachten verzonden 1, mislukt 0; "
                 "uitgaande rijen 1; wachtrij in 0 (piek 3), uit 0 (piek 1); wachttijd mediaan 0 ms, max 0 ms "
                 "(laatste minuut), max 2000 ms (sinds start); database ")),
             qPrintable(s.summaryLine()));
    // The 5 s from before, plus the 60 s just advanced.
    QVERIFY(s.summaryLine().endsWith(QStringLiteral("laatste bericht van de driver 65 s geleden")));
}

void TestStatistics::tabShowsTheCounters() {
    Traffic t;
    // The window is built before any traffic, so the page first shows the empty state.
    THoofdscherm window(*t.core);
    QTabWidget* tabs = window.tabs();
    QWidget* page = nullptr;
    // The page is found by its caption, not by its index, so a change in tab order does not break
    // the test.
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("Statistiek")) page = tabs->widget(i);
    QVERIFY(page);
    tabs->setCurrentWidget(page);
    window.show();
    // Labels are looked up by object name under the page only.
    const auto label = [&](const char* name) { return page->findChild<QLabel*>(QString::fromLatin1(name))->text(); };
    QCOMPARE(label("StatLaatsteBericht"), QStringLiteral("nog geen"));

    playTraffic(t);
    if (QTest::currentTestFailed()) return;
    // The page follows on its own, within a refresh.
    QTRY_COMPARE_WITH_TIMEOUT(label("StatBerichten"), QStringLiteral("ontvangen 5, verwerkt 5, mislukt 1"), 5000);
    QCOMPARE(label("StatWeigeringen"), QStringLiteral("1"));
    QCOMPARE(label("StatOpdrachten"), QStringLiteral("verzonden 1, mislukt 0"));
    QCOMPARE(label("StatUitgaand"), QStringLiteral("verwerkt 1, mislukt 1"));
    QCOMPARE(label("StatWachtrijIn"), QStringLiteral("0 (piek 3)"));
    QCOMPARE(label("StatWachtrijUit"), QStringLiteral("0 (piek 1)"));
    QCOMPARE(label("StatWachttijd"), QStringLiteral("mediaan 2000 ms, max 2000 ms"));
    QCOMPARE(label("StatLangsteWachttijd"), QStringLiteral("2000 ms sinds start"));
    QCOMPARE(label("StatLaatsteBericht"), QStringLiteral("5 s geleden"));

    // Each row is joined with "|". The expected order is by kind, then by code. A code with a
    // known meaning shows it after the number; 016 has none here.
    auto* table = page->findChild<QTableWidget*>(QStringLiteral("StatPerSoort"));
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c) cells << table->item(r, c)->text();
        rows << cells.join(u'|');
    }
    QCOMPARE(rows, QStringList({"_DC driver|001|1|1|0", "_MA afleverbericht|000 niet afgeleverd|1|1|0",
                                "_MR statusmelding|010 Status knop A|2|2|0", "_MR statusmelding|016|1|1|1"}));

    // Every header and figure whole; the columns stay where they are as the figures grow.
    for (int c = 0; c < table->columnCount(); ++c)
        QVERIFY(table->columnWidth(c) >= table->horizontalHeader()->sectionSizeHint(c));
    // Widths are taken before the counts grow, to compare after the refresh.
    QList<int> widths;
    for (int c = 0; c < table->columnCount(); ++c) widths << table->columnWidth(c);
    // 100000 more for _MR/010 on top of its 2 gives 100002, shown in row 2 (the third sorted key),
    // column 2.
    for (int i = 0; i < 100000; ++i) t.ctx().stats.received({QStringLiteral("_MR"), QStringLiteral("010")});
    // Refreshed directly rather than waiting for the page's timer, then processEvents lets the
    // layout settle.
    static_cast<StatisticsPage*>(page)->refresh();
    QCoreApplication::processEvents();
    QCOMPARE(table->item(2, 2)->text(), QStringLiteral("100002"));
    // Already wide enough for an eight-digit count, so growth never needs a resize.
    QVERIFY(table->columnWidth(2) > table->fontMetrics().horizontalAdvance(QStringLiteral("10000000")));
    for (int c = 0; c < table->columnCount(); ++c) QCOMPARE(table->columnWidth(c), widths[c]);
}

// Scripted traffic on the fixture's clock: the chart shows each minute's
// received and handled messages and the queue lengths at its end.
void TestStatistics::chartOfTheLastHour() {
    CoreFixture f;
    // 13:00:10 falls in the minute 13:00, which becomes two minutes ago once the clock reaches
    // 13:02.
    f.clock.set(QDateTime(QDate(2012, 1, 5), QTime(13, 0, 10)));
    Statistics& s = f.ctx().stats;
    const Statistics::MessageKey key{QStringLiteral("_MR"), QStringLiteral("030")};
    // 13:00: 3 in, 2 handled, inbound queue 1. 13:01 quiet. 13:02: 5 in, 5 handled, outbound queue 4.
    for (int i = 0; i < 3; ++i) s.received(key);
    // The inbound queue is 1 at the end of minute 13:00.
    s.queueLength(Statistics::Inbound, 1);
    // 13:00:40 is still minute 13:00, so the two handled messages count there.
    f.clock.advanceSeconds(30);
    for (int i = 0; i < 2; ++i) s.handled(key, false, 100);
    f.clock.set(QDateTime(QDate(2012, 1, 5), QTime(13, 2, 5)));
    for (int i = 0; i < 5; ++i) {
        s.received(key);
        // Only the fifth one is marked as failed; all five count as received and handled in minute
        // 13:02.
        s.handled(key, i == 4, 10);
    }
    s.queueLength(Statistics::Inbound, 0);
    s.queueLength(Statistics::Outbound, 4);
    // 13:02:50 is still minute 13:02, which makes it the chart's last point.
    f.clock.set(QDateTime(QDate(2012, 1, 5), QTime(13, 2, 50)));

    StatisticsPage page(*f.core);
    // The chart's own refresh is once a minute, so the test calls refreshChart by hand further on.
    QCOMPARE(int(StatisticsPage::ChartRefreshMs), 60000);
    auto* view = page.findChild<QChartView*>(QStringLiteral("StatGrafiek"));
    QVERIFY(view);
    QMap<QString, QList<QPointF>> series;
    // QMap sorts by name, so the key list compared next is in alphabetical order, not in the
    // chart's order.
    for (QAbstractSeries* a : view->chart()->series()) series[a->name()] = static_cast<QLineSeries*>(a)->points();
    QCOMPARE(series.keys(), (QStringList{"Ontvangen", "Verwerkt", "Wachtrij ontvangen", "Wachtrij verzenden"}));
    for (const QList<QPointF>& points : series) QCOMPARE(points.size(), 60);
    // 60 points with the current minute last: minutesAgo 0 is index 59, and 2 is index 57.
    const auto at = [&](const QString& name, int minutesAgo) { return series[name][59 - minutesAgo].y(); };
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(qint64(series["Ontvangen"].last().x())).time(), QTime(13, 2));
    QCOMPARE((QList<qreal>{at("Ontvangen", 2), at("Ontvangen", 1), at("Ontvangen", 0)}), (QList<qreal>{3, 0, 5}));
    QCOMPARE((QList<qreal>{at("Verwerkt", 2), at("Verwerkt", 1), at("Verwerkt", 0)}), (QList<qreal>{2, 0, 5}));
    // The quiet minute 13:01 carries forward the inbound length of 1 from 13:00.
    QCOMPARE((QList<qreal>{at("Wachtrij ontvangen", 2), at("Wachtrij ontvangen", 1), at("Wachtrij ontvangen", 0)}),
             (QList<qreal>{1, 1, 0}));
    QCOMPARE((QList<qreal>{at("Wachtrij verzenden", 2), at("Wachtrij verzenden", 0)}), (QList<qreal>{0, 4}));
    // The minute before any traffic counts as zero, not missing.
    QCOMPARE(at("Ontvangen", 3), 0.0);
    // The last hour in steps of ten minutes, the counts up to 5 in steps of 2.
    auto* timeAxis = static_cast<QDateTimeAxis*>(view->chart()->axes(Qt::Horizontal).value(0));
    // From 12:02 to 13:02 in ten-minute steps is six steps, so seven ticks.
    QCOMPARE(timeAxis->min().time(), QTime(12, 2));
    QCOMPARE(timeAxis->max().time(), QTime(13, 2));
    QCOMPARE(timeAxis->tickCount(), 7);
    auto* countAxis = static_cast<QValueAxis*>(view->chart()->axes(Qt::Vertical).value(0));
    // The highest point is 5, so the top is 6 in steps of 2: ticks at 0, 2, 4 and 6.
    QCOMPARE((QList<qreal>{countAxis->min(), countAxis->max(), qreal(countAxis->tickCount())}),
             (QList<qreal>{0, 6, 4}));

    // An hour later the minute of 13:00 has left the chart; the queues stand.
    f.clock.set(QDateTime(QDate(2012, 1, 5), QTime(14, 1, 0)));
    page.refreshChart();
    series.clear();
    for (QAbstractSeries* a : view->chart()->series()) series[a->name()] = static_cast<QLineSeries*>(a)->points();
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(qint64(series["Ontvangen"].first().x())).time(), QTime(13, 2));
    // minutesAgo 59 is index 0, minute 13:02 with its 5 received.
    QCOMPARE(at("Ontvangen", 59), 5.0);
    // Nothing changed the outbound length since 13:02, so the newest minute still shows 4.
    QCOMPARE(at("Wachtrij verzenden", 0), 4.0);
}

// An empty chart counts 0, 1, 2, 3, 4, 5; a busy one in steps of 1, 2 or 5
// times a power of ten, at most five of them, its top above the highest point.
void TestStatistics::countAxisInWholeSteps() {
    CoreFixture f;
    StatisticsPage page(*f.core);
    auto* axis = static_cast<QValueAxis*>(
        page.findChild<QChartView*>(QStringLiteral("StatGrafiek"))->chart()->axes(Qt::Vertical).value(0));
    // With nothing to show the axis runs 0 to 5 in steps of 1: six ticks.
    QCOMPARE((QList<qreal>{axis->min(), axis->max(), qreal(axis->tickCount())}), (QList<qreal>{0, 5, 6}));
    // "%d" labels keep whole numbers, with no decimals.
    QCOMPARE(axis->labelFormat(), QStringLiteral("%d"));

    const QList<qreal> steps{1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
    for (int highest = 0; highest <= 3000; ++highest) {
        const StatisticsPage::CountScale scale = StatisticsPage::countScale(highest);
        // For example, highest 5 gives top 6 with 4 ticks, so a step of 6 / 3 = 2.
        const qreal step = scale.top / (scale.ticks - 1);
        QVERIFY2(steps.contains(step) && scale.ticks <= 6 && scale.top > highest && scale.top >= 5,
                 qPrintable(QStringLiteral("%1: 0 to %2 in %3 ticks").arg(highest).arg(scale.top).arg(scale.ticks)));
        // The tick below the top may not lie beyond the highest point by more than 10 %. For
        // highest 5: 6 − 2 = 4, which is at most 5.5. The minimum top of 5 is exempt.
        QVERIFY(scale.top - step <= highest * 1.1 || scale.top == 5);  // no empty step on top
    }
}

void TestStatistics::summaryInTheLogWhenUnattended_data() {
    // One row runs the core unattended, the other as with a window.
    QTest::addColumn<bool>("unattended");
    QTest::newRow("unattended") << true;
    QTest::newRow("with a window") << false;
}

void TestStatistics::summaryInTheLogWhenUnattended() {
    QFETCH(bool, unattended);
    QTemporaryDir dir;
    FixedClock clock;
    // The clock is fixed, so no time passes unless the test moves it.
    Core::Options options{dir.path(), 1, &clock, QStringLiteral("http://127.0.0.1:9")};
    options.logStatistics = unattended;
    Core core(options);
    useLoopbackNotifications(core.ctx().settings);
    // FormCreate is where the statistics timer is started or left off.
    core.FormCreate();
    const auto summaries = [&] { return core.ctx().log.lines().filter(QStringLiteral("Statistiek: ")).size(); };

    QCOMPARE(core.StatistiekTimer().isActive(), unattended);
    // The interval is ten minutes even when the timer is off.
    QCOMPARE(core.StatistiekTimer().interval(), 10 * 60 * 1000);
    // Emitting timeout through the meta-object runs one summary without waiting ten minutes.
    if (unattended) QVERIFY(QMetaObject::invokeMethod(&core.StatistiekTimer(), "timeout"));
    core.shutDown();
    // Unattended: one summary from the timeout and one from shutDown. With a window, neither
    // writes one.
    QCOMPARE(summaries(), unattended ? 2 : 0);
    QVERIFY(!core.StatistiekTimer().isActive());
}

namespace {
// The metrics file in folder, read by the format's rules (and by promtool
// where it is installed); a complaint fails the test.
PromText readMetrics(const QString& folder) {
    // When the file cannot be opened, the result carries only that complaint, so the caller's
    // errors-empty check fails with it.
    QFile file(QDir(folder).filePath(metrics::FileName));
    if (!file.open(QIODevice::ReadOnly)) return {{}, {}, {}, {QStringLiteral("no metrics file")}};
    const QByteArray text = file.readAll();
    PromText p = PromText::parse(text);
    bool found = false;
    // Complaints from promtool are added to those of the parser, so either kind fails the test.
    p.errors += promtoolComplaints(text, found);
    return p;
}

// For example, ("received", "_MR", "010") gives
// korvelvela_messages_received_total{kind="_MR",code="010"}.
QString messageSeries(const char* family, const char* kind, const char* code) {
    return QStringLiteral("korvelvela_messages_%1_total{kind=\"%2\",code=\"%3\"}").arg(family, kind, code);
}
}  // namespace

void TestStatistics::metricsFileAfterTraffic() {
    Traffic t;
    QTemporaryDir folder;
    // The folder is set before the traffic, so the file written afterwards lands in the temporary
    // folder.
    t.set(QStringLiteral("MetriekenMap.Text"), folder.path());
    playTraffic(t);
    if (QTest::currentTestFailed()) return;
    // Calls the metrics slot directly to write the file now instead of on its timer.
    t.core->MetriekenTimerTimer();
    PromText p = readMetrics(folder.path());
    QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(u'\n')));
    const Statistics& s = t.ctx().stats;

    // Keys are whole sample names with their labels, as they appear in the file. The sum 8 is 3 ×
    // 2 s + 2 × 1 s. The statement figures come from the statistics themselves, because their
    // exact count is not fixed.
    QMap<QString, double> expected{
        {QStringLiteral("korvelvela_build_info{version=\"%1\"}").arg(t.core->version()), 1},
        {"korvelvela_link_up", 1},
        {"korvelvela_driver_active", 1},
        {"korvelvela_driver_last_message_age_seconds", 5},
        {"korvelvela_queue_length{queue=\"inbound\"}", 0},
        {"korvelvela_queue_length{queue=\"outbound\"}", 0},
        {"korvelvela_queue_peak_length{queue=\"inbound\"}", 3},
        {"korvelvela_queue_peak_length{queue=\"outbound\"}", 1},
        // Three waited 2 s, two 1 s.
        {"korvelvela_message_wait_seconds{quantile=\"0.5\"}", 2},
        {"korvelvela_message_wait_seconds{quantile=\"1\"}", 2},
        {"korvelvela_message_wait_seconds_sum", 8},
        {"korvelvela_message_wait_seconds_count", 5},
        {"korvelvela_refusals_total", 1},
        {"korvelvela_commands_sent_total", 1},
        {"korvelvela_commands_failed_total", 0},
        {"korvelvela_outgoing_rows_handled_total", 1},
        {"korvelvela_outgoing_rows_failed_total", 1},
        {"korvelvela_database_up", 1},
        // The state as the window shows it: "open", the others 0.
        {"korvelvela_database_state{state=\"gesloten\"}", 0},
        {"korvelvela_database_state{state=\"wordt geopend\"}", 0},
        {"korvelvela_database_state{state=\"open\"}", 1},
        {"korvelvela_database_state{state=\"bezet\"}", 0},
        {"korvelvela_database_state{state=\"antwoordt niet\"}", 0},
        {"korvelvela_database_state{state=\"niet bereikbaar\"}", 0},
        {"korvelvela_database_statements_total", double(s.statements())},
        {"korvelvela_database_statement_slowest_seconds", double(s.slowestStatementUsLastMinute()) / 1e6},
    };
    const struct {
        const char *kind, *code;
        double received, handled, failed;
    } messages[] = {{"_DC", "001", 1, 1, 0}, {"_MA", "000", 1, 1, 0}, {"_MR", "010", 2, 2, 0}, {"_MR", "016", 1, 1, 1}};
    // Three series per key: received, handled and failed.
    for (const auto& m : messages) {
        expected[messageSeries("received", m.kind, m.code)] = m.received;
        expected[messageSeries("handled", m.kind, m.code)] = m.handled;
        expected[messageSeries("failed", m.kind, m.code)] = m.failed;
    }
    QVERIFY(s.statements() >= 3 && s.slowestStatementUsLastMinute() > 0);
    // Comparing the key lists catches both missing metrics and extra ones.
    QCOMPARE(p.samples.keys(), expected.keys());  // every metric there, and nothing else
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) QCOMPARE(p.samples.value(it.key()), it.value());
    // Counters by Prometheus's conventions: "_total", and only they.
    for (auto it = p.types.cbegin(); it != p.types.cend(); ++it) {
        // A family is typed counter if and only if its name ends in "_total".
        QCOMPARE(it.value() == QLatin1String("counter"), it.key().endsWith(QLatin1String("_total")));
        QVERIFY2(!p.help.value(it.key()).isEmpty(), qPrintable(it.key()));
    }
    QCOMPARE(p.types.value(QStringLiteral("korvelvela_message_wait_seconds")), QStringLiteral("summary"));

    // A minute later: no waits and no statements in the last minute; the totals stay.
    t.clock.advanceSeconds(60);
    t.core->MetriekenTimerTimer();
    p = readMetrics(folder.path());
    QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(u'\n')));
    // With no waits in the last minute the quantiles are NaN, which the exposition format allows.
    QVERIFY(std::isnan(p.value(QStringLiteral("korvelvela_message_wait_seconds{quantile=\"0.5\"}"))));
    QVERIFY(std::isnan(p.value(QStringLiteral("korvelvela_message_wait_seconds{quantile=\"1\"}"))));
    QCOMPARE(p.value(QStringLiteral("korvelvela_message_wait_seconds_count")), 5.0);
    QCOMPARE(p.value(QStringLiteral("korvelvela_database_statement_slowest_seconds")), 0.0);
    // The 5 s from the traffic, plus the 60 s just advanced.
    QCOMPARE(p.value(QStringLiteral("korvelvela_driver_last_message_age_seconds")), 65.0);

    // The orderly end leaves a file that says the link and the database are down.
    t.core->shutDown();
    p = readMetrics(folder.path());
    QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(u'\n')));
    QCOMPARE(p.value(QStringLiteral("korvelvela_link_up")), 0.0);
    QCOMPARE(p.value(QStringLiteral("korvelvela_driver_active")), 0.0);
    QCOMPARE(p.value(QStringLiteral("korvelvela_database_up")), 0.0);
    // The totals from the traffic stay in the final file.
    QCOMPARE(p.value(messageSeries("received", "_MR", "010")), 2.0);
}

void TestStatistics::metricsFileOnItsTimer() {
    Traffic t;
    // FormCreate starts the metrics timer, even while the folder setting is empty.
    t.core->FormCreate();
    QVERIFY(t.core->MetriekenTimer().isActive());
    QCOMPARE(t.core->MetriekenTimer().interval(), 15 * 1000);

    // Off while the setting is empty: no file anywhere.
    t.core->MetriekenTimerTimer();
    // Searched recursively under the program folder, so a file written anywhere beneath it would
    // be found.
    QDirIterator files(t.folder(), {metrics::FileName}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!files.hasNext());

    // A folder that does not exist: one line in the log, not one per tick.
    const QString missing = t.folder() + QStringLiteral("geen-map");
    t.set(QStringLiteral("MetriekenMap.Text"), missing);
    // Counts log lines that start the failure message for the file.
    const auto failures = [&] { return t.logTexts().filter(QStringLiteral("M-> Kan bestand ")).size(); };
    t.core->MetriekenTimerTimer();
    // A second failing tick adds no second line.
    t.core->MetriekenTimerTimer();
    QCOMPARE(failures(), 1);
    QVERIFY(QDir().mkpath(missing));
    t.core->MetriekenTimerTimer();  // read at the moment of use: the folder is there now
    QVERIFY(QFile::exists(QDir(missing).filePath(metrics::FileName)));
    // The successful write adds no failure line either.
    QCOMPARE(failures(), 1);

    // A relative folder lies in the program folder.
    QVERIFY(QDir(t.folder()).mkdir(QStringLiteral("metrieken")));
    t.set(QStringLiteral("MetriekenMap.Text"), QStringLiteral("metrieken"));
    t.core->MetriekenTimerTimer();
    QVERIFY(QFile::exists(t.folder() + QStringLiteral("metrieken/") + metrics::FileName));
}

QTEST_MAIN(TestStatistics)
#include "test_statistics.moc"
