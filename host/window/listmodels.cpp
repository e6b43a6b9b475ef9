/*
 * Shows the log and the message queues as list models that keep only a row count and read each
 * entry from the source when it is asked for. Each source signal becomes the smallest matching
 * insert, remove or reset notice. The helpers build a read-only list view that owns its model,
 * keep it scrolled to the last row while the user stays there, and put a heading above it that
 * counts the rows.
 */
#include "host/window/listmodels.h"
#include "host/log/log.h"
#include "link/messagequeue.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <memory>

// The count is the model's own rows_, not the source's size, because the source changes before the
// view is told.
int FollowingListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant FollowingListModel::data(const QModelIndex& index, int role) const {
    // The tooltip shows the whole text also where the row is cut off.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid() || index.row() >= rows_) return {};
    // While the first entry is being removed, droppedAhead_ is 1. The source has already lost that
    // entry, but the view still expects the old rows. With A, B, C becoming B, C, row 0 reads as
    // empty and row 1 reads source index 0, which is B.
    const qsizetype i = qsizetype(index.row()) - droppedAhead_;
    return i < 0 ? QString() : entry(i);
}

void FollowingListModel::follow(qsizetype sourceSize) {
    beginResetModel();
    // Resets to the source as it stands now.
    rows_ = int(sourceSize);
    droppedAhead_ = 0;
    endResetModel();
}

void FollowingListModel::sourceAppended() {
    // The new row gets index rows_, the old count, so it lands after the last row.
    beginInsertRows({}, rows_, rows_);
    ++rows_;
    endInsertRows();
}

void FollowingListModel::sourceRemovedFirst() {
    // An empty model has nothing to remove.
    if (rows_ == 0) return;
    // Set before beginRemoveRows so that any data() call during the removal reads the shifted
    // rows. It is cleared before endRemoveRows because by then the count matches the source again.
    droppedAhead_ = 1;
    beginRemoveRows({}, 0, 0);
    --rows_;
    droppedAhead_ = 0;
    endRemoveRows();
}

void FollowingListModel::sourceInsertedFirst() {
    // The source already holds the new first entry, so row r maps straight to source index r.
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
    // The view takes the model as its child, so the model is deleted with the view.
    model->setParent(view);
    view->setUniformItemSizes(true);  // keeps layout cheap for 100,000 rows
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return view;
}

void followTail(QListView* view) {
    // The view follows while its bar stands at the end: the user's scrolling
    // decides. Every change of the range (rows added at the view's next
    // layout, the horizontal bar coming or going, which changes how many rows
    // fit) then moves a following view to the new end, so the newest line is
    // shown whole; no extra layout is forced per line.
    QScrollBar* bar = view->verticalScrollBar();
    // The flag is shared by both handlers and starts true, so a new view follows.
    auto following = std::make_shared<bool>(true);
    QObject::connect(bar, &QScrollBar::valueChanged, view,
                     [bar, following](int value) { *following = value == bar->maximum(); });
    QObject::connect(bar, &QScrollBar::rangeChanged, view, [bar, following](int, int maximum) {
        if (*following) bar->setValue(maximum);
    });
}

QWidget* listHeading(const QListView* view, const QString& heading, const QString& one, const QString& many) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(heading);
    title->setObjectName(view->objectName() + QStringLiteral("Kop"));
    auto* count = new QLabel;
    count->setObjectName(view->objectName() + QStringLiteral("Aantal"));
    layout->addWidget(title);
    layout->addStretch();
    layout->addWidget(count);
    const QAbstractItemModel* model = view->model();
    // The lambda captures by value and is connected with count as its context, so the updates stop
    // when the label goes.
    const auto show = [count, model, one, many] {
        const int n = model->rowCount();
        // For example, 0 rows shows "geen berichten", 1 row shows "1 bericht", and 12 rows show
        // "12 berichten".
        count->setText(n == 0   ? QStringLiteral("geen ") + many
                       : n == 1 ? QStringLiteral("1 ") + one
                                : QStringLiteral("%1 %2").arg(n).arg(many));
    };
    show();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, count, show);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, count, show);
    QObject::connect(model, &QAbstractItemModel::modelReset, count, show);
    return line;
}
