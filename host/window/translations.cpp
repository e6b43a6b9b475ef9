/*
 * Loads Qt's Dutch base catalogue from Qt's translations folder and installs it for the whole
 * application.
 */
#include "host/window/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool installDutchQtTexts(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_nl"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        // A translator that failed to load or install is deleted here rather than left as a child
        // of app.
        delete translator;
        return false;
    }
    return true;
}
