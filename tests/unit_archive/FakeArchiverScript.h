#pragma once

#include "TempDir.h"
#include "unit_archive/ArchieverDll.h"

#include <string>
#include <vector>

// File names of the test modules in the executable's folder.
inline const std::string kFakeModule = "fake-archiver.so";
inline const std::string kFakeModuleWithoutEntry = "fake-archiver-noentry.so";

// Scripts the fake archiver module and reads back what it recorded. One per test; it points
// the module at a fresh folder through the environment.
class FakeArchiverScript {
public:
    FakeArchiverScript();
    ~FakeArchiverScript();

    void SetReport(const std::string& report);
    void SetReportOfCall(int number, const std::string& report);
    void SetResult(int result);
    void ThrowRuntimeError(const std::string& message);
    void ThrowOther();

    std::vector<std::string> Commands() const;
    std::vector<std::string> Calls() const;
    // "load" and "unload" lines, one per event.
    std::string Events() const;

private:
    TempDir dir_{"fake-archiver"};
};

// An adapter of the given class with its module replaced, and its entry name when given;
// the templates stay its own.
template <class Adapter> class OnFake : public Adapter {
public:
    explicit OnFake(const std::string& dllName = kFakeModule, const std::string& funcName = "") {
        this->FDllName = dllName;
        if (!funcName.empty()) {
            this->FFuncName = funcName;
        }
    }
};

// True when a module of that file name is mapped into this process.
bool IsModuleMapped(const std::string& fileName);

// The frame line an adapter puts before every report.
std::string FrameLine(const TArchieverDll& adapter);
