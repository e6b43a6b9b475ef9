#pragma once
#include "host/window/hoofdscherm.h"
#include "tests/support/testsupport.h"
#include <QAbstractButton>
#include <QMenu>
#include <QTabWidget>

// A window over a core in a temporary folder; the close confirmation answers
// what the test says and counts how often it was asked.
struct WindowFixture : CoreFixture {
    WindowFixture() : WindowFixture([](Core::Options&) {}) {}
    explicit WindowFixture(const std::function<void(Core::Options&)>& adjust) : CoreFixture(adjust) {
        window.confirmClose = [this] {
            ++confirmations;
            return answerYes;
        };
    }
    THoofdscherm window{*core};
    bool answerYes = false;
    int confirmations = 0;

    template <class T = QWidget>
    T* child(const QString& name) {
        T* w = window.findChild<T*>(name);
        if (!w) qWarning("no child %s", qPrintable(name));
        return w;
    }
    QWidget* page(const QString& caption) {
        QTabWidget* tabs = window.tabs();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == caption) return tabs->widget(i);
        return nullptr;
    }
    QAction* trayAction(const QString& text) {
        for (QAction* a : window.trayMenu()->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    // Hidden to the tray, or minimised where the desktop has none.
    bool outOfSight() const { return !window.isVisible() || window.isMinimized(); }
    bool logContains(const QString& text) {
        for (const QString& line : core->ctx().log.lines())
            if (line.contains(text)) return true;
        return false;
    }
};
