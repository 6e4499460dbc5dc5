// The web route's password file on Windows: who besides the owner, SYSTEM
// and the Administrators group may read it, by its access list. The rule
// itself over access lists built here (the system's own ACL functions), then
// files whose access list is set through the system and read back.
//
// Under Wine (8.0): an access list set through SetNamedSecurityInfo is not
// kept; Wine shows one derived from the file's Linux mode bits (the owner and
// SYSTEM, and Everyone when others may read). The file part is then skipped
// and says so; tests/web/web_transport_test.cpp checks the rule under Wine
// through the mode bits.
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <fstream>
#include <string>
#include <vector>

#include "plc/web/windows_password_file.h"
#include "scratch_dir.h"

namespace vondrik {
namespace {

// A well-known SID in a buffer of its own.
struct Sid {
    explicit Sid(WELL_KNOWN_SID_TYPE type) {
        DWORD size = sizeof bytes;
        if (!CreateWellKnownSid(type, nullptr, bytes, &size)) throw std::runtime_error("CreateWellKnownSid");
    }
    PSID get() { return bytes; }
    BYTE bytes[SECURITY_MAX_SID_SIZE] = {};
};

// The user this test runs as.
std::vector<BYTE> CurrentUserSid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    return std::vector<BYTE>(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
}

struct Entry {
    bool allow;
    PSID sid;
    ACCESS_MASK mask;
    BYTE flags = 0;
};

// An access list of these entries, in this order.
std::vector<BYTE> MakeAcl(const std::vector<Entry>& entries) {
    std::vector<BYTE> buffer(4096);
    ACL* acl = reinterpret_cast<ACL*>(buffer.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION)) throw std::runtime_error("InitializeAcl");
    for (const Entry& entry : entries) {
        const BOOL added = entry.allow ? AddAccessAllowedAceEx(acl, ACL_REVISION, entry.flags, entry.mask, entry.sid)
                                       : AddAccessDeniedAceEx(acl, ACL_REVISION, entry.flags, entry.mask, entry.sid);
        if (!added) throw std::runtime_error("AddAccess...AceEx");
    }
    return buffer;
}

TEST(WindowsPasswordFileRule, WhoElseMayRead) {
    std::vector<BYTE> user = CurrentUserSid();
    Sid system(WinLocalSystemSid), administrators(WinBuiltinAdministratorsSid), users(WinBuiltinUsersSid),
        everyone(WinWorldSid), authenticated(WinAuthenticatedUserSid), creatorOwner(WinCreatorOwnerSid);
    const PSID owner = user.data();
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        bool refused;
        const char* reader;  // a part of the refusal's account text
    };
    const std::vector<Case> cases = {
        {"owner alone", {{true, owner, FILE_ALL_ACCESS}}, false, ""},
        {"owner, SYSTEM and Administrators",
         {{true, owner, FILE_GENERIC_READ},
          {true, system.get(), GENERIC_ALL},
          {true, administrators.get(), FILE_ALL_ACCESS}},
         false,
         ""},
        {"Users may read", {{true, owner, FILE_ALL_ACCESS}, {true, users.get(), FILE_GENERIC_READ}}, true, "Users"},
        {"Everyone by generic read",
         {{true, owner, FILE_ALL_ACCESS}, {true, everyone.get(), GENERIC_READ}},
         true,
         "Everyone"},
        {"Authenticated Users with full control", {{true, authenticated.get(), GENERIC_ALL}}, true, "Authenticated"},
        {"Users may change the access list", {{true, users.get(), WRITE_DAC}}, true, "Users"},
        {"Users may take the file over", {{true, users.get(), WRITE_OWNER}}, true, "Users"},
        {"Users may read the attributes alone",
         {{true, owner, FILE_ALL_ACCESS}, {true, users.get(), FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE}},
         false,
         ""},
        {"Users' rule only for what is made in a folder",
         {{true, owner, FILE_ALL_ACCESS}, {true, users.get(), GENERIC_READ, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE}},
         false,
         ""},
        {"CREATOR OWNER, inherit-only",
         {{true, owner, FILE_ALL_ACCESS},
          {true, creatorOwner.get(), GENERIC_ALL, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE}},
         false,
         ""},
        {"Users denied", {{true, owner, FILE_ALL_ACCESS}, {false, users.get(), FILE_GENERIC_READ}}, false, ""},
        // A denial before an allowance would keep them out; the rule asks
        // for no one else to be allowed at all.
        {"Users denied, then allowed",
         {{false, users.get(), FILE_READ_DATA}, {true, users.get(), FILE_GENERIC_READ}},
         true,
         "Users"},
        {"no entry at all", {}, false, ""},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::vector<BYTE> acl = MakeAcl(entry.entries);
        const std::string reader = ForeignReader(owner, acl.data());
        EXPECT_EQ(!reader.empty(), entry.refused) << reader;
        EXPECT_NE(reader.find(entry.reader), std::string::npos) << reader;
    }
    // A file without an access list is open to anyone.
    EXPECT_EQ(ForeignReader(owner, nullptr), "anyone (the file has no access list)");
    // Another owner: the current user is then someone else.
    std::vector<BYTE> acl = MakeAcl({{true, owner, FILE_GENERIC_READ}});
    EXPECT_NE(ForeignReader(system.get(), acl.data()), "");
}

std::string PasswordFile(const test::ScratchDir& scratch, const std::string& content) {
    const std::filesystem::path path = scratch / "web.pw";
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

// Sets the file's access list (not inherited from its folder).
DWORD SetFileAcl(const std::string& path, std::vector<BYTE>& acl) {
    std::wstring wide(path.begin(), path.end());
    return SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 reinterpret_cast<ACL*>(acl.data()), nullptr);
}

// Wine names itself through ntdll's wine_get_version.
bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WindowsPasswordFileRule, ReadsOnlyFilesOnlyTheTrustedMayRead) {
    test::ScratchDir scratch;
    std::string problem;
    EXPECT_FALSE(ReadWindowsPasswordFile((scratch / "missing.pw").string(), 4096, problem));
    EXPECT_NE(problem.find("the password file " + (scratch / "missing.pw").string() + " cannot be read: "),
              std::string::npos)
        << problem;
    EXPECT_FALSE(ReadWindowsPasswordFile(scratch.Path().string(), 4096, problem));
    EXPECT_NE(problem.find("the password file " + scratch.Path().string()), std::string::npos) << problem;
    if (UnderWine()) {
        // What Wine shows of a file's access list comes from its Linux mode
        // bits; tests/web/web_transport_test.cpp checks the rule through them.
        GTEST_SKIP() << "Wine keeps no access list set through SetNamedSecurityInfo (it derives one from the "
                        "file's mode bits): access lists set on Windows are untested under Wine";
    }
    std::vector<BYTE> user = CurrentUserSid();
    Sid system(WinLocalSystemSid), administrators(WinBuiltinAdministratorsSid), users(WinBuiltinUsersSid);
    const std::string path = PasswordFile(scratch, "s3cret pw\r\nsecond line\r\n");

    std::vector<BYTE> private_acl = MakeAcl({{true, user.data(), FILE_ALL_ACCESS},
                                             {true, system.get(), FILE_ALL_ACCESS},
                                             {true, administrators.get(), FILE_ALL_ACCESS}});
    ASSERT_EQ(SetFileAcl(path, private_acl), static_cast<DWORD>(ERROR_SUCCESS));
    std::optional<std::string> password = ReadWindowsPasswordFile(path, 4096, problem);
    ASSERT_TRUE(password) << problem;
    EXPECT_EQ(*password, "s3cret pw");

    std::vector<BYTE> open_acl =
        MakeAcl({{true, user.data(), FILE_ALL_ACCESS}, {true, users.get(), FILE_GENERIC_READ}});
    ASSERT_EQ(SetFileAcl(path, open_acl), static_cast<DWORD>(ERROR_SUCCESS));
    password = ReadWindowsPasswordFile(path, 4096, problem);
    EXPECT_FALSE(password);
    EXPECT_EQ(problem, "the password file " + path +
                           " may be read by BUILTIN\\Users (make it readable by its owner, SYSTEM and the "
                           "Administrators group alone)");

    ASSERT_EQ(SetFileAcl(path, private_acl), static_cast<DWORD>(ERROR_SUCCESS));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(5000, 'x');
    EXPECT_FALSE(ReadWindowsPasswordFile(path, 4096, problem));
    EXPECT_EQ(problem, "the password file " + path + " is longer than a password");
}

}  // namespace
}  // namespace vondrik
