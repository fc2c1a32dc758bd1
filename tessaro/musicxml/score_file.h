// Reading and writing MusicXML score files: plain XML (.musicxml, .xml) and
// compressed MusicXML (.mxl, a zip archive whose META-INF/container.xml
// names the score inside it).
#pragma once

#include <cstdint>
#include <string>

#include "tessaro/musicxml/file_access.h"

namespace tessaro::musicxml {

struct ScoreFile {
    std::string path;        // the file it was read from (its name in messages)
    bool compressed = false;  // an .mxl archive
    std::string rootPath;     // the score's name inside the archive
    std::string archive;      // a compressed file's bytes, whose other members a compressed output keeps
    std::string xml;          // the score's bytes as stored
};

// Reads a score file (a regular file, ReadRegularFile). Compressed files
// are recognised by their content (a zip archive), not by their name.
ScoreFile ReadScoreFile(const std::string& path);
// The same from a file's bytes already in memory; `name` stands for the
// file in messages. Neither the bytes nor the score inside an archive may
// exceed `limit`: an archive member whose directory claims more, or that
// inflates to more, is refused before it is read further, and so is one
// whose size or checksum does not match what it inflates to.
ScoreFile ReadScoreBytes(const std::string& name, std::string bytes, std::uint64_t limit = kMaxScoreBytes);

// True when `path` names a compressed score by its extension.
bool IsCompressedName(const std::string& path);

// The bytes of a score file holding `xml`: the text itself, or when
// `compressed` an archive, which keeps every other member of `original`'s
// archive when the input was compressed and is a fresh archive otherwise.
// The same input always gives the same bytes. `target` names the file in messages.
std::string EncodeScoreFile(const std::string& xml, const ScoreFile& original, bool compressed,
                            const std::string& target);

// Pieces of a text that follow one another, joined.
std::string JoinPieces(const std::vector<std::string_view>& pieces);

// Writes the score file holding `xml`, given in pieces that follow one
// another (EncodeScoreFile, compressed when `path` ends in .mxl), to `path`
// with WriteFileReplacing: complete or not at all, through a symbolic link,
// keeping an existing file's mode, owner and hard links.
void WriteScoreFile(const std::string& path, const std::vector<std::string_view>& xml, const ScoreFile& original);

}  // namespace tessaro::musicxml
