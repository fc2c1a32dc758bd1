/*
 * Converts a score's text between the encoding pugixml detected and UTF-8 through iconv, both ways
 * through Convert. Convert maps the pugixml encoding to an iconv name.
 */
#include "tessaro/musicxml/text_encoding.h"

#include <iconv.h>

#include <cerrno>

#include "tessaro/musicxml/score.h"

namespace tessaro::musicxml {

namespace {

const char* IconvName(pugi::xml_encoding encoding) {
    switch (encoding) {
    case pugi::encoding_utf16_le: return "UTF-16LE";
    case pugi::encoding_utf16_be: return "UTF-16BE";
    case pugi::encoding_utf32_le: return "UTF-32LE";
    case pugi::encoding_utf32_be: return "UTF-32BE";
    case pugi::encoding_latin1: return "ISO-8859-1";
    // Every encoding not listed, UTF-8 included, is converted as UTF-8.
    default: return "UTF-8";
    }
}

// The named encodings keep a byte-order mark as the character it is, so
// the conversion back gives the same bytes.
std::string Convert(std::string_view in, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw ScoreError(std::string("cannot convert text from ") + from + " to " + to);
    // Starts at twice the input plus 16 bytes. On E2BIG the buffer doubles and iconv resumes where
    // it stopped, since `src`, `srcLeft` and `done` carry over.
    std::string out(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t done = 0;
    while (srcLeft > 0) {
        char* dst = out.data() + done;
        std::size_t dstLeft = out.size() - done;
        const std::size_t result = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        done = out.size() - dstLeft;
        if (result != static_cast<std::size_t>(-1)) continue;
        // Any other error, such as an invalid or incomplete sequence, closes the descriptor before
        // throwing.
        if (errno != E2BIG) {
            iconv_close(cd);
            throw ScoreError(std::string("text that is not ") + from + " where the file is");
        }
        out.resize(out.size() * 2);
    }
    iconv_close(cd);
    // Drops the unused tail of the buffer.
    out.resize(done);
    return out;
}

}  // namespace

std::string ToUtf8(std::string_view bytes, pugi::xml_encoding encoding) { return Convert(bytes, IconvName(encoding), "UTF-8"); }

std::string FromUtf8(std::string_view text, pugi::xml_encoding encoding) { return Convert(text, "UTF-8", IconvName(encoding)); }

}  // namespace tessaro::musicxml
