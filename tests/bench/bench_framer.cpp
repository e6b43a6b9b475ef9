// Throughput of the inbound path (framer into the inbound queue) and the
// memory a burst of messages takes while it waits in the queue.
#include "host/runtime/clock.h"
#include "host/log/log.h"
#include "link/framer.h"
#include "link/messagequeue.h"
#include <QFile>
#include <benchmark/benchmark.h>

namespace {
constexpr int kMessageBytes = 90;
constexpr qsizetype kFrameBytes = kMessageBytes + 2;

QByteArray oneFrame() {
    QByteArray text = "_CS_RDT2_MR01201030[2012-01-05 13:45:07;52.37403;4.88969;00000123;";
    text += QByteArray(kMessageBytes - 1 - text.size(), 'x') + ']';
    return Framer::STX + text + Framer::ETX;
}

// The endless stream of identical frames, served in reads of a given size.
class Stream {
public:
    explicit Stream(qsizetype maxRead) {
        const QByteArray frame = oneFrame();
        while (pattern_.size() < maxRead + kFrameBytes) pattern_ += frame;
    }
    QByteArrayView read(qsizetype size) {
        QByteArrayView view(pattern_.constData() + position_ % kFrameBytes, size);
        position_ += size;
        return view;
    }

private:
    QByteArray pattern_;
    qsizetype position_ = 0;
};

struct QueueSink : Framer::Sink {
    explicit QueueSink(MessageQueue& q) : queue(q) {}
    MessageQueue& queue;
    void message(QString text) override { queue.append(text); }
    void notice(const QString&) override {}
};

// Feeds reads until the queue holds `messages` entries.
void fill(Framer& framer, Framer::Sink& sink, MessageQueue& queue, Stream& stream, qsizetype readSize, qsizetype messages) {
    while (queue.size() < messages) framer.feed(stream.read(readSize), sink);
}

constexpr qsizetype kBatch = 100000;

void BM_FramerIntoQueue(benchmark::State& state) {
    const qsizetype readSize = state.range(0);
    Stream stream(readSize);
    Framer framer;
    MessageQueue queue;
    QueueSink sink(queue);
    qsizetype messages = 0;
    for (auto _ : state) {
        fill(framer, sink, queue, stream, readSize, kBatch);
        messages += queue.size();
        state.PauseTiming();
        queue.clear();  // the dispatcher's side, not measured
        state.ResumeTiming();
    }
    state.SetItemsProcessed(messages);
    state.SetBytesProcessed(messages * kFrameBytes);
}
BENCHMARK(BM_FramerIntoQueue)->RangeMultiplier(4)->Range(1024, 64 * 1024)->Unit(benchmark::kMillisecond);

// The same with the "<-- " log line that the link writes for every message.
void BM_FramerQueueAndLog(benchmark::State& state) {
    const qsizetype readSize = state.range(0);
    Stream stream(readSize);
    Framer framer;
    MessageQueue queue;
    FixedClock clock;
    Log log(clock);
    struct Sink : QueueSink {
        Sink(MessageQueue& q, Log& l) : QueueSink(q), log(l) {}
        Log& log;
        void message(QString text) override {
            log.Logger(QStringLiteral("<-- ") + text);
            queue.append(text);
        }
    } sink(queue, log);
    qsizetype messages = 0;
    for (auto _ : state) {
        fill(framer, sink, queue, stream, readSize, kBatch);
        messages += queue.size();
        state.PauseTiming();
        queue.clear();
        log.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(messages);
}
BENCHMARK(BM_FramerQueueAndLog)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

#ifdef __linux__
// Resident set size figures of this process in MiB, from /proc/self/status.
double statusMiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void resetPeakRss() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly)) clearRefs.write("5");
}

// A burst of 100,000 messages held in the inbound queue: peak resident memory
// of the whole process while it is filled in reads of 64 KiB.
void BM_BurstHeldInQueue(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        MessageQueue queue;
        resetPeakRss();
        const double before = statusMiB("VmRSS:");
        state.ResumeTiming();
        {
            Stream stream(64 * 1024);
            Framer framer;
            QueueSink sink(queue);
            fill(framer, sink, queue, stream, 64 * 1024, kBatch);
        }
        state.PauseTiming();
        state.counters["queued"] = double(queue.size());
        state.counters["rss_before_MiB"] = before;
        state.counters["peak_rss_MiB"] = statusMiB("VmHWM:");
        state.counters["peak_growth_MiB"] = statusMiB("VmHWM:") - before;
        queue.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BurstHeldInQueue)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
}  // namespace

BENCHMARK_MAIN();
