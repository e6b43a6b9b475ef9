#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Cuts the byte stream of the driver connection into messages framed by STX
// (2) and ETX (3). State is kept across reads, so a message split over many
// reads still becomes one message, and a read holding several messages gives
// each of them. Bytes map to characters through Windows-1252.
class Framer {
public:
    static constexpr char STX = 2;
    static constexpr char ETX = 3;
    // A message that grows beyond this many bytes without its ETX is dropped.
    static constexpr qsizetype kMaxMessage = 64 * 1024;

    // Receives what a read produces, in stream order.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void message(QString text) = 0;     // one complete message
        virtual void notice(const QString& line) = 0;  // a log line ("M-> ...") about dropped bytes
    };

    // What one read produced, for callers that want it collected.
    struct Output {
        QStringList messages;
        QStringList notices;
    };

    void feed(QByteArrayView bytes, Sink& sink);
    Output feed(QByteArrayView bytes);

    // Forgets the unfinished message, for a new connection. Answers the
    // notice to log when bytes were dropped, or an empty text.
    QString reset();

    // Bytes of the unfinished message held so far.
    qsizetype pending() const { return buffer_.size(); }

    static QString droppedNotice(const QByteArray& partial);

private:
    enum class Mode { Outside, Inside, Discarding };
    void startMessage(Sink& sink);
    void append(const char* begin, const char* end, Sink& sink);

    Mode mode_ = Mode::Outside;
    QByteArray buffer_;
};
