#pragma once
#include <QWidget>

class Core;

// The main window: a thin view over the core. It shows the state, binds the
// setting fields to the settings model and forwards buttons to the core.
class THoofdscherm : public QWidget {
    Q_OBJECT
public:
    explicit THoofdscherm(Core& core, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Core& core_;
};
