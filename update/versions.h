#pragma once
#include <QString>

// Whether the release offered by the update list is newer than the running
// one. The versions are compared as texts, character code by character code
// (so 9.0.1.7 counts as newer than 9.0.1.10), except that a version which is
// older when read as dot-separated numbers is never newer.
bool isNewerVersion(const QString& current, const QString& offered);
