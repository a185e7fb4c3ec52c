/*
 * Carries the program's UTF-8 paths, times and errors over to the Win32 and NT calls and back.
 * Whole paths pass through LongPath on the way out and ProgramPath on the way in, while a name
 * below an open folder goes to NtCreateFile through OpenRelative. FactsOf and OwnershipOf then
 * question the open handle itself, the latter comparing access entries with this process's user
 * SID, which is read once and shared. Failed handle calls record their reason through Fail; failed
 * text conversions only give an empty text.
 */
#include "platform/windows/Native.h"

#include "platform/ErrorText.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

#include <cstring>
#include <memory>
#include <vector>

namespace platform::windows {

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
// From 1601-01-01 to 1970-01-01 in FILETIME ticks.
constexpr std::int64_t kEpochTicks = 116'444'736'000'000'000;

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

struct LocalFreer {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

// The user this process runs as: its SID, kept for the process's life.
const std::vector<unsigned char>& MySid() {
    // The lambda runs once, on first use, even when several threads arrive together. If the token
    // cannot be read, the empty result is kept too, and IsMe then answers false for every SID.
    static const std::vector<unsigned char> sid = [] {
        std::vector<unsigned char> bytes;
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return bytes;
        }
        // This first call only asks for the size: the SID lies behind the TOKEN_USER struct in the
        // same buffer, and its length varies.
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size);
        if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
            const DWORD length = ::GetLengthSid(user->User.Sid);
            const auto* begin = static_cast<const unsigned char*>(user->User.Sid);
            // User.Sid points into buffer, which ends with the lambda, so the bytes themselves are
            // copied out.
            bytes.assign(begin, begin + length);
        }
        ::CloseHandle(token);
        return bytes;
    }();
    return sid;
}

bool IsMe(PSID sid) {
    const auto& mine = MySid();
    return !mine.empty() && sid != nullptr &&
           ::EqualSid(sid, const_cast<unsigned char*>(mine.data()));
}

// The system itself and the machine's administrators may write anything
// anyway, as root may on Linux: their entries tell nothing.
bool IsAlmighty(PSID sid) {
    return ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// WRITE_DAC and WRITE_OWNER count as writing because a holder of either can grant himself the
// remaining rights.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                     FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                                     WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

} // namespace

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    // The first call measures and the second converts. With an explicit size no terminator is
    // counted, and MB_ERR_INVALID_CHARS makes malformed input return 0 here instead of yielding
    // replacement characters.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          wide.data(), length);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    // Unlike Wide, this does not refuse bad input: with no flags set, an unpaired surrogate
    // becomes U+FFFD.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                          length, nullptr, nullptr);
    return narrow;
}

std::wstring LongPath(const std::string& path) {
    std::wstring wide = Wide(path);
    if (wide.empty()) {
        return wide;
    }
    for (wchar_t& c : wide) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) {
        return wide;
    }
    // "." and ".." are resolved here: after \\?\ nothing is.
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return wide;
    }
    // The measuring call counts the terminating null but the successful second call does not, so
    // resizing to got drops it.
    std::wstring full(needed, L'\0');
    const DWORD got = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    full.resize(got);
    if (full.size() >= 2 && IsSeparator(full[0]) && IsSeparator(full[1])) {
        // For a share, \\server\share becomes \\?\UNC\server\share: the two leading separators
        // give way to the prefix.
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

std::string ProgramPath(std::wstring_view path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) {
        path.remove_prefix(8);
        std::string text = "//" + Narrow(path);
        for (char& c : text) {
            c = c == '\\' ? '/' : c;
        }
        return text;
    }
    if (path.starts_with(L"\\\\?\\")) {
        path.remove_prefix(4);
    }
    std::string text = Narrow(path);
    for (char& c : text) {
        c = c == '\\' ? '/' : c;
    }
    return text;
}

bool Fail(DWORD error) {
    RecordError(static_cast<int>(error));
    return false;
}

FileTime TimeOf(std::int64_t ticks) {
    const std::int64_t since1970 = ticks - kEpochTicks;
    std::int64_t seconds = since1970 / kTicksPerSecond;
    std::int64_t rest = since1970 % kTicksPerSecond;
    // Division truncates towards zero, so a time before 1970 can leave a negative rest. One tick
    // before 1970 gives 0 seconds and -1, corrected here to -1 seconds and 9,999,999 ticks, or
    // 999,999,900 ns.
    if (rest < 0) {
        rest += kTicksPerSecond;
        --seconds;
    }
    return {seconds, static_cast<std::int32_t>(rest * 100)};
}

std::int64_t TicksOf(const FileTime& time) {
    // Nanoseconds are cut to whole ticks: 250 ns counts as 2 ticks.
    return time.seconds * kTicksPerSecond + time.nanoseconds / 100 + kEpochTicks;
}

UniqueHandle OpenRelative(NativeHandle folder, const std::string& name, const RelativeOpen& how,
                          DWORD* error) {
    // An empty relative name makes NtCreateFile open the folder itself. A name that is not empty
    // but converts to nothing must therefore be refused below, or invalid UTF-8 would open the
    // folder instead of failing.
    std::wstring wide = name == "." ? std::wstring() : Wide(name);
    // One component only: a separator would reach below, ".." above, and a
    // colon into a file's alternate data stream.
    if ((!name.empty() && name != "." && wide.empty()) || name == ".." ||
        wide.find_first_of(L"\\/:") != std::wstring::npos) {
        if (error != nullptr) {
            *error = ERROR_INVALID_NAME;
        }
        Fail(ERROR_INVALID_NAME);
        return UniqueHandle();
    }
    UNICODE_STRING text;
    text.Buffer = wide.data();
    // UNICODE_STRING counts bytes, not characters, and needs no terminator. It borrows the buffer
    // of wide, which has to stay unchanged until the call is done.
    text.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, how.security);
    IO_STATUS_BLOCK status{};
    HANDLE handle = nullptr;
    // SYNCHRONIZE is added whatever the caller asked for, because FILE_SYNCHRONOUS_IO_NONALERT
    // requires it. FILE_OPEN_REPARSE_POINT opens a link as itself rather than its target.
    const NTSTATUS result =
        ::NtCreateFile(&handle, how.access | SYNCHRONIZE, &attributes, &status, nullptr,
                       how.attributes, how.share, how.disposition,
                       how.options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                           (how.overlapped ? 0 : FILE_SYNCHRONOUS_IO_NONALERT),
                       nullptr, 0);
    if (result < 0) {
        // NtCreateFile reports through its return value and not through GetLastError, so the
        // status is translated to a Win32 code before it is recorded.
        const DWORD code = ::RtlNtStatusToDosError(result);
        if (error != nullptr) {
            *error = code;
        }
        Fail(code);
        return UniqueHandle();
    }
    if (error != nullptr) {
        *error = ERROR_SUCCESS;
    }
    return UniqueHandle(handle);
}

std::optional<HandleFacts> FactsOf(NativeHandle handle) {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
        FailLast();
        return std::nullopt;
    }
    HandleFacts facts;
    facts.attributes = basic.FileAttributes;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // The tag is optional: if this query fails it stays 0 and the other facts are still returned.
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        facts.reparseTag = tag.ReparseTag;
    }
    facts.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    facts.allocated = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    facts.links = standard.NumberOfLinks;
    facts.modified = TimeOf(basic.LastWriteTime.QuadPart);
    facts.changed = TimeOf(basic.ChangeTime.QuadPart);
    FILE_ID_INFO id{};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        static_assert(sizeof id.FileId.Identifier == 16);
        std::memcpy(&low, id.FileId.Identifier, 8);
        std::memcpy(&high, id.FileId.Identifier + 8, 8);
        facts.identity = {id.VolumeSerialNumber, {high, low}};
    } else {
        // File systems without 128-bit ids (FAT) answer the older call.
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(handle, &info)) {
            FailLast();
            return std::nullopt;
        }
        // The older 64-bit index fills only the low half: index parts 1 and 2 give 0x100000002,
        // with a high half of 0.
        facts.identity = {info.dwVolumeSerialNumber,
                          {0, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow}};
    }
    return facts;
}

std::optional<Ownership> OwnershipOf(NativeHandle handle) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                          &owner, nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        Fail(error);
        return std::nullopt;
    }
    // owner and dacl point into this descriptor, so it has to live until the last entry has been
    // examined.
    const std::unique_ptr<void, LocalFreer> keep(descriptor);
    Ownership ownership;
    ownership.ownedByMe = IsMe(owner);
    if (dacl == nullptr) {
        // No list at all lets everyone do everything.
        return ownership;
    }
    bool othersWrite = false;
    bool othersAnything = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) {
            continue;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // An inherit-only entry applies to children created later, not to this object.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        // The SID starts at SidStart and runs on past the struct, so the field's address is what
        // matters, not its value.
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (IsMe(sid) || IsAlmighty(sid)) {
            continue;
        }
        othersAnything = othersAnything || allowed->Mask != 0;
        othersWrite = othersWrite || (allowed->Mask & kWriteRights) != 0;
    }
    ownership.othersMayWrite = othersWrite;
    // ownerOnly is the stricter answer: an entry that lets Everyone read clears it, yet leaves
    // othersMayWrite false, since that needs a bit from kWriteRights.
    ownership.ownerOnly = ownership.ownedByMe && !othersAnything;
    return ownership;
}

OwnerOnlySecurity::OwnerOnlySecurity() {
    const auto& mine = MySid();
    LPWSTR text = nullptr;
    if (mine.empty() || !::ConvertSidToStringSidW(const_cast<unsigned char*>(mine.data()), &text)) {
        return;
    }
    // Protected (no inherited entries); full rights for the owner and the system.
    const std::wstring sddl =
        std::wstring(L"O:") + text + L"D:P(A;OICI;FA;;;" + text + L")(A;OICI;FA;;;SY)";
    ::LocalFree(text);
    ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                           &descriptor_, nullptr);
}

// The conversion call allocates the descriptor for LocalFree. RelativeOpen holds just the pointer,
// so this object must outlive the open that uses it.
OwnerOnlySecurity::~OwnerOnlySecurity() {
    if (descriptor_ != nullptr) {
        ::LocalFree(descriptor_);
    }
}

std::string RandomName() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[10] = {};
    if (::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        const auto seed = static_cast<std::uint64_t>(now.QuadPart) ^ ::GetCurrentProcessId();
        for (std::size_t i = 0; i < sizeof bytes; ++i) {
            // The shifts are 0, 7, 14 and so on up to 56, then 6 for the tenth byte; the modulo
            // keeps them below the 64 bits of seed, beyond which a shift is undefined.
            bytes[i] = static_cast<unsigned char>(seed >> ((i * 7) % 57));
        }
    }
    // Lower case only: names differing only in case are one name here.
    std::string text;
    for (unsigned char byte : bytes) {
        // sizeof includes the terminating null, hence the subtraction: of 36 characters, byte 37
        // picks index 1, 'b'.
        text += letters[byte % (sizeof letters - 1)];
    }
    return text;
}

} // namespace platform::windows
