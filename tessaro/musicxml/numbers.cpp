#include "tessaro/musicxml/numbers.h"

#include <cstdlib>
#include <string>

#include "tessaro/musicxml/xml_reading.h"

namespace tessaro::musicxml {

double ReadNumber(std::string_view text, double fallback) {
    text = Trim(text);
    if (text.empty()) return fallback;
    const std::string copy(text);  // strtod needs the end marked
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    return end != copy.c_str() && *end == '\0' && std::isfinite(value) ? value : fallback;
}

}  // namespace tessaro::musicxml
