#include "tessaro/musicxml/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "tessaro/musicxml/xml_reading.h"

namespace tessaro::musicxml {

double ReadNumber(std::string_view text, double fallback) {
    text = Trim(text);
    if (text.empty()) return fallback;
    // Plain decimals, nearly every number a score holds, are read in place;
    // from_chars and strtod round them alike.
    double value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && stop == text.data() + text.size()) return std::isfinite(value) ? value : fallback;
    // Anything else (a leading '+', hexadecimal, out of range) as strtod reads it.
    const std::string copy(text);  // strtod needs the end marked
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return end != copy.c_str() && *end == '\0' && std::isfinite(value) ? value : fallback;
}

}  // namespace tessaro::musicxml
