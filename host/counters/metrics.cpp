/*
 * Builds the Prometheus text exposition of the live counters and writes it to a file. text()
 * drives one Exposition through the helpers in a fixed order. Each helper opens a family with
 * family(), which writes the HELP and TYPE lines and remembers the name, then adds samples that
 * carry that name. A sample therefore belongs to the last family opened and must follow its
 * family() call. File::write hands the bytes to writeWhole and remembers the last failure's text.
 */
#include "host/counters/metrics.h"

#include <QDir>
#include <cmath>
#include <limits>

#include "host/base/errors.h"
#include "host/log/journal.h"
#include "host/counters/statistics.h"

namespace metrics {
namespace {

// A label value between double quotes: backslash, quote and line feed escaped.
QString labelValue(QString value) {
    value.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")).replace(u'\n', QStringLiteral("\\n"));
    return u'"' + value + u'"';
}

QString seconds(double value) {
    // NaN is spelt the way the format writes it; other values keep 15 significant digits in 'g'
    // form.
    if (std::isnan(value)) return QStringLiteral("NaN");
    return QString::number(value, 'g', 15);
}
// The format's unit is seconds: 1500 ms gives 1.5.
QString fromMs(qint64 ms) { return seconds(double(ms) / 1e3); }
QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// The text being built, one metric family after the other.
class Exposition {
public:
    void family(const char* name, const char* type, const char* help) {
        name_ = QString::fromLatin1(name);
        out_ += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n").arg(name_, QString::fromUtf8(help), QString::fromLatin1(type));
    }
    // A sample of the current family; suffix for a summary's "_sum" and "_count".
    void sample(const QString& value, const QString& labels = {}, const char* suffix = "") {
        // Braces appear only when there are labels. Example: name_ foo, suffix _sum, no labels,
        // value 3 gives the line "foo_sum 3".
        out_ += name_ + QString::fromLatin1(suffix) + (labels.isEmpty() ? QString() : u'{' + labels + u'}') + u' ' +
                value + u'\n';
    }
    template <class N>
    void sample(N number, const QString& labels = {}) {
        sample(QString::number(number), labels);
    }
    QByteArray bytes() const { return out_.toUtf8(); }

private:
    QString name_;
    QString out_;
};

QString kindAndCode(const Statistics::MessageKey& key) {
    return QStringLiteral("kind=%1,code=%2").arg(labelValue(key.first), labelValue(key.second));
}

void messages(Exposition& e, const Statistics& stats) {
    struct Count {
        const char* name;
        const char* help;
        // A pointer to a member of MessageCounts, so one loop can emit all three families, reading
        // received, handled or failed from each key's counts.
        quint64 Statistics::MessageCounts::*field;
    };
    static const Count counts[] = {
        {"korvelvela_messages_received_total", "Berichten van de driver in de inkomende wachtrij gezet, per soort en code.",
         &Statistics::MessageCounts::received},
        {"korvelvela_messages_handled_total", "Berichten verwerkt, mislukt of niet, per soort en code.",
         &Statistics::MessageCounts::handled},
        {"korvelvela_messages_failed_total", "Verwerkte berichten waarvan de verwerking mislukte, per soort en code.",
         &Statistics::MessageCounts::failed},
    };
    for (const Count& count : counts) {
        e.family(count.name, "counter", count.help);
        // Every message key gets a sample in each of the three families, so a kind and code pair
        // appears under all of them with the same labels.
        for (const auto& [key, values] : stats.messages()) e.sample(values.*(count.field), kindAndCode(key));
    }
}

void queues(Exposition& e, const Statistics& stats) {
    const std::pair<Statistics::Queue, QString> names[] = {{Statistics::Inbound, QStringLiteral("queue=\"inbound\"")},
                                                           {Statistics::Outbound, QStringLiteral("queue=\"outbound\"")}};
    e.family("korvelvela_queue_length", "gauge", "Berichten in de wachtrij: inbound ontvangen, outbound te verzenden.");
    for (const auto& [queue, label] : names) e.sample(stats.queueNow(queue), label);
    e.family("korvelvela_queue_peak_length", "gauge", "Langste lengte van de wachtrij sinds de start.");
    for (const auto& [queue, label] : names) e.sample(stats.queuePeak(queue), label);
}

void waits(Exposition& e, const Statistics& stats) {
    e.family("korvelvela_message_wait_seconds", "summary",
             "Wachttijd van verwerkte berichten in de inkomende wachtrij: mediaan en langste van de laatste minuut, "
             "som en aantal sinds de start.");
    // With no wait in the last minute, both quantiles are NaN rather than 0, so a quiet minute
    // does not read as zero wait; _sum and _count still cover everything since the start.
    const bool any = stats.waitsLastMinute() > 0;
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    e.sample(any ? fromMs(stats.waitMedianLastMinute()) : seconds(none), QStringLiteral("quantile=\"0.5\""));
    e.sample(any ? fromMs(stats.waitMaxLastMinute()) : seconds(none), QStringLiteral("quantile=\"1\""));
    e.sample(fromMs(stats.waitSumMs()), {}, "_sum");
    // The count goes through the QString overload, because only that overload takes the suffix.
    e.sample(QString::number(stats.waitCount()), {}, "_count");
}

void database(Exposition& e, const Statistics& stats, const Status& status) {
    e.family("korvelvela_database_up", "gauge", "1 wanneer de dispatchdatabase open is.");
    e.sample(flag(status.databaseUp));
    e.family("korvelvela_database_state", "gauge",
             "1 bij de toestand van de dispatchdatabase zoals het venster die toont, 0 bij de andere.");
    using C = DatabaseCondition;
    // Gives one sample per condition, each labelled by DatabaseStatus::wordOf; only the current
    // condition has 1, so exactly one of the six lines shows 1.
    for (C c : {C::Closed, C::Opening, C::Open, C::Busy, C::Silent, C::Failed})
        e.sample(flag(status.database == c), QStringLiteral("state=") + labelValue(DatabaseStatus::wordOf(c)));
    e.family("korvelvela_database_statements_total", "counter", "Opdrachten naar de dispatchdatabase.");
    e.sample(stats.statements());
    e.family("korvelvela_database_statement_slowest_seconds", "gauge",
             "Duur van de traagste databaseopdracht van de laatste minuut; 0 zonder opdrachten.");
    // Microseconds become seconds: 2500 µs gives 0.0025.
    e.sample(seconds(double(stats.slowestStatementUsLastMinute()) / 1e6));
}

void link(Exposition& e, const Statistics& stats, const Status& status) {
    e.family("korvelvela_link_up", "gauge", "1 wanneer de verbinding met de Vela driver open is.");
    e.sample(flag(status.linkUp));
    e.family("korvelvela_driver_active", "gauge", "1 wanneer de Vela driver zich actief meldt.");
    e.sample(flag(status.driverActive));
    e.family("korvelvela_driver_last_message_age_seconds", "gauge",
             "Seconden sinds het laatste bericht van de driver; zonder bericht sinds de start van de koppeling.");
    e.sample(stats.secondsWithoutMessage());
}

void outbound(Exposition& e, const Statistics& stats) {
    e.family("korvelvela_refusals_total", "counter", "Berichten die de terminal weigerde.");
    e.sample(stats.refusals());
    e.family("korvelvela_commands_sent_total", "counter", "Opdrachten naar de driver geschreven.");
    e.sample(stats.commandsSent());
    e.family("korvelvela_commands_failed_total", "counter", "Opdrachten die niet naar de driver geschreven konden worden.");
    e.sample(stats.commandsFailed());
    e.family("korvelvela_outgoing_rows_handled_total", "counter",
             "Uitgaande rijen van berichtenbox afgehandeld, mislukte meegeteld.");
    e.sample(stats.rowsHandled());
    e.family("korvelvela_outgoing_rows_failed_total", "counter", "Uitgaande rijen van berichtenbox die mislukten.");
    e.sample(stats.rowsFailed());
}

}  // namespace

// The order of these calls sets the order of the families in the file; build_info's sample is the
// constant 1 and carries its information in the version label.
QByteArray text(const Statistics& stats, const Status& status) {
    Exposition e;
    e.family("korvelvela_build_info", "gauge", "Versie van de koppeling.");
    e.sample(QStringLiteral("1"), QStringLiteral("version=") + labelValue(status.version));
    link(e, stats, status);
    messages(e, stats);
    queues(e, stats);
    waits(e, stats);
    outbound(e, stats);
    database(e, stats, status);
    return e.bytes();
}

void File::write(const QString& folder, const QByteArray& content) {
    constexpr QFileDevice::Permissions readableByAll =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    try {
        // The file mode is 0644: the owner reads and writes, group and others read.
        writeWhole(QDir(folder).filePath(FileName), content, readableByAll);
        // Clearing after a success lets the same failure be rethrown once more if it comes back.
        lastFailure_.clear();
    } catch (const KorvelError& e) {
        const QString failure = messageOf(e);
        // A repeat of the last failure returns quietly, so the caller sees it once; a different
        // message is stored and rethrown.
        if (failure == lastFailure_) return;
        lastFailure_ = failure;
        throw;
    }
}

}  // namespace metrics
