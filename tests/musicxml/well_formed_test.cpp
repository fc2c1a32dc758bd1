// Scores that pugixml parses but XML does not allow are refused with the
// line and column of the fault; well-formed ones in every encoding the
// reader takes are read.
#include <gtest/gtest.h>

#include <string>

#include "file_helpers.h"
#include "tessaro/musicxml/score.h"
#include "tessaro/musicxml/well_formed.h"

using musicxml_test::SmallScore;
using tessaro::Document;
using tessaro::musicxml::Score;
using tessaro::musicxml::ScoreError;

namespace {

// `text` (Latin-1) as UTF-16, little-endian, with a byte-order mark; each
// '~' becomes an unpaired high surrogate.
std::string Utf16(const std::string& text) {
    // "\xFF\xFE" is the little-endian byte-order mark, so the reader can tell the encoding from
    // the first two bytes.
    std::string out = "\xFF\xFE";
    // Each byte becomes one 16-bit unit with a zero high byte, which keeps its Latin-1 code point:
    // 'a' gives 61 00 and '\xE9' gives E9 00. '~' gives 00 D8, the unit 0xD800, and because no low
    // surrogate follows it, the result is not valid UTF-16.
    for (char c : text) out += c == '~' ? std::string("\x00\xD8", 2) : std::string{c, '\0'};
    return out;
}

// Returns the message of the ScoreError that reading throws, or an empty string when the text is
// read; any other exception escapes and fails the calling test.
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
    // Lines and columns count from 1, and a byte-order mark takes no column: in
    // "\xEF\xBB\xBF<a>\x01" the control byte sits after '<', 'a' and '>', so it is at column 4.
    struct Case { const char* what; std::string xml; std::string says; } cases[] = {
        {"a byte that is not UTF-8", SmallScore("<words>caf\xE9</words>"), "bytes that are not UTF-8 at line 5, column 11"},
        {"an overlong UTF-8 form", SmallScore("<words>\xC0\xBC</words>"), "bytes that are not UTF-8 at line 5, column 8"},
        {"an encoded surrogate", SmallScore("<words>\xED\xA0\x80</words>"), "bytes that are not UTF-8 at line 5, column 8"},
        {"a truncated sequence at the end", SmallScore("", "\xE2\x82"), "bytes that are not UTF-8 at line 8, column 1"},
        {"a control character", SmallScore("<words>a\x01</words>"), "the character U+0001, which XML does not allow, at line 5, column 9"},
        {"-- inside a comment", SmallScore("<!-- a -- b -->"), "\"--\" inside a comment at line 5, column 8"},
        {"a comment ending in ---", SmallScore("<!-- a --->"), "\"--\" inside a comment at line 5, column 8"},
        {"< in an attribute value", SmallScore("<direction placement='a<b'/>"),
         "a raw '<' inside an attribute value at line 5, column 24"},
        {"two root elements", SmallScore("", "<score-partwise/>\n"), "a second root element at line 8, column 1"},
        {"text beside the root", SmallScore("", "trailing words\n"), "text outside the root element at line 8, column 1"},
        {"a declaration whose first name is not version", SmallScore("", "", "<?xml ve\x8e\x8cn=\"1.0\"?>\n"),
         "a malformed XML declaration (version=\"1.x\", then encoding and standalone where given) at line 1, column 7"},
        {"a declaration without a version", SmallScore("", "", "<?xml encoding=\"UTF-8\"?>\n"),
         "a malformed XML declaration (version=\"1.x\", then encoding and standalone where given) at line 1, column 7"},
        {"a declaration out of order", SmallScore("", "", "<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?>\n"),
         "a malformed XML declaration (version=\"1.x\", then encoding and standalone where given) at line 1, column 37"},
        {"a declaration after white space", SmallScore("", "", "\r\n<?XML version=\"1.0\"?>\n"),
         "an XML declaration that is not at the very start at line 2, column 1"},
        {"after a byte-order mark", "\xEF\xBB\xBF<a>\x01</a>", "the character U+0001, which XML does not allow, at line 1, column 4"},
        {"an unpaired surrogate in UTF-16", Utf16(SmallScore("<words>a~</words>", "", "")),
         "bytes that are not UTF-16 at line 4, column 9"},
    };
    // Every case runs even after one fails, and each failure names its case and the message
    // actually given.
    for (const auto& c : cases) {
        const std::string refusal = Refusal(c.xml);
        // The message is searched rather than compared whole, so text around the phrase does not
        // matter; a read that succeeds gives an empty string and fails here.
        EXPECT_NE(refusal.find("not well-formed XML: " + c.says), std::string::npos) << c.what << ": " << refusal;
    }
}

TEST(WellFormed, ReadsWellFormedScoresInEveryEncoding) {
    struct Case { const char* what; std::string xml; } cases[] = {
        {"UTF-8 text, a character beyond 16 bits and a byte-order mark",
         "\xEF\xBB\xBF" + SmallScore("<words>caf\xC3\xA9 \xF0\x9D\x84\x9E</words>")},
        {"ISO-8859-1, whose every byte is a character",
         SmallScore("<words>caf\xE9</words>", "", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n")},
        {"UTF-16", Utf16(SmallScore("<words>caf\xE9</words>", "", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"))},
        {"comments, CDATA, PIs and a document type with an internal subset",
         SmallScore("<!-- a - b -><- --><![CDATA[ <-- ]]><?pi a < b?>", "<!-- after -->\n",
                   "<!DOCTYPE score-partwise [ <!-- a > b --> <!ENTITY e \"<'>\"> ]>\n")},
        {"a declaration in single quotes with space before its end, then a stylesheet",
         SmallScore("", "", "<?xml version='1.0' encoding='ISO-8859-1' standalone='yes' ?>\n<?xml-stylesheet href='s.css'?>\n")},
        {"> and quotes of the other kind in attribute values", SmallScore("<direction placement='a>\"b'/>")},
    };
    // An empty result means Score::FromText returned without throwing ScoreError, so anything it
    // refused shows up here with its message.
    for (const auto& c : cases) EXPECT_EQ(Refusal(c.xml), "") << c.what;
}

// The end of an element in checked text: markup that looks like its end
// tag inside comments, CDATA, instructions or attribute values is not.
TEST(WellFormed, ElementEndSkipsWhatOnlyLooksLikeMarkup) {
    // Each text is an element followed by "tail", so the end found must be the first byte of
    // "tail".
    struct Case { const char* text; const char* after; } cases[] = {
        {"<note/>tail", "tail"},
        {"<note a=\"/\"><b/></note>tail", "tail"},
        {"<note a='x>y' b=\"'>\">v</note>tail", "tail"},
        {"<note><note>in</note></note>tail", "tail"},
        {"<note><!-- </note> --></note>tail", "tail"},
        {"<note><![CDATA[</note><x>]]></note>tail", "tail"},
        {"<note><?pi </note>?></note>tail", "tail"},
        {"<note>\r\n  <pitch>\r\n</pitch>\r\n</note >tail", "tail"},
    };
    for (const Case& c : cases) {
        // Two leading spaces put the element at index 2, so a result counted from the element
        // rather than from the start of the text would be off by two: for "<note/>tail" the end is
        // 2 + 7 = 9, and substr(9) is "tail".
        const std::string text = std::string("  ") + c.text;
        EXPECT_EQ(text.substr(tessaro::musicxml::ElementEnd(text, 2)), c.after) << c.text;
    }
}

}  // namespace
