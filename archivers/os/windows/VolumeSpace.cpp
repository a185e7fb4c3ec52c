#include "../VolumeSpace.h"

#include <windows.h>

#include <string>

bool QueryVolumeSpace(NativeHandle folder, VolumeSpace& space) {
    // The free space of the folder's own volume, whatever mount point led there.
    wchar_t path[32768];
    const DWORD length = GetFinalPathNameByHandleW(folder, path, 32768, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= 32768) {
        return false;
    }
    std::wstring name(path, length);
    if (name.back() != L'\\') {
        name.push_back(L'\\');
    }
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExW(name.c_str(), &available, &total, nullptr)) {
        return false;
    }
    FILE_STORAGE_INFO storage{};
    space.block = GetFileInformationByHandleEx(folder, FileStorageInfo, &storage, sizeof storage)
                      ? storage.PhysicalBytesPerSectorForPerformance
                      : 0;
    // The cluster is what a file takes at least; the sector tells too little.
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    wchar_t volume[MAX_PATH];
    if (GetVolumePathNameW(name.c_str(), volume, MAX_PATH) &&
        GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                          &totalClusters)) {
        space.block = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
    }
    if (space.block == 0) {
        space.block = 4096;
    }
    space.totalBlocks = total.QuadPart / space.block;
    space.freeBlocks = available.QuadPart / space.block;
    space.totalInodes = 0; // NTFS has no fixed number of files
    space.freeInodes = 0;
    return true;
}
