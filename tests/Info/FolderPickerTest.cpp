/*
 * Drives a modal folder dialog from inside its own event loop and checks what the caller gets
 * back. SelectFolder blocks until the dialog closes, so a test first arms a timer with
 * WhenDialogOpens, which finds the dialog and acts on it, and only then makes the call. The
 * fixture's owner window counts the presses of its button, which shows whether it takes input
 * while the dialog is open and afterwards.
 */
#include "Utils/FolderPicker.h"
#include "TempDir.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

// An owner window with one button, and the dialog driven from its own loop.
class FolderPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "start/inner");
        button = new QPushButton("press", &owner);
        QObject::connect(button, &QPushButton::clicked, [this] { ++presses; });
        owner.resize(200, 100);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    }

    // The handler has to close the dialog, by accepting or rejecting it, or the blocked
    // SelectFolder call never returns.
    void WhenDialogOpens(std::function<void(QFileDialog*)> handle) {
        auto* poll = new QTimer(&owner);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, handle] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // Stopped before the handler runs: a handler that lets events through could
                // otherwise be entered again by the next tick.
                poll->stop();
                handle(dialog);
            }
        });
        poll->start();
    }

    void PressOwnerButton() {
        // The click goes to the window and not straight to the button, so Qt's check for a
        // blocking modal window comes first. The button is a direct child of the owner, so its
        // geometry is already in window coordinates.
        QTest::mouseClick(owner.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    }

    TempDir dir{"picker"};
    QWidget owner;
    QPushButton* button = nullptr;
    int presses = 0;
};

} // namespace

TEST_F(FolderPickerTest, ConfirmedFolderIsReturnedAndTheOwnerWasBlockedMeanwhile) {
    std::string openedAt, title;
    // Starts at -1, so the 0 expected below can only come from a handler that ran.
    int pressesWhileOpen = -1;
    WhenDialogOpens([&](QFileDialog* dialog) {
        openedAt = dialog->directory().absolutePath().toStdString();
        title = dialog->windowTitle().toStdString();
        PressOwnerButton();
        pressesWhileOpen = presses;
        // Typed into the file name line, as a user would.
        dialog->findChild<QLineEdit*>("fileNameEdit")
            ->setText(QString::fromStdString(dir / "start/inner"));
        // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the
        // override still runs.
        static_cast<QDialog*>(dialog)->accept(); // the file dialog's own accept
    });
    std::string chosen = "previous";
    EXPECT_TRUE(SelectFolder(&owner, "フォルダ選択", dir / "start", chosen));

    EXPECT_EQ(chosen, dir / "start/inner");
    EXPECT_EQ(openedAt, dir / "start");
    EXPECT_EQ(title, "フォルダ選択");
    EXPECT_EQ(pressesWhileOpen, 0);
    PressOwnerButton();
    EXPECT_EQ(presses, 1) << "the owner takes input again once the dialog is closed";
}

TEST_F(FolderPickerTest, CancelReturnsFalseAndNoFolder) {
    WhenDialogOpens([](QFileDialog* dialog) { dialog->reject(); });
    // Filled beforehand to show that cancelling clears the result and does not just leave it
    // alone.
    std::string chosen = "previous";
    EXPECT_FALSE(SelectFolder(&owner, "フォルダ選択", dir / "start", chosen));
    EXPECT_EQ(chosen, "");
    PressOwnerButton();
    EXPECT_EQ(presses, 1);
}

TEST_F(FolderPickerTest, AMissingInitialFolderStillOpensTheDialog) {
    bool opened = false;
    WhenDialogOpens([&](QFileDialog* dialog) {
        opened = true;
        dialog->reject();
    });
    std::string chosen;
    EXPECT_FALSE(SelectFolder(&owner, "フォルダ選択", dir / "missing", chosen));
    EXPECT_TRUE(opened);
}
