#include "tessaro/web/display.h"

#include <pugixml.hpp>

#include "tessaro/musicxml/score_file.h"

namespace tessaro::web {

namespace {

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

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
    StringWriter writer;
    xml.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(writer.out);
}

}  // namespace tessaro::web
