// Detached copies of an entry's notes: a TCNotePitch carries its own copy of
// one note record and belongs to no entry, so it keeps the pitch after the
// entry changes. It can be compared and handed to FindPitch, AddPitch and
// CopyNote, which read only the note record.
//
// Ownership: a TCNotePitches owns its pitches; CreateNotePitches hands the
// collection to its caller.
#pragma once

#include <cstdint>

#include "framework/core/collection.h"
#include "framework/music/note_entry.h"

namespace tc {

class TCNotePitch : public TCNote {
public:
    // A copy of the 10-byte note record at `source`.
    explicit TCNotePitch(const unsigned char* source);
    TCNotePitch(const TCNotePitch&) = delete;
    TCNotePitch& operator=(const TCNotePitch&) = delete;

    const char* ClassName() const override { return "TCNotePitch"; }

private:
    unsigned char storage[qxnote::kSize] = {};
};

class TCNotePitches : public __TCCollection {
public:
    const char* ClassName() const override { return "TCNotePitches"; }
    TCNotePitch* GetItemAt(int index) const { return static_cast<TCNotePitch*>(__TCCollection::GetItemAt(index)); }
};

}  // namespace tc
