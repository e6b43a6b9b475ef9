// A counter that two threads raise without any order between them. The
// thread check must report it with the options it runs the suite with:
// they leave out what Qt's own code does, not what the program does.
#include <QCoreApplication>
#include <QThread>
#include <memory>

namespace {
int counter = 0;

void raiseCounter() {
    for (int i = 0; i < 1000; ++i) ++counter;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::unique_ptr<QThread> other(QThread::create(raiseCounter));
    other->start();
    raiseCounter();
    other->wait();
    return counter > 0 ? 0 : 1;
}
