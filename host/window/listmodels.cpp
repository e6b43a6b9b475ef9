#include "listmodels.h"
#include "log.h"
#include "../../link/messagequeue.h"
#include <QListView>
#include <QScrollBar>
#include <QTimer>
#include <memory>

int FollowingListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant FollowingListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
    const qsizetype i = qsizetype(index.row()) - droppedAhead_;
    return i < 0 ? QString() : entry(i);
}

void FollowingListModel::follow(qsizetype sourceSize) {
    beginResetModel();
    rows_ = int(sourceSize);
    droppedAhead_ = 0;
    endResetModel();
}

void FollowingListModel::sourceAppended() {
    beginInsertRows({}, rows_, rows_);
    ++rows_;
    endInsertRows();
}

void FollowingListModel::sourceRemovedFirst() {
    if (rows_ == 0) return;
    droppedAhead_ = 1;
    beginRemoveRows({}, 0, 0);
    --rows_;
    droppedAhead_ = 0;
    endRemoveRows();
}

void FollowingListModel::sourceInsertedFirst() {
    beginInsertRows({}, 0, 0);
    ++rows_;
    endInsertRows();
}

void FollowingListModel::sourceCleared() { follow(0); }

LogListModel::LogListModel(const Log& log, QObject* parent) : FollowingListModel(parent), log_(log) {
    follow(log.count());
    connect(&log, &Log::appended, this, &LogListModel::sourceAppended);
    connect(&log, &Log::cleared, this, &LogListModel::sourceCleared);
}

QString LogListModel::entry(qsizetype i) const { return log_.lines().at(i); }

QueueListModel::QueueListModel(const MessageQueue& queue, QObject* parent)
    : FollowingListModel(parent), queue_(queue) {
    follow(queue.size());
    connect(&queue, &MessageQueue::appended, this, &QueueListModel::sourceAppended);
    connect(&queue, &MessageQueue::removedFirst, this, &QueueListModel::sourceRemovedFirst);
    connect(&queue, &MessageQueue::insertedFirst, this, &QueueListModel::sourceInsertedFirst);
    connect(&queue, &MessageQueue::cleared, this, &QueueListModel::sourceCleared);
}

QString QueueListModel::entry(qsizetype i) const { return queue_.at(i); }

QListView* textListView(const QString& name, QAbstractItemModel* model, QWidget* parent) {
    auto* view = new QListView(parent);
    view->setObjectName(name);
    view->setModel(model);
    model->setParent(view);
    view->setUniformItemSizes(true);  // keeps layout cheap for 100,000 rows
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return view;
}

void followTail(QListView* view) {
    struct Tail {
        bool atEnd = true;
        bool scrollPending = false;
    };
    auto tail = std::make_shared<Tail>();
    QAbstractItemModel* model = view->model();
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, view, [view, tail] {
        const QScrollBar* bar = view->verticalScrollBar();
        tail->atEnd = tail->scrollPending || bar->value() == bar->maximum();
    });
    // Scrolling lays the view out at once; one scroll per burst of lines keeps that cheap.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, [view, tail] {
        if (!tail->atEnd || tail->scrollPending) return;
        tail->scrollPending = true;
        QTimer::singleShot(0, view, [view, tail] {
            tail->scrollPending = false;
            view->scrollToBottom();
        });
    });
}
