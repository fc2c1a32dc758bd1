// Scores that pugixml parses but XML does not allow are refused with the
// line and column of the fault; well-formed ones in every encoding the
// reader takes are read.
#include <gtest/gtest.h>

#include <string>

#include "tessaro/musicxml/score.h"

using tessaro::Document;
using tessaro::musicxml::Score;
using tessaro::musicxml::ScoreError;

namespace {

// A one-note score with `inside` in its first measure and `after` beyond the root.
std::string ScoreWith(const std::string& inside, const std::string& after = "",
                      const std::string& declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") {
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

// `text` (Latin-1) as UTF-16, little-endian, with a byte-order mark; each
// '~' becomes an unpaired high surrogate.
std::string Utf16(const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char c : text) out += c == '~' ? std::string("\x00\xD8", 2) : std::string{c, '\0'};
    return out;
}

std::string Refusal(const std::string& xml) {
    Document doc;
    try {
        Score::FromText(xml, doc);
    } catch (const ScoreError& e) {
        return e.what();
    }
    return "";
}

TEST(WellFormed, RefusesWhatXmlDoesNotAllowAtItsLineAndColumn) {
    struct Case { const char* what; std::string xml; std::string says; } cases[] = {
        {"a byte that is not UTF-8", ScoreWith("<words>caf\xE9</words>"), "bytes that are not UTF-8 at line 5, column 11"},
        {"an overlong UTF-8 form", ScoreWith("<words>\xC0\xBC</words>"), "bytes that are not UTF-8 at line 5, column 8"},
        {"an encoded surrogate", ScoreWith("<words>\xED\xA0\x80</words>"), "bytes that are not UTF-8 at line 5, column 8"},
        {"a truncated sequence at the end", ScoreWith("", "\xE2\x82"), "bytes that are not UTF-8 at line 8, column 1"},
        {"a control character", ScoreWith("<words>a\x01</words>"), "the character U+0001, which XML does not allow, at line 5, column 9"},
        {"-- inside a comment", ScoreWith("<!-- a -- b -->"), "\"--\" inside a comment at line 5, column 8"},
        {"a comment ending in ---", ScoreWith("<!-- a --->"), "\"--\" inside a comment at line 5, column 8"},
        {"< in an attribute value", ScoreWith("<direction placement='a<b'/>"),
         "a raw '<' inside an attribute value at line 5, column 24"},
        {"two root elements", ScoreWith("", "<score-partwise/>\n"), "a second root element at line 8, column 1"},
        {"text beside the root", ScoreWith("", "trailing words\n"), "text outside the root element at line 8, column 1"},
        {"an unpaired surrogate in UTF-16", Utf16(ScoreWith("<words>a~</words>", "", "")),
         "bytes that are not UTF-16 at line 4, column 9"},
    };
    for (const auto& c : cases) {
        const std::string refusal = Refusal(c.xml);
        EXPECT_NE(refusal.find("not well-formed XML: " + c.says), std::string::npos) << c.what << ": " << refusal;
    }
}

TEST(WellFormed, ReadsWellFormedScoresInEveryEncoding) {
    struct Case { const char* what; std::string xml; } cases[] = {
        {"UTF-8 text, a character beyond 16 bits and a byte-order mark",
         "\xEF\xBB\xBF" + ScoreWith("<words>caf\xC3\xA9 \xF0\x9D\x84\x9E</words>")},
        {"ISO-8859-1, whose every byte is a character",
         ScoreWith("<words>caf\xE9</words>", "", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n")},
        {"UTF-16", Utf16(ScoreWith("<words>caf\xE9</words>", "", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"))},
        {"comments, CDATA, PIs and a document type with an internal subset",
         ScoreWith("<!-- a - b -><- --><![CDATA[ <-- ]]><?pi a < b?>", "<!-- after -->\n",
                   "<!DOCTYPE score-partwise [ <!-- a > b --> <!ENTITY e \"<'>\"> ]>\n")},
        {"> and quotes of the other kind in attribute values", ScoreWith("<direction placement='a>\"b'/>")},
    };
    for (const auto& c : cases) EXPECT_EQ(Refusal(c.xml), "") << c.what;
}

}  // namespace
