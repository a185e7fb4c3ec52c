#pragma once

#include "TempDir.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Sets environment variables for the length of a test and puts the old values back.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name.c_str(), *value);
            } else {
                qunsetenv(name.c_str());
            }
        }
    }
    void Set(const std::string& name, const std::string& value) {
        Save(name);
        qputenv(name.c_str(), QByteArray::fromStdString(value));
    }
    void Unset(const std::string& name) {
        Save(name);
        qunsetenv(name.c_str());
    }

private:
    void Save(const std::string& name) {
        if (saved_.count(name) == 0) {
            saved_[name] = qEnvironmentVariableIsSet(name.c_str())
                               ? std::optional<QByteArray>(qgetenv(name.c_str()))
                               : std::nullopt;
        }
    }
    std::map<std::string, std::optional<QByteArray>> saved_;
};

// Takes what the program asks the desktop to open, instead of the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() {
        for (const char* scheme : {"file", "mailto", "http", "https"}) {
            QDesktopServices::setUrlHandler(scheme, this, "Open");
        }
    }
    ~UrlRecorder() override {
        for (const char* scheme : {"file", "mailto", "http", "https"}) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    std::vector<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

// A home and configuration folder of the test's own, with a desktop folder
// named in user-dirs.dirs as the desktop writes it.
class DesktopEnvironment {
public:
    DesktopEnvironment() {
        environment.Set("HOME", home.path());
        environment.Set("XDG_CONFIG_HOME", home / "config");
        WriteTextFile(home / "config/user-dirs.dirs",
                      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/My Desktop\"\n");
    }
    std::string DesktopFolder() const { return home / "My Desktop"; }
    std::string StartupFolder() const { return home / "config/autostart"; }

    TempDir home{"home"};
    ScopedEnvironment environment;
};
