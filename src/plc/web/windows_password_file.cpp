/*
 * Returns the first line of a password file, but only once the file's access list shows no outside
 * reader. ReadWindowsPasswordFile opens the file and takes its owner and list from that handle.
 * ForeignReader then walks the list and names the first account with a reading right that is not
 * exempt. Any name it returns ends the attempt before a byte is read. Check and read share one
 * handle, so both concern the same file even if the path is replaced meanwhile.
 */
#include "plc/web/windows_password_file.h"

#ifdef _WIN32

#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "common/windows_text.h"

namespace vondrik {

namespace {

// "BUILTIN\Users", else the SID's text "S-1-5-21-...".
std::string AccountText(PSID sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use{};
    if (LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
        // On success the length excludes the terminator, so 0 means no domain: "Everyone" comes
        // out without a leading backslash.
        const std::wstring account = domainLength > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
        return Utf8Text(account);
    }
    // Reached when the lookup finds no name, as for a deleted account, or the name outgrows the
    // buffers.
    wchar_t* text = nullptr;
    std::string result = "an unknown account";
    if (ConvertSidToStringSidW(sid, &text) && text != nullptr) {
        result = Utf8Text(text);
        LocalFree(text);
    }
    return result;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

// Rights that let an account read the file's content, or give itself that
// right (changing the list or taking the file over).
constexpr ACCESS_MASK kReadingRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;

}  // namespace

std::string ForeignReader(const void* ownerSid, const void* dacl) {
    // A null list grants everyone full access. A list with no entries grants nobody anything: the
    // loop below does not run and the result is empty.
    if (dacl == nullptr) return "anyone (the file has no access list)";
    const ACL* list = static_cast<const ACL*>(dacl);
    PSID owner = const_cast<PSID>(ownerSid);
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(list), index, &entry)) return "an account (the access list cannot be read)";
        const ACE_HEADER& header = *static_cast<const ACE_HEADER*>(entry);
        // A rule only for what is made in a folder does not apply to the
        // file itself; a rule that denies grants nothing.
        if ((header.AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        const bool simpleAllow =
            header.AceType == ACCESS_ALLOWED_ACE_TYPE || header.AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
        // Object rules may put flags and GUIDs between mask and SID, so SidStart cannot be taken
        // for the SID and no account is named.
        const bool otherAllow = header.AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                                header.AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
                                header.AceType == ACCESS_ALLOWED_COMPOUND_ACE_TYPE;
        if (!simpleAllow && !otherAllow) continue;
        // The mask is at the same place in every allowing kind.
        const ACCESS_MASK mask = static_cast<const ACCESS_ALLOWED_ACE*>(entry)->Mask;
        // FILE_GENERIC_READ (0x120089) shares bit 0x1 with the reading rights and goes on;
        // FILE_GENERIC_WRITE (0x120116) shares none and is skipped.
        if ((mask & kReadingRights) == 0) continue;
        if (otherAllow) return "an account (an access rule of a kind the sensor does not read)";
        PSID sid = reinterpret_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart);
        // EqualSid and the lookups below need a valid SID, so this test comes first.
        if (!IsValidSid(sid)) return "an account (the access list cannot be read)";
        if (owner != nullptr && EqualSid(sid, owner)) continue;
        if (IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid) ||
            IsWellKnown(sid, WinCreatorOwnerRightsSid)) {
            continue;
        }
        return AccountText(sid);
    }
    return "";
}

std::optional<std::string> ReadWindowsPasswordFile(const std::string& path, std::size_t maxBytes,
                                                   std::string& problem) {
    const std::string named = "the password file " + path;
    // READ_CONTROL is what GetSecurityInfo needs on this handle. Sharing only reads keeps others
    // from opening the file for writing or deletion until it is closed.
    HANDLE file = CreateFileW(WideText(path).c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        problem = named + " cannot be read: " + WindowsErrorText(GetLastError());
        return std::nullopt;
    }
    std::optional<std::string> password;
    BY_HANDLE_FILE_INFORMATION information{};
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = ERROR_SUCCESS;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        problem = named + " is no regular file";
    } else if ((error = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &dacl, nullptr, &descriptor)) != ERROR_SUCCESS) {
        problem = named + " cannot be checked: its access list cannot be read: " + WindowsErrorText(error);
    } else if (const std::string reader = ForeignReader(owner, dacl); !reader.empty()) {
        problem = named + " may be read by " + reader +
                  " (make it readable by its owner, SYSTEM and the Administrators group alone)";
    } else {
        std::string content;
        char buffer[512];
        DWORD count = 0;
        BOOL ok = TRUE;
        // Reading goes on at exactly maxBytes to tell a full file from a longer one: with a limit
        // of 1024, two reads of 512 are followed by a third, which returns 0 bytes or exceeds the
        // limit.
        while (content.size() <= maxBytes && (ok = ReadFile(file, buffer, sizeof buffer, &count, nullptr)) &&
               count > 0) {
            content.append(buffer, count);
        }
        if (!ok) {
            problem = named + " cannot be read: " + WindowsErrorText(GetLastError());
        } else if (content.size() > maxBytes) {
            problem = named + " is longer than a password";
        } else {
            // Without a CR or LF the whole content is taken; an empty file yields an empty
            // password, not nullopt.
            password = content.substr(0, content.find_first_of("\r\n"));
        }
    }
    // owner and dacl point into descriptor, so it is freed only after ForeignReader has used them.
    if (descriptor != nullptr) LocalFree(descriptor);
    CloseHandle(file);
    return password;
}

}  // namespace vondrik

#endif
