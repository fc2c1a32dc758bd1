#include "tessaro/musicxml/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tessaro::musicxml {

namespace {

std::string Why() { return std::strerror(errno); }

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Writes every piece, in order, as few system calls as the kernel allows.
// Bytes handed to the file system at a time: after each such part its
// writing to the disk is started, so that the fsync that follows waits for
// less than the whole file.
constexpr std::size_t kWriteBackBytes = std::size_t{1} << 20;

bool WriteAll(int fd, const std::vector<std::string_view>& pieces) {
    std::vector<iovec> left;
    left.reserve(pieces.size());
    for (std::string_view piece : pieces)
        if (!piece.empty()) left.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
    std::size_t first = 0;
#ifdef __linux__
    // Where these pieces start in the file: a file may be written in several calls.
    off_t offset = ::lseek(fd, 0, SEEK_CUR);
#endif
    while (first < left.size()) {
        // Whole pieces up to about kWriteBackBytes, or a part of one larger.
        std::size_t count = 0, bytes = 0;
        while (first + count < left.size() && count < IOV_MAX && (count == 0 || bytes + left[first + count].iov_len <= kWriteBackBytes))
            bytes += left[first + count++].iov_len;
        iovec& head = left[first];
        const std::size_t whole = head.iov_len;
        if (count == 1) head.iov_len = std::min(whole, kWriteBackBytes);
        const ssize_t n = ::writev(fd, &head, static_cast<int>(count));
        head.iov_len = whole;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
#ifdef __linux__
        // Only a hint: where it is refused the fsync does all the waiting.
        if (offset >= 0) (void)::sync_file_range(fd, offset, n, SYNC_FILE_RANGE_WRITE);
        offset += n;
#endif
        // Past the pieces written whole, then into the one written in part.
        for (auto done = static_cast<std::size_t>(n); done > 0;) {
            iovec& piece = left[first];
            const std::size_t taken = std::min(done, piece.iov_len);
            piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
            piece.iov_len -= taken;
            done -= taken;
            if (piece.iov_len == 0) ++first;
        }
    }
    return true;
}

std::string Folder(const std::string& path) {
    const std::string dir = std::filesystem::path(path).parent_path().string();
    return dir.empty() ? "." : dir;
}

// ---- the temporary that signals remove ------------------------------------

// The one temporary being written, for the signal handler, which may use
// only what is async-signal-safe: a fixed buffer, unlink, sigaction, raise.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct PendingTemporary {
    volatile std::sig_atomic_t active = 0;
    char path[4096] = {};
    struct sigaction previous[std::size(kCleanupSignals)] = {};
    bool watched[std::size(kCleanupSignals)] = {};  // false: the signal was ignored, and stays so
};
PendingTemporary pending;

void RestorePreviousHandlers() {
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i)
        if (pending.watched[i]) sigaction(kCleanupSignals[i], &pending.previous[i], nullptr);
}

extern "C" void RemoveTemporaryOnSignal(int signal) {
    if (pending.active) {
        ::unlink(pending.path);
        pending.active = 0;
    }
    // The signal goes on as if we had not been here; it is blocked until
    // this handler returns.
    RestorePreviousHandlers();
    std::raise(signal);
}

void WatchForSignals(const std::string& path) {
    if (pending.active || path.size() >= sizeof pending.path) return;  // one at a time; the destructor still removes it
    std::memcpy(pending.path, path.c_str(), path.size() + 1);
    struct sigaction action = {};
    action.sa_handler = RemoveTemporaryOnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kCleanupSignals) sigaddset(&action.sa_mask, s);
    pending.active = 1;
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
        sigaction(kCleanupSignals[i], nullptr, &pending.previous[i]);
        pending.watched[i] = pending.previous[i].sa_handler != SIG_IGN;
        if (pending.watched[i]) sigaction(kCleanupSignals[i], &action, nullptr);
    }
}

void StopWatching(const std::string& path) {
    if (!pending.active || path != pending.path) return;
    RestorePreviousHandlers();
    pending.active = 0;
}

constexpr const char* kTemporaryMark = ".tonecross-tmp.";

// The process that wrote the temporary named `name`
// (".NAME.tonecross-tmp.PID.XXXXXX"), or 0 for another name.
pid_t TemporaryOwner(const std::string& name) {
    const std::size_t mark = name.rfind(kTemporaryMark);
    if (name.empty() || name[0] != '.' || mark == std::string::npos || mark == 0) return 0;
    const std::size_t digits = mark + std::strlen(kTemporaryMark);
    const std::size_t dot = name.find('.', digits);
    if (dot == std::string::npos || dot == digits || name.size() - dot - 1 != 6) return 0;
    long pid = 0;
    for (std::size_t i = digits; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9' || pid > 99999999) return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return static_cast<pid_t>(pid);
}

// `path` with every symbolic link along the last component followed, as
// opening it for writing would; a dangling link gives the path it points to.
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) throw FileError(path + ": cannot read the link: " + Why());
        const std::filesystem::path target(std::string(link.data(), static_cast<std::size_t>(n)));
        current = target.is_absolute() ? target.string() : (std::filesystem::path(Folder(current)) / target).string();
    }
    throw FileError(path + ": too many levels of symbolic links");
}

}  // namespace

void AdviseHugePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
    if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

std::string ReadRegularFile(const std::string& path, std::uint64_t limit) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    Descriptor in{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (in.fd < 0) throw FileError(path + ": cannot open: " + Why());
    struct stat st;
    if (::fstat(in.fd, &st) != 0) throw FileError(path + ": cannot open: " + Why());
    if (S_ISDIR(st.st_mode)) throw FileError(path + ": is a directory, not a score file");
    if (!S_ISREG(st.st_mode))
        throw FileError(path + ": is not a regular file (a pipe, device or socket); only score files are read");
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        throw FileError(path + ": " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(limit) +
                        " a score may take");
    // Up to `size` bytes into `into`; 0 at the end of the file.
    auto readSome = [&](char* into, std::size_t size) -> std::size_t {
        for (;;) {
            const ssize_t n = ::read(in.fd, into, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw FileError(path + ": read error: " + Why());
        }
    };
    // Straight into the text for the size fstat gave; what a file that grew
    // since holds more comes in chunks, within the limit.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    AdviseHugePages(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (std::size_t n; got < bytes.size() && (n = readSome(bytes.data() + got, bytes.size() - got)) > 0;) got += n;
    bytes.resize(got);
    char chunk[1 << 16];
    while (const std::size_t n = readSome(chunk, sizeof chunk)) {
        if (bytes.size() + n > limit)
            throw FileError(path + ": grows past the " + std::to_string(limit) + " bytes a score may take");
        bytes.append(chunk, n);
    }
    return bytes;
}

TemporaryFile::TemporaryFile(const std::string& target) {
    const std::string dir = Folder(target);
    std::string pattern = (std::filesystem::path(dir) / ("." + std::filesystem::path(target).filename().string() +
                                                         kTemporaryMark + std::to_string(::getpid()) + ".XXXXXX"))
                              .string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw FileError(target + ": cannot create a temporary file in " + dir + ": " + Why());
    path = name.data();
    WatchForSignals(path);
}

TemporaryFile::~TemporaryFile() {
    StopWatching(path);
    if (fd >= 0) ::close(fd);
    if (!keep) ::unlink(path.c_str());
}

void TemporaryFile::Keep() {
    StopWatching(path);
    keep = true;
}

void RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = TemporaryOwner(entry->d_name);
        if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) continue;  // still running, or not ours to judge
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

void WriteFileReplacing(const std::string& path, const std::string& bytes) {
    WriteFileReplacing(path, std::vector<std::string_view>{bytes});
}

void WriteFileReplacing(const std::string& path, const std::vector<std::string_view>& pieces) {
    FileReplacement file(path);
    file.Write(pieces);
    file.Commit();
}

FileReplacement::FileReplacement(const std::string& requested) : path(FollowLinks(requested)) {
    shown = path == requested ? requested : requested + " (" + path + ")";
    struct stat existing;
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) throw FileError(shown + ": is a directory");
    if (exists && !S_ISREG(existing.st_mode))
        throw FileError(shown + ": is not a regular file (a pipe, device or socket); scores are written to regular files only");

    RemoveStaleTemporaries(Folder(path));
    temp = std::make_unique<TemporaryFile>(path);
    if (exists) {
        // Owner first: changing it may clear the set-id bits the mode restores.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())
            if (::fchown(temp->Descriptor(), existing.st_uid, existing.st_gid) != 0)
                (void)::fchown(temp->Descriptor(), static_cast<uid_t>(-1), existing.st_gid);
        ::fchmod(temp->Descriptor(), existing.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(temp->Descriptor(), 0666 & ~mask);
    }
    // Renaming would leave the other links with the old content.
    rewriteInPlace = exists && existing.st_nlink > 1;
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Write(const std::vector<std::string_view>& pieces) {
    if (!WriteAll(temp->Descriptor(), pieces)) throw FileError(shown + ": write error: " + Why());
    if (rewriteInPlace) written.insert(written.end(), pieces.begin(), pieces.end());
}

void FileReplacement::Commit() {
    if (::fsync(temp->Descriptor()) != 0) throw FileError(shown + ": write error: " + Why());
    if (rewriteInPlace) {
        Descriptor out{::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC)};
        if (out.fd < 0) throw FileError(shown + ": cannot write: " + Why());
        if (!WriteAll(out.fd, written) || ::fsync(out.fd) != 0) {
            const std::string why = Why();
            temp->Keep();
            throw FileError(shown + ": write error while rewriting it in place: " + why + "; the complete new content is in " +
                            temp->Path());
        }
        temp.reset();  // removed: the file itself holds the content now
        return;
    }
    if (::rename(temp->Path().c_str(), path.c_str()) != 0) throw FileError(shown + ": cannot replace the file: " + Why());
    temp->Keep();
}

}  // namespace tessaro::musicxml
