// Every kind of malformed input the project knows, through the tonecross
// command: each exits 2 with one message naming the file and the problem,
// writes nothing and leaves the input as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "command_runner.h"
#include "file_helpers.h"
#include "tessaro/musicxml/file_access.h"

namespace fs = std::filesystem;
using namespace musicxml_test;

namespace {

// Runs tonecross in `dir` with `args`; a hang is killed and fails the case.
CommandResult RunIn(const fs::path& dir, const std::vector<std::string>& args) {
    // Sixty seconds caps each run, half of RunCommand's default, so a case that hangs fails on its
    // own instead of stalling the test.
    return RunCommand(dir, TONECROSS_EXE, args, {}, std::chrono::seconds(60));
}

// A file's kind and bytes, to see that nothing touched it.
std::string Fingerprint(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    // Anything but a regular file is fingerprinted by its type number alone: opening a FIFO to
    // read would wait for a writer, and a folder has no bytes, yet a change of kind still shows.
    if (!fs::is_regular_file(st)) return "type " + std::to_string(static_cast<int>(st.type()));
    return Slurp(p);
}

std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    // One line per entry, name and fingerprint, sorted so that directory iteration order never
    // makes two equal listings differ; subfolders are not entered.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string() + " " + Fingerprint(e.path()));
    std::sort(names.begin(), names.end());
    return names;
}

// The archive is taken by value, so each damaged copy leaves the shared good archive as it was for
// the other cases.
std::string Patched(std::string archive, MemberField field, uint32_t value) {
    PatchMember(archive, "score.musicxml", field, value);
    return archive;
}

// 14 is the length of "score.musicxml"; the new name is as long, so every header's offsets and
// name lengths stay valid, and the search can resume at `at` because the replaced text no longer
// matches there.
std::string Renamed(std::string archive) {
    // The headers name the member in plain bytes; the container is compressed.
    for (std::size_t at = archive.find("score.musicxml"); at != std::string::npos; at = archive.find("score.musicxml", at))
        archive.replace(at, 14, "other.musicxml");
    return archive;
}

// How a case's input is made: Bytes writes `bytes`, Folder makes a directory, Fifo a named pipe,
// Sparse a file one byte over kMaxScoreBytes; Missing and Device create nothing, the latter naming
// an existing absolute path.
enum class Kind { Bytes, Missing, Folder, Fifo, Sparse, Device };

struct Case {
    const char* name;  // the input, in the test's folder unless absolute
    Kind kind;
    std::string bytes;
    std::string says;  // after "tonecross: "; names the file and the problem
    std::vector<std::string> args = {};  // instead of reading and writing the input back
};

TEST(BadInput, ExitsTwoWithOneMessageWritesNothingAndLeavesTheInput) {
    const std::string good = SmallScore();
    const std::string archive = ArchiveOf(good);
    // The first central directory entry's CRC (16 bytes past its "PK\1\2"), with the lowest bit of
    // its first byte flipped, as its four stored bytes.
    const std::string crcOf = [&] {
        std::string bytes = archive;
        const std::size_t at = bytes.find(std::string("PK\x01\x02", 4)) + 16;
        bytes[at] = static_cast<char>(bytes[at] ^ 1);
        return bytes.substr(at, 4);
    }();
    uint32_t badCrc = 0;
    // Zip fields are little-endian, so the bytes are read from last to first: stored bytes 11 20
    // 30 40 (hex) give 0x40302011.
    for (int i = 3; i >= 0; --i) badCrc = (badCrc << 8) | static_cast<unsigned char>(crcOf[static_cast<std::size_t>(i)]);
    // A real bomb: past the limit once inflated, though its headers claim 100 bytes.
    const std::string bomb = Patched(ArchiveOf(SmallScore("<!--" + std::string(tessaro::musicxml::kMaxScoreBytes, ' ') + "-->")),
                                     MemberField::Size, 100);

    // A case without `args` runs both roundtrip and merge on its input; the expected texts take
    // kMaxScoreBytes as 268435456, so the sparse file one byte over reports 268435457.
    const std::vector<Case> cases = {
        {"missing.musicxml", Kind::Missing, "", "missing.musicxml: cannot open: No such file or directory"},
        {"folder.musicxml", Kind::Folder, "", "folder.musicxml: is a directory, not a score file"},
        {"pipe.musicxml", Kind::Fifo, "", "pipe.musicxml: is not a regular file"},
        {"/dev/zero", Kind::Device, "", "/dev/zero: is not a regular file"},
        {"huge.musicxml", Kind::Sparse, "", "huge.musicxml: 268435457 bytes, more than the 268435456 a score may take"},
        {"empty.musicxml", Kind::Bytes, "", "empty.musicxml: not well-formed XML"},
        {"cut.musicxml", Kind::Bytes, "<score-partwise><part-list>", "cut.musicxml: not well-formed XML"},
        {"latin.musicxml", Kind::Bytes, SmallScore("<words>caf\xE9</words>"),
         "latin.musicxml: not well-formed XML: bytes that are not UTF-8 at line 5, column 11"},
        {"comment.musicxml", Kind::Bytes, SmallScore("<!-- a -- b -->"),
         "comment.musicxml: not well-formed XML: \"--\" inside a comment at line 5, column 8"},
        {"attribute.musicxml", Kind::Bytes, SmallScore("<direction placement='a<b'/>"),
         "attribute.musicxml: not well-formed XML: a raw '<' inside an attribute value at line 5, column 24"},
        {"roots.musicxml", Kind::Bytes, good + "<score-partwise/>\n",
         "roots.musicxml: not well-formed XML: a second root element at line 8, column 1"},
        {"page.musicxml", Kind::Bytes, "<html/>", "page.musicxml: not a MusicXML score: the root element is <html>"},
        {"opus.musicxml", Kind::Bytes, "<opus/>", "opus.musicxml: an opus (a list of scores) is not a score"},
        {"parts.musicxml", Kind::Bytes, "<score-partwise><part-list/></score-partwise>", "parts.musicxml: the score has no parts"},
        {"no-measures.musicxml", Kind::Bytes,
         "<score-partwise><part-list><score-part id=\"P1\"/></part-list><part id=\"P1\"/></score-partwise>",
         "no-measures.musicxml: the score has no measures"},
        {"staves.musicxml", Kind::Bytes, SmallScore("<attributes><staves>100</staves></attributes>"),
         "staves.musicxml: part P1 (A), measure 1: 100 staves are beyond the 99 a part may have"},
        {"staff.musicxml", Kind::Bytes, SmallScore("<note><rest/><duration>4</duration><staff>100</staff></note>"),
         "staff.musicxml: part P1 (A), measure 1: staff number 100 is beyond the 99 staves a part may have"},
        {"measures.musicxml", Kind::Bytes, [] {
             // 32768 empty measures take about 320 KB, far below the size limit, so the measure
             // count is what the command refuses.
             std::string many;
             for (int m = 0; m < 32768; ++m) many += "<measure/>";
             return "<score-partwise><part-list><score-part id=\"P1\"/></part-list><part id=\"P1\">" + many +
                    "</part></score-partwise>";
         }(),
         "measures.musicxml: the score has more measures than the host can number"},
        {"cut.mxl", Kind::Bytes, archive.substr(0, archive.size() / 2), "cut.mxl: not a readable compressed MusicXML file"},
        {"crc.mxl", Kind::Bytes, Patched(archive, MemberField::Crc, badCrc),
         "crc.mxl: the compressed score is damaged (score.musicxml: CRC error)"},
        {"claim.mxl", Kind::Bytes, Patched(archive, MemberField::Size, 0xFFFFFFF0u),
         "claim.mxl: the archive member score.musicxml claims 4294967280 bytes, more than the 268435456 a score may take"},
        {"bomb.mxl", Kind::Bytes, bomb,
         "bomb.mxl: the archive member score.musicxml inflates to more than the 268435456 bytes a score may take"},
        {"lost.mxl", Kind::Bytes, Renamed(archive), "lost.mxl: the archive lacks its score score.musicxml"},
        {"beyond.mxl", Kind::Bytes, [&] {
             // A member the score does not need, whose data lies past the archive's end.
             std::string bytes = archive;
             // Offset is rewritten only in the central directory; the mimetype member's local
             // header stays where it was.
             PatchMember(bytes, "mimetype", MemberField::Offset, 0x7A00);
             return bytes;
         }(),
         "beyond.mxl: not a readable compressed MusicXML file"},
        {"good.musicxml", Kind::Bytes, good, "--dest: selection \"1:1@999999\": position 999999 lies beyond the end of measure 1",
         {"merge", "good.musicxml", "--source", "1:1", "--dest", "1:1@999999"}},
        {"good.musicxml", Kind::Bytes, good, "out.musicxml: is not a regular file",
         {"roundtrip", "good.musicxml", "-o", "out.musicxml"}},  // a FIFO: never replaced, never waited on
    };
    // One root per process id, emptied first, so parallel or leftover runs cannot mix their
    // folders.
    const fs::path root = fs::temp_directory_path() / ("tonecross-bad-input-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A folder per case index, since two cases share the name good.musicxml and each listing
        // must see only its own case.
        const fs::path dir = root / std::to_string(i);
        fs::create_directories(dir);
        const fs::path input = fs::path(c.name).is_absolute() ? fs::path(c.name) : dir / c.name;
        switch (c.kind) {
        // The temporary stream is flushed and closed at the end of the statement, before tonecross
        // reads the file.
        case Kind::Bytes: std::ofstream(input, std::ios::binary) << c.bytes; break;
        case Kind::Folder: fs::create_directory(input); break;
        case Kind::Fifo: ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0); break;
        case Kind::Sparse:
            // An empty file is created and then grown with resize_file, reaching the one-byte-over
            // size without writing its bytes.
            std::ofstream(input.string()).close();
            fs::resize_file(input, tessaro::musicxml::kMaxScoreBytes + 1);
            break;
        case Kind::Missing:
        case Kind::Device: break;
        }
        // An output named with -o is made a FIFO before the listing is taken, so it counts among
        // what must stay unchanged.
        if (c.args.size() > 2 && c.args[2] == "-o") {
            ASSERT_EQ(::mkfifo((dir / c.args[3]).c_str(), 0600), 0);
        }
        const std::vector<std::string> before = Listing(dir);
        // Both default runs pass selections that suit a good score, so the expected message comes
        // from reading the input rather than from the arguments.
        const std::vector<std::vector<std::string>> runs =
            c.args.empty() ? std::vector<std::vector<std::string>>{{"roundtrip", c.name, "-o", "out.musicxml"},
                                                                   {"merge", c.name, "--source", "1:1", "--dest", "1:1"}}
                           : std::vector<std::vector<std::string>>{c.args};
        for (const auto& args : runs) {
            const CommandResult out = RunIn(dir, args);
            EXPECT_EQ(out.status, 2) << c.name << " (" << args[0] << "): " << out.err;
            // rfind at position 0 matches only a prefix: the message must begin with "tonecross: "
            // and the expected text.
            EXPECT_EQ(out.err.rfind("tonecross: " + c.says, 0), 0u) << c.name << " (" << args[0] << "): " << out.err;
            EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << c.name << ": one line only\n" << out.err;
            // Compared after each run, so a write by the first command is caught before the second
            // runs.
            EXPECT_EQ(Listing(dir), before) << c.name << " (" << args[0] << "): something was written or changed";
        }
    }
    // Reached only when no ASSERT returned early; a failing case leaves its folders under root.
    fs::remove_all(root);
}

TEST(SanitizerBuilds, AReportExitsWithAStatusOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__)
    // Runs the menu command with OVERFLOWING_PLUGIN and expects the AddressSanitizer report with
    // exit status 70, apart from the 2 of refused input.
    const fs::path dir = fs::temp_directory_path() / ("tonecross-sanitizer-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const CommandResult out = RunIn(dir, {"menu", "--plugin", OVERFLOWING_PLUGIN});
    fs::remove_all(dir);
    EXPECT_EQ(out.status, 70) << out.err;
    EXPECT_NE(out.err.find("AddressSanitizer: heap-buffer-overflow"), std::string::npos) << out.err;
#else
    GTEST_SKIP() << "not a sanitizer build";
#endif
}

}  // namespace
