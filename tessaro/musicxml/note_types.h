// The note types of the format (<type>) and their notated values in host
// units (a quarter is 1024), for reading durations and writing them.
#pragma once

#include <string_view>

namespace tessaro::musicxml {

struct NoteType {
    std::string_view name;
    int units;
};
inline constexpr NoteType kNoteTypes[] = {{"1024th", 4},     {"512th", 8},   {"256th", 16},   {"128th", 32},
                                          {"64th", 64},      {"32nd", 128},  {"16th", 256},   {"eighth", 512},
                                          {"quarter", 1024}, {"half", 2048}, {"whole", 4096}, {"breve", 8192},
                                          {"long", 16384},   {"maxima", 32768}};

// A value with `dots` dots: each adds half of what the one before added.
inline long DottedUnits(int units, int dots) {
    long total = units;
    long add = units;
    for (int i = 0; i < dots; ++i) {
        add /= 2;
        total += add;
    }
    return total;
}

// The type and dots that notate `duration`, if one does.
inline bool TypeForDuration(int duration, std::string_view& type, int& dots) {
    for (const NoteType& t : kNoteTypes)
        for (int d = 0; d <= 3; ++d)
            if (DottedUnits(t.units, d) == duration && (t.units >> d) << d == t.units) {
                type = t.name;
                dots = d;
                return true;
            }
    return false;
}

}  // namespace tessaro::musicxml
