/*
 * Builds small scores and .mxl archives in memory and damages archive headers in place for the
 * bad-input tests. Get and Put32 read and write little-endian integers, the byte order of zip
 * headers, at fixed offsets; PatchMember uses them to find a member's central directory entry by
 * its name and rewrite one field there and, for the checksum and the size, in the member's local
 * header too.
 */
#include "file_helpers.h"

#include <stdexcept>

#include "tessaro/musicxml/score_file.h"

namespace musicxml_test {

namespace {

uint32_t Get(const std::string& s, std::size_t at, int bytes) {
    uint32_t v = 0;
    // Bytes 34 12 (hex) with bytes = 2 give 0x1234; s.at throws std::out_of_range past the end.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(i)));
    return v;
}

void Put32(std::string& s, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.at(at + static_cast<std::size_t>(i)) = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string SmallScore(const std::string& inside, const std::string& after, const std::string& declaration) {
    return declaration +
           "<score-partwise>\n"
           "<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part></part-list>\n"
           "<part id=\"P1\"><measure number=\"1\">\n" +
           inside +
           "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>\n"
           "</measure></part>\n"
           "</score-partwise>\n" +
           after;
}

std::string ArchiveOf(const std::string& xml) {
    return tessaro::musicxml::EncodeScoreFile(xml, tessaro::musicxml::ScoreFile{}, true, "test.mxl");
}

void PatchMember(std::string& archive, const std::string& member, MemberField field, uint32_t value) {
    // Central directory entries: "PK\1\2", CRC at 16, size at 24, name length
    // at 28, local header offset at 42, name at 46. Local headers: CRC at 14,
    // size at 22.
    const std::string central("PK\x01\x02", 4);
    for (std::size_t at = archive.find(central); at != std::string::npos; at = archive.find(central, at + 4)) {
        const uint32_t nameLength = Get(archive, at + 28, 2);
        // The stored name must equal `member` over its full stored length; other entries are
        // skipped.
        if (archive.compare(at + 46, nameLength, member) != 0) continue;
        const std::size_t local = Get(archive, at + 42, 4);
        switch (field) {
        case MemberField::Crc:
            Put32(archive, at + 16, value);
            Put32(archive, local + 14, value);
            break;
        case MemberField::Size:
            Put32(archive, at + 24, value);
            Put32(archive, local + 22, value);
            break;
        // Only the central directory's pointer moves; the local header itself stays where it was.
        case MemberField::Offset: Put32(archive, at + 42, value); break;
        }
        return;
    }
    throw std::logic_error("no member " + member + " in the archive");
}

}  // namespace musicxml_test
