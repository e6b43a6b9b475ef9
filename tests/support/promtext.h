#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// A strict reader of Prometheus's text exposition format (version 0.0.4), as
// the node exporter's textfile collector reads it: HELP and TYPE lines, then
// the samples of each family together, names and label values as the format
// allows them, every line ended by a line feed. What it does not accept is
// listed in errors, with the line.
struct PromText {
    QMap<QString, QString> types;  // family name -> counter, gauge, summary, ...
    QMap<QString, QString> help;   // family name -> its HELP text, unescaped
    // Series -> value. A series is written as the name, then the labels in the
    // file's order with their values unescaped: name{a="x",b="y"}.
    QMap<QString, double> samples;
    QStringList errors;

    static PromText parse(const QByteArray& text);
    bool has(const QString& series) const { return samples.contains(series); }
    double value(const QString& series) const { return samples.value(series, -1.0); }
};

// Runs "promtool check metrics" on the text where Debian's prometheus package
// provides promtool; answers its complaints, or an empty list. Sets found to
// whether promtool was there.
QStringList promtoolComplaints(const QByteArray& text, bool& found);
