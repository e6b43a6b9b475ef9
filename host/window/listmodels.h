#pragma once
#include <QAbstractListModel>

class Log;
class MessageQueue;
class QListView;
class QWidget;

// A read-only list of texts that follows its source entry by entry, so a
// long list costs nothing per change. The source has already changed when
// its signal arrives; the model keeps its own row count and the front entry
// the source dropped ahead of the view, so the rows it reports
// during a change are those the view still expects.
class FollowingListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    virtual QString entry(qsizetype i) const = 0;
    void follow(qsizetype sourceSize);  // starts from the source as it is
    void sourceAppended();
    void sourceRemovedFirst();
    void sourceInsertedFirst();
    void sourceCleared();

private:
    int rows_ = 0;
    int droppedAhead_ = 0;
};

// The log RamLog.
class LogListModel : public FollowingListModel {
    Q_OBJECT
public:
    explicit LogListModel(const Log& log, QObject* parent = nullptr);

protected:
    QString entry(qsizetype i) const override;

private:
    const Log& log_;
};

// A message queue: VelaQIn or VelaQOut.
class QueueListModel : public FollowingListModel {
    Q_OBJECT
public:
    explicit QueueListModel(const MessageQueue& queue, QObject* parent = nullptr);

protected:
    QString entry(qsizetype i) const override;

private:
    const MessageQueue& queue_;
};

// A list view for long lists of single lines; named after the list it shows.
QListView* textListView(const QString& name, QAbstractItemModel* model, QWidget* parent = nullptr);

// Keeps the view scrolled to its last row, shown whole, while the user has
// not scrolled away from it.
void followTail(QListView* view);

// The line above a list: what it holds on the left, how many lines on the
// right ("geen berichten", "1 bericht", "12 berichten"), following the list.
// Its labels are named after the list: name + "Kop" and name + "Aantal".
QWidget* listHeading(const QListView* view, const QString& heading, const QString& one, const QString& many);
