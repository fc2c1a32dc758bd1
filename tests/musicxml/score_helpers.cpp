/*
 * Builds comparable test views of a document and of XML. Entry records are read into flat
 * EntryView values with sorted pitches, and SetPitches writes pitches back into a record.
 * Canonical reduces XML parsed with pugixml to a text in which indentation, attribute order and
 * surrounding whitespace play no part. SharedMusicXmlDir locates the shared MusicXML material, and
 * Validates runs xmllint against that material's schema through temporary files.
 */
#include "score_helpers.h"

#include <algorithm>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <pugixml.hpp>
#include <sstream>

#include "host/host_records.h"

namespace musicxml_test {

namespace qe = tc::qxentry;
namespace qn = tc::qxnote;

std::vector<Pitch> PitchesOf(const tessaro::EntryRecord& record) {
    std::vector<Pitch> out;
    // A record without the note flag is a rest and yields no pitches, whatever its note count
    // says.
    if ((qe::entryFlags.get(record.data()) & qe::kNoteEntry) == 0) return out;
    for (int i = 0; i < qe::noteCount.get(record.data()); ++i) {
        const unsigned char* n = qe::Note(record.data(), i);
        out.emplace_back(qn::displacement.get(n), qn::raiseLower.get(n));
    }
    return out;
}

std::vector<EntryView> Entries(const tessaro::Document& doc) {
    std::vector<EntryView> out;
    // Entries come in the order of doc.layers and of each layer's records.
    for (const auto& [key, content] : doc.layers)
        for (const auto& record : content.entries) {
            EntryView v;
            v.frame = key;
            // number is filled in, but EntryView's equality ignores it, so renumbered entries
            // still compare equal.
            v.number = qe::entryNumber.get(record.data());
            v.duration = qe::duration.get(record.data());
            v.elapsed = qe::elapsed.get(record.data());
            v.pitches = PitchesOf(record);
            v.note = !v.pitches.empty();
            // Sorting makes chords compare equal whatever order their notes are stored in.
            std::sort(v.pitches.begin(), v.pitches.end());
            out.push_back(v);
        }
    return out;
}

void SetPitches(tessaro::EntryRecord& record, const std::vector<Pitch>& pitches) {
    uint32_t flags = qe::entryFlags.get(record.data());
    // An empty list clears the note flag, turning the entry into a rest; otherwise the flag is
    // set.
    flags = pitches.empty() ? flags & ~qe::kNoteEntry : flags | qe::kNoteEntry;
    qe::entryFlags.set(record.data(), flags);
    qe::noteCount.set(record.data(), static_cast<int16_t>(pitches.size()));
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        unsigned char* n = qe::Note(record.data(), static_cast<int>(i));
        qn::displacement.set(n, pitches[i].first);
        qn::raiseLower.set(n, pitches[i].second);
        // Note ids run from 1 in list order.
        qn::noteID.set(n, static_cast<int16_t>(i + 1));
    }
}

namespace {

void Write(pugi::xml_node node, bool skipNotes, std::ostringstream& out) {
    for (pugi::xml_node c : node.children()) {
        switch (c.type()) {
            case pugi::node_element: {
                // With skipNotes a <note> element and everything inside it are left out.
                if (skipNotes && std::string(c.name()) == "note") break;
                out << '<' << c.name();
                // A std::map sorts attributes by name, so their source order plays no part: <a
                // y="2" x="1"/> becomes <a x="1" y="2"></a>.
                std::map<std::string, std::string> attributes;
                for (pugi::xml_attribute a : c.attributes()) attributes[a.name()] = a.value();
                for (const auto& [k, v] : attributes) out << ' ' << k << "=\"" << v << '"';
                out << '>';
                Write(c, skipNotes, out);
                out << "</" << c.name() << '>';
                break;
            }
            case pugi::node_pcdata:
            case pugi::node_cdata: {
                std::string text = c.value();
                // Text is trimmed and bracketed, so "\n  C5 " becomes [C5]; text of only
                // whitespace, such as indentation, writes nothing.
                auto first = text.find_first_not_of(" \t\r\n");
                if (first == std::string::npos) break;
                auto last = text.find_last_not_of(" \t\r\n");
                out << '[' << text.substr(first, last - first + 1) << ']';
                break;
            }
            case pugi::node_comment: out << "<!--" << c.value() << "-->"; break;
            case pugi::node_pi: out << "<?" << c.name() << ' ' << c.value() << "?>"; break;
            case pugi::node_doctype: out << "<!DOCTYPE " << c.value() << '>'; break;
            default: break;
        }
    }
}

}  // namespace

std::string Canonical(const std::string& xml, bool skipNotes) {
    pugi::xml_document doc;
    // The extra flags keep processing instructions, comments and the doctype, which Write
    // reproduces.
    auto result = doc.load_buffer(xml.data(), xml.size(),
                                  pugi::parse_default | pugi::parse_pi | pugi::parse_comments | pugi::parse_doctype);
    // A parse failure comes back as text rather than an exception, so the comparison that fails
    // shows the reason.
    if (!result) return std::string("unparsable: ") + result.description();
    std::ostringstream out;
    Write(doc, skipNotes, out);
    return out.str();
}

std::string SharedMusicXmlDir() {
    // TONECROSS_SHARED_MUSICXML names the material where the source tree
    // has no ../shared beside it (a second worktree, say).
    const char* named = std::getenv("TONECROSS_SHARED_MUSICXML");
    std::filesystem::path dir = named != nullptr && *named != '\0'
                                    ? std::filesystem::path(named)
                                    : std::filesystem::path(TONECROSS_SOURCE_DIR) / ".." / "shared" / "musicxml";
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing; weakly_canonical
    // folds the .. into a plain path.
    return std::filesystem::is_directory(dir, ec) ? std::filesystem::weakly_canonical(dir).string() : std::string();
}

// system returns 0 only when the shell ran xmllint and it exited with success.
bool HaveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

bool Validates(const std::string& xml, const std::string& name, std::string* errors) {
    std::string schema = SharedMusicXmlDir() + "/schema";
    // The process id and the caller's name in the file names keep concurrent runs apart.
    std::filesystem::path base = std::filesystem::temp_directory_path() / ("tonecross-validate-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::path file = base.string() + ".xml", log = base.string() + ".log";
    {
        std::ofstream out(file, std::ios::binary);
        // The stream closes at the end of the block, so xmllint reads the whole document.
        out << xml;
    }
    // The catalog lets xmllint resolve the schema's imports locally, --nonet forbids fetching from
    // the network, and all output goes to the log.
    std::string command = "XML_CATALOG_FILES='" + schema + "/catalog.xml' xmllint --nonet --noout --schema '" + schema +
                          "/musicxml.xsd' '" + file.string() + "' >'" + log.string() + "' 2>&1";
    bool ok = std::system(command.c_str()) == 0;
    if (!ok && errors) {
        std::ifstream in(log);
        std::string line;
        // At most the first five lines of the log are appended to errors.
        for (int i = 0; i < 5 && std::getline(in, line); ++i) *errors += line + "\n";
    }
    std::filesystem::remove(file);
    std::filesystem::remove(log);
    return ok;
}

}  // namespace musicxml_test
