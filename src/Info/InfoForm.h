#pragma once

#include <QDialog>
#include <memory>

class QLabel;

namespace Ui {
class InfoForm;
}

// The about window: the program's name, icon and version, the system and
// memory lines, and links that show the program's properties, open its
// documentation, write a desktop shortcut and open its folder. Built afresh
// for each opening; any key closes it.
class TInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TInfoForm(QWidget* parent = nullptr);
    ~TInfoForm() override;

    void CenterOnWorkArea();

    // Handlers, public like the components they belong to. A click that
    // throws has its message shown in the program's error box.
    void FormKeyDown();
    void LblExeNameClick(QObject* sender);
    void lblURLClick(QObject* sender);
    void lblMailClick(QObject* sender);
    void LblLaunchOnStartupClick(QObject* sender);
    void LblOpenStartupClick(QObject* sender);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FormCreate();
    void FitToContent();
    void Click(QObject* sender);

    std::unique_ptr<Ui::InfoForm> ui;
    QObject* FPressed = nullptr;
    bool FCentredWithFrame = false;
};

// Shows a new about window modally and destroys it when it closes.
void ShowInfoForm();

// Where CenterOnWorkArea puts a window of the given outer size: centred on the
// work area's size, counted from the screen's corner rather than the work
// area's, so that a taskbar on the top or left leaves it off-centre by its
// size. Truncating division: a window wider than the work area gets a
// negative offset.
QPoint CenterOnWorkAreaPosition(const QRect& screen, const QRect& workArea, const QSize& window);
