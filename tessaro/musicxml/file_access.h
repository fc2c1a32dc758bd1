// Reading and writing whole files safely: inputs must be regular files of
// bounded size, and outputs are written so that a failure or a kill never
// leaves a half-written file or a temporary behind for good.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::musicxml {

// A file that cannot be read or written; the message names the file and the problem.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most bytes a score may take: a score file, a score inside an archive
// once inflated, and the archive's container. Room for a 200 MB score (a
// string quartet over 30,000 measures), far beyond the largest in common
// use, and small enough that reading one stays well under 2 GB.
constexpr std::uint64_t kMaxScoreBytes = 256u << 20;

// The bytes of the regular file at `path`, at most `limit` of them. A FIFO,
// a device or a socket is refused without being read (opening never waits
// for a writer), as is a file larger than the limit.
std::string ReadRegularFile(const std::string& path, std::uint64_t limit);

// Asks that the whole 2 MiB pages within [data, data + size) be backed by
// huge pages when first touched: a large buffer about to be filled then
// takes one page fault per 2 MiB instead of one per 4 KiB, which is most
// of what filling it costs. Only a hint, and nothing where the system has
// no such pages.
void AdviseHugePages(void* data, std::size_t size);

// Writes `bytes` to `path`, complete or not at all:
// - a symbolic link is followed, and its target written;
// - an existing file keeps its mode and, where the writer may set them,
//   its owner and group; anything but a regular file is refused;
// - the bytes go to a temporary beside the target, synced, then renamed
//   over it; but a file with several hard links is rewritten in place once
//   the temporary holds everything, so every link sees the new content
//   (should that rewrite fail, the message names the temporary, which
//   then holds the complete new content).
void WriteFileReplacing(const std::string& path, const std::string& bytes);
// The same for bytes given in pieces, written one after the other.
void WriteFileReplacing(const std::string& path, const std::vector<std::string_view>& pieces);

// A temporary file beside `target`: ".NAME.tonecross-tmp.PID.XXXXXX".
// It is removed when the object goes, and on SIGINT, SIGTERM or SIGHUP
// while it exists (the signal then takes its usual course); one left by a
// process that no longer runs is removed by the next write in its folder.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return path; }
    int Descriptor() const { return fd; }
    // Keeps the file: it has been renamed, or must stay for the user.
    void Keep();

private:
    std::string path;
    int fd = -1;
    bool keep = false;
};

// A file replaced as WriteFileReplacing replaces it, its bytes given in
// parts: the temporary is made at once, each Write adds pieces to it (and
// starts their way to the disk, so that writing them overlaps the work on
// the next ones), and Commit syncs it and puts it in place. Without Commit
// nothing at the path changes and the temporary goes. The pieces must stay
// valid until Commit: a file with several hard links is rewritten from them.
class FileReplacement {
public:
    explicit FileReplacement(const std::string& path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void Write(const std::vector<std::string_view>& pieces);
    void Commit();

private:
    std::string path;   // links followed
    std::string shown;  // the path as asked for, and where it leads
    bool rewriteInPlace = false;
    std::vector<std::string_view> written;
    std::unique_ptr<TemporaryFile> temp;
};

// Removes the temporaries in `folder` whose writing process no longer runs.
void RemoveStaleTemporaries(const std::string& folder);

}  // namespace tessaro::musicxml
