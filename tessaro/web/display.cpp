/*
 * Produces the copy of a score that the page draws. The file is read into MusicXML text and parsed
 * with pugixml. Every <note> is then given a DisplayNoteId built from its part, the 1-based
 * ordinal of its measure and its 0-based index among that measure's notes. A timewise score is
 * then made partwise, and the result is written out unindented as UTF-8. Numbering comes before
 * the conversion, so the ids follow the source layout and move along with their notes.
 */
#include "tessaro/web/display.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaro/musicxml/score_file.h"

namespace tessaro::web {

namespace {

// Gathers pugixml's output, chunk by chunk, into one string that DisplayCopy returns.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Verovio draws partwise scores only: a timewise score's measures of each
// part are gathered into that part, in the order of the parts' first
// appearance. Nodes move with their attributes, so note ids stay on their notes.
void MakePartwise(pugi::xml_document& xml) {
    pugi::xml_node timewise = xml.child("score-timewise");
    if (!timewise) return;
    // The new root goes right after the old one, so nodes before it, such as a doctype, keep their
    // place.
    pugi::xml_node partwise = xml.insert_child_after("score-partwise", timewise);
    for (pugi::xml_attribute a : timewise.attributes()) partwise.append_copy(a);
    std::vector<std::pair<std::string, pugi::xml_node>> parts;
    for (pugi::xml_node child : timewise.children()) {
        // Children other than measures are copied across in document order, so those ahead of the
        // first measure come before every part.
        if (std::string_view(child.name()) != "measure") {
            partwise.append_copy(child);
            continue;
        }
        for (pugi::xml_node part : child.children("part")) {
            std::string id = part.attribute("id").value();
            // A part id not seen before gets a new <part> appended at the end, which keeps the
            // parts in the order of first appearance.
            auto it = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == id; });
            if (it == parts.end()) {
                pugi::xml_node made = partwise.append_child("part");
                made.append_attribute("id").set_value(id.c_str());
                it = parts.insert(parts.end(), {id, made});
            }
            // Each part inside a timewise measure becomes one partwise measure carrying that
            // measure's attributes. Its children are moved, with their ids.
            pugi::xml_node measure = it->second.append_child("measure");
            for (pugi::xml_attribute a : child.attributes()) measure.append_copy(a);
            while (pugi::xml_node n = part.first_child()) measure.append_move(n);
        }
    }
    xml.remove_child(timewise);
}

}  // namespace

// Letters and digits are kept, and any other byte becomes '_' plus two hex digits. For example,
// part "P 1", measure 3, index 0 gives "tcn-P_201-3-0". Because '_' and '-' are escaped too,
// distinct part ids never share an id.
std::string DisplayNoteId(const std::string& partId, int measure, int index) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id = "tcn-";
    for (unsigned char c : partId) {
        if (std::isalnum(c)) id += static_cast<char>(c);
        else id += {'_', kHex[c >> 4], kHex[c & 0xF]};
    }
    return id + "-" + std::to_string(measure) + "-" + std::to_string(index);
}

std::string DisplayCopy(const std::string& name, std::string bytes) {
    musicxml::ScoreFile file = musicxml::ReadScoreBytes(name, std::move(bytes));
    pugi::xml_document xml;
    pugi::xml_parse_result parsed =
        xml.load_buffer(file.xml.data(), file.xml.size(), pugi::parse_default | pugi::parse_doctype);
    // A parse failure is reported as a FileError prefixed with the file's name.
    if (!parsed) throw musicxml::FileError(name + ": " + parsed.description());
    // The notes of one part's measure: in a partwise score the <measure>
    // inside the <part>, in a timewise one the <part> inside the <measure>.
    auto number = [](pugi::xml_node part, pugi::xml_node measure, int ordinal) {
        // Only <note> children advance the index. For example, note, backup, note gives indexes 0
        // and 1.
        int index = 0;
        for (pugi::xml_node note : measure.children("note")) {
            pugi::xml_attribute id = note.attribute("id");
            // An id already on a note is overwritten, so the page can rely on the scheme.
            if (!id) id = note.append_attribute("id");
            id.set_value(DisplayNoteId(part.attribute("id").value(), ordinal, index++).c_str());
        }
    };
    // For the root the document lacks, child() yields an empty node and its loop runs zero times.
    for (pugi::xml_node part : xml.child("score-partwise").children("part")) {
        int ordinal = 0;
        // Ordinals count <measure> elements from 1 within each part and ignore their number
        // attributes.
        for (pugi::xml_node measure : part.children("measure")) number(part, measure, ++ordinal);
    }
    int ordinal = 0;
    for (pugi::xml_node measure : xml.child("score-timewise").children("measure")) {
        ++ordinal;
        // The timewise <part> both names the part and holds its notes.
        for (pugi::xml_node part : measure.children("part")) number(part, part, ordinal);
    }
    MakePartwise(xml);
    StringWriter writer;
    xml.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(writer.out);
}

}  // namespace tessaro::web
