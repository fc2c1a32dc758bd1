// The floor tonecross is measured against: reading a score's XML with
// pugixml and writing it back, nothing else (the same pugixml tonecross
// is built with).
//   xml_floor INPUT OUTPUT
#include <cstdio>
#include <pugixml.hpp>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xml_floor INPUT OUTPUT\n");
        return 2;
    }
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_file(argv[1], pugi::parse_full);
    if (!result) {
        std::fprintf(stderr, "xml_floor: %s: %s\n", argv[1], result.description());
        return 2;
    }
    return doc.save_file(argv[2], "", pugi::format_raw) ? 0 : 2;
}
