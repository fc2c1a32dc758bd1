// Memory for the entry frames the substitute host hands out. Frames and
// their entry arrays carry 32-bit addresses of each other, so every block
// lies below 4 GiB on every build. A released block is made inaccessible
// and kept out of reuse for a while, so a plug-in that keeps a pointer into
// a freed frame or a moved entry array faults instead of reading stale bytes.
#pragma once

#include <cstddef>

namespace tessaro {

// A zero-filled block of at least `size` bytes below 4 GiB; null on failure.
void* AllocateLow(std::size_t size);
// Makes the block inaccessible; its address is not handed out again soon.
void ReleaseLow(void* block);
// Makes the pages holding [address, address + size) inside a live block
// inaccessible until the block is released (a part the owner gave up; it
// must have those pages to itself).
void ProtectPart(void* address, std::size_t size);
// The page size blocks are made of.
std::size_t LowPageSize();

}  // namespace tessaro
