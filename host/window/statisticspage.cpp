#include "statisticspage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>

#include "core.h"

namespace {
QString milliseconds(qint64 us) { return QString::number(double(us) / 1000.0, 'f', 1) + QStringLiteral(" ms"); }

QString queueText(const Statistics& stats, Statistics::Queue queue) {
    return QStringLiteral("%1 (piek %2)").arg(stats.queueNow(queue)).arg(stats.queuePeak(queue));
}

QString lastMessageText(qint64 seconds) {
    return seconds < 0 ? QStringLiteral("nog geen") : QStringLiteral("%1 s geleden").arg(seconds);
}

QTableWidgetItem* cell(const QString& text, bool number) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}
}  // namespace

StatisticsPage::StatisticsPage(Core& core, QWidget* parent) : QWidget(parent), core_(core) {
    auto* form = new QFormLayout;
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

    byKind_ = new QTableWidget(0, 5);
    byKind_->setObjectName(QStringLiteral("StatPerSoort"));
    byKind_->setHorizontalHeaderLabels({QStringLiteral("Soort"), QStringLiteral("Code"), QStringLiteral("Ontvangen"),
                                        QStringLiteral("Verwerkt"), QStringLiteral("Mislukt")});
    byKind_->verticalHeader()->hide();
    byKind_->verticalHeader()->setDefaultSectionSize(byKind_->fontMetrics().height() + 6);
    byKind_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    byKind_->setSelectionMode(QAbstractItemView::NoSelection);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(byKind_, 1);

    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &StatisticsPage::refresh);
    timer->start(RefreshMs);
    refresh();
}

QLabel* StatisticsPage::addFigure(QFormLayout* form, const char* name, const QString& caption) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(caption, label);
    return label;
}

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
    byKind_->setRowCount(int(messages.size()));
    int row = 0;
    for (const auto& [key, counts] : messages) {
        byKind_->setItem(row, 0, cell(key.first, false));
        byKind_->setItem(row, 1, cell(key.second, false));
        byKind_->setItem(row, 2, cell(QString::number(counts.received), true));
        byKind_->setItem(row, 3, cell(QString::number(counts.handled), true));
        byKind_->setItem(row, 4, cell(QString::number(counts.failed), true));
        ++row;
    }
}
