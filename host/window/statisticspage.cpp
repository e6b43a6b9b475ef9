/*
 * Builds a statistics tab that reads the core's counters and shows them three ways: a form of
 * figures, a chart of the last hour per minute and a table with one row per message kind and code.
 * The constructor builds the widgets, then starts two timers, one calling refresh for the figures
 * and table every RefreshMs and one calling refreshChart every ChartRefreshMs, and fills both once
 * at the start so the page is not empty until the first tick. Each refresh reads core_.ctx().stats
 * anew and only writes to widgets; kindText and codeText turn the table's raw keys into readable
 * text.
 */
#include "host/window/statisticspage.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineSeries>
#include <QSplitter>
#include <QValueAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QStyle>
#include <cmath>

#include "host/core/core.h"
#include "inbound/descriptions.h"

namespace {
// Turns microseconds into milliseconds with one decimal: 1234 becomes "1.2 ms".
QString milliseconds(qint64 us) { return QString::number(double(us) / 1000.0, 'f', 1) + QStringLiteral(" ms"); }

// The queue's current length with its peak, e.g. "3 (piek 17)".
QString queueText(const Statistics& stats, Statistics::Queue queue) {
    return QStringLiteral("%1 (piek %2)").arg(stats.queueNow(queue)).arg(stats.queuePeak(queue));
}

// A negative count of seconds means no message has come yet.
QString lastMessageText(qint64 seconds) {
    return seconds < 0 ? QStringLiteral("nog geen") : QStringLiteral("%1 s geleden").arg(seconds);
}

// The chart owns the series; it is returned so the caller can attach axes and keep it for later
// updates.
QLineSeries* series(QChart* chart, const QString& name) {
    auto* s = new QLineSeries;
    s->setName(name);
    chart->addSeries(s);
    return s;
}

// Steady columns, each as wide as its header and its widest possible text:
// the kind, the figures up to eight digits; the code's description takes the
// rest, and is never narrower than its header and a common description. The
// table is never narrower than its columns.
void sizeColumns(QTableWidget* table, const QString& widestKind) {
    QHeaderView* header = table->horizontalHeader();
    // Every column keeps its set width except the description, which takes whatever width the
    // table gains or loses.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    const QStyle* style = table->style();
    // Room for the focus frame margin on both sides of a cell plus 8 pixels, so text measured with
    // the font is not clipped.
    const int cellRoom = 2 * style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 8;
    const auto widthFor = [&](int column, const QString& widest) {
        // The larger of the header's own need and the widest text with its cell room, so neither
        // header nor figures are cut.
        return std::max(header->sectionSizeHint(column), table->fontMetrics().horizontalAdvance(widest) + cellRoom);
    };
    table->setColumnWidth(0, widthFor(0, widestKind));
    for (int column : {2, 3, 4}) table->setColumnWidth(column, widthFor(column, QStringLiteral("00000000")));
    // The stretched description column's width is set by the view, so this minimum only counts
    // towards the table's minimum width.
    int width = widthFor(1, QStringLiteral("030 Chauffeur in dienst (staand)"));
    for (int column : {0, 2, 3, 4}) width += table->columnWidth(column);
    // Frames and a vertical scroll bar's width are added so that a scroll bar appearing does not
    // squeeze the columns.
    table->setMinimumWidth(width + 2 * table->frameWidth() +
                           style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table));
    // High enough for the header and three rows, using the row height kindTable sets before
    // calling this.
    table->setMinimumHeight(header->sizeHint().height() + 3 * table->verticalHeader()->defaultSectionSize() +
                            2 * table->frameWidth());
}

QTableWidgetItem* cell(const QString& text, bool number) {
    auto* item = new QTableWidgetItem(text);
    // Only enabled: the cell can be neither selected nor edited.
    item->setFlags(Qt::ItemIsEnabled);
    item->setToolTip(text);  // a description cut off at the column's edge
    // Figures are right aligned so their digits line up.
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}
}  // namespace

StatisticsPage::StatisticsPage(Core& core, QWidget* parent) : QWidget(parent), core_(core) {
    auto* form = new QFormLayout;
    // The figures appear in the form in the order they are added here.
    messages_ = addFigure(form, "StatBerichten", QStringLiteral("Berichten"));
    refusals_ = addFigure(form, "StatWeigeringen", QStringLiteral("Weigeringen"));
    commands_ = addFigure(form, "StatOpdrachten", QStringLiteral("Opdrachten"));
    rows_ = addFigure(form, "StatUitgaand", QStringLiteral("Uitgaande rijen"));
    inbound_ = addFigure(form, "StatWachtrijIn", QStringLiteral("Wachtrij ontvangen"));
    outbound_ = addFigure(form, "StatWachtrijUit", QStringLiteral("Wachtrij verzenden"));
    waits_ = addFigure(form, "StatWachttijd", QStringLiteral("Wachttijd (laatste minuut)"));
    longestWait_ = addFigure(form, "StatLangsteWachttijd", QStringLiteral("Langste wachttijd"));
    statements_ = addFigure(form, "StatDatabase", QStringLiteral("Databaseopdrachten"));
    slowestStatement_ = addFigure(form, "StatTraagste", QStringLiteral("Traagste (laatste minuut)"));
    lastMessage_ = addFigure(form, "StatLaatsteBericht", QStringLiteral("Laatste bericht driver"));

    byKind_ = kindTable();
    // The figures with the chart beside them, the table of kinds and codes
    // below across the whole width, so that its columns are whole.
    auto* top = new QWidget;
    auto* columns = new QHBoxLayout(top);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->addLayout(form);
    columns->addWidget(chartWidget(), 1);
    // The user can trade height between figures and table; neither part can be collapsed away, and
    // extra height goes to the table.
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(top);
    splitter->addWidget(byKind_);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    // Both timers are children of the page, so they stop and go with it.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &StatisticsPage::refresh);
    timer->start(RefreshMs);
    auto* chartTimer = new QTimer(this);
    connect(chartTimer, &QTimer::timeout, this, &StatisticsPage::refreshChart);
    chartTimer->start(ChartRefreshMs);
    // Fill at once rather than wait for the first tick of each timer.
    refresh();
    refreshChart();
}

QTableWidget* StatisticsPage::kindTable() {
    auto* table = new QTableWidget(0, 5);
    table->setObjectName(QStringLiteral("StatPerSoort"));
    table->setHorizontalHeaderLabels({QStringLiteral("Soort"), QStringLiteral("Code"), QStringLiteral("Ontvangen"),
                                      QStringLiteral("Verwerkt"), QStringLiteral("Mislukt")});
    table->verticalHeader()->hide();
    // Row height is set before sizeColumns, which uses it for the table's minimum height.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setSectionsMovable(false);
    // The longest of the known kinds' texts, "_MS verzonden bericht", sets the kind column.
    sizeColumns(table, kindText(QStringLiteral("_MS")));
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setWordWrap(false);
    return table;
}

// The chart with its legend below it, two names a row: the chart's own
// legend would cut the names short where the chart is narrow.
QWidget* StatisticsPage::chartWidget() {
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Laatste uur, per minuut"));
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    // Each series takes its color from the chart when added, which the legend labels below read.
    received_ = series(chart, QStringLiteral("Ontvangen"));
    handled_ = series(chart, QStringLiteral("Verwerkt"));
    inboundSeries_ = series(chart, QStringLiteral("Wachtrij ontvangen"));
    outboundSeries_ = series(chart, QStringLiteral("Wachtrij verzenden"));
    timeAxis_ = new QDateTimeAxis;
    timeAxis_->setFormat(QStringLiteral("HH:mm"));
    timeAxis_->setTickCount(7);  // every ten minutes
    countAxis_ = new QValueAxis;
    countAxis_->setLabelFormat(QStringLiteral("%d"));
    countAxis_->setMin(0);
    chart->addAxis(timeAxis_, Qt::AlignBottom);
    chart->addAxis(countAxis_, Qt::AlignLeft);
    auto* legend = new QGridLayout;
    int i = 0;
    for (QLineSeries* s : {received_, handled_, inboundSeries_, outboundSeries_}) {
        s->attachAxis(timeAxis_);
        s->attachAxis(countAxis_);
        // The square is drawn in the series' color; the name is escaped because the label shows
        // rich text.
        auto* name = new QLabel(QStringLiteral("<span style=\"color:%1\">&#9632;</span> %2")
                                    .arg(s->color().name(), s->name().toHtmlEscaped()));
        // Two names a row: series 0 and 1 on the first, 2 and 3 on the second.
        legend->addWidget(name, i / 2, i % 2);
        ++i;
    }
    chart_ = new QChartView(chart);
    chart_->setObjectName(QStringLiteral("StatGrafiek"));
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setMinimumHeight(140);
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chart_, 1);
    layout->addLayout(legend);
    return box;
}

// One point per minute of the last hour, at the minute's start, in the
// local time of the program's clock.
void StatisticsPage::refreshChart() {
    const std::vector<HourHistory::Minute> hour = core_.ctx().stats.lastHour();
    QList<QPointF> points[4];
    qreal highest = 0;
    for (const HourHistory::Minute& m : hour) {
        // m.minute counts minutes and is read back below as milliseconds since the epoch, so times
        // 60000 gives the minute's start in milliseconds.
        const qreal x = qreal(m.minute) * 60000;
        const qreal values[4] = {qreal(m.received), qreal(m.handled), qreal(m.inbound), qreal(m.outbound)};
        for (int i = 0; i < 4; ++i) {
            points[i].append({x, values[i]});
            // highest covers all four series, as they share one count axis.
            highest = std::max(highest, values[i]);
        }
    }
    QLineSeries* all[4] = {received_, handled_, inboundSeries_, outboundSeries_};
    // replace swaps in all points of a series at once instead of appending them one by one.
    for (int i = 0; i < 4; ++i) all[i]->replace(points[i]);
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(qint64(points[0].back().x()));
    // The time axis always spans the hour ending at the newest minute.
    timeAxis_->setRange(last.addSecs(-60 * 60), last);
    const CountScale scale = countScale(highest);
    countAxis_->setRange(0, scale.top);
    countAxis_->setTickCount(scale.ticks);
}

// Steps of 1, 2 or 5 times a power of ten, at most five of them up to the
// first line above the highest point with some room over it; at least 0 to 5.
StatisticsPage::CountScale StatisticsPage::countScale(qreal highest) {
    // At least 5, and 10% above the highest point. Example: highest 37 gives 40.7; steps of 1, 2
    // and 5 need 41, 21 and 9 steps, too many; a step of 10 needs 5, so the top is 50 with 6
    // ticks, one per step plus the one at 0. With highest 0 the wanted 5 fits five steps of 1.
    const qreal wanted = std::max<qreal>(5, highest * 1.1);
    // The loop ends: each power of ten cuts the steps needed, so some step soon needs five or
    // fewer.
    for (qreal power = 1;; power *= 10)
        for (const qreal step : {power, 2 * power, 5 * power})
            if (const qreal steps = std::ceil(wanted / step); steps <= 5) return {steps * step, int(steps) + 1};
}

// A known kind gets its description after it, "_MS" becoming "_MS verzonden bericht"; an unknown
// kind is shown bare.
QString StatisticsPage::kindText(const QString& kind) {
    static const QHash<QString, QString> names{
        {QStringLiteral("_MR"), QStringLiteral("statusmelding")},
        {QStringLiteral("_MS"), QStringLiteral("verzonden bericht")},
        {QStringLiteral("_MA"), QStringLiteral("afleverbericht")},
        {QStringLiteral("_DC"), QStringLiteral("driver")},
    };
    const QString name = names.value(kind);
    return name.isEmpty() ? kind : kind + u' ' + name;
}

QString StatisticsPage::codeText(const QString& kind, const QString& code) const {
    QString text;
    // The SV1BV1.Checked setting is read at each refresh, so a change of it shows in the table on
    // the next tick.
    if (kind == QLatin1String("_MR"))
        text = descriptions::statusEvent(code, core_.ctx().settings.checked(QStringLiteral("SV1BV1.Checked")));
    else if (kind == QLatin1String("_MS"))
        text = descriptions::sentMessage(code);
    else if (kind == QLatin1String("_DC"))
        text = descriptions::driverState(code);
    else if (kind == QLatin1String("_MA") && code == QLatin1String("000"))
        text = QStringLiteral("niet afgeleverd");
    else if (kind == QLatin1String("_MA") && code == QLatin1String("001"))
        text = QStringLiteral("technische melding");
    // The code stands alone when there is no text or the text is just the code again; else the
    // text follows it after a space.
    return text.isEmpty() || text == code ? code : code + u' ' + text;
}

QLabel* StatisticsPage::addFigure(QFormLayout* form, const char* name, const QString& caption) {
    auto* label = new QLabel;
    // The object name lets the label be found by name; the text is selectable so a figure can be
    // copied.
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(caption, label);
    return label;
}

// Figures first, then the table; both read the same stats object.
void StatisticsPage::refresh() {
    refreshFigures();
    refreshMessages();
}

void StatisticsPage::refreshFigures() {
    const Statistics& s = core_.ctx().stats;
    const Statistics::MessageCounts total = s.messageTotals();
    messages_->setText(QStringLiteral("ontvangen %1, verwerkt %2, mislukt %3")
                           .arg(total.received)
                           .arg(total.handled)
                           .arg(total.failed));
    refusals_->setText(QString::number(s.refusals()));
    commands_->setText(QStringLiteral("verzonden %1, mislukt %2").arg(s.commandsSent()).arg(s.commandsFailed()));
    rows_->setText(QStringLiteral("verwerkt %1, mislukt %2").arg(s.rowsHandled()).arg(s.rowsFailed()));
    inbound_->setText(queueText(s, Statistics::Inbound));
    outbound_->setText(queueText(s, Statistics::Outbound));
    waits_->setText(
        QStringLiteral("mediaan %1 ms, max %2 ms").arg(s.waitMedianLastMinute()).arg(s.waitMaxLastMinute()));
    longestWait_->setText(QStringLiteral("%1 ms sinds start").arg(s.waitMaxSinceStart()));
    statements_->setText(QStringLiteral("%1 (laatste minuut %2)").arg(s.statements()).arg(s.statementsLastMinute()));
    slowestStatement_->setText(milliseconds(s.slowestStatementUsLastMinute()));
    lastMessage_->setText(lastMessageText(s.secondsSinceLastMessage()));
}

// One row per kind and code, in order of kind and code.
void StatisticsPage::refreshMessages() {
    const auto& messages = core_.ctx().stats.messages();
    // The row count follows the number of entries, dropping rows left over from an earlier, longer
    // list.
    byKind_->setRowCount(int(messages.size()));
    int row = 0;
    for (const auto& [key, counts] : messages) {
        // Each refresh gives the table new items, which replace those of the last tick.
        byKind_->setItem(row, 0, cell(kindText(key.first), false));
        byKind_->setItem(row, 1, cell(codeText(key.first, key.second), false));
        byKind_->setItem(row, 2, cell(QString::number(counts.received), true));
        byKind_->setItem(row, 3, cell(QString::number(counts.handled), true));
        byKind_->setItem(row, 4, cell(QString::number(counts.failed), true));
        ++row;
    }
}
