#include "common/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
// windows.h first: these need its types.
#include <fcntl.h>
#include <io.h>
#include <process.h>

#include <filesystem>
#include <system_error>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/uncaught_failure.h"
#include "common/windows_text.h"

namespace vondrik {

namespace {

constexpr const char* kNotRegular = "not a regular file";
constexpr const char* kSymbolicLink = "a symbolic link";

OpenedFile Problem(std::string problem, FileProblem kind = FileProblem::System) {
    OpenedFile opened;
    opened.problem = std::move(problem);
    opened.kind = kind;
    return opened;
}

OpenedFile NotRegularProblem(const char* problem) { return Problem(problem, FileProblem::NotRegular); }

}  // namespace

std::string SystemErrorText(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

#ifdef _WIN32

namespace {

// The C runtime and std::filesystem take narrow texts in the ANSI code page;
// every path of the sensor is UTF-8, so each goes to the system as wide text.
std::filesystem::path SystemPath(const std::string& path) { return std::filesystem::path(WideText(path)); }

}  // namespace

std::string CurrentDirectory() {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    if (error) throw UncaughtFailure("cannot determine the current directory: " + error.message());
    return Utf8Text(directory.wstring());
}

std::optional<std::string> ChangeDirectory(const std::string& path) {
    std::error_code error;
    std::filesystem::current_path(SystemPath(path), error);
    if (error) return error.message();
    return std::nullopt;
}

bool RegularFileExists(const std::string& path) {
    std::error_code error;
    // The overload with an error code returns false on failure instead of throwing.
    return std::filesystem::is_regular_file(SystemPath(path), error);
}

bool NothingAtPath(const std::string& path) {
    return GetFileAttributesW(WideText(path).c_str()) == INVALID_FILE_ATTRIBUTES &&
           (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
}

OpenedFile OpenRegularFile(const std::string& path, FileAccess access) {
    const std::wstring wide = WideText(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (link && access != FileAccess::ReadThroughLinks) return NotRegularProblem(kSymbolicLink);
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NotRegularProblem(kNotRegular);
    }
    DWORD desired = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    int flags = _O_RDONLY | _O_BINARY;
    const wchar_t* mode = L"rb";
    switch (access) {
        case FileAccess::ReadThroughLinks:
        case FileAccess::Read: break;
        case FileAccess::CreateNew:
            desired = GENERIC_WRITE;
            disposition = CREATE_NEW;
            flags = _O_WRONLY | _O_BINARY;
            mode = L"wb";
            break;
        case FileAccess::Replace:
            desired = GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            flags = _O_WRONLY | _O_BINARY;
            mode = L"wb";
            break;
    }
    DWORD linkFlag = access == FileAccess::ReadThroughLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
    // Readers let others write on (an editor may hold a profile open); the
    // writer lets others only read.
    const DWORD share = desired == GENERIC_READ ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                                : FILE_SHARE_READ | FILE_SHARE_DELETE;
    HANDLE handle =
        CreateFileW(wide.c_str(), desired, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | linkFlag, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Problem(WindowsErrorText(GetLastError()));
    BY_HANDLE_FILE_INFORMATION information{};
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information) &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!disk) {
        CloseHandle(handle);
        return NotRegularProblem(kNotRegular);
    }
    if (access == FileAccess::Replace) {
        if (information.nNumberOfLinks > 1 || !SetEndOfFile(handle)) {
            const std::string problem =
                information.nNumberOfLinks > 1 ? "a file with several names" : WindowsErrorText(GetLastError());
            CloseHandle(handle);
            return Problem(problem);
        }
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (descriptor < 0) {
        CloseHandle(handle);
        return Problem(SystemErrorText(errno));
    }
    OpenedFile opened;
    opened.file.reset(_wfdopen(descriptor, mode));
    if (!opened.file) {
        _close(descriptor);
        return Problem(SystemErrorText(errno));
    }
    return opened;
}

FileBlocks::FileBlocks(const std::string& path, FileAccess access) {
    OpenedFile opened = OpenRegularFile(path, access);
    problem_ = std::move(opened.problem);
    file_ = std::move(opened.file);
    // The reader's own blocks: the stream needs no buffer.
    if (file_) std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

FileBlocks::~FileBlocks() = default;

bool FileBlocks::IsOpen() const { return file_ != nullptr; }

std::size_t FileBlocks::Read(char* buffer, std::size_t size) {
    if (!file_ || failed_) return 0;
    errno = 0;
    const std::size_t count = std::fread(buffer, 1, size, file_.get());
    if (count < size && std::ferror(file_.get()) != 0) {
        failed_ = true;
        problem_ = SystemErrorText(errno);
    }
    return count;
}

std::vector<std::string> NamesInDirectory(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(WideText(directory + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Utf8Text(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

unsigned long ThisProcessId() { return static_cast<unsigned long>(_getpid()); }

bool ProcessExists(unsigned long processId) {
    // SYNCHRONIZE is the access right that the wait below requires.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
    // A denied access proves that there is a process to deny it; other errors count as no process.
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    // A process handle becomes signalled when the process ends, and an ended process can still be
    // opened while someone holds a handle to it. A wait of 0 ms that times out therefore means it
    // is still running.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::optional<std::string> RenameReplacing(const std::string& from, const std::string& to) {
    if (MoveFileExW(WideText(from).c_str(), WideText(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return std::nullopt;
    }
    return WindowsErrorText(GetLastError());
}

void RemoveFileQuietly(const std::string& path) { _wremove(WideText(path).c_str()); }

namespace {

// Closes what TryLockFile left in a LockedFile; the lock goes with it.
void CloseLockedHandle(std::intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

}  // namespace

LockAttempt TryLockFile(const std::string& path, LockedFile& locked, std::string& problem) {
    locked.Release();
    const std::wstring wide = WideText(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            problem = kSymbolicLink;
            return LockAttempt::Failed;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            problem = kNotRegular;
            return LockAttempt::Failed;
        }
    }
    const auto open = [&wide](DWORD access, DWORD disposition) {
        return CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    HANDLE handle = open(GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) {
            handle = open(GENERIC_READ, OPEN_EXISTING);
            if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
                problem = WindowsErrorText(error);
                return LockAttempt::CannotCreate;
            }
        }
        if (handle == INVALID_HANDLE_VALUE) {
            problem = WindowsErrorText(error);
            return LockAttempt::Failed;
        }
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        problem = kNotRegular;
        return LockAttempt::Failed;
    }
    OVERLAPPED whole{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockAttempt::HeldByOther;
        problem = WindowsErrorText(error);
        return LockAttempt::Failed;
    }
    locked.handle_ = reinterpret_cast<std::intptr_t>(handle);
    return LockAttempt::Locked;
}

#else

// The system calls themselves: std::filesystem would bring its path
// conversions and most of the C++ runtime's locale code into every start of
// the program, for a few questions.

std::string CurrentDirectory() {
    std::vector<char> buffer(256);
    // ERANGE means the buffer is too small, so it doubles from 256 to 512, 1024 and so on until
    // the path fits.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            throw UncaughtFailure("cannot determine the current directory: " + std::string(std::strerror(errno)));
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::optional<std::string> ChangeDirectory(const std::string& path) {
    if (chdir(path.c_str()) == 0) return std::nullopt;
    return std::string(std::strerror(errno));
}

bool RegularFileExists(const std::string& path) {
    struct stat status;
    // stat follows links, so a link to a regular file counts and a dangling one does not.
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool NothingAtPath(const std::string& path) {
    struct stat status;
    // lstat looks at the link itself, so even a dangling link is something at the path. ENOTDIR
    // arises when a parent in the path is not a directory; then nothing can be there either.
    return lstat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

namespace {

int OpenFlags(FileAccess access) {
    // O_NONBLOCK: opening a FIFO or a device waits for nothing; the check
    // below then refuses it. On the regular files that pass, the flag has
    // no effect: it stays.
    const int common = O_CLOEXEC | O_NONBLOCK;
    switch (access) {
        case FileAccess::ReadThroughLinks: return common | O_RDONLY;
        case FileAccess::Read: return common | O_RDONLY | O_NOFOLLOW;
        case FileAccess::CreateNew: return common | O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
        // O_TRUNC is left out on purpose: OpenRegularFile truncates after it has checked the file
        // type and the link count.
        case FileAccess::Replace: return common | O_WRONLY | O_CREAT | O_NOFOLLOW;
    }
    return common | O_RDONLY;
}

// Why an open failed, in the words the error entries use.
std::string OpenProblem(int error, FileAccess access) {
    // O_NOFOLLOW reports a link at the end of the path as ELOOP. When links are followed, ELOOP
    // means too many of them, so that case keeps the system's text.
    if (error == ELOOP && access != FileAccess::ReadThroughLinks) return kSymbolicLink;
    // A FIFO opened for writing without a reader, a socket.
    if (error == ENXIO || error == EOPNOTSUPP) return kNotRegular;
    return SystemErrorText(error);
}

FileProblem OpenProblemKind(int error, FileAccess access) {
    const bool link = error == ELOOP && access != FileAccess::ReadThroughLinks;
    return link || error == ENXIO || error == EOPNOTSUPP ? FileProblem::NotRegular : FileProblem::System;
}

// Owns a descriptor, so that each early return of OpenRegularFile closes it. Copying is disabled
// because two owners would close the same number, which may by then belong to another file.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }
    int release() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

private:
    int descriptor_;
};

}  // namespace

OpenedFile OpenRegularFile(const std::string& path, FileAccess access) {
    Descriptor descriptor(open(path.c_str(), OpenFlags(access), 0644));
    if (descriptor.get() < 0) {
        const int error = errno;
        return Problem(OpenProblem(error, access), OpenProblemKind(error, access));
    }
    struct stat status;
    if (fstat(descriptor.get(), &status) != 0) return Problem(SystemErrorText(errno));
    if (!S_ISREG(status.st_mode)) return NotRegularProblem(kNotRegular);
    const bool writing = access == FileAccess::CreateNew || access == FileAccess::Replace;
    if (access == FileAccess::Replace) {
        // A second name would let the truncation reach a file of someone
        // else's that a link to it was made for.
        if (status.st_nlink > 1) return Problem("a file with several names");
        if (ftruncate(descriptor.get(), 0) != 0) return Problem(SystemErrorText(errno));
    }
    OpenedFile opened;
    opened.file.reset(fdopen(descriptor.get(), writing ? "wb" : "rb"));
    if (!opened.file) return Problem(SystemErrorText(errno));
    descriptor.release();
    return opened;
}

FileBlocks::FileBlocks(const std::string& path, FileAccess access) {
    Descriptor descriptor(open(path.c_str(), OpenFlags(access)));
    if (descriptor.get() < 0) {
        problem_ = OpenProblem(errno, access);
        return;
    }
    struct stat status;
    if (fstat(descriptor.get(), &status) != 0) {
        problem_ = SystemErrorText(errno);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        problem_ = kNotRegular;
        return;
    }
    descriptor_ = descriptor.release();
}

FileBlocks::~FileBlocks() {
    if (descriptor_ >= 0) close(descriptor_);
}

bool FileBlocks::IsOpen() const { return descriptor_ >= 0; }

std::size_t FileBlocks::Read(char* buffer, std::size_t size) {
    if (descriptor_ < 0 || failed_) return 0;
    for (;;) {
        const ssize_t count = read(descriptor_, buffer, size);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno == EINTR) continue;
        failed_ = true;
        problem_ = SystemErrorText(errno);
        return 0;
    }
}

std::vector<std::string> NamesInDirectory(const std::string& directory) {
    std::vector<std::string> names;
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    return names;
}

unsigned long ThisProcessId() { return static_cast<unsigned long>(getpid()); }

bool ProcessExists(unsigned long processId) {
    // kill treats 0 and negative numbers as process groups, and an id above INT32_MAX could turn
    // negative in the cast, so neither may reach it.
    if (processId == 0 || processId > static_cast<unsigned long>(INT32_MAX)) return false;
    // Signal 0 delivers nothing and only tests whether the process can be signalled. EPERM means
    // that it exists but may not be signalled by this one.
    return kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

std::optional<std::string> RenameReplacing(const std::string& from, const std::string& to) {
    // A target on another file system is a failure, as rename does not copy.
    if (std::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
    return std::string(std::strerror(errno));
}

void RemoveFileQuietly(const std::string& path) { std::remove(path.c_str()); }

namespace {

// Closes what TryLockFile left in a LockedFile; the lock goes with it.
void CloseLockedHandle(std::intptr_t handle) { close(static_cast<int>(handle)); }

}  // namespace

LockAttempt TryLockFile(const std::string& path, LockedFile& locked, std::string& problem) {
    locked.Release();
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int opened = open(path.c_str(), kFlags | O_RDWR | O_CREAT, 0644);
    if (opened < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        const int refused = errno;
        // flock takes a descriptor opened for reading as well.
        opened = open(path.c_str(), kFlags | O_RDONLY);
        if (opened < 0 && errno == ENOENT) {
            problem = SystemErrorText(refused);
            return LockAttempt::CannotCreate;
        }
        if (opened < 0) errno = refused;
    }
    Descriptor descriptor(opened);
    if (descriptor.get() < 0) {
        problem = OpenProblem(errno, FileAccess::Replace);
        return LockAttempt::Failed;
    }
    struct stat status;
    if (fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = kNotRegular;
        return LockAttempt::Failed;
    }
    if (flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == EINTR) return LockAttempt::HeldByOther;
        problem = SystemErrorText(errno);
        return LockAttempt::Failed;
    }
    locked.handle_ = descriptor.release();
    return LockAttempt::Locked;
}

#endif

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
    if (this != &other) {
        Release();
        handle_ = other.handle_;
        other.handle_ = kNone;
    }
    return *this;
}

void LockedFile::Release() {
    if (handle_ == kNone) return;
    CloseLockedHandle(handle_);
    handle_ = kNone;
}

}  // namespace vondrik
