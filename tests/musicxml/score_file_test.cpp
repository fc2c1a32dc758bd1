// Score files on disk and in archives: damaged archives, bombs and what is
// not a regular file are refused naming the file; outputs replace files
// completely and keep what belongs to the file (mode, owner, links); no
// temporary outlives its writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "command_runner.h"
#include "file_helpers.h"
#include "tessaro/musicxml/file_access.h"
#include "tessaro/musicxml/score_file.h"

namespace fs = std::filesystem;
using namespace musicxml_test;
namespace mx = tessaro::musicxml;

namespace {

// Writes the bytes as given, in binary so nothing is translated; the stream closes at the end of
// the statement.
void Spill(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Returns the message of the FileError the call throws, or an empty string when it throws none, in
// which no expected message can be found; other exceptions pass through.
std::string Refusal(const std::function<void()>& read) {
    try {
        read();
    } catch (const mx::FileError& e) {
        return e.what();
    }
    return "";
}

class Files : public testing::Test {
protected:
    void SetUp() override {
        dir = ScratchDirectory("tonecross-files");
    }
    void TearDown() override { fs::remove_all(dir); }
    // Sorted because directory_iterator gives no fixed order, so whole listings can be compared.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

TEST(Archives, DamagedAndOversizedMembersAreRefusedNamingFileAndMember) {
    // A small limit lets archives of a few kilobytes cross it.
    constexpr uint64_t kLimit = 4096;
    const std::string score = SmallScore();
    // Thousands of spaces inside a comment compress to little but inflate past the 4096-byte
    // limit.
    const std::string padded = SmallScore("<!--" + std::string(6000, ' ') + "-->");
    const std::string good = ArchiveOf(score);
    const uint32_t crc = [&] {
        // Read back what libzip wrote, so the damaged copy differs by one bit.
        const std::size_t at = good.find(std::string("PK\x01\x02", 4));
        uint32_t v = 0;
        // The CRC-32 sits 16 bytes into the ZIP central directory header and is little-endian, so
        // the bytes are read from the last to the first.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(good[at + 16 + static_cast<std::size_t>(i)]);
        return v;
    }();
    // Takes the archive by value, so each case patches its own copy and good stays intact.
    auto patched = [](std::string archive, MemberField field, uint32_t value) {
        PatchMember(archive, "score.musicxml", field, value);
        return archive;
    };
    // A claim of 0xFFFFFFF0, 4294967280 bytes, is refused on the claim; a claim of 100 holds until
    // inflating passes 4096; score.size() + 10 claims more than the member holds. The last case is
    // 4 signature bytes plus 4096, 4100 in all, refused on its raw size.
    struct Case { const char* what; std::string archive; std::string says; } cases[] = {
        {"a wrong checksum", patched(good, MemberField::Crc, crc ^ 1),
         "song.mxl: the compressed score is damaged (score.musicxml: CRC error)"},
        {"a claim beyond the limit", patched(good, MemberField::Size, 0xFFFFFFF0u),
         "song.mxl: the archive member score.musicxml claims 4294967280 bytes, more than the 4096 a score may take"},
        {"a bomb that claims little", patched(ArchiveOf(padded), MemberField::Size, 100),
         "song.mxl: the archive member score.musicxml inflates to more than the 4096 bytes a score may take"},
        {"a claim above what it holds", patched(good, MemberField::Size, static_cast<uint32_t>(score.size() + 10)),
         "song.mxl: the compressed score is damaged (score.musicxml"},
        {"a truncated archive", good.substr(0, good.size() / 2), "song.mxl: not a readable compressed MusicXML file"},
        {"bytes beyond the limit", std::string("PK\x03\x04", 4) + std::string(kLimit, 'x'),
         "song.mxl: 4100 bytes, more than the 4096 a score may take"},
    };
    for (const auto& c : cases) {
        // The refusal names the archive as given, here song.mxl, and where it applies the member
        // too.
        const std::string refusal = Refusal([&] { mx::ReadScoreBytes("song.mxl", c.archive, kLimit); });
        EXPECT_NE(refusal.find(c.says), std::string::npos) << c.what << ": " << refusal;
    }
    // The undamaged archive yields the exact score text, so the refusals above come from the
    // patches alone.
    EXPECT_EQ(mx::ReadScoreBytes("song.mxl", good, kLimit).xml, score);
}

// A fifo blocks an open for reading until a writer appears, and /dev/zero never ends, so these
// must be refused from what the path is before any read.
TEST_F(Files, WhatIsNotARegularFileIsRefusedWithoutWaitingOrReading) {
    ASSERT_EQ(::mkfifo((dir / "pipe.musicxml").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.musicxml");
    {
        // Larger than a score may be, without taking the disk space.
        std::ofstream((dir / "huge.musicxml").string());
        // resize_file extends the empty file to one byte past kMaxScoreBytes, and the refusal
        // quotes both numbers: 268435457 against 268435456.
        fs::resize_file(dir / "huge.musicxml", mx::kMaxScoreBytes + 1);
    }
    struct Case { std::string path; std::string says; } cases[] = {
        {(dir / "pipe.musicxml").string(), "pipe.musicxml: is not a regular file"},
        {"/dev/zero", "/dev/zero: is not a regular file"},
        {(dir / "folder.musicxml").string(), "folder.musicxml: is a directory"},
        {(dir / "huge.musicxml").string(), "huge.musicxml: 268435457 bytes, more than the 268435456 a score may take"},
        {(dir / "missing.musicxml").string(), "missing.musicxml: cannot open: No such file or directory"},
    };
    for (const auto& c : cases) {
        const std::string refusal = Refusal([&] { mx::ReadScoreFile(c.path); });
        EXPECT_NE(refusal.find(c.says), std::string::npos) << c.path << ": " << refusal;
    }
}

TEST_F(Files, AnExistingFileKeepsItsModeOwnerAndLinks) {
    const fs::path file = dir / "score.musicxml";
    Spill(file, "old");
    ::chmod(file.c_str(), 0640);
    // Only root may give a file to another owner, so owner and group are set and checked only
    // then.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(file.c_str(), 12345, 23456), 0);
    }
    // After a replacement the content is new while the permission bits, and for root the owner and
    // group, are those set above.
    mx::WriteFileReplacing(file.string(), "new");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(Slurp(file), "new");
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 23456u);
    }

    // A hard link sees the new content: the file is rewritten in place.
    fs::create_hard_link(file, dir / "other-name.musicxml");
    mx::WriteFileReplacing(file.string(), "newer");
    EXPECT_EQ(Slurp(dir / "other-name.musicxml"), "newer");
    // equivalent confirms both names still lead to one file rather than one name to a fresh file.
    EXPECT_TRUE(fs::equivalent(file, dir / "other-name.musicxml"));

    // A symbolic link, dangling or not, is written through to its target.
    fs::create_symlink("score.musicxml", dir / "link.musicxml");
    // The target passes through sub, which is made only after the link, and resolves to
    // fresh.musicxml in the scratch directory, which does not exist until written.
    fs::create_symlink("sub/../fresh.musicxml", dir / "dangling.musicxml");
    fs::create_directory(dir / "sub");
    mx::WriteFileReplacing((dir / "link.musicxml").string(), "through the link");
    mx::WriteFileReplacing((dir / "dangling.musicxml").string(), "made through the link");
    // Both links survive as links; only their targets receive the content.
    EXPECT_TRUE(fs::is_symlink(dir / "link.musicxml"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.musicxml"));
    EXPECT_EQ(Slurp(file), "through the link");
    EXPECT_EQ(Slurp(dir / "fresh.musicxml"), "made through the link");

    // A new file takes the usual mode.
    const mode_t mask = ::umask(022);
    mx::WriteFileReplacing((dir / "new.musicxml").string(), "x");
    ::umask(mask);
    ASSERT_EQ(::stat((dir / "new.musicxml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // No temporary is left among the files, and sub is the directory made for the dangling link.
    EXPECT_EQ(Names(), (std::vector<std::string>{"dangling.musicxml", "fresh.musicxml", "link.musicxml", "new.musicxml",
                                                 "other-name.musicxml", "score.musicxml", "sub"}));
}

TEST_F(Files, PiecesAreWrittenInOrderBeyondWhatOneSystemCallTakes) {
    // More pieces than one writev takes, some empty, some larger than is
    // written at a time, and a hard link so that the in-place rewrite gets
    // them too.
    std::vector<std::string> owned;
    // Every seventh piece is empty, counting piece 0.
    for (int i = 0; i < 3000; ++i) owned.push_back(i % 7 == 0 ? "" : std::to_string(i) + ",");
    for (const int at : {10, 1500}) {
        std::string large;
        while (large.size() < (std::size_t{5} << 19) + static_cast<std::size_t>(at)) large += std::to_string(large.size()) + ";";
        owned[static_cast<std::size_t>(at)] = large;
    }
    // Views into owned, which must outlive every write below.
    const std::vector<std::string_view> pieces(owned.begin(), owned.end());
    std::string whole;
    for (const std::string& piece : owned) whole += piece;
    const fs::path file = dir / "score.musicxml";
    mx::WriteFileReplacing(file.string(), pieces);
    EXPECT_EQ(Slurp(file), whole);
    // Given in two parts, the second after the first has gone to the file.
    fs::create_hard_link(file, dir / "other-name.musicxml");
    const std::vector<std::string_view> reversedPieces(pieces.rbegin(), pieces.rend());
    // 1700 of the 3000 reversed pieces go in the first Write and the other 1300 in the second.
    const auto middle = reversedPieces.begin() + 1700;
    mx::FileReplacement replacement(file.string());
    replacement.Write({reversedPieces.begin(), middle});
    replacement.Write({middle, reversedPieces.end()});
    // After Commit both names show the reversed content, so the two Write calls were kept in
    // order.
    replacement.Commit();
    std::string reversed;
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) reversed += *it;
    EXPECT_EQ(Slurp(dir / "other-name.musicxml"), reversed);
    EXPECT_EQ(Slurp(file), reversed);
    // Not committed: the file stays as it was, and no temporary is left.
    {
        // Destroyed without Commit at the end of the block, which must leave the file as it was
        // and remove what it wrote.
        mx::FileReplacement abandoned(file.string());
        abandoned.Write({"never seen"});
    }
    EXPECT_EQ(Slurp(file), reversed);
    EXPECT_EQ(Names(), (std::vector<std::string>{"other-name.musicxml", "score.musicxml"}));
}

TEST_F(Files, WhatIsNotARegularFileIsNeverReplaced) {
    ASSERT_EQ(::mkfifo((dir / "pipe.musicxml").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.musicxml");
    // A copy per name, so the lambda captures a string that lives through the call.
    for (const std::string name : {"pipe.musicxml", "folder.musicxml"}) {
        const std::string refusal = Refusal([&] { mx::WriteFileReplacing((dir / name).string(), "x"); });
        // The message names the path and says what it is, as "folder.musicxml: is a directory"
        // does on reading.
        EXPECT_NE(refusal.find(name + ": is "), std::string::npos) << refusal;
    }
    // The fifo must not have been replaced by a regular file, and no temporary may be left.
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.musicxml"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder.musicxml", "pipe.musicxml"}));
}

TEST_F(Files, TemporariesOfWritersNoLongerRunningAreRemoved) {
    // The child exits at once and is reaped, so its pid names a writer that is no longer running.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    // The stale and running names follow the temporary pattern of dot, target name, tonecross-tmp,
    // pid and suffix; the other two do not, and must be left alone.
    const std::string stale = ".a.musicxml.tonecross-tmp." + std::to_string(gone) + ".Ab3xYz";
    const std::string running = ".b.mxl.tonecross-tmp." + std::to_string(::getpid()) + ".Ab3xYz";
    for (const std::string& name : {stale, running, std::string(".c.musicxml.Ab3xYz"), std::string("d.tonecross-tmp.1")})
        Spill(dir / name, "partial");
    // Writing another file in the directory clears the stale temporary; the one carrying this
    // process's pid is kept.
    mx::WriteFileReplacing((dir / "out.musicxml").string(), "x");
    EXPECT_EQ(Names(), (std::vector<std::string>{running, ".c.musicxml.Ab3xYz", "d.tonecross-tmp.1", "out.musicxml"}));
}

TEST_F(Files, ASignalWhileWritingRemovesTheTemporary) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        // In the child the temporary is created, its path sent through the pipe and the signal
        // raised; the write end is closed so the parent's read does not wait for more.
        if (child == 0) {
            mx::TemporaryFile temp((dir / "out.musicxml").string());
            (void)!::write(pipe[1], temp.Path().c_str(), temp.Path().size());
            ::close(pipe[1]);
            std::raise(signal);
            ::_exit(0);  // not reached: the signal ends the process
        }
        ::close(pipe[1]);
        char path[4096] = {};
        // Reads at most 4095 bytes, leaving the zeroed last byte as the string's end.
        ASSERT_GT(::read(pipe[0], path, sizeof path - 1), 0);
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The status must show death by the raised signal rather than an exit, and the temporary
        // named with the child's pid must be gone.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": status " << status;
        EXPECT_NE(std::string(path).find("/.out.musicxml.tonecross-tmp." + std::to_string(child) + "."), std::string::npos)
            << path;
        EXPECT_FALSE(fs::exists(path)) << path;
    }
    // A signal the process ignores (as under nohup) stays ignored: writing goes on.
    const pid_t child = ::fork();
    if (child == 0) {
        // With SIGHUP ignored before the temporary exists, raising it must not end the child, and
        // the temporary must still be there, giving exit status 0.
        std::signal(SIGHUP, SIG_IGN);
        mx::TemporaryFile temp((dir / "out.musicxml").string());
        std::raise(SIGHUP);
        ::_exit(fs::exists(temp.Path()) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
