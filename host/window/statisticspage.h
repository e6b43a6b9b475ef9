#pragma once
#include <QWidget>

class Core;
class QFormLayout;
class QLabel;
class QTableWidget;
class QChartView;
class QLineSeries;
class QDateTimeAxis;
class QValueAxis;

// The tab "Statistiek": the live counters of the core, refreshed once a
// second, and a chart of the last hour, refreshed once a minute.
class StatisticsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int RefreshMs = 1000;
    static constexpr int ChartRefreshMs = 60000;

    explicit StatisticsPage(Core& core, QWidget* parent = nullptr);

    void refresh();
    void refreshChart();
    // The kind of an inbound message with what it is ("_MR statusmelding"),
    // and its code with its description ("030 Chauffeur in dienst (staand)").
    static QString kindText(const QString& kind);
    QString codeText(const QString& kind, const QString& code) const;
    // The count axis: from 0 to top in ticks - 1 whole steps.
    struct CountScale {
        qreal top;
        int ticks;
    };
    static CountScale countScale(qreal highest);

private:
    QLabel* addFigure(QFormLayout* form, const char* name, const QString& caption);
    void refreshFigures();
    void refreshMessages();

    Core& core_;
    QLabel* messages_;
    QLabel* refusals_;
    QLabel* commands_;
    QLabel* rows_;
    QLabel* inbound_;
    QLabel* outbound_;
    QLabel* waits_;
    QLabel* longestWait_;
    QLabel* statements_;
    QLabel* slowestStatement_;
    QLabel* lastMessage_;
    QTableWidget* byKind_;
    QChartView* chart_;
    QLineSeries* received_;
    QLineSeries* handled_;
    QLineSeries* inboundSeries_;
    QLineSeries* outboundSeries_;
    QDateTimeAxis* timeAxis_;
    QValueAxis* countAxis_;
    QWidget* chartWidget();
    QTableWidget* kindTable();
};
