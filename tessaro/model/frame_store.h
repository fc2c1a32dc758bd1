// The entry frames the substitute host has handed out: one QXTGF2005a per
// TX_LoadTGF, with its entry array and tuplet list in low memory, until
// TX_FreeTGF. Inserting or deleting records always moves the entry array to
// a fresh block and makes the old one inaccessible, so record pointers kept
// across such a call fail loudly. Whenever records move, the tuplet list's
// entry indices move with them, and the elements of removed records go.
#pragma once

#include <cstdint>

#include "host/host_records.h"
#include "tessaro/model/document.h"

namespace tessaro {

namespace frame {
// The host's frame is larger than the fields it shares with plug-ins.
inline constexpr std::size_t kSize = 32;
}  // namespace frame

// A new frame of `layer` of the staff in `slot` in `measure` of `doc`; null
// when there is no such staff, measure or layer.
tc::QXTGF2005a* LoadFrame(Document& doc, uint16_t staffList, int16_t slot, int16_t measure, int16_t layer);
// False (and counted as a fault) when `frame` is not a live frame.
bool FreeFrame(tc::QXTGF2005a* frame);
// Stores the frame's records as the layer's content; records numbered 0 get
// the document's next entry numbers (in the document only: a plug-in learns
// them by loading the frame again). False when the frame is unknown, its
// document closed, saves of its staff are refused, or it names a measure or
// layer the document does not have.
bool SaveFrame(tc::QXTGF2005a* frame);
// `count` blank records at `index`; the array moves. False on a bad index or count.
bool InsertRecords(tc::QXTGF2005a* frame, int16_t index, int16_t count);
// Removes `count` records from `index`; the array moves. False on a bad range.
bool DeleteRecords(tc::QXTGF2005a* frame, int16_t index, int16_t count);
// Drops records of no duration (blank records never filled in); the array
// moves when any is dropped. Returns the number of records left, -1 for an unknown frame.
int32_t ReduceRecords(tc::QXTGF2005a* frame);
// The sum of the frame's entry durations; 0 for an unknown frame.
int32_t FrameDuration(tc::QXTGF2005a* frame);

// Frames handed out and not yet freed.
int LiveFrameCount();
// Calls that named a frame the host never handed out or had already freed.
int FrameFaultCount();
// Frees every live frame (tests that end with a leak report it first), clears the fault count.
void ResetFrames();

}  // namespace tessaro
