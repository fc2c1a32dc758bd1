// Layouts of the document records that cross the host call boundary by tag
// and identifier (byte offsets inside each record, as the host gives it):
// key signatures, clef definitions, measures, measure-number regions,
// staves, staff lists, pages, staff systems, expressions, text definitions,
// text blocks, MIDI expressions, articulations and their definitions. The
// framework's record classes and the substitute host read and write these
// records through the same named fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/record_field.h"

namespace tc {

namespace keyrec {
inline constexpr Field<uint16_t, 0> keyValue;
}
namespace clefrec {
inline constexpr Field<int16_t, 0> displacementOffset;
}
namespace measurerec {
inline constexpr Field<int16_t, 2> keyValue;
inline constexpr Field<uint16_t, 8> auxFlags;
inline constexpr Field<uint16_t, 10> measureFlags;
inline constexpr Field<uint16_t, 16> newFlags;
inline constexpr uint16_t kPositioningBits = 0x0007;  // aux flags
inline constexpr uint16_t kTimeDisplay2 = 0x0010;     // aux flags
inline constexpr uint16_t kKeyDisplay2 = 0x0020;      // aux flags
inline constexpr uint16_t kShowFullNames = 0x0800;    // aux flags
inline constexpr uint16_t kTimeDisplay1 = 0x0400;     // measure flags
inline constexpr uint16_t kKeyDisplay1 = 0x0800;      // measure flags
inline constexpr uint16_t kBarlineBits = 0x00F0;      // measure flags (right), new flags (left)
inline constexpr int kBarlineShift = 4;
inline constexpr uint16_t kPageBreak = 0x0800;        // new flags
}  // namespace measurerec
// The measure-number region record in its two layouts.
namespace numregion {
struct Layout {
    std::size_t startMeasure, endMeasure, startNumber, prefix, prefixSize, suffix, suffixSize;
};
inline constexpr Layout kNew{132, 134, 140, 142, 24, 166, 30};
inline constexpr Layout kOld{6, 8, 16, 22, 24, 46, 42};
}  // namespace numregion
namespace staffrec {
inline constexpr Field<uint16_t, 20> transposition;
inline constexpr Field<uint16_t, 30> fullNameBlock;
inline constexpr uint16_t kIntervalForm = 0x2000;
}  // namespace staffrec
namespace stafflistrec {
inline constexpr Field<int16_t, 0> staff;                // a staff-list element
inline constexpr Field<int32_t, 8> verticalPosition;     // a staff-list incident of a system
}  // namespace stafflistrec
namespace pagerec {
inline constexpr Field<int32_t, 0> height;
inline constexpr Field<int16_t, 8> firstSystem;
inline constexpr Field<uint16_t, 10> flags;
inline constexpr Field<int16_t, 12> topMargin;
inline constexpr Field<int16_t, 16> bottomMargin;
inline constexpr Field<int16_t, 20> percentage;
inline constexpr uint16_t kOwnScaling = 0x0002;
}  // namespace pagerec
namespace systemrec {
inline constexpr Field<int16_t, 0> topDistance;
inline constexpr Field<int16_t, 6> spanDistance;
inline constexpr Field<uint16_t, 8> firstMeasure;
inline constexpr Field<uint16_t, 10> flags;
inline constexpr Field<int16_t, 18> scaling1;
inline constexpr Field<int16_t, 22> scaling2;
inline constexpr uint16_t kOwnScaling = 0x0002;
}  // namespace systemrec
namespace exprrec {
inline constexpr Field<uint16_t, 0> definition;
inline constexpr Field<int16_t, 2> positionLow;
inline constexpr Field<int16_t, 8> staff;
inline constexpr Field<uint16_t, 10> flags;
inline constexpr Field<uint16_t, 14> staffList;
inline constexpr Field<int16_t, 16> positionHigh;
inline constexpr uint16_t kShape = 0x2000;
}  // namespace exprrec
namespace textdefrec {
inline constexpr Field<uint16_t, 0> textBlock;
}
namespace textblockrec {
inline constexpr Field<uint16_t, 0> rawText;
}
namespace midiexprrec {
inline constexpr Field<int32_t, 0> position;
}

namespace articulation {
inline constexpr Field<int16_t, 0> definitionID;  // the TCArticulationDef used
}  // namespace articulation

namespace articulationdef {
inline constexpr Field<uint8_t, 0> mainSymbolChar;
inline constexpr Field<uint8_t, 1> mainSymbolEffects;
inline constexpr Field<uint8_t, 2> mainSymbolFont;
inline constexpr Field<uint8_t, 3> mainSymbolSize;
inline constexpr Field<uint16_t, 10> defFlags;
inline constexpr Field<uint8_t, 12> flippedSymbolChar;
inline constexpr Field<uint8_t, 13> flippedSymbolEffects;
inline constexpr Field<uint8_t, 14> flippedSymbolFont;
inline constexpr Field<uint8_t, 15> flippedSymbolSize;
inline constexpr Field<int16_t, 16> setting16;
inline constexpr Field<int16_t, 18> setting18;
inline constexpr Field<int16_t, 20> setting20;
inline constexpr Field<uint16_t, 22> symbolFlags;
inline constexpr Field<int16_t, 28> setting28;
inline constexpr Field<int16_t, 30> setting30;
inline constexpr Field<int16_t, 36> setting36;
inline constexpr Field<int16_t, 38> setting38;
inline constexpr Field<int16_t, 40> setting40;
inline constexpr Field<int16_t, 42> setting42;
inline constexpr Field<int16_t, 44> setting44;
inline constexpr Field<int16_t, 46> setting46;

// defFlags
inline constexpr uint16_t kAutoPosCode = 0x0007;
inline constexpr uint16_t kAutoPosOn = 0x0008;
// symbolFlags
inline constexpr uint16_t kMainNotFontChar = 0x0002;
inline constexpr uint16_t kFlippedNotFontChar = 0x0004;
}  // namespace articulationdef

}  // namespace tc
