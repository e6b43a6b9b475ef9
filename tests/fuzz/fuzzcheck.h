#pragma once
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A property that does not hold: said on stderr, then the process aborts so
// that libFuzzer keeps the input that broke it.
#define FUZZ_CHECK(condition, what)                                                                   \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "property broken: %s (%s:%d): %s\n", #condition, __FILE__, __LINE__, \
                         qPrintable(QString(what)));                                                  \
            std::abort();                                                                             \
        }                                                                                             \
    } while (false)

// Reads the fuzz input front to back; past its end every read answers 0 or empty.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    size_t left() const { return size_t(end_ - p_); }
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    uint32_t number() {
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n = (n << 8) | byte();
        return n;
    }
    // At most max bytes, as many as the first byte says.
    QByteArray bytes(size_t max) {
        const size_t n = std::min<size_t>(std::min<size_t>(byte(), max), left());
        QByteArray out(reinterpret_cast<const char*>(p_), qsizetype(n));
        p_ += n;
        return out;
    }
    QByteArray rest() {
        QByteArray out(reinterpret_cast<const char*>(p_), qsizetype(left()));
        p_ = end_;
        return out;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};
