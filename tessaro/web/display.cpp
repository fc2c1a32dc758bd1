#include "tessaro/web/display.h"

#include <pugixml.hpp>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaro/musicxml/score_file.h"

namespace tessaro::web {

namespace {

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
    pugi::xml_node partwise = xml.insert_child_after("score-partwise", timewise);
    for (pugi::xml_attribute a : timewise.attributes()) partwise.append_copy(a);
    std::vector<std::pair<std::string, pugi::xml_node>> parts;
    for (pugi::xml_node child : timewise.children()) {
        if (std::string_view(child.name()) != "measure") {
            partwise.append_copy(child);
            continue;
        }
        for (pugi::xml_node part : child.children("part")) {
            std::string id = part.attribute("id").value();
            auto it = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == id; });
            if (it == parts.end()) {
                pugi::xml_node made = partwise.append_child("part");
                made.append_attribute("id").set_value(id.c_str());
                it = parts.insert(parts.end(), {id, made});
            }
            pugi::xml_node measure = it->second.append_child("measure");
            for (pugi::xml_attribute a : child.attributes()) measure.append_copy(a);
            while (pugi::xml_node n = part.first_child()) measure.append_move(n);
        }
    }
    xml.remove_child(timewise);
}

}  // namespace

std::string DisplayNoteId(std::size_t index) { return "tcn-" + std::to_string(index); }

std::string DisplayCopy(const std::string& name, std::string bytes) {
    musicxml::ScoreFile file = musicxml::ReadScoreBytes(name, std::move(bytes));
    pugi::xml_document xml;
    pugi::xml_parse_result parsed =
        xml.load_buffer(file.xml.data(), file.xml.size(), pugi::parse_default | pugi::parse_doctype);
    if (!parsed) throw musicxml::FileError(name + ": " + parsed.description());
    std::size_t index = 0;
    for (const pugi::xpath_node& found : xml.select_nodes("//note")) {
        pugi::xml_node note = found.node();
        pugi::xml_attribute id = note.attribute("id");
        if (!id) id = note.append_attribute("id");
        id.set_value(DisplayNoteId(index++).c_str());
    }
    MakePartwise(xml);
    StringWriter writer;
    xml.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(writer.out);
}

}  // namespace tessaro::web
