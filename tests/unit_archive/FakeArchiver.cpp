// A stand-in archiver module for the adapter tests. Its behaviour is scripted through files
// in the folder named by AUTOUNPACK_FAKE_ARCHIVER_DIR, and it records what it got there, so
// the state survives the module being loaded and released for every command:
//   report.N / report   the report of the Nth call (counted from 1) / of any call
//   result              the integer the entry returns
//   throw               throw std::runtime_error with this file's text as message
//   throw-other         throw an int
//   commands            appended: each command line and a line feed
//   calls               appended: "owner=<0|1> size=<size> zeroed=<0|1>" per call
//   events              appended: "load" and "unload" as the module comes and goes
// Built with FAKE_ARCHIVER_NO_ENTRY it exports no entry at all.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <stdint.h>

namespace {

constexpr std::size_t kMaxFile = 64 * 1024;

bool ScriptPath(const char* name, char* path, std::size_t size) {
    const char* dir = std::getenv("AUTOUNPACK_FAKE_ARCHIVER_DIR");
    return dir != nullptr && std::snprintf(path, size, "%s/%s", dir, name) < static_cast<int>(size);
}

void AppendLine(const char* name, const char* text) {
    char path[4096];
    if (!ScriptPath(name, path, sizeof path)) {
        return;
    }
    if (FILE* file = std::fopen(path, "ab")) {
        std::fputs(text, file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

__attribute__((constructor)) void OnLoad() {
    AppendLine("events", "load");
}
__attribute__((destructor)) void OnUnload() {
    AppendLine("events", "unload");
}

#ifndef FAKE_ARCHIVER_NO_ENTRY
// Reads a script file into buffer; returns its length, or -1 when there is no such file.
long ReadScript(const char* name, char* buffer, std::size_t size) {
    char path[4096];
    if (!ScriptPath(name, path, sizeof path)) {
        return -1;
    }
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return -1;
    }
    const std::size_t length = std::fread(buffer, 1, size, file);
    std::fclose(file);
    return static_cast<long>(length);
}

int CallNumber() {
    static char calls[kMaxFile];
    const long length = ReadScript("calls", calls, sizeof calls);
    int lines = 0;
    for (long i = 0; i < length; ++i) {
        lines += calls[i] == '\n';
    }
    return lines + 1;
}

int Entry(void* owner, const char* commandLine, char* output, uint32_t size) {
    const int number = CallNumber();
    bool zeroed = true;
    for (uint32_t i = 0; i <= size; ++i) {
        zeroed = zeroed && output[i] == 0;
    }
    char line[128];
    std::snprintf(line, sizeof line, "owner=%d size=%u zeroed=%d", owner != nullptr ? 1 : 0,
                  static_cast<unsigned>(size), zeroed ? 1 : 0);
    AppendLine("calls", line);
    AppendLine("commands", commandLine);

    static char text[kMaxFile];
    long length = ReadScript("throw", text, sizeof text - 1);
    if (length >= 0) {
        text[length] = '\0';
        throw std::runtime_error(text);
    }
    if (ReadScript("throw-other", text, sizeof text) >= 0) {
        throw 42;
    }
    char name[32];
    std::snprintf(name, sizeof name, "report.%d", number);
    length = ReadScript(name, text, sizeof text);
    if (length < 0) {
        length = ReadScript("report", text, sizeof text);
    }
    // Copies as much as the size allows, without a NUL of its own: the caller's buffer
    // must supply the end.
    if (length > 0) {
        std::memcpy(output, text, length < static_cast<long>(size) ? length : size);
    }
    length = ReadScript("result", text, sizeof text - 1);
    if (length > 0) {
        text[length] = '\0';
        return std::atoi(text);
    }
    return 0;
}
#endif

} // namespace

#ifndef FAKE_ARCHIVER_NO_ENTRY
// The entries of all three real modules, so an adapter needs only its module name changed.
extern "C" __attribute__((visibility("default"))) int SevenZip(void* owner, const char* command,
                                                               char* output, uint32_t size) {
    return Entry(owner, command, output, size);
}
extern "C" __attribute__((visibility("default"))) int Unlha(void* owner, const char* command,
                                                            char* output, uint32_t size) {
    return Entry(owner, command, output, size);
}
extern "C" __attribute__((visibility("default"))) int Cab(void* owner, const char* command,
                                                          char* output, uint32_t size) {
    return Entry(owner, command, output, size);
}
#else
extern "C" __attribute__((visibility("default"))) int NotTheEntry() {
    return 0;
}
#endif
