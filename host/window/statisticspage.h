#pragma once
#include <QWidget>

class Core;
class QFormLayout;
class QLabel;
class QTableWidget;

// The tab "Statistiek": the live counters of the core, refreshed once a second.
class StatisticsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int RefreshMs = 1000;

    explicit StatisticsPage(Core& core, QWidget* parent = nullptr);

    void refresh();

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
};
