/*
 * Checks text in Prometheus's exposition format line by line. parse splits the bytes into lines
 * and handles HELP and TYPE lines itself. It hands every sample line to a SampleLine, which walks
 * the line with one cursor through name, labels, value and time stamp, and answers an error text.
 * familyOf uses the TYPE lines read so far to give each sample its family. A running current
 * family, with the set of families already left, shows when the lines of one family are split
 * apart. promtoolComplaints runs the external promtool checker as a second check.
 */
#include "tests/support/promtext.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <cmath>
#include <optional>

namespace {
const QRegularExpression kMetricName(QStringLiteral("^[a-zA-Z_:][a-zA-Z0-9_:]*$"));
const QRegularExpression kLabelName(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
const QStringList kTypes{"counter", "gauge", "histogram", "summary", "untyped"};

// A number as Go's ParseFloat takes it, the way Prometheus reads values.
std::optional<double> number(const QString& text) {
    if (text == QLatin1String("NaN")) return std::nan("");
    if (text == QLatin1String("+Inf") || text == QLatin1String("Inf")) return HUGE_VAL;
    if (text == QLatin1String("-Inf")) return -HUGE_VAL;
    static const QRegularExpression decimal(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    return text.toDouble();
}

// One line of samples, read from left to right.
class SampleLine {
public:
    // Holds a reference to the line, so the line must outlive the reader; i_ is the single cursor
    // that read, labels and quoted all move forward.
    explicit SampleLine(const QString& line) : s_(line) {}

    // The name, labels and value; an error text when the line breaks the format.
    QString read(QString& name, QString& series, double& value) {
        while (i_ < s_.size() && s_[i_] != u'{' && s_[i_] != u' ') name += s_[i_++];
        if (!kMetricName.match(name).hasMatch()) return QStringLiteral("metric name");
        series = name;
        if (i_ < s_.size() && s_[i_] == u'{') {
            const QString error = labels(series);
            if (!error.isEmpty()) return error;
        }
        if (i_ >= s_.size() || s_[i_] != u' ') return QStringLiteral("no blank before the value");
        // At most two words may follow the blank: the value and a time stamp. Two blanks in a row
        // give an empty first word, so "m  1" fails as a value error.
        const QStringList rest = s_.mid(i_ + 1).split(u' ');
        const auto v = number(rest.value(0));
        if (!v || rest.size() > 2) return QStringLiteral("value");
        bool stampOk = true;
        if (rest.size() == 2) rest[1].toLongLong(&stampOk);
        if (!stampOk) return QStringLiteral("time stamp");
        value = *v;
        return {};
    }

private:
    // Called with i_ on the opening brace. It rejects a repeated label name and appends the pairs
    // in file order with unescaped values, so a{x="1",y="2"} and a{y="2",x="1"} are different
    // series keys.
    QString labels(QString& series) {
        ++i_;
        QStringList parts;
        QSet<QString> names;
        while (i_ < s_.size() && s_[i_] != u'}') {
            QString label;
            while (i_ < s_.size() && s_[i_] != u'=') label += s_[i_++];
            if (!kLabelName.match(label).hasMatch() || names.contains(label)) return QStringLiteral("label name");
            names.insert(label);
            if (++i_ >= s_.size() || s_[i_] != u'"') return QStringLiteral("label value not quoted");
            QString value;
            if (!quoted(value)) return QStringLiteral("label value");
            parts << label + QStringLiteral("=\"") + value + u'"';
            // The comma after a value is skipped, so a trailing comma just before the brace is
            // accepted.
            if (i_ < s_.size() && s_[i_] == u',') ++i_;
        }
        if (i_ >= s_.size()) return QStringLiteral("labels not closed");
        ++i_;
        series += u'{' + parts.join(u',') + u'}';
        return {};
    }
    // From the opening quote to past the closing one; only \\, \" and \n escaped.
    bool quoted(QString& value) {
        for (++i_; i_ < s_.size(); ++i_) {
            const QChar c = s_[i_];
            if (c == u'"') {
                ++i_;
                return true;
            }
            if (c != u'\\') {
                value += c;
                continue;
            }
            // A backslash at the end of the line, or one followed by anything but n, a backslash
            // or a quote, makes the value invalid.
            if (++i_ >= s_.size()) return false;
            const QChar e = s_[i_];
            if (e == u'n') value += u'\n';
            else if (e == u'\\' || e == u'"') value += e;
            else return false;
        }
        return false;
    }

    const QString& s_;
    qsizetype i_ = 0;
};

// The family a sample belongs to: its own name, or a summary's or
// histogram's name before the suffix of its extra series.
QString familyOf(const QString& name, const QMap<QString, QString>& types) {
    if (types.contains(name)) return name;
    for (const char* suffix : {"_sum", "_count", "_bucket"}) {
        const QString base = name.chopped(qMin(name.size(), qsizetype(qstrlen(suffix))));
        if (name.endsWith(QLatin1String(suffix)) && types.contains(base)) {
            const QString type = types.value(base);
            // A summary owns its _sum and _count series but not _bucket, and a histogram owns all
            // three. With a summary rpc, rpc_count belongs to rpc, while rpc_bucket stays a family
            // of its own.
            if (type == QLatin1String("summary") && qstrcmp(suffix, "_bucket") != 0) return base;
            if (type == QLatin1String("histogram")) return base;
        }
    }
    return name;
}
}  // namespace

PromText PromText::parse(const QByteArray& text) {
    PromText p;
    if (!text.isEmpty() && !text.endsWith('\n')) p.errors << QStringLiteral("the last line has no line feed");
    const QString all = QString::fromUtf8(text);
    // Decoding and then encoding again must give back the same bytes; fromUtf8 replaces invalid
    // sequences, so they show up as a difference.
    if (all.toUtf8() != text) p.errors << QStringLiteral("not UTF-8");
    QStringList lines = all.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    QString current;  // the family whose samples are being read
    QSet<QString> done;  // families whose samples have ended
    // Switches the current family. A family that was already left and comes back is reported, so a
    // family's HELP, TYPE and sample lines must all be consecutive.
    const auto enter = [&](const QString& family, const QString& line) {
        if (family == current) return;
        if (done.contains(family)) p.errors << QStringLiteral("samples of %1 not together: %2").arg(family, line);
        if (!current.isEmpty()) done.insert(current);
        current = family;
    };
    for (const QString& line : lines) {
        if (line.startsWith(u'#')) {
            const QStringList words = line.split(u' ');
            const QString keyword = words.value(1), name = words.value(2);
            // Words are split on single blanks, so "# TYPE name type" has the keyword at 1, the
            // name at 2 and the type at 3; any other # line is a plain comment.
            if (keyword != QLatin1String("HELP") && keyword != QLatin1String("TYPE")) continue;  // a comment
            if (!kMetricName.match(name).hasMatch()) p.errors << QStringLiteral("name: ") + line;
            enter(name, line);
            if (keyword == QLatin1String("TYPE")) {
                // A second TYPE, or a TYPE after an unlabelled sample of that name, is reported,
                // but the later type still replaces the earlier one.
                if (p.types.contains(name) || p.samples.contains(name)) p.errors << QStringLiteral("TYPE again or late: ") + line;
                if (words.size() != 4 || !kTypes.contains(words[3])) p.errors << QStringLiteral("type: ") + line;
                p.types[name] = words.value(3);
            } else {
                if (p.help.contains(name)) p.errors << QStringLiteral("HELP again: ") + line;
                QString help = line.section(u' ', 3);
                p.help[name] = help.replace(QStringLiteral("\\n"), QStringLiteral("\n")).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            }
            continue;
        }
        if (line.trimmed().isEmpty()) continue;
        QString name, series;
        double value = 0;
        const QString error = SampleLine(line).read(name, series, value);
        if (!error.isEmpty()) {
            p.errors << error + QStringLiteral(": ") + line;
            continue;
        }
        // The family is found from the TYPE lines read so far, which is why a TYPE must come
        // before its samples.
        enter(familyOf(name, p.types), line);
        if (p.samples.contains(series)) p.errors << QStringLiteral("series again: ") + line;
        p.samples[series] = value;
    }
    return p;
}

QStringList promtoolComplaints(const QByteArray& text, bool& found) {
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    found = !promtool.isEmpty();
    if (!found) return {};
    QProcess p;
    p.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    p.write(text);
    p.closeWriteChannel();
    // After 30 s without an exit, a single complaint is returned instead of the output; on any
    // other failure the non-empty lines of standard error, then standard output, are returned.
    if (!p.waitForFinished(30000)) return {QStringLiteral("promtool did not finish")};
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return {};
    return QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}
