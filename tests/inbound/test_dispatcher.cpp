/*
 * Tests that run the inbound dispatcher on a test fleet and check what each received event
 * changes. Most slots are data tables: effectColumns declares seven shared columns, and
 * checkEffects builds a fresh Fleet for each row, applies the row's settings and dispatches one
 * message. It then compares Status, notifications, logs, handler calls and the outbound queue, and
 * confirms the inbound queue ended empty. Other slots use their own columns for the driver flag,
 * status texts, button fields and the position step. The last tests drive the queue tick
 * RamQInTimerTimer directly or through its QTimer, using recordHandled on the shown signal to
 * follow the order in which messages are handled.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "inbound/dispatcher.h"
#include "tests/inbound/fleet.h"

using namespace events;

// The dispatcher on a small fleet: one table of cases per message kind, each
// case checked on everything it may touch (the Status field, status
// notifications, log lines, the calls of the other handlers and the outbound
// queue), so an effect that should not happen is caught as well.
class TestDispatcher : public QObject {
    Q_OBJECT

    static const QString& imei012() {
        // Vehicle 012's imei as the rows without a Voorloopcijfers setting expect it: the prefix
        // followed by the vehicle number. Rows that change Voorloopcijfers spell their own imei.
        static const QString imei = QStringLiteral("FFFFFFFFFF012");
        return imei;
    }

    // Column order and types must match the order in which every effect row streams its values,
    // because QTest binds the streamed values to the columns by position.
    static void effectColumns() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("notifications");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("outbound");
    }

    // Dispatches the row's message in a fresh fleet and checks every effect.
    static void checkEffects() {
        // QFETCH looks each column up by name and type, so these names must stay the same as in
        // effectColumns.
        QFETCH(QStringList, settings);
        QFETCH(QString, message);
        QFETCH(QString, status);
        QFETCH(QStringList, notifications);
        QFETCH(QStringList, logs);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, outbound);
        // A new Fleet for each row, so the settings, database changes and recorded calls of one
        // row cannot leak into the next.
        Fleet f;
        f.apply(settings);
        f.dispatch(message);
        // bericht() holds the last dispatched message, so its Status shows which description the
        // dispatcher chose.
        QCOMPARE(f.core->dispatcher().bericht().Status, status);
        QCOMPARE(f.notifications(), notifications);
        QCOMPARE(f.logTexts(), logs);
        QCOMPARE(f.calls, calls);
        QCOMPARE(f.core->outbound().toStringList(), outbound);
        // Whatever the handlers did, no message may stay behind in the inbound queue.
        QVERIFY(f.core->inbound().isEmpty());
    }

private slots:
    // A tick on an empty queue must emit no shown signal, write no log and leave the items of
    // bericht empty.
    void emptyQueueChangesNothing() {
        Fleet f;
        QSignalSpy shown(&f.core->dispatcher(), &Dispatcher::shown);
        f.core->RamQInTimerTimer();
        QCOMPARE(shown.count(), 0);
        QVERIFY(f.logTexts().isEmpty());
        QVERIFY(f.core->dispatcher().bericht().items.isEmpty());
    }

    void oneMessagePerTickFromTheFront() {
        Fleet f;
        // Capping each tick at one message lets the two ticks below be checked one at a time.
        f.set(QStringLiteral("BerichtenPerTik.Text"), QStringLiteral("1"));
        // The expected items below show what events::event produced: the envelope of kind _MS,
        // vehicle 012 and code 010, then the data item "A" and an empty last item.
        const QString first = events::event(QStringLiteral("_MS"), QStringLiteral("012"), QStringLiteral("010"), QStringLiteral("A"));
        const QString second = events::event(QStringLiteral("_MS"), QStringLiteral("013"), QStringLiteral("021"), QStringLiteral("B"));
        f.core->inbound().append(first);
        f.core->inbound().append(second);
        QSignalSpy shown(&f.core->dispatcher(), &Dispatcher::shown);

        f.core->RamQInTimerTimer();
        // Only the front message is taken; the second stays queued.
        QCOMPARE(f.core->inbound().toStringList(), QStringList{second});
        // b is a reference to the dispatcher's own bericht, so after the second tick it reads the
        // second message's fields without being fetched again.
        const OntvangenBericht& b = f.core->dispatcher().bericht();
        QCOMPARE(b.items, (QStringList{"RDT2VELA_MS01201010", "A", ""}));
        QCOMPARE(b.Status, QStringLiteral("Chat bericht"));
        // Identifier joins the vehicle number and positions 15-16 of the envelope: "012" and "01".
        QCOMPARE(b.Identifier, QStringLiteral("012/01"));
        QCOMPARE(shown.count(), 2);  // the items, then the fields

        f.core->RamQInTimerTimer();
        QVERIFY(f.core->inbound().isEmpty());
        // _MS code 021 is described as "Rit bericht", and Wagen now holds the second message's
        // vehicle 013.
        QCOMPARE(b.Status, QStringLiteral("Rit bericht"));
        QCOMPARE(b.Wagen, QStringLiteral("013"));
    }

    // A handler that fails ends the message: logged "M-> " + message, later
    // steps skipped, the message gone from the queue and the next one kept.
    // (A database that is unavailable rather than refusing the statement
    // keeps the message instead: test_outage.)
    void failingHandlerLeavesTheMessageGone() {
        Fleet f;
        // With Centralist on, button A sub-code 0001 looks the vehicle up; one message per tick
        // keeps the second message queued for the check.
        f.apply({"Centralist.Checked=TRUE", "BerichtenPerTik.Text=1"});
        // Without the wagens table, that lookup fails with the database's missing-table error.
        f.exec(QStringLiteral("drop table wagens"));
        const QString next = mr(QStringLiteral("004"));
        f.core->inbound().append(mr(QStringLiteral("010"), buttonData(QStringLiteral("0001"))));
        f.core->inbound().append(next);

        f.core->RamQInTimerTimer();
        QCOMPARE(f.core->inbound().toStringList(), QStringList{next});
        QCOMPARE(f.logTexts().size(), 1);
        // The single log line must be the "M-> " prefix plus text naming the missing table; the
        // line itself is printed if the check fails.
        QVERIFY2(f.logTexts()[0].startsWith("M-> ") && f.logTexts()[0].contains(missingTableText("wagens")),
                 qPrintable(f.logTexts()[0]));
        QCOMPARE(f.core->dispatcher().bericht().Status, QStringLiteral("Status knop A"));  // R1 ran
        QCOMPARE(f.ctx().state.JvLED3Caption, QStringLiteral("VELA DRIVER ACTIEF"));     // R2 did not
    }

    // Delivery reports (_MA): code 000 refuses the message with a notification, a log and a
    // WeigeringBericht call for the imei, 001 only logs, and other codes only set Status to the
    // raw code.
    void deliveryReport_data() {
        effectColumns();
        const QString refused = QStringLiteral("WeigeringBericht ") + imei012();
        // String literals in a row become QString through QTestData's const char* overload, which
        // matches the QString columns.
        QTest::newRow("000 not delivered") << QStringList{} << events::event("_MA", "012", "000", "")
                                           << "Bericht niet aangekomen"
                                           << QStringList{"100: Weigering bericht wagen 012"}
                                           << QStringList{"Bericht niet aangekomen in wagen 012"}
                                           << QStringList{refused} << QStringList{};
        // Voorloopcijfers "AB" makes the imei "AB012", so the prefix is read from the settings in
        // force at dispatch.
        QTest::newRow("000 imei from the current Voorloopcijfers")
            << QStringList{"Voorloopcijfers.Text=AB"} << events::event("_MA", "012", "000", "") << "Bericht niet aangekomen"
            << QStringList{"100: Weigering bericht wagen 012"} << QStringList{"Bericht niet aangekomen in wagen 012"}
            << QStringList{"WeigeringBericht AB012"} << QStringList{};
        // 001 has no description, so Status repeats the code itself.
        QTest::newRow("001 technical event")
            << QStringList{} << events::event("_MA", "012", "001", "") << "001" << QStringList{}
            << QStringList{"M-> Technische event ontvangst -> 012"} << QStringList{} << QStringList{};
        // Code 002 is only displayed: Status "002" and no other effect.
        QTest::newRow("other code: display only")
            << QStringList{} << events::event("_MA", "012", "002", "") << "002" << QStringList{} << QStringList{}
            << QStringList{} << QStringList{};
    }
    void deliveryReport() { checkEffects(); }

    void driverState_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QString>("status");
        // before and after are the DriverActief flag. 000 and 001 write it whatever it was; 091
        // and 092 only set a Status text, which is shown by 091 keeping true and 092 keeping
        // false.
        QTest::newRow("000 clears") << "000" << true << false << "";
        QTest::newRow("001 sets") << "001" << false << true << "";
        QTest::newRow("091 started") << "091" << true << true << "Commdriver opgestart";
        QTest::newRow("092 closed") << "092" << false << false << "Commdriver afgesloten";
        QTest::newRow("other code") << "005" << true << true << "";
    }
    void driverState() {
        QFETCH(QString, code);
        QFETCH(bool, before);
        QFETCH(bool, after);
        QFETCH(QString, status);
        Fleet f;
        f.ctx().state.DriverActief = before;
        QSignalSpy changed(&f.ctx().state, &State::changed);
        // _DC events carry vehicle "000" in the envelope; only the code varies between rows.
        f.dispatch(events::event(QStringLiteral("_DC"), QStringLiteral("000"), code, QString()));
        const OntvangenBericht& b = f.core->dispatcher().bericht();
        QCOMPARE(f.ctx().state.DriverActief.load(), after);
        // State::changed must fire for codes 000 and 001, which write the flag, and stay silent
        // for every other code.
        QCOMPARE(changed.isEmpty(), code != QLatin1String("000") && code != QLatin1String("001"));
        QCOMPARE(b.Status, status);
        // _DC leaves Pakket and Identifier empty, as the layout tests show, and writes no
        // notification or log.
        QVERIFY(b.Pakket.isEmpty());
        QVERIFY(b.Identifier.isEmpty());
        QVERIFY(f.notifications().isEmpty());
        QVERIFY(f.logTexts().isEmpty());
    }

    // _MS codes map to fixed descriptions; 003 has none, so its Status repeats the code.
    void sentMessage_data() {
        effectColumns();
        const std::pair<const char*, const char*> texts[] = {
            {"000", "Positie opvragen"}, {"001", "Reset"},       {"002", "Reset en wissen"},
            {"005", "Spraak oproep"},    {"010", "Chat bericht"}, {"011", "Chat bericht naar groep"},
            {"020", "Rit bericht wissen"}, {"021", "Rit bericht"}, {"022", "Rit bericht stil"},
            {"003", "003"}};
        // Each row is named after its code; the structured binding unpacks each pair into code and
        // text.
        for (const auto& [code, text] : texts)
            QTest::newRow(code) << QStringList{} << events::event("_MS", "012", code, "A") << text << QStringList{}
                                << QStringList{} << QStringList{} << QStringList{};
        // An unknown kind _XX sets Status to its raw code and nothing else, even with
        // button-layout data.
        QTest::newRow("unknown kind: shown only")
            << QStringList{} << events::event("_XX", "012", "030", buttonData()) << "030" << QStringList{} << QStringList{}
            << QStringList{} << QStringList{};
    }
    void sentMessage() { checkEffects(); }

    // The Status text of every status event code, with the settings that
    // change it.
    void statusDescription_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("status");
        // plain turns off free in route, which would otherwise describe 001 as "Wagen vrij in
        // route", and turns off OD1, which ties 030 to the shift start.
        const QStringList plain{"VrijInRouteCheck.Checked=FALSE", "apxOD1.Checked=FALSE"};
        for (int digit = 0; digit <= 9; ++digit) {
            // arg fills the placeholder: digit 7 gives "007", which is expected to read "Status
            // knop 7".
            const QString code = QStringLiteral("00%1").arg(digit);
            QTest::newRow(qPrintable(code)) << plain << code << QStringLiteral("Status knop %1").arg(digit);
        }
        // 022 and 100 have no description, so their rows expect the raw code.
        const std::pair<const char*, const char*> texts[] = {
            {"010", "Status knop A"}, {"011", "Status knop B"}, {"012", "Status knop C"}, {"013", "Status knop D"},
            {"020", "Opgevraagde positie verversing"}, {"021", "Automatische positie verversing"},
            {"023", "Terminal opgestart"}, {"025", "Rit bericht niet bevestigd"}, {"026", "Rit bericht bevestigd"},
            {"030", "Chauffeur in dienst (staand)"}, {"031", "Chauffeur in dienst (rijdend)"},
            {"032", "Chauffeur uit dienst"}, {"040", "Klantenkaart"}, {"041", "WVG instap"}, {"042", "WVG uitstap"},
            {"043", "Taxibus instap"}, {"044", "Taxibus uitstap"}, {"050", "Taximeter vrij"},
            {"051", "Taximeter bezet"}, {"055", "TM 9800 indienst"}, {"056", "TM 9800 uitdienst"},
            {"057", "TM 9800 vrij (kasrecord)"}, {"058", "TM 9800 bezet"}, {"099", "Alarmmelding voertuig"},
            {"022", "022"}, {"100", "100"}};
        for (const auto& [code, text] : texts) QTest::newRow(code) << plain << code << text;
        // Without SV1BV1, 014 and 015 are the * and # buttons; with it, they read as taximeter
        // free and busy, while 050 reads "Taximeter vrij" either way.
        QTest::newRow("014 SV1BV1 off") << plain << "014" << "Status knop *";
        QTest::newRow("015 SV1BV1 off") << plain << "015" << "Status knop #";
        QTest::newRow("014 SV1BV1 on") << plain + QStringList{"SV1BV1.Checked=TRUE"} << "014" << "Taximeter vrij";
        QTest::newRow("015 SV1BV1 on") << plain + QStringList{"SV1BV1.Checked=TRUE"} << "015" << "Taximeter bezet";
        QTest::newRow("050 SV1BV1 on") << plain + QStringList{"SV1BV1.Checked=TRUE"} << "050" << "Taximeter vrij";
        // With no settings, free in route is on and its code is 001, so 001 reads "Wagen vrij in
        // route" instead of "Status knop 1".
        QTest::newRow("001 free in route (default)") << QStringList{} << "001" << "Wagen vrij in route";
        // VrijInRoute.Text moves that description to code 007.
        QTest::newRow("free in route on another code")
            << QStringList{"VrijInRoute.Text=007"} << "007" << "Wagen vrij in route";
    }
    void statusDescription() {
        QFETCH(QStringList, settings);
        QFETCH(QString, code);
        QFETCH(QString, status);
        Fleet f;
        f.apply(settings);
        f.dispatch(mr(code));
        QCOMPARE(f.core->dispatcher().bericht().Status, status);
        // mr() builds _MR status events, so Pakket confirms the kind went through the status path.
        QCOMPARE(f.core->dispatcher().bericht().Pakket, QStringLiteral("_MR"));
    }

    // The actions of status events: sub-codes of status button A, the fields
    // handed on, the reports steered by settings and the start of shift.
    void statusActions_data() {
        effectColumns();
        const QStringList none;
        // rideCard puts the ride item "1234567" before the card at item 5, so the fixed positions
        // 62-67 give the ride "234567".
        const QString card456 = card(QStringLiteral("456"));
        const QString rideCard = QStringLiteral("VELDA12345,VELDB123,+52.12345,+04.12345,1234567,") + card456;
        // Starting a shift gives two notifications, one naming the vehicle 12 and one 012.
        const QStringList shiftStarted{"116: Aanvang dienst wagen 12", "116: Opening dienst wagen 012"};
        const QString od1 = QStringLiteral("M-> OD1 (aanvang dienst) event ontvangst -> 012");
        // The outbound text a shift start queues while ResetWagen is on, which is the default, as
        // "030 without reset" shows.
        const QString reset = QStringLiteral("_CS_RDT2_MS01200002[]");

        // Sub-codes 0002 to 0005 of button A each give exactly one notification and nothing else.
        QTest::newRow("A 0002 chat read") << none << mr("010", buttonData("0002")) << "Status knop A"
                                          << QStringList{"108: Chatbericht gelezen wagen 012"} << none << none << none;
        QTest::newRow("A 0003 traffic jam") << none << mr("010", buttonData("0003")) << "Status knop A"
                                            << QStringList{"4: Staat in file wagen 012"} << none << none << none;
        QTest::newRow("A 0004 pause") << none << mr("010", buttonData("0004")) << "Status knop A"
                                      << QStringList{"102: Verzoek pauze wagen 012"} << none << none << none;
        QTest::newRow("A 0005 end of pause") << none << mr("010", buttonData("0005")) << "Status knop A"
                                             << QStringList{"999: Einde pauze wagen 012"} << none << none << none;
        // 0001 depends on Centralist: while it is off, 0001 does nothing beyond setting Status.
        QTest::newRow("A 0001 Centralist off") << none << mr("010", buttonData("0001")) << "Status knop A" << none
                                               << none << none << none;
        // With Centralist on, the vehicle is looked up, and a match notifies "1 wagen 1: ".
        QTest::newRow("A 0001 vehicle found") << QStringList{"Centralist.Checked=TRUE"} << mr("010", buttonData("0001"))
                                              << "Status knop A" << QStringList{"1 wagen 1: "} << none << none << none;
        // The third argument of mr makes the vehicle 077; the lookup finds no match, so a
        // notification and a log name the imei FFFFFFFFFF077.
        QTest::newRow("A 0001 vehicle not found")
            << QStringList{"Centralist.Checked=TRUE"} << mr("010", buttonData("0001"), "077") << "Status knop A"
            << QStringList{"127: SPR event ontvangst -> FFFFFFFFFF077 niet gevonden"}
            << QStringList{"M-> SPR event ontvangst -> FFFFFFFFFF077 niet gevonden"} << none << none;
        // A prefix full of quotes reaches the lookup as a value: no vehicle matches, and the text
        // appears unchanged in the notification and the log.
        QTest::newRow("A 0001 imei with a quote is bound, not spliced")
            << QStringList{"Centralist.Checked=TRUE", "Voorloopcijfers.Text=x' or ''='"}
            << mr("010", buttonData("0001")) << "Status knop A"
            << QStringList{"127: SPR event ontvangst -> x' or ''='012 niet gevonden"}
            << QStringList{"M-> SPR event ontvangst -> x' or ''='012 niet gevonden"} << none << none;
        // Without a closing bracket, the data splits into 6 items counting the envelope, so item 6
        // is absent and the 0002 at item 5 is not read as a sub-code.
        QTest::newRow("A with 6 items: no sub-code") << none << "RDT2VELA_MR01201010[A,B,C,D,0002" << "Status knop A"
                                                    << none << none << none << none;
        // The blank at 15 splits the envelope and pushes 0002 to item 7, leaving the ride at item
        // 6. The fixed positions do not move, so the absent notification shows the sub-code is
        // read from the items.
        QTest::newRow("A with a blank at 15: sub-code moved to item 7")
            << none << "RDT2VELA_MR012 1010[" + buttonData("0002") + "]" << "Status knop A" << none << none << none
            << none;

        // 025 refuses like _MA 000: a notification, a log and a WeigeringBericht call.
        QTest::newRow("025 refusal, no blank") << none << mr("025") << "Rit bericht niet bevestigd"
                                               << QStringList{"100: Weigering bericht wagen012"}
                                               << QStringList{"Bericht niet aangekomen in wagen 012"}
                                               << QStringList{"WeigeringBericht " + imei012()} << none;
        QTest::newRow("026 ride accepted") << none << mr("026") << "Rit bericht bevestigd"
                                           << QStringList{"108: Rit aangenomen in wagen 012"}
                                           << QStringList{"M-> BOB event ontvangst -> 012"} << none << none;
        // 032 gives only the end-of-shift notification, with no call and nothing queued outbound.
        QTest::newRow("032 end of shift") << none << mr("032", cardData(card456)) << "Chauffeur uit dienst"
                                          << QStringList{"118: Einde dienst wagen 12"} << none << none << none;
        // 040 reads the ride and the card but acts on neither.
        QTest::newRow("040 customer card: nothing") << none << mr("040", rideCard) << "Klantenkaart" << none << none
                                                    << none << none;
        // 041 passes the imei, the ride "234567" from positions 62-67, the card and three zeros to
        // BestemmenRit; the extra item does not appear in the call.
        QTest::newRow("041 boarding") << none << mr("041", rideCard + ",EXTRA") << "WVG instap" << none << none
                                      << QStringList{"BestemmenRit " + imei012() + " 234567 " + card456 + " 0 0 0"}
                                      << none;
        // 042 notifies that the customer alighted and frees the ride by its number.
        QTest::newRow("042 alighting") << none << mr("042", rideCard + ",EXTRA6") << "WVG uitstap"
                                       << QStringList{"115: Klant uitgestapt wagen 012"} << none
                                       << QStringList{"VrijmeldenRit 234567 0 0 0"} << none;

        // stop fires on its default code 004; the row with stopcode 007 shows that the code
        // setting moves it away from 004.
        QTest::newRow("stop code") << QStringList{"stop.Checked=TRUE"} << mr("004") << "Status knop 4" << none
                                   << QStringList{"Host STOPMELDING vanuit wagen 012"} << none << none;
        QTest::newRow("stop code off") << none << mr("004") << "Status knop 4" << none << none << none << none;
        QTest::newRow("stop on, other code") << QStringList{"stop.Checked=TRUE", "stopcode.Text=007"} << mr("004")
                                             << "Status knop 4" << none << none << none << none;
        // stopv fires on its default 005, loos on 003 and Bellen on 002; loos also calls
        // LoosmeldenVanRit with an empty quoted argument.
        QTest::newRow("stop-end code") << QStringList{"stopv.Checked=TRUE"} << mr("005") << "Status knop 5" << none
                                       << QStringList{"Host START_V_MELDING vanuit wagen 012"} << none << none;
        QTest::newRow("loose code") << QStringList{"loos.Checked=TRUE"} << mr("003") << "Status knop 3" << none
                                    << QStringList{"Host LOOSMELDING vanuit wagen 012"}
                                    << QStringList{"LoosmeldenVanRit " + imei012() + " ''"} << none;
        QTest::newRow("call code") << QStringList{"Bellen.Checked=TRUE"} << mr("002") << "Status knop 2" << none
                                   << none << QStringList{"callRequest 012 002"} << none;
        QTest::newRow("call code off") << none << mr("002") << "Status knop 2" << none << none << none << none;
        // Free in route is on by default with code 001 and notifies; with VrijInRouteCheck off,
        // 001 is a plain button.
        QTest::newRow("free in route") << none << mr("001") << "Wagen vrij in route"
                                       << QStringList{"999: Route vrijmelden agen 012"} << none << none << none;
        QTest::newRow("free in route off") << QStringList{"VrijInRouteCheck.Checked=FALSE"} << mr("001")
                                           << "Status knop 1" << none << none << none << none;
        // With every report mapped to 004 (stop by its default), logs come in the order stop, stop
        // end, loose. Calls come as loose, then call request, and free in route sets Status in
        // place of "Status knop 4".
        QTest::newRow("one code, several reports in order")
            << QStringList{"stop.Checked=TRUE", "stopv.Checked=TRUE", "stopcodev.Text=004", "loos.Checked=TRUE",
                           "looscode.Text=004", "Bellen.Checked=TRUE", "Belcode.Text=004", "VrijInRoute.Text=004"}
            << mr("004") << "Wagen vrij in route" << QStringList{"999: Route vrijmelden agen 012"}
            << QStringList{"Host STOPMELDING vanuit wagen 012", "Host START_V_MELDING vanuit wagen 012",
                           "Host LOOSMELDING vanuit wagen 012"}
            << QStringList{"LoosmeldenVanRit " + imei012() + " ''", "callRequest 012 004"} << none;

        // 030 with OD1 on by default starts a shift: two notifications, the OD1 log and the reset
        // queued outbound.
        QTest::newRow("030 starts the shift after the reset")
            << none << mr("030", cardData(card456)) << "Chauffeur in dienst (staand)" << shiftStarted
            << QStringList{od1} << none << QStringList{reset};
        // ResetWagen off keeps every effect except the outbound reset.
        QTest::newRow("030 without reset") << QStringList{"ResetWagen.Checked=FALSE"} << mr("030", cardData(card456))
                                           << "Chauffeur in dienst (staand)" << shiftStarted << QStringList{od1}
                                           << none << none;
        // apxOD1 off leaves 030 a description only.
        QTest::newRow("030 with OD1 off: shown only")
            << QStringList{"apxOD1.Checked=FALSE"} << mr("030", cardData(card456)) << "Chauffeur in dienst (staand)"
            << none << none << none << none;
        // 031 is also an in-service code, but it never starts a shift.
        QTest::newRow("031 never starts a shift") << none << mr("031", cardData(card456))
                                                  << "Chauffeur in dienst (rijdend)" << none << none << none << none;
        // When 030 is the free-in-route code, free in route takes the place of the shift start
        // entirely: its Status and notification, with no OD1 log or reset.
        QTest::newRow("030 as free-in-route code starts no shift")
            << QStringList{"VrijInRoute.Text=030"} << mr("030", cardData(card456)) << "Wagen vrij in route"
            << QStringList{"999: Route vrijmelden agen 012"} << none << none << none;
        // As the loose code, 030 logs the loose report before the OD1 line and still starts the
        // shift.
        QTest::newRow("030 as loose code: loose report first")
            << QStringList{"loos.Checked=TRUE", "looscode.Text=030"} << mr("030", cardData(card456))
            << "Chauffeur in dienst (staand)" << shiftStarted
            << QStringList{"Host LOOSMELDING vanuit wagen 012", od1}
            << QStringList{"LoosmeldenVanRit " + imei012() + " ''"} << QStringList{reset};
    }
    void statusActions() { checkEffects(); }

    // Status buttons show Code + Nummer in the caption of JvLED3 and carry
    // their fields; other codes leave the caption alone.
    void statusButtonFields_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("ride");
        QTest::addColumn<QString>("number");
        // The caption is Code followed by Nummer: "004" plus "0042" gives "0040042". 026 and 099
        // keep the default caption.
        QTest::newRow("000") << "000" << "0000042" << "234567" << "0042";
        QTest::newRow("004") << "004" << "0040042" << "234567" << "0042";
        QTest::newRow("015") << "015" << "0150042" << "234567" << "0042";
        // 026 reads the ride but no number, and 099 reads neither, yet both fill VeldA and
        // Lengtegraad, which are checked below.
        QTest::newRow("026") << "026" << "VELA DRIVER ACTIEF" << "234567" << "";
        QTest::newRow("099") << "099" << "VELA DRIVER ACTIEF" << "" << "";
    }
    void statusButtonFields() {
        QFETCH(QString, code);
        QFETCH(QString, caption);
        QFETCH(QString, ride);
        QFETCH(QString, number);
        Fleet f;
        f.apply({"VrijInRouteCheck.Checked=FALSE"});
        QSignalSpy changed(&f.ctx().state, &State::changed);
        f.dispatch(mr(code, buttonData(QStringLiteral("0042"))));
        QCOMPARE(f.ctx().state.JvLED3Caption, caption);
        // changed is expected only in the rows where the caption is written.
        QCOMPARE(changed.isEmpty(), caption == QLatin1String("VELA DRIVER ACTIEF"));
        const OntvangenBericht& b = f.core->dispatcher().bericht();
        QCOMPARE(b.VeldA, QStringLiteral("VELDA12345"));
        QCOMPARE(b.Lengtegraad, QStringLiteral("+04.12345"));
        QCOMPARE(b.Ritnummer, ride);
        QCOMPARE(b.Nummer, number);
    }

    // The position goes to its handler for every kind of message.
    void positionStep_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("calls");
        const QStringList on{"MapPointOK.Checked=TRUE", "VrijInRouteCheck.Checked=FALSE"};
        // Expected call: SysLogConnectVela, the imei, ATU, then the latitude and longitude exactly
        // as given in items 3 and 4.
        const QString call = QStringLiteral("SysLogConnectVela ") + imei012() + QStringLiteral(" ATU +52.1 +4.2");
        const QString data = QStringLiteral("A,B,+52.1,+4.2");
        // The same data under every kind, the unknown _XX included, gives the same call.
        for (const char* kind : {"_MR", "_MS", "_MA", "_DC", "_XX"})
            QTest::newRow(kind) << on << events::event(kind, "012", "004", data) << QStringList{call};
        // In the button layout, items 3 and 4 hold the full coordinates "+52.12345" and
        // "+04.12345".
        QTest::newRow("button layout") << on << mr("004")
                                       << QStringList{"SysLogConnectVela " + imei012() + " ATU +52.12345 +04.12345"};
        // Without a closing bracket there are still 5 items, enough to reach item 4.
        QTest::newRow("exactly 5 items") << on << "RDT2VELA_MR01201004[" + data << QStringList{call};
        // Four items lack the longitude, so no call is made.
        QTest::newRow("4 items") << on << "RDT2VELA_MR01201004[A,B,+52.1" << QStringList{};
        // Each coordinate must start with '+'; one without blocks the call.
        QTest::newRow("latitude without +") << on << events::event("_MR", "012", "004", "A,B,52.1,+4.2") << QStringList{};
        QTest::newRow("longitude without +") << on << events::event("_MR", "012", "004", "A,B,+52.1,4.2") << QStringList{};
        // The blank at 15 shifts the items by one and puts VELDB123 at item 3. The fixed positions
        // still hold the coordinates, yet no call follows, so the step reads items.
        QTest::newRow("blank at 15 moves the items") << on << "RDT2VELA_MR012 1004[" + buttonData() + "]"
                                                     << QStringList{};
        // MapPointOK is off without settings, so no call is made.
        QTest::newRow("MapPointOK off") << QStringList{} << events::event("_MR", "012", "004", data) << QStringList{};
    }
    void positionStep() {
        QFETCH(QStringList, settings);
        QFETCH(QString, message);
        QFETCH(QStringList, calls);
        Fleet f;
        f.apply(settings);
        f.dispatch(message);
        QCOMPARE(f.calls, calls);
    }

    // Queues n chat messages whose text is their number; answers the messages.
    static QStringList queueNumbered(Fleet& f, int n) {
        // Item 1 of each message is its index, which recordHandled reads back.
        QStringList queued;
        for (int i = 0; i < n; ++i)
            queued << events::event(QStringLiteral("_MS"), QStringLiteral("012"), QStringLiteral("010"),
                                    QString::number(i));
        for (const QString& m : queued) f.core->inbound().append(m);
        return queued;
    }
    static QStringList numbers(int from, int to) {
        QStringList list;
        // Numbers from `from` up to but not including `to`, as strings.
        for (int i = from; i < to; ++i) list << QString::number(i);
        return list;
    }
    // The texts of the messages in the order the dispatcher handles them
    // (shown twice each: the items, then the fields).
    static void recordHandled(Dispatcher& d, QStringList& handled) {
        // The counter sits in a shared_ptr so every run of the lambda shares it. Only even counts,
        // the first shown of each message, record item 1. The lambda holds references to d and
        // handled, which must outlive every emission.
        auto seen = std::make_shared<int>(0);
        QObject::connect(&d, &Dispatcher::shown, [&d, &handled, seen] {
            if ((*seen)++ % 2 == 0) handled << d.bericht().items.value(1);
        });
    }

    void batchesDrainTheQueueInOrderTickAfterTick() {
        Fleet f;
        // 50 per tick over 120 messages handles them as 50, 50, then 20.
        f.set(QStringLiteral("BerichtenPerTik.Text"), QStringLiteral("50"));
        queueNumbered(f, 120);
        QStringList handled;
        recordHandled(f.core->dispatcher(), handled);
        QTimer& timer = f.core->RamQInTimer();
        // The normal interval is saved before the tick, because the tick sets it to 0 while
        // messages wait.
        const int interval = timer.interval();
        f.core->RamQInTimerTimer();
        QCOMPARE(handled, numbers(0, 50));
        // The expected order of the first tick is messages 0 to 49, in queue order.
        QCOMPARE(timer.interval(), 0);  // the next tick follows as soon as the loop runs

        // Starting the timer hands the next ticks to the event loop, which
        // QTRY_VERIFY_WITH_TIMEOUT spins.
        QSignalSpy ticks(&timer, &QTimer::timeout);
        timer.start();
        // The wait is half the normal interval, so the queue drains in time only if the ticks run
        // at interval 0; two timeouts handle the remaining 70.
        QTRY_VERIFY_WITH_TIMEOUT(f.core->inbound().isEmpty(), interval / 2);
        QCOMPARE(ticks.count(), 2);
        QCOMPARE(handled, numbers(0, 120));
        // The tick that empties the queue restores the saved interval.
        QCOMPARE(timer.interval(), interval);  // back to its pace once the queue is empty
        timer.stop();
    }

    void tickEndsAfterItsTimeBudget() {
        Fleet f;
        // The cap of 50 is far above the 10 queued, so only the time budget can end this tick.
        f.set(QStringLiteral("BerichtenPerTik.Text"), QStringLiteral("50"));
        const QStringList queued = queueNumbered(f, 10);
        QStringList handled;
        recordHandled(f.core->dispatcher(), handled);
        // Every message takes 40 ms: the third one reaches the 100 ms.
        QObject::connect(&f.core->dispatcher(), &Dispatcher::shown, [&] { f.clock.set(f.clock.now().addMSecs(20)); });
        // The clock stands at 40, 80 and 120 ms after the first three messages; the third passes
        // 100, and no fourth is taken.
        f.core->RamQInTimerTimer();
        QCOMPARE(handled, numbers(0, 3));
        // The remaining seven stay queued in their original order.
        QCOMPARE(f.core->inbound().toStringList(), queued.mid(3));
        // Messages still wait, so the next tick is due at once.
        QCOMPARE(f.core->RamQInTimer().interval(), 0);
    }

    // Out of the box a tick takes up to 1000 messages (within its time
    // budget), and the next tick follows at once while more wait.
    void defaultIsUpToAThousandMessagesPerTick() {
        Fleet f;
        // 1003 messages: the first tick takes 1000 and leaves 3.
        queueNumbered(f, 1003);
        f.core->RamQInTimerTimer();
        QCOMPARE(f.core->inbound().size(), 3);
        QCOMPARE(f.core->RamQInTimer().interval(), 0);
        f.core->RamQInTimerTimer();
        QVERIFY(f.core->inbound().isEmpty());
        // Emptying the queue returns the timer to Core::kRamQInInterval.
        QCOMPARE(f.core->RamQInTimer().interval(), Core::kRamQInInterval);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, whose event loop the timer test needs.
QTEST_GUILESS_MAIN(TestDispatcher)
#include "test_dispatcher.moc"
