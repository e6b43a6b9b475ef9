#pragma once

class QCoreApplication;

// Qt's own texts (the buttons of message boxes, the folder dialog) in Dutch,
// like the rest of the window, whatever the system's language: the Dutch
// "qtbase" catalogue from Qt's translations folder (on Debian from the package
// qt6-translations-l10n). The number and date formats of the system stay as
// they are. Answers false when the catalogue is missing; Qt then shows its
// English texts.
bool installDutchQtTexts(QCoreApplication& app);
