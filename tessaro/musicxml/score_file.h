// Reading and writing MusicXML score files: plain XML (.musicxml, .xml) and
// compressed MusicXML (.mxl, a zip archive whose META-INF/container.xml
// names the score inside it).
#pragma once

#include <stdexcept>
#include <string>

namespace tessaro::musicxml {

// A file that cannot be read or written; the message names the file and the problem.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ScoreFile {
    std::string path;        // the file it was read from (its name in messages)
    bool compressed = false;  // an .mxl archive
    std::string rootPath;     // the score's name inside the archive
    std::string archive;      // a compressed file's bytes, whose other members a compressed output keeps
    std::string xml;          // the score's bytes as stored
};

// Reads a score file. Compressed files are recognised by their content
// (a zip archive), not by their name.
ScoreFile ReadScoreFile(const std::string& path);
// The same from a file's bytes already in memory; `name` stands for the
// file in messages.
ScoreFile ReadScoreBytes(const std::string& name, std::string bytes);

// True when `path` names a compressed score by its extension.
bool IsCompressedName(const std::string& path);

// The bytes of a score file holding `xml`: the text itself, or when
// `compressed` an archive, which keeps every other member of `original`'s
// archive when the input was compressed and is a fresh archive otherwise.
// The same input always gives the same bytes. `target` names the file in messages.
std::string EncodeScoreFile(const std::string& xml, const ScoreFile& original, bool compressed,
                            const std::string& target);

// Writes the score file holding `xml` (EncodeScoreFile, compressed when
// `path` ends in .mxl) to `path` atomically: a temporary file beside it,
// then a rename, so a failure leaves any existing file as it was.
void WriteScoreFile(const std::string& path, const std::string& xml, const ScoreFile& original);

}  // namespace tessaro::musicxml
