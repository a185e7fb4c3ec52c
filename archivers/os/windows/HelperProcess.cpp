#include "../HelperProcess.h"

#include <windows.h>

#include <clocale>
#include <cstdlib>

bool TieToParent() {
    // The module put this process in a job that ends when the module's
    // process does (kill on job close), before it ran a single instruction.
    return true;
}

void EndOnMappedReadFault() {
    // Nothing to catch: on Windows the archive is read, never mapped, so a
    // file cut short meanwhile is a short read, not a fault.
}

void PrepareHelperProcess() {
    // An unhandled exception ends the process at once (its job says so too):
    // no error dialog waits for a user who is not there.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Names are converted by the helper itself; the C runtime's locale is
    // the "C" one whatever the user's, so that nothing depends on it.
    std::setlocale(LC_ALL, "C");
}

void WriteToOutput(const std::string& text) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(output, data, static_cast<DWORD>(left), &written, nullptr) || written == 0) {
            return;
        }
        data += written;
        left -= written;
    }
}
