/*
 * Drives the fake archiver module through files in a temporary folder, which the module finds by
 * an environment variable and reads again on each call. A setting therefore applies from the next
 * command on, and the records can still be read after the module is unloaded.
 */
#include "FakeArchiverScript.h"

#include <cstdlib>
#include <sstream>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line feed adds no empty line, and a file not yet written reads as empty text, so no
    // record gives an empty list.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

FakeArchiverScript::FakeArchiverScript() {
    // The variable belongs to the whole process, so of two objects alive at once the later one
    // would receive all records.
    setenv("AUTOUNPACK_FAKE_ARCHIVER_DIR", dir_.path().c_str(), 1);
}

FakeArchiverScript::~FakeArchiverScript() {
    unsetenv("AUTOUNPACK_FAKE_ARCHIVER_DIR");
}

void FakeArchiverScript::SetReport(const std::string& report) {
    WriteTextFile(dir_ / "report", report);
}

void FakeArchiverScript::SetReportOfCall(int number, const std::string& report) {
    WriteTextFile(dir_ / ("report." + std::to_string(number)), report);
}

void FakeArchiverScript::SetResult(int result) {
    WriteTextFile(dir_ / "result", std::to_string(result));
}

void FakeArchiverScript::ThrowRuntimeError(const std::string& message) {
    WriteTextFile(dir_ / "throw", message);
}

void FakeArchiverScript::ThrowOther() {
    // The file's presence alone is the signal, so it can stay empty.
    WriteTextFile(dir_ / "throw-other", "");
}

std::vector<std::string> FakeArchiverScript::Commands() const {
    return Lines(ReadTextFile(dir_ / "commands"));
}

std::vector<std::string> FakeArchiverScript::Calls() const {
    return Lines(ReadTextFile(dir_ / "calls"));
}

std::string FakeArchiverScript::Events() const {
    return ReadTextFile(dir_ / "events");
}

bool IsModuleMapped(const std::string& fileName) {
    for (const std::string& line : Lines(ReadTextFile("/proc/self/maps"))) {
        // The slash makes the whole file name count: my-fake-archiver.so does not pass for
        // fake-archiver.so.
        if (line.ends_with("/" + fileName)) {
            return true;
        }
    }
    return false;
}

std::string FrameLine(const TArchieverDll& adapter) {
    return adapter.FuncName() + " (in " + adapter.DllName() + ") OUTPUT:\r\n";
}
