// Cost of verifying an update: the three check sums over a file as its
// pieces arrive, and a whole verified download over loopback.
#include "host/log/log.h"
#include "host/runtime/clock.h"
#include "host/settings/settings.h"
#include "update/checksums.h"
#include "update/updateservice.h"
#include "tests/update/httpserver.h"
#include <QCryptographicHash>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
QByteArray pattern(qsizetype size) {
    QByteArray data(size, '\0');
    // Each byte comes from its index, so every run hashes the same content; for i = 300 it is
    // (39300 + 1) & 0xFF = 133.
    for (qsizetype i = 0; i < size; ++i) data[i] = char((i * 131 + i / 251) & 0xFF);
    return data;
}

// CRC32, MD5 and SHA1 together, in pieces of 16 KiB as a transfer delivers them.
void BM_Checksums(benchmark::State& state) {
    const QByteArray piece = pattern(16 * 1024);
    // 16 MiB / 16 KiB gives 1024 pieces; a size that is not a whole number of pieces loses its
    // remainder.
    const qint64 pieces = state.range(0) / piece.size();
    for (auto _ : state) {
        // A fresh Checksums each iteration, so every pass starts from empty sums.
        Checksums sums;
        for (qint64 i = 0; i < pieces; ++i) sums.add(piece);
        benchmark::DoNotOptimize(sums.crc32Hex());
    }
    // Counts only the bytes actually fed, pieces times piece size, not the requested range.
    state.SetBytesProcessed(state.iterations() * pieces * piece.size());
}
BENCHMARK(BM_Checksums)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_Crc32Only(benchmark::State& state) {
    const QByteArray data = pattern(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(crc32(data));
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Crc32Only)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// A verified download from a server on 127.0.0.1 into TempDownloads.
void BM_VerifiedDownload(benchmark::State& state) {
    const QByteArray file = pattern(state.range(0));
    // Server, service and expected sums are built once, outside the timed loop.
    TestHttpServer server;
    server.serve(QStringLiteral("/Setup.exe"), TestHttpServer::ok(file));
    QTemporaryDir dir;
    Clock clock;
    Settings settings;
    Log log(clock);
    UpdateConfig config;
    config.listUrl = UpdateConfig::listUrlFor(server.base());
    UpdateService service(settings, log, dir.path() + u'/', config);
    UpdateList list;
    list.downloadFileUrl = server.url(QStringLiteral("/Setup.exe"));
    // Lowercase hex padded to eight digits, e.g. 0x1a2b becomes "00001a2b".
    list.crc32 = QStringLiteral("%1").arg(crc32(file), 8, 16, QLatin1Char('0'));
    list.md5 = QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Md5).toHex());
    list.sha1 = QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha1).toHex());
    for (auto _ : state) {
        QEventLoop loop;
        bool ok = false;
        // The lambda's context is the loop, so the connection goes when the loop is destroyed at
        // the end of the iteration and signals never pile up.
        QObject::connect(&service, &UpdateService::downloaded, &loop, [&](bool done, const QString&) {
            ok = done;
            loop.quit();
        });
        service.download(list);
        loop.exec();
        if (!ok) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
// Real time, because the thread mostly waits in the event loop while the transfer runs.
BENCHMARK(BM_VerifiedDownload)->Arg(32 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
