#pragma once

#include "Info/ErrorMessage.h"
#include "Main/MainForm.h"
#include "Main/TargetList.h"
#include "TempDir.h"
#include "platform/SystemPaths.h"
#include "platform/qt/UiHandOffBinding.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A main window whose executable path, and so whose settings file, lies in a
// folder of the test's own. Error message boxes are captured, not shown.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A window that keeps its files in the user's folders uses the test's own.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            savedConfigHome = old;
        }
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        platform::OverrideExecutablePathForTesting(ExecutablePath());
        SetErrorMessageHook([this](const std::string& caption, const std::string& text) {
            errors.push_back({caption, text});
        });
    }

    void TearDown() override {
        form.reset();
        SetErrorMessageHook({});
        platform::OverrideExecutablePathForTesting("");
        if (savedConfigHome) {
            ::setenv("XDG_CONFIG_HOME", savedConfigHome->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    virtual std::string ExecutablePath() const { return dir / "autounpack"; }
    std::string SettingsPath() const { return dir / "autounpack.ini"; }

    TMainForm& Form() {
        if (!form) {
            form = std::make_unique<TMainForm>();
        }
        return *form;
    }
    // Destroying the window runs FormDestroy, which writes the settings.
    void CloseForm() { form.reset(); }

    template <typename T> T* Find(const char* name) {
        T* found = Form().findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QAction* Action(const char* name) { return Find<QAction>(name); }
    QPushButton* Button(const char* name) { return Find<QPushButton>(name); }
    QLabel* TargetLine() { return Find<QLabel>("LblTargetDirPath"); }
    QTimer* ScanTimer() { return Find<QTimer>("TimFindFiles"); }
    std::string KindsCaption() { return Find<QMenu>("MenuTargetExt")->title().toStdString(); }
    void SetKinds(bool zip, bool lzh, bool cab) {
        Action("MenuZip")->setChecked(zip);
        Action("MenuLzh")->setChecked(lzh);
        Action("MenuCab")->setChecked(cab);
        Form().MenuCabClick(Action("MenuZip"));
    }

    struct ErrorMessage {
        std::string caption;
        std::string text;
    };

    TempDir dir{"gui"};
    std::unique_ptr<TMainForm> form;
    std::vector<ErrorMessage> errors;
    std::optional<std::string> savedConfigHome;
};

// The main window with its worker's steps running from the event loop, as in
// the program itself.
class WorkingMainFormTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        BindUiHandOffToEventLoop();
    }
    void TearDown() override {
        MainFormTest::TearDown();
        UnbindUiHandOff();
    }
};
