#include "tessaro/model/frame_memory.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tessaro {

namespace {

// Released blocks stay inaccessible until this many newer ones have been
// released: long enough for any stale pointer of the same plug-in call to
// hit a protected page.
constexpr std::size_t kQuarantine = 2048;
// Blocks line up on this without protection: whole pages would only cost
// zeroing and memory.
constexpr std::size_t kSmallGranule = 64;

bool& Protecting() {
    static bool on = true;
    return on;
}

struct Block {
    void* address;
    std::size_t length;
};

std::size_t PageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

#if defined(_WIN32)

// A 32-bit process has nothing above 4 GiB: each block is its own allocation.
void* MapBlock(std::size_t length) { return VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }
void ProtectBlock(const Block& b) {
    DWORD old = 0;
    VirtualProtect(b.address, b.length, PAGE_NOACCESS, &old);
}
void RetireBlock(const Block& b) { VirtualFree(b.address, 0, MEM_RELEASE); }
// Retired blocks were given back to the system already.
void ReleaseRetiredBlocks() {}
void ProtectPages(void* p, std::size_t length) {
    DWORD old = 0;
    VirtualProtect(p, length, PAGE_NOACCESS, &old);
}

#else

// One large low reservation, carved into blocks aligned on the granule;
// pages are committed as they are first touched. Asking the kernel for each small low
// mapping separately grows slow as mappings add up.
class Arena {
public:
    void* Take(std::size_t length) {
        auto free = freeBlocks.find(length);
        if (free != freeBlocks.end() && !free->second.empty()) {
            void* p = free->second.back();
            free->second.pop_back();
            if (Protecting() && mprotect(p, length, PROT_READ | PROT_WRITE) != 0) return nullptr;
            std::memset(p, 0, length);
            return p;
        }
        if (!Reserve(length)) return nullptr;
        void* p = next;
        next += length;
        left -= length;
        return p;  // never used: still zero
    }
    void Protect(const Block& b) { mprotect(b.address, b.length, PROT_NONE); }
    // Out of quarantine (or unprotected): reusable; a protected block stays
    // inaccessible until handed out again.
    void Retire(const Block& b) { freeBlocks[b.length].push_back(b.address); }
    // With no block live, every reservation goes back to the system: blocks
    // made afterwards start afresh, under the setting then in force.
    void Reset() {
        for (const Block& r : reservations) munmap(r.address, r.length);
        reservations.clear();
        freeBlocks.clear();
        next = nullptr;
        left = 0;
    }

private:
    bool Reserve(std::size_t length) {
        if (left >= length) return true;
        for (std::size_t size = std::size_t{1} << 30; size >= (std::size_t{1} << 24); size >>= 1) {
            if (size < length) break;
            if (Map(size)) return true;
        }
        return Map(length);
    }
    bool Map(std::size_t size) {
        void* p = MapLow(size);
        if (p == nullptr) return false;
        reservations.push_back(Block{p, size});
        next = static_cast<unsigned char*>(p);
        left = size;
        return true;
    }

    static void* MapLow(std::size_t size) {
#if defined(MAP_32BIT)
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT,
                       -1, 0);
        return p == MAP_FAILED ? nullptr : p;
#else
        // Without MAP_32BIT, ask for addresses in the low range and check the answer.
        for (std::uintptr_t hint = 0x10000000; hint + size <= 0x100000000ull; hint += 0x10000000) {
            void* p = mmap(reinterpret_cast<void*>(hint), size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p == MAP_FAILED) return nullptr;
            if (reinterpret_cast<std::uintptr_t>(p) + size <= 0x100000000ull) return p;
            munmap(p, size);
        }
        return nullptr;
#endif
    }

    unsigned char* next = nullptr;
    std::size_t left = 0;
    std::vector<Block> reservations;
    std::unordered_map<std::size_t, std::vector<void*>> freeBlocks;
};

Arena& TheArena() {
    static Arena arena;
    return arena;
}

void* MapBlock(std::size_t length) { return TheArena().Take(length); }
void ProtectBlock(const Block& b) { TheArena().Protect(b); }
void RetireBlock(const Block& b) { TheArena().Retire(b); }
void ReleaseRetiredBlocks() { TheArena().Reset(); }
void ProtectPages(void* p, std::size_t length) { mprotect(p, length, PROT_NONE); }

#endif

// Blocks come and go with every frame: the nodes come from a pool of their own.
std::pmr::unordered_map<void*, std::size_t>& LiveBlocks() {
    static std::pmr::unsynchronized_pool_resource nodes;
    static std::pmr::unordered_map<void*, std::size_t> blocks(&nodes);
    return blocks;
}

std::deque<Block>& Quarantine() {
    static std::deque<Block> blocks;
    return blocks;
}

}  // namespace

std::size_t LowGranule() {
    static const std::size_t page = PageSize();
#if defined(_WIN32)
    return page;
#else
    return Protecting() ? page : kSmallGranule;
#endif
}

bool FreedMemoryProtection() { return Protecting(); }

bool SetFreedMemoryProtection(bool on) {
    if (on == Protecting()) return true;
    if (!LiveBlocks().empty()) return false;
    // Nothing released under one setting is reused under the other: its
    // protection and alignment would not fit.
    for (const Block& b : Quarantine()) RetireBlock(b);
    Quarantine().clear();
    ReleaseRetiredBlocks();
    Protecting() = on;
    return true;
}

void ProtectPart(void* address, std::size_t size) {
    if (!Protecting()) return;
    const std::size_t page = LowGranule();
    auto first = reinterpret_cast<std::uintptr_t>(address) / page * page;
    auto end = (reinterpret_cast<std::uintptr_t>(address) + size + page - 1) / page * page;
    if (end > first) ProtectPages(reinterpret_cast<void*>(first), end - first);
}

void* AllocateLow(std::size_t size) {
    const std::size_t granule = LowGranule();
    const std::size_t length = ((size == 0 ? 1 : size) + granule - 1) / granule * granule;
    void* p = MapBlock(length);
    if (p == nullptr) return nullptr;
    LiveBlocks()[p] = length;
    return p;
}

void ReleaseLow(void* block) {
    if (block == nullptr) return;
    auto it = LiveBlocks().find(block);
    if (it == LiveBlocks().end()) return;
    Block released{it->first, it->second};
    LiveBlocks().erase(it);
    if (!Protecting()) {
        RetireBlock(released);
        return;
    }
    ProtectBlock(released);
    Quarantine().push_back(released);
    if (Quarantine().size() > kQuarantine) {
        RetireBlock(Quarantine().front());
        Quarantine().pop_front();
    }
}

}  // namespace tessaro
