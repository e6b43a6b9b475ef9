// Renders every tab of the main window to a PNG file, offscreen, for the
// documentation: windowshot <folder>. The core runs in a temporary folder
// and is never started, so nothing connects anywhere.
#include "core.h"
#include "../../outbound/commands.h"
#include "hoofdscherm.h"
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

namespace {
QString fileName(const QString& caption) {
    if (caption == u"?") return QStringLiteral("pzn");
    if (caption == u"#") return QStringLiteral("statuscodes");
    if (caption == u"*") return QStringLiteral("pakketitems");
    return caption.toLower();
}

void addSamples(Core& core, FixedClock& clock) {
    Context& ctx = core.ctx();
    const QString reset = commands::reset(QStringLiteral("012"));
    const QStringList lines{
        QStringLiteral("Vuruv Korvel SQL werd database met succes geopend"),
        QStringLiteral("M-> Verbinding opgebouwd -> 127.0.0.1"),
        QStringLiteral("<-- 00000000_MR01201030[FFFFFFFFFF012,00001234]"),
        QStringLiteral("--> 127.0.0.1"),
        QStringLiteral("--> ") + reset,
    };
    for (const QString& line : lines) {
        ctx.log.Logger(line);
        clock.advanceSeconds(1);
    }
    core.inbound().append(QStringLiteral("00000000_MR01401004[FFFFFFFFFF014,00000000]"));
    core.inbound().append(QStringLiteral("00000000_MR01201020[FFFFFFFFFF012,+52.37021,+004.89516]"));
    core.outbound().append(reset);
    State& state = ctx.state;
    state.RamConnections = {QStringLiteral("127.0.0.1")};
    state.JvLED1 = true;
    state.DriverActief = true;
    state.notify();
}
}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: windowshot <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    QTemporaryDir folder;
    FixedClock clock;
    Core core({folder.path(), 1, &clock});
    core.ctx().settings.set(QStringLiteral("UDPAdres.Text"), QStringLiteral("127.255.255.255"));
    addSamples(core, clock);

    THoofdscherm window(core);
    QTabWidget* tabs = window.tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        const QString path = out.filePath(QStringLiteral("window-") + fileName(tabs->tabText(i)) + QStringLiteral(".png"));
        // A palette of 256 colours and the strongest compression keep the files small.
        const QImage picture = window.grab().toImage().convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
        if (!picture.save(path, "PNG", 0)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
