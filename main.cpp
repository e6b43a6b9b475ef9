#include "core.h"
#include "hoofdscherm.h"
#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(Core::applicationTitle());
    Core core({QApplication::applicationDirPath(), 1, nullptr});
    core.FormCreate();
    THoofdscherm window(core);
    window.show();
    int rc = app.exec();
    core.finish();
    return rc;
}
