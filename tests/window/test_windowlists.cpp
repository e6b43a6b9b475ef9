// The lists, indicators and message fields that follow the core's state.
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QtTest>

#include "host/window/indicator.h"
#include "tests/window/windowfixture.h"

namespace {
// Reads the display text of column 0 for each top-level row, so a model's content can be compared
// with a QStringList.
QStringList rowsOf(const QAbstractItemModel* model) {
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) rows << model->index(r, 0).data().toString();
    return rows;
}
}  // namespace

class TestWindowLists : public QObject {
    Q_OBJECT
private slots:
    void queueListFollowsItsQueue_data();
    void queueListFollowsItsQueue();
    void queueListShowsEntriesAlreadyThere();
    void logListFollowsTheLog();
    void logListShowsTheNewestLineWhole();
    void longQueue();
    void connectionsAndIndicators();
    void pakketFields();
};

// The counts column holds the texts for none, one and several. The several form carries %1 for the
// number: "%1 berichten" with 4 gives "4 berichten".
void TestWindowLists::queueListFollowsItsQueue_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("counts");  // none, one, several
    QTest::newRow("VelaQIn") << "VelaQIn" << "Berichten van de driver die nog verwerkt worden, de oudste bovenaan"
                             << QStringList{"geen berichten", "1 bericht", "%1 berichten"};
    QTest::newRow("VelaQOut") << "VelaQOut" << "Opdrachten die nog naar de driver gaan, de eerstvolgende bovenaan"
                              << QStringList{"geen opdrachten", "1 opdracht", "%1 opdrachten"};
}

// The list follows its queue entry by entry, and the line above it says
// what it holds and how many.
void TestWindowLists::queueListFollowsItsQueue() {
    QFETCH(QString, list);
    QFETCH(QString, heading);
    QFETCH(QStringList, counts);
    WindowFixture f;
    // The list name picks the queue: VelaQIn takes the core's inbound queue, and any other row
    // takes the outbound one.
    MessageQueue& queue = list == u"VelaQIn" ? f.core->inbound() : f.core->outbound();
    QAbstractItemModel* model = f.child<QListView>(list)->model();
    // The model tester watches every change the queue drives through the model and fails the test
    // on an inconsistent signal sequence or model state.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(f.child<QLabel>(list + QStringLiteral("Kop"))->text(), heading);
    auto* count = f.child<QLabel>(list + QStringLiteral("Aantal"));
    QCOMPARE(count->text(), counts[0]);
    // Four appends must give four rows in queue order and the several form with 4.
    for (const char* text : {"een", "twee", "drie", "vier"}) queue.append(QString::fromLatin1(text));
    QCOMPARE(rowsOf(model), queue.toStringList());
    QCOMPARE(count->text(), counts[2].arg(4));
    // Taking two from the head leaves drie and vier. Appending vijf and then taking one more
    // checks removal at the head and addition at the tail together.
    queue.takeFirst();
    queue.takeFirst();
    QCOMPARE(rowsOf(model), QStringList({"drie", "vier"}));
    QCOMPARE(count->text(), counts[2].arg(2));
    queue.append(QStringLiteral("vijf"));
    queue.takeFirst();
    QCOMPARE(rowsOf(model), QStringList({"vier", "vijf"}));
    // Clearing drops the list to zero rows and shows the none text. A single new entry then uses
    // the singular text counts[1], not the several form with 1.
    queue.clear();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(count->text(), counts[0]);
    queue.append(QStringLiteral("zes"));
    QCOMPARE(rowsOf(model), QStringList({"zes"}));
    QCOMPARE(count->text(), counts[1]);
}

// The window is built only after an entry is queued and a line is logged. So the lists must pick
// up what is already there when the window is created, not only what arrives later.
void TestWindowLists::queueListShowsEntriesAlreadyThere() {
    CoreFixture f;
    f.core->outbound().append(QStringLiteral("al in de rij"));
    f.ctx().log.Logger(QStringLiteral("M-> al gelogd"));
    THoofdscherm window(*f.core);
    QCOMPARE(rowsOf(window.findChild<QListView*>(QStringLiteral("VelaQOut"))->model()), QStringList({"al in de rij"}));
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("VelaQOutAantal"))->text(), QStringLiteral("1 opdracht"));
    QCOMPARE(rowsOf(window.findChild<QListView*>(QStringLiteral("RamLog"))->model()), f.ctx().log.lines());
}

// The clock moves one second between the two lines, so the rows read 13:45:07 and 13:45:08. Each
// row is the logged text prefixed with day, month and time.
void TestWindowLists::logListFollowsTheLog() {
    WindowFixture f;
    Log& log = f.ctx().log;
    auto* view = f.child<QListView>(QStringLiteral("RamLog"));
    QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    log.Logger(QStringLiteral("M-> Verbinding opgebouwd -> "));
    f.clock.advanceSeconds(1);
    log.Logger(QStringLiteral("<-- 00000000_MR012010300[]"));
    QCOMPARE(rowsOf(view->model()),
             QStringList({"05-01 13:45:07 M-> Verbinding opgebouwd -> ", "05-01 13:45:08 <-- 00000000_MR012010300[]"}));
    // Clearing the log empties the list, and lines logged after that still reach the model.
    log.clear();
    QCOMPARE(view->model()->rowCount(), 0);
    log.Logger(QStringLiteral("na het legen"));
    QCOMPARE(view->model()->rowCount(), 1);
}

// Following the newest entries, the last line is in full sight, also when
// a long line brings up the horizontal scroll bar; scrolled up, the view
// stays where the user left it.
void TestWindowLists::logListShowsTheNewestLineWhole() {
    WindowFixture f;
    f.window.show();
    f.window.tabs()->setCurrentWidget(f.page(QStringLiteral("Logboek")));
    auto* view = f.child<QListView>(QStringLiteral("RamLog"));
    Log& log = f.ctx().log;
    // Only a one-pixel column at the left edge must fit, so a line running off to the right still
    // counts as whole if its full height is inside the viewport. An invalid rect counts as not
    // whole.
    auto newestWhole = [view] {
        const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
        const QRect shown = view->visualRect(last);
        return shown.isValid() && view->viewport()->rect().contains(QRect(0, shown.top(), 1, shown.height()));
    };
    // 200 lines are logged, more than the view can show at once, so the view has to follow the
    // end. QTRY gives any queued scrolling time to take effect.
    for (int i = 0; i < 200; ++i) log.Logger(QStringLiteral("<-- 00000000_MR01201010[%1]").arg(i));
    QTRY_VERIFY(newestWhole());
    // Lines that came while another tab was in front.
    f.window.tabs()->setCurrentWidget(f.page(QStringLiteral("Instellingen")));
    // Lines logged while Instellingen is in front must still be followed to the end once Logboek
    // is shown again.
    for (int i = 0; i < 100; ++i) log.Logger(QStringLiteral("<-- 00000000_MR01501010[%1]").arg(i));
    QCoreApplication::processEvents();
    f.window.tabs()->setCurrentWidget(f.page(QStringLiteral("Logboek")));
    QTRY_VERIFY(newestWhole());
    // A 400-character line brings up the horizontal scroll bar. The checks after it require that
    // the newest line stays whole with the bar shown and after one more line.
    log.Logger(QStringLiteral("--> _CS_RDT2_MS01201021[") + QString(400, u'x') + u']');
    QTRY_VERIFY(view->horizontalScrollBar()->isVisible());
    QTRY_VERIFY(newestWhole());
    log.Logger(QStringLiteral("M-> na de lange regel"));
    QTRY_VERIFY(newestWhole());

    // Scrolled back to 10, a new line raises the maximum by one while the value stays at 10:
    // following stops once the user leaves the end.
    QScrollBar* bar = view->verticalScrollBar();
    const int end = bar->maximum();
    bar->setValue(10);
    log.Logger(QStringLiteral("M-> terwijl de gebruiker terugleest"));
    QTRY_COMPARE(bar->maximum(), end + 1);
    QCOMPARE(bar->value(), 10);
    bar->setValue(bar->maximum());  // back at the end: following again
    log.Logger(QStringLiteral("M-> weer de nieuwste"));
    QTRY_VERIFY(newestWhole());
}

void TestWindowLists::longQueue() {
    WindowFixture f;
    f.window.show();
    f.window.tabs()->setCurrentWidget(f.page(QStringLiteral("Verzenden")));
    MessageQueue& queue = f.core->outbound();
    // 100000 entries test the list with a long queue. Uniform item sizes are required, so the view
    // can size rows without measuring each one.
    constexpr int kEntries = 100000;
    for (int i = 0; i < kEntries; ++i)
        queue.append(QStringLiteral("_CS_RDT2_MS012%1[]").arg(i, 6, 10, QLatin1Char('0')));
    auto* view = f.child<QListView>(QStringLiteral("VelaQOut"));
    QVERIFY(view->uniformItemSizes());
    QCoreApplication::processEvents();
    QCOMPARE(view->model()->rowCount(), kEntries);
    // Three removals from the head, each followed by event processing, leave 100000 - 3 = 99997
    // rows and the count text "99997 opdrachten".
    for (int i = 0; i < 3; ++i) {
        queue.takeFirst();  // as the sender does at each tick
        QCoreApplication::processEvents();
    }
    QCOMPARE(view->model()->rowCount(), kEntries - 3);
    QCOMPARE(f.child<QLabel>(QStringLiteral("VelaQOutAantal"))->text(), QStringLiteral("99997 opdrachten"));
    // Spot checks at the first and last remaining row confirm the model still matches the queue
    // after the head removals. Row kEntries - 4 is the last of the 99997.
    QCOMPARE(view->model()->index(0, 0).data().toString(), queue.first());
    QCOMPARE(view->model()->index(kEntries - 4, 0).data().toString(), queue.at(kEntries - 4));
    view->scrollToBottom();
    QCoreApplication::processEvents();
    // The last row is in sight, whatever the height of the view.
    const QModelIndex lastRow = view->model()->index(view->model()->rowCount() - 1, 0);
    // After scrollToBottom, the last row's rect must lie wholly inside the viewport.
    QVERIFY(view->viewport()->rect().contains(view->visualRect(lastRow)));
    queue.clear();
    QCoreApplication::processEvents();
    QCOMPARE(view->model()->rowCount(), 0);
}

void TestWindowLists::connectionsAndIndicators() {
    WindowFixture f;
    State& state = f.ctx().state;
    auto* led1 = f.child<Indicator>(QStringLiteral("JvLED1"));
    auto* led2 = f.child<Indicator>(QStringLiteral("JvLED2"));
    auto* led3 = f.child<Indicator>(QStringLiteral("JvLED3"));
    QVERIFY(!led1->isOn() && !led2->isOn() && !led3->isOn());
    auto captionShown = [&](const QString& text) {
        for (QLabel* label : f.page(QStringLiteral("Instellingen"))->findChildren<QLabel*>())
            if (label->text() == text) return true;
        return false;
    };
    QVERIFY(captionShown(QStringLiteral("VELA DRIVER ACTIEF")));
    QVERIFY(captionShown(QStringLiteral("Server status")));

    f.window.show();
    QCoreApplication::processEvents();
    // Lamp positions are taken after show and the first event pass, so the later comparisons catch
    // any lamp that moves when its state changes.
    const QRect lampAt = led3->geometry(), serverLampAt = led1->geometry();

    // These fields reach the window only on notify(). Together they must fill the connections list
    // and light all three lamps, and JvLED3Caption must go to the LaatsteStatus field.
    state.RamConnections = {QStringLiteral("127.0.0.1")};
    state.DriverActief = true;
    state.JvLED1 = true;
    state.DatabaseOpen = true;
    state.JvLED3Caption = QStringLiteral("0030001");
    state.notify();
    QCoreApplication::processEvents();
    // The lamps stay where they were, and the lamp keeps its caption: the
    // code of the last status button stands in its own labelled field.
    QCOMPARE(led3->geometry(), lampAt);
    QCOMPARE(led1->geometry(), serverLampAt);
    QCOMPARE(rowsOf(f.child<QListView>(QStringLiteral("RamConnections"))->model()), QStringList({"127.0.0.1"}));
    QVERIFY(led1->isOn() && led2->isOn() && led3->isOn());
    QVERIFY(captionShown(QStringLiteral("VELA DRIVER ACTIEF")));
    // The status code must not appear as the text of any label on Instellingen. It must appear
    // only in the read-only LaatsteStatus field, which a "Laatste status" label names as its
    // buddy.
    QVERIFY(!captionShown(QStringLiteral("0030001")));
    auto* lastStatus = f.child<QLineEdit>(QStringLiteral("LaatsteStatus"));
    QCOMPARE(lastStatus->text(), QStringLiteral("0030001"));
    QVERIFY(lastStatus->isReadOnly());
    bool labelled = false;
    for (QLabel* label : f.page(QStringLiteral("Instellingen"))->findChildren<QLabel*>())
        labelled |= label->buddy() == lastStatus && label->text() == QStringLiteral("Laatste status");
    QVERIFY(labelled);

    // The database open but busy: the lamp warns and says why.
    QVERIFY(!led2->isWarning());
    // With DatabaseBezet set on an open database, the lamp stays lit but warns, and its tooltip
    // starts with the reason. Clearing the flag restores the plain "Database open" tooltip.
    state.DatabaseBezet = true;
    state.notify();
    QCoreApplication::processEvents();
    QVERIFY(led2->isOn() && led2->isWarning());
    QVERIFY(led2->toolTip().startsWith(QStringLiteral("Database bezet")));
    state.DatabaseBezet = false;
    state.notify();
    QCoreApplication::processEvents();
    QVERIFY(!led2->isWarning());
    QCOMPARE(led2->toolTip(), QStringLiteral("Database open"));

    // A change made without notice shows at the next refresh.
    state.RamConnections.clear();
    state.DriverActief = false;
    QTRY_VERIFY(!led3->isOn());
    QCOMPARE(f.child<QListView>(QStringLiteral("RamConnections"))->model()->rowCount(), 0);
}

void TestWindowLists::pakketFields() {
    WindowFixture f;
    QWidget* page = f.page(QStringLiteral("Pakket"));
    auto field = [&](const char* name) { return page->findChild<QLineEdit*>(QString::fromLatin1(name)); };
    // Every field the message fills has its caption; none stands there empty for good.
    const std::pair<const char*, const char*> captioned[] = {
        {"Pakket", "Pakket"},       {"Identifier", "Identifier"},     {"Status", "Status"},
        {"Ritnummer", "Ritnummer"}, {"Breedtegraad", "Breedtegraad"}, {"Lengtegraad", "Lengtegraad"},
        {"VeldA", "Veld A (datum)"}, {"VeldB", "Veld B (tijd)"},      {"Nummer", "Nummer"},
        {"Kaart", "Kaart"},         {"Extra", "Extra"}};
    // The page must hold exactly eleven line edits, each one read-only with a label of the given
    // caption as its buddy. No Functie or Vloot field may exist.
    QCOMPARE(page->findChildren<QLineEdit*>().size(), qsizetype(std::size(captioned)));
    for (const auto& [name, caption] : captioned) {
        QVERIFY2(field(name) && field(name)->isReadOnly(), name);
        bool labelled = false;
        for (QLabel* label : page->findChildren<QLabel*>())
            labelled |= label->buddy() == field(name) && label->text() == QString::fromLatin1(caption);
        QVERIFY2(labelled, name);
    }
    QVERIFY(!field("Functie") && !field("Vloot"));
    OntvangenBericht b;
    b.Pakket = QStringLiteral("_MR");
    b.Identifier = QStringLiteral("012/01");
    b.Status = QStringLiteral("Chauffeur in dienst (staand)");
    b.VeldA = QStringLiteral("FFFFFFFFFF");
    b.VeldB = QStringLiteral("12345678");
    b.Breedtegraad = QStringLiteral("+52.37021");
    b.Lengtegraad = QStringLiteral("+004.89516");
    b.Ritnummer = QStringLiteral("123456");
    b.Nummer = QStringLiteral("0001");
    b.Kaart = QStringLiteral("00001234");
    b.Extra = QStringLiteral("x");
    b.items = QStringList({"00000000_MR012010300", "FFFFFFFFFF012", "12345678"});
    // showBericht must put each message field into the line edit of the same name, and the raw
    // items into OntvangenPakket, one item per row.
    f.window.showBericht(b);
    const std::pair<const char*, QString> expected[] = {{"Identifier", b.Identifier},
                                                        {"Ritnummer", b.Ritnummer},
                                                        {"Breedtegraad", b.Breedtegraad},
                                                        {"Lengtegraad", b.Lengtegraad},
                                                        {"VeldA", b.VeldA},
                                                        {"VeldB", b.VeldB},
                                                        {"Status", b.Status},
                                                        {"Nummer", b.Nummer},
                                                        {"Kaart", b.Kaart},
                                                        {"Extra", b.Extra},
                                                        {"Pakket", b.Pakket}};
    for (const auto& [name, text] : expected) QCOMPARE(field(name)->text(), text);
    QCOMPARE(rowsOf(f.child<QListView>(QStringLiteral("OntvangenPakket"))->model()), b.items);

    // The dispatcher's signal shows its record, here the empty one.
    emit f.core->dispatcher().shown(f.core->dispatcher().bericht());
    for (const auto& [name, text] : expected) QCOMPARE(field(name)->text(), QString());
    QCOMPARE(f.child<QListView>(QStringLiteral("OntvangenPakket"))->model()->rowCount(), 0);
}

QTEST_MAIN(TestWindowLists)
#include "test_windowlists.moc"
