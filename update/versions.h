#pragma once
#include <QString>
#include <optional>

// Versions are numbers joined by "." and compare as numbers, part by part;
// missing parts count as 0 (9.1 is 9.1.0.0).

// Whether the text is such a version: only digits between the dots, no part
// empty, no part above 2^64 - 1.
bool isVersionNumber(const QString& version);

// -1, 0 or 1 as a is older than, the same as or newer than b; nothing when
// either is not a version number.
std::optional<int> compareVersions(const QString& a, const QString& b);

// Whether the offered release is newer than the running one; never when
// either is not a version number.
bool isNewerVersion(const QString& current, const QString& offered);
