// The window at the sizes operators give it: its minimum, a 1024x768 screen
// at 125 % (run a second time with QT_SCALE_FACTOR=1.25), and maximised on a
// large screen. On every tab every widget a layout places lies inside the
// window and none overlaps another, every tab of the bar is in sight without
// scroll arrows, and every column of a table is whole.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QHeaderView>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QLabel>
#include <QtTest>

#include "tests/window/windowfixture.h"

namespace {
bool placedBy(const QLayout* layout, const QWidget* w) {
    if (!layout) return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w) return true;
        if (item->layout() && placedBy(item->layout(), w)) return true;
    }
    return false;
}

// The widgets a layout places on the current tab and below it, shown; the
// inner parts of lists, tables and charts are theirs to place.
QList<QWidget*> placedWidgets(QWidget* page) {
    QList<QWidget*> found;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || !w->parentWidget() || !placedBy(w->parentWidget()->layout(), w)) continue;
        bool inner = false;
        for (QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
            if (qobject_cast<QAbstractScrollArea*>(p)) inner = true;
        if (!inner) found << w;
    }
    return found;
}

QString describe(const QWidget* w) {
    return QStringLiteral("%1 (%2) at %3,%4 %5x%6")
        .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()))
        .arg(w->x())
        .arg(w->y())
        .arg(w->width())
        .arg(w->height());
}

// The bar without scroll arrows, inside the window, and each tab's caption
// with the room the style gives it.
void checkTabBar(THoofdscherm& window) {
    QTabBar* bar = window.tabs()->tabBar();
    for (const QToolButton* arrow : bar->findChildren<QToolButton*>())
        QVERIFY2(!arrow->isVisible(), "scroll arrows on the tab bar");
    QVERIFY(window.rect().contains(QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size())));
    for (int t = 0; t < bar->count(); ++t) {
        QVERIFY2(bar->rect().contains(bar->tabRect(t)),
                 qPrintable(bar->tabText(t) + QStringLiteral(": tab out of sight")));
        QStyleOptionTab option;
        option.initFrom(bar);
        option.rect = bar->tabRect(t);
        option.text = bar->tabText(t);
        option.shape = bar->shape();
        const QRect text = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
        QVERIFY2(text.width() >= bar->fontMetrics().horizontalAdvance(bar->tabText(t)),
                 qPrintable(bar->tabText(t) + QStringLiteral(": caption cut off")));
    }
}

// Every column of a table on the page as wide as its header asks and in
// sight without scrolling sideways.
void checkTables(QWidget* page, const QString& tab) {
    for (QTableView* table : page->findChildren<QTableView*>()) {
        if (!table->isVisible()) continue;
        const QHeaderView* header = table->horizontalHeader();
        for (int c = 0; c < header->count(); ++c) {
            const QString column = tab + QStringLiteral(": column ") +
                                   table->model()->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                     qPrintable(column + QStringLiteral(" cut off")));
            QVERIFY2(header->sectionViewportPosition(c) >= 0 &&
                         header->sectionViewportPosition(c) + header->sectionSize(c) <= table->viewport()->width(),
                     qPrintable(column + QStringLiteral(" out of sight")));
        }
    }
}

// Every tab's placed widgets inside the window, siblings apart, every tab of
// the tab bar in sight and every table whole.
void checkEveryTab(THoofdscherm& window) {
    checkTabBar(window);
    if (QTest::currentTestFailed()) return;
    QTabWidget* tabs = window.tabs();
    const QRect inside = window.rect();
    for (int t = 0; t < tabs->count(); ++t) {
        tabs->setCurrentIndex(t);
        QCoreApplication::processEvents();
        QWidget* page = tabs->widget(t);
        const QList<QWidget*> widgets = placedWidgets(page);
        QVERIFY2(!widgets.isEmpty(), qPrintable(tabs->tabText(t)));
        for (QWidget* w : widgets) {
            const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
            QVERIFY2(inside.contains(r), qPrintable(tabs->tabText(t) + QStringLiteral(": ") + describe(w) + QStringLiteral(" outside")));
            QVERIFY2(w->width() > 0 && w->height() > 0, qPrintable(tabs->tabText(t) + QStringLiteral(": ") + describe(w)));
            for (QWidget* other : widgets)
                if (other != w && other->parentWidget() == w->parentWidget())
                    QVERIFY2(!w->geometry().intersects(other->geometry()),
                             qPrintable(tabs->tabText(t) + QStringLiteral(": ") + describe(w) + QStringLiteral(" overlaps ") + describe(other)));
        }
        checkTables(page, tabs->tabText(t));
        if (QTest::currentTestFailed()) return;
    }
    for (QWidget* w : window.findChild<QWidget*>(QStringLiteral("ToolBar"))->findChildren<QWidget*>()) {
        const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
        QVERIFY2(inside.contains(r), qPrintable(describe(w)));
    }
}
}  // namespace

class TestWindowLayout : public QObject {
    Q_OBJECT
private slots:
    void growsAndShrinks();
    void atItsMinimum();
    void onA1024x768ScreenAt125Percent();
    void maximised();
    void longLogLineReadable();
    void signTabsSayWhatTheyHold();
};

void TestWindowLayout::growsAndShrinks() {
    WindowFixture f;
    f.window.show();
    QVERIFY(f.window.minimumSize() != f.window.maximumSize());
    QVERIFY(f.window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!f.window.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    // The log takes the room the window gains.
    f.window.tabs()->setCurrentIndex(2);
    QWidget* log = f.child(QStringLiteral("RamLog"));
    f.window.resize(f.window.minimumSize());
    QCoreApplication::processEvents();
    const QSize small = log->size();
    f.window.resize(f.window.minimumSize() + QSize(300, 200));
    QCoreApplication::processEvents();
    QCOMPARE(log->size(), small + QSize(300, 200));
}

void TestWindowLayout::atItsMinimum() {
    WindowFixture f;
    f.window.show();
    f.window.resize(f.window.minimumSize());
    QCOMPARE(f.window.size(), f.window.minimumSize());
    checkEveryTab(f.window);
}

// The screen of 1024x768 pixels at 125 % gives the window 819x614 points,
// less a task bar and the window's frame: 819x560.
void TestWindowLayout::onA1024x768ScreenAt125Percent() {
    WindowFixture f;
    f.window.show();
    const qreal scale = f.window.devicePixelRatioF();
    const QSize room(int(1024 / scale), int(768 / scale) - 54);
    QVERIFY2(f.window.minimumWidth() <= room.width() && f.window.minimumHeight() <= room.height(),
             qPrintable(QStringLiteral("minimum %1x%2 at scale %3")
                            .arg(f.window.minimumWidth())
                            .arg(f.window.minimumHeight())
                            .arg(scale)));
    f.window.resize(room);
    QCOMPARE(f.window.size(), room);
    checkEveryTab(f.window);
}

void TestWindowLayout::maximised() {
    WindowFixture f;
    f.window.showMaximized();
    QCoreApplication::processEvents();
    QVERIFY(f.window.isMaximized());
    f.window.showNormal();
    f.window.resize(1920, 1080);  // the size a maximised window has on a large screen
    QCOMPARE(f.window.size(), QSize(1920, 1080));
    checkEveryTab(f.window);
}

// A line longer than the log is wide: its row's tooltip and, once chosen,
// the line below the log show it whole.
void TestWindowLayout::longLogLineReadable() {
    WindowFixture f;
    const QString text = QStringLiteral("M-> Rit 1001 naar wagen 012: Mevr. M. van den Berg-Achterberg, ") +
                         QString(200, u'x') + QStringLiteral(" einde");
    f.ctx().log.Logger(text);
    f.window.show();
    f.window.tabs()->setCurrentIndex(2);
    auto* view = f.child<QAbstractItemView>(QStringLiteral("RamLog"));
    const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
    QVERIFY(last.data(Qt::ToolTipRole).toString().endsWith(text));
    view->setCurrentIndex(last);
    auto* line = f.child<QLabel>(QStringLiteral("RamLogRegel"));
    QVERIFY(line->isVisible());
    QVERIFY(line->text().endsWith(text));
    QVERIFY(line->wordWrap());
    QVERIFY(line->width() <= f.window.width());
}

// The tabs whose caption is a sign have a tooltip in words; the others say it already.
void TestWindowLayout::signTabsSayWhatTheyHold() {
    WindowFixture f;
    QTabWidget* tabs = f.window.tabs();
    QStringList tips;
    for (int t = 0; t < tabs->count(); ++t) {
        const bool sign = tabs->tabText(t).size() == 1;
        QCOMPARE(tabs->tabToolTip(t).isEmpty(), !sign);
        if (sign) tips << tabs->tabToolTip(t);
    }
    QCOMPARE(tips, (QStringList{"Instellingen voor de PZN-bestanden en de diensten", "Instellingen van de statuscodes",
                                "De onderdelen van het laatst ontvangen bericht"}));
}

QTEST_MAIN(TestWindowLayout)
#include "test_windowlayout.moc"
