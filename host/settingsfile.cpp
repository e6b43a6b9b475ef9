/*
 * Gives the settings file no effect: restore and write do nothing, and store only records that it
 * was called.
 */
#include "settingsfile.h"
#include "log.h"
#include "settings.h"

struct SettingsFile::Document {};

SettingsFile::SettingsFile(QString path) : path_(std::move(path)), doc_(new Document) {}
SettingsFile::~SettingsFile() { delete doc_; }
void SettingsFile::restore(Settings&, Log&) {}
void SettingsFile::store(const Settings&) { stored_ = true; }
void SettingsFile::write() {}
