// Host record formats that cross the host call boundary. Records are plain
// byte blocks; their fields are read and written only through the named
// Field constants below (see record_field.h).
#pragma once

#include <cstdint>

#include "host/record_field.h"

namespace tc {

// The host's 20-byte selection record: a start and an end position.
struct QREGION {
    unsigned char bytes[20];
};
static_assert(sizeof(QREGION) == 20);

namespace qregion {
inline constexpr std::size_t kSize = 20;
inline constexpr Field<uint16_t, 0> startList;
inline constexpr Field<int16_t, 2> startSlot;
inline constexpr Field<int16_t, 4> startMeasure;
inline constexpr Field<int32_t, 6> startPos;
inline constexpr Field<uint16_t, 10> endList;
inline constexpr Field<int16_t, 12> endSlot;
inline constexpr Field<int16_t, 14> endMeasure;
inline constexpr Field<int32_t, 16> endPos;
// endPos meaning "to the end of the measure".
inline constexpr int32_t kToMeasureEnd = 0x7FFFFFFF;
}  // namespace qregion

// The host's record describing its current document window.
struct TX_WINDOWINFO {
    unsigned char bytes[274];
};

namespace windowinfo {
inline constexpr std::size_t kSize = 274;
inline constexpr std::size_t kZeroedPrefix = 260;  // the caller clears these before the call
inline constexpr Field<uint32_t, 260> documentWindow;
inline constexpr Field<uint16_t, 268> pageView;
inline constexpr Field<int16_t, 272> currentPage;
}  // namespace windowinfo

// Entry frame handed out by TX_LoadTGF; its layout belongs to the note entry code.
struct QXTGF2005a;
// One entry record inside a frame.
struct QXENTRY;

}  // namespace tc
