/*
 * Finds the folder of the module this code is linked into, pins that module in memory and tells
 * whether the process is shutting down.
 */
#include "../OwnModule.h"

#include "WideText.h"

#include <windows.h>

std::string OwnModuleFolder() {
    HMODULE module = nullptr;
    // The function's own address identifies the module, whether DLL or program; the reference
    // count is unchanged, so nothing has to be freed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&OwnModuleFolder), &module)) {
        return {};
    }
    // Long paths: grow until the name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A truncated name fills the buffer and returns its full size, so only a smaller length is
        // complete.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // Doubling from 260 reaches 33280, the last size tried.
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
    // The separator is kept, so a file name can be appended directly.
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::string()
                                           : Utf8FromWide(path.substr(0, separator + 1));
}

// A pinned module stays loaded until the process ends, whatever FreeLibrary calls follow.
void KeepModuleLoaded() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&KeepModuleLoaded), &module);
}

extern "C" BOOLEAN NTAPI RtlDllShutdownInProgress();

bool ProcessIsEnding() {
    return RtlDllShutdownInProgress() != FALSE;
}
