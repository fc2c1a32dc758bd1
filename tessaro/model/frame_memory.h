// Memory for the entry frames the substitute host hands out. Frames and
// their entry arrays carry 32-bit addresses of each other, so every block
// lies below 4 GiB on every build. While freed memory is protected (the
// default, which the tests keep), blocks are whole pages and a released
// block is made inaccessible and kept out of reuse for a while, so a plug-in
// that keeps a pointer into a freed frame or a moved entry array faults
// instead of reading stale bytes. Without it, blocks are reused at once and
// cost no system calls: for measuring, not for finding faults.
#pragma once

#include <cstddef>

namespace tessaro {

// A zero-filled block of at least `size` bytes below 4 GiB; null on failure.
void* AllocateLow(std::size_t size);
// Gives the block back. While freed memory is protected, the block is made
// inaccessible and its address is not handed out again soon.
void ReleaseLow(void* block);
// Makes the pages holding [address, address + size) inside a live block
// inaccessible until the block is released (a part the owner gave up; it
// must have those pages to itself). Nothing while freed memory is not protected.
void ProtectPart(void* address, std::size_t size);
// The unit blocks are made of: the page size while freed memory is
// protected; otherwise a small alignment (on Windows, still the page size).
std::size_t LowGranule();

// Switches the protection of freed memory. It can change only while no
// block is live (false, and nothing changes, otherwise).
bool SetFreedMemoryProtection(bool on);
bool FreedMemoryProtection();

}  // namespace tessaro
