#include "tessaro/musicxml/well_formed.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "tessaro/musicxml/score.h"

namespace tessaro::musicxml {

namespace {

constexpr char32_t kNotACharacter = 0xFFFFFFFF;

// A position in the text, decoding one character at a time in the
// encoding pugixml read it in. Copying it looks ahead.
struct Cursor {
    const unsigned char* begin;
    const unsigned char* p;
    const unsigned char* end;
    pugi::xml_encoding encoding;

    bool AtEnd() const { return p >= end; }

    // UTF-8 and Latin-1 hold each ASCII character as itself in one byte,
    // which lets the common case skip decoding.
    bool AsciiBytes() const { return encoding == pugi::encoding_utf8 || encoding == pugi::encoding_latin1; }

    // The next character and its length in bytes; kNotACharacter for bytes
    // that do not decode.
    char32_t Peek(std::size_t& length) const {
        if (p < end && *p < 0x80 && AsciiBytes()) {
            length = 1;
            return *p;
        }
        const std::size_t left = static_cast<std::size_t>(end - p);
        switch (encoding) {
        case pugi::encoding_latin1:
            length = 1;
            return p[0];
        case pugi::encoding_utf16_le:
        case pugi::encoding_utf16_be: {
            const bool le = encoding == pugi::encoding_utf16_le;
            auto unit = [&](std::size_t i) -> char32_t {
                return le ? p[i] | (p[i + 1] << 8) : (p[i] << 8) | p[i + 1];
            };
            length = left;
            if (left < 2) return kNotACharacter;
            const char32_t first = unit(0);
            length = 2;
            if (first < 0xD800 || first > 0xDFFF) return first;
            if (first > 0xDBFF || left < 4) return kNotACharacter;
            const char32_t second = unit(2);
            if (second < 0xDC00 || second > 0xDFFF) return kNotACharacter;
            length = 4;
            return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
        }
        case pugi::encoding_utf32_le:
        case pugi::encoding_utf32_be: {
            length = left < 4 ? left : 4;
            if (left < 4) return kNotACharacter;
            const bool le = encoding == pugi::encoding_utf32_le;
            char32_t c = 0;
            for (int i = 0; i < 4; ++i) c = (c << 8) | p[le ? 3 - i : i];
            return c;
        }
        default: {  // UTF-8: the shortest form only, no surrogates, nothing above U+10FFFF
            length = 1;
            const unsigned char lead = p[0];
            if (lead < 0x80) return lead;
            std::size_t extra = 0;
            char32_t c = 0, least = 0;
            if ((lead & 0xE0) == 0xC0) extra = 1, c = lead & 0x1F, least = 0x80;
            else if ((lead & 0xF0) == 0xE0) extra = 2, c = lead & 0x0F, least = 0x800;
            else if ((lead & 0xF8) == 0xF0) extra = 3, c = lead & 0x07, least = 0x10000;
            else return kNotACharacter;
            if (left <= extra) return kNotACharacter;
            for (std::size_t i = 1; i <= extra; ++i) {
                if ((p[i] & 0xC0) != 0x80) return kNotACharacter;
                c = (c << 6) | (p[i] & 0x3F);
            }
            if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kNotACharacter;
            length = extra + 1;
            return c;
        }
        }
    }

    char32_t Next() {
        std::size_t length = 0;
        const char32_t c = Peek(length);
        p += length;
        return c;
    }

    // Byte by byte rather than memcmp: the literals are a few bytes long
    // and this runs at every markup.
    bool Starts(std::string_view ascii) const {
        if (AsciiBytes()) {
            if (static_cast<std::size_t>(end - p) < ascii.size()) return false;
            for (std::size_t i = 0; i < ascii.size(); ++i)
                if (p[i] != static_cast<unsigned char>(ascii[i])) return false;
            return true;
        }
        Cursor ahead = *this;
        for (char ch : ascii)
            if (ahead.AtEnd() || ahead.Next() != static_cast<unsigned char>(ch)) return false;
        return true;
    }

    // Moves past `count` ASCII characters that Starts has just matched.
    void Skip(std::size_t count) {
        if (AsciiBytes()) {
            p += count;
            return;
        }
        while (count-- > 0) Next();
    }
};

// The bytes SkipAscii stops at: all but plain ASCII characters (white
// space the only controls), and the markup characters `markup`.
struct Stops {
    bool at[256] = {};
    constexpr explicit Stops(std::string_view markup) {
        for (int b = 0; b < 256; ++b) at[b] = b >= 0x80 || (b < 0x20 && b != '\t' && b != '\n' && b != '\r');
        for (char m : markup) at[static_cast<unsigned char>(m)] = true;
    }
};
constexpr Stops kText("<"), kComment("-"), kTag("/>\"'"), kDoubleQuoted("<\""), kSingleQuoted("<'"), kTagEnd(">"),
    kInstructionEnd("?"), kCdataEnd("]");

// Moves quickly over the characters that `stops` lets pass, where ASCII
// takes one byte a character; what it passes needs no other check.
void SkipAscii(Cursor& c, const Stops& stops) {
    if (!c.AsciiBytes()) return;
    const unsigned char* p = c.p;
    while (p < c.end && !stops.at[*p]) ++p;
    c.p = p;
}

// Where a markup opened, kept for a message about it.
using Position = const unsigned char*;

// The line and column (in characters) of `at` are counted only here.
[[noreturn]] void Fail(const Cursor& at, const std::string& what) {
    long line = 1, column = 1;
    for (Cursor c{at.begin, at.begin, at.p, at.encoding}; !c.AtEnd();) {
        if (c.Next() == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    throw ScoreError("not well-formed XML: " + what + " at line " + std::to_string(line) + ", column " +
                     std::to_string(column));
}

const char* EncodingName(pugi::xml_encoding encoding) {
    switch (encoding) {
    case pugi::encoding_utf16_le:
    case pugi::encoding_utf16_be: return "UTF-16";
    case pugi::encoding_utf32_le:
    case pugi::encoding_utf32_be: return "UTF-32";
    default: return "UTF-8";
    }
}

bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The next character, which must be one XML allows.
char32_t Take(Cursor& c) {
    if (c.p < c.end && *c.p >= 0x20 && *c.p < 0x80 && c.AsciiBytes()) return *c.p++;
    std::size_t length = 0;
    const char32_t ch = c.Peek(length);
    if (ch == kNotACharacter) Fail(c, std::string("bytes that are not ") + EncodingName(c.encoding));
    if (!IsXmlChar(ch)) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
        Fail(c, std::string("the character ") + code + ", which XML does not allow,");
    }
    c.p += length;
    return ch;
}

// A fault at `at`, a position of the text `c` runs through.
[[noreturn]] void Fail(const Cursor& c, Position at, const std::string& what) {
    Fail(Cursor{c.begin, at, c.end, c.encoding}, what);
}

void SkipPast(Cursor& c, std::string_view close, const Stops& stops, Position opened) {
    for (SkipAscii(c, stops); !c.Starts(close); SkipAscii(c, stops)) {
        if (c.AtEnd()) Fail(c, opened, "markup that is never closed");
        Take(c);
    }
    c.Skip(close.size());
}

// After "<!--": up to the "-->" that ends it; "--" may appear nowhere else.
void SkipComment(Cursor& c, Position opened) {
    for (;;) {
        SkipAscii(c, kComment);
        if (c.AtEnd()) Fail(c, opened, "a comment that is never closed");
        if (c.Starts("--")) {
            if (c.Starts("-->")) {
                c.Skip(3);
                return;
            }
            Fail(c, "\"--\" inside a comment");
        }
        Take(c);
    }
}

// After "<" and before the name: to the end of the start tag. True when
// it closes itself ("/>").
bool SkipStartTag(Cursor& c, Position opened) {
    for (;;) {
        SkipAscii(c, kTag);
        if (c.AtEnd()) Fail(c, opened, "a start tag that is never closed");
        if (c.Starts("/>")) {
            c.Skip(2);
            return true;
        }
        const char32_t ch = Take(c);
        if (ch == '>') return false;
        if (ch == '"' || ch == '\'') {
            for (;;) {
                SkipAscii(c, ch == '"' ? kDoubleQuoted : kSingleQuoted);
                if (c.AtEnd()) Fail(c, opened, "an attribute value that is never closed");
                if (c.Starts("<")) Fail(c, "a raw '<' inside an attribute value");
                if (Take(c) == ch) break;
            }
        }
    }
}

// After "<!" (a document type): to its closing '>', past quoted literals
// and the comments of an internal subset.
void SkipDeclaration(Cursor& c, Position opened) {
    int brackets = 0;
    for (;;) {
        if (c.AtEnd()) Fail(c, opened, "a declaration that is never closed");
        if (brackets > 0 && c.Starts("<!--")) {
            const Position at = c.p;
            c.Skip(4);
            SkipComment(c, at);
            continue;
        }
        const char32_t ch = Take(c);
        if (ch == '"' || ch == '\'') {
            do {
                if (c.AtEnd()) Fail(c, opened, "a quoted literal that is never closed");
            } while (Take(c) != ch);
        } else if (ch == '[') {
            ++brackets;
        } else if (ch == ']') {
            --brackets;
        } else if (ch == '>' && brackets <= 0) {
            return;
        }
    }
}

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool SkipSpace(Cursor& c) {
    bool any = false;
    std::size_t length = 0;
    for (; !c.AtEnd() && IsSpace(c.Peek(length)); any = true) c.p += length;
    return any;
}

// The ASCII characters from `c` on that `allowed` takes.
template <typename Allowed>
std::string TakeAscii(Cursor& c, Allowed allowed) {
    std::string out;
    std::size_t length = 0;
    for (char32_t ch; !c.AtEnd() && (ch = c.Peek(length)) < 0x80 && allowed(static_cast<char>(ch)); c.p += length)
        out += static_cast<char>(ch);
    return out;
}

bool IsLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// After "<?xml" at the start: the declaration's fixed grammar, version
// first, then encoding and standalone where given, all ASCII:
//     <?xml version="1.N" encoding="NAME" standalone="yes|no"?>
void CheckDeclaration(Cursor& c, const Cursor& opened) {
    constexpr std::string_view kNames[] = {"version", "encoding", "standalone"};
    const auto malformed = [](const Cursor& at) {
        Fail(at, "a malformed XML declaration (version=\"1.x\", then encoding and standalone where given)");
    };
    std::size_t next = 0;
    for (;;) {
        const bool spaced = SkipSpace(c);
        if (c.Starts("?>")) {
            if (next == 0) malformed(opened);
            c.Skip(2);
            return;
        }
        const Cursor at = c;
        const std::string name = TakeAscii(c, IsLetter);
        std::size_t which = next;
        while (which < std::size(kNames) && name != kNames[which]) ++which;
        if (!spaced || which == std::size(kNames) || (next == 0 && which != 0)) malformed(at);
        next = which + 1;
        SkipSpace(c);
        if (!c.Starts("=")) malformed(c);
        c.Skip(1);
        SkipSpace(c);
        const Cursor quoteAt = c;
        const char32_t quote = c.AtEnd() ? 0 : c.Next();
        if (quote != '"' && quote != '\'') malformed(quoteAt);
        const std::string value = TakeAscii(c, [quote](char ch) { return ch != static_cast<char>(quote) && ch != '<'; });
        if (c.AtEnd() || c.Next() != quote) malformed(quoteAt);
        bool good = false;
        if (which == 0) {
            good = value.size() > 2 && value.compare(0, 2, "1.") == 0 && std::all_of(value.begin() + 2, value.end(), IsDigit);
        } else if (which == 1) {
            good = !value.empty() && IsLetter(value[0]) && std::all_of(value.begin(), value.end(), [](char ch) {
                return IsLetter(ch) || IsDigit(ch) || ch == '.' || ch == '_' || ch == '-';
            });
        } else {
            good = value == "yes" || value == "no";
        }
        if (!good) malformed(quoteAt);
    }
}

// The character after the '<' at the cursor, which tells which markup
// this is; 0 at the end of the text.
char32_t CharacterAfterOpening(const Cursor& c) {
    if (c.AsciiBytes()) return c.end - c.p > 1 ? c.p[1] : 0;
    Cursor second = c;
    second.Skip(1);
    std::size_t length = 0;
    return second.AtEnd() ? 0 : second.Peek(length);
}

// What SkipMarkup passed over.
enum class Markup { Other, EndTag, OpenTag, EmptyTag };

// Moves past the markup at the cursor (a '<'): a comment, CDATA section,
// processing instruction, declaration, end tag or start tag, checking it.
Markup SkipMarkup(Cursor& c) {
    const Position at = c.p;
    switch (CharacterAfterOpening(c)) {
    case '!':
        if (c.Starts("<!--")) {
            c.Skip(4);
            SkipComment(c, at);
        } else if (c.Starts("<![CDATA[")) {
            c.Skip(9);
            SkipPast(c, "]]>", kCdataEnd, at);
        } else {
            c.Skip(2);
            SkipDeclaration(c, at);
        }
        return Markup::Other;
    case '?': {
        c.Skip(2);
        // The target "xml", in any case, is the declaration's, which comes first or not at all.
        std::string target = TakeAscii(c, [](char ch) { return IsLetter(ch) || IsDigit(ch) || ch == '-'; });
        std::transform(target.begin(), target.end(), target.begin(), [](char ch) { return static_cast<char>(ch | 0x20); });
        if (target == "xml") Fail(c, at, "an XML declaration that is not at the very start");
        SkipPast(c, "?>", kInstructionEnd, at);
        return Markup::Other;
    }
    case '/':
        c.Skip(2);
        SkipPast(c, ">", kTagEnd, at);
        return Markup::EndTag;
    default:
        c.Skip(1);
        return SkipStartTag(c, at) ? Markup::EmptyTag : Markup::OpenTag;
    }
}

}  // namespace

void CheckWellFormed(const std::string& text, pugi::xml_encoding encoding) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    Cursor c{bytes, bytes, bytes + text.size(), encoding};
    std::size_t length = 0;
    if (!c.AtEnd() && c.Peek(length) == 0xFEFF) c.begin = c.p += length;  // the byte-order mark, no character of line 1
    if (c.Starts("<?xml")) {
        Cursor after = c;
        after.Skip(5);
        std::size_t length = 0;
        const char32_t next = after.AtEnd() ? 0 : after.Peek(length);
        if (IsSpace(next) || next == '?') {
            const Cursor opened = c;
            c = after;
            CheckDeclaration(c, opened);
        }
    }
    int depth = 0;
    bool rootClosed = false;
    while (!c.AtEnd()) {
        if (depth > 0) {
            SkipAscii(c, kText);
            if (c.AtEnd()) break;
        }
        const Position at = c.p;
        if (!c.Starts("<")) {
            const char32_t ch = Take(c);
            // Beside the root only white space.
            if (depth == 0 && !IsSpace(ch)) Fail(c, at, "text outside the root element");
            continue;
        }
        if (depth == 0 && rootClosed && !c.Starts("</") && !c.Starts("<!") && !c.Starts("<?"))
            Fail(c, at, "a second root element");
        switch (SkipMarkup(c)) {
        case Markup::EndTag:
            if (--depth == 0) rootClosed = true;
            break;
        case Markup::OpenTag: ++depth; break;
        case Markup::EmptyTag:
            if (depth == 0) rootClosed = true;
            break;
        case Markup::Other: break;
        }
    }
}

std::size_t ElementEnd(std::string_view text, std::size_t start) {
    // The text was checked already: its markup only needs telling apart.
    auto past = [&](std::size_t from, std::string_view close) {
        const std::size_t at = text.find(close, from);
        return at == std::string_view::npos ? text.size() : at + close.size();
    };
    int depth = 0;
    std::size_t p = start;
    while ((p = text.find('<', p)) != std::string_view::npos) {
        const std::string_view rest = text.substr(p);
        if (rest.starts_with("<!--")) {
            p = past(p + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            p = past(p + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            p = past(p + 2, "?>");
        } else if (rest.starts_with("</")) {
            p = past(p + 2, ">");
            if (--depth == 0) return p;
        } else {
            // A start tag, whose attribute values may hold '>'.
            std::size_t q = p + 1;
            for (char quote = 0; q < text.size() && (quote || text[q] != '>'); ++q)
                if (text[q] == quote)
                    quote = 0;
                else if (!quote && (text[q] == '"' || text[q] == '\''))
                    quote = text[q];
            const bool closesItself = text[q - 1] == '/';
            p = std::min(q + 1, text.size());
            if (!closesItself) ++depth;
            if (depth == 0) return p;
        }
    }
    return text.size();
}

}  // namespace tessaro::musicxml
