// Root of every framework class.
#pragma once

#include <cstdint>

namespace tc {

class __TCBase {
public:
    virtual ~__TCBase() = default;
    // The class's name as written in the class tree.
    virtual const char* ClassName() const { return "__TCBase"; }

    // Switch the mask bits of a record word on or off; other bits stay.
    static void Set16BitFlag(uint16_t* target, uint16_t mask, bool on) {
        *target = on ? static_cast<uint16_t>(*target | mask) : static_cast<uint16_t>(*target & ~mask);
    }
    static void Set32BitFlag(uint32_t* target, uint32_t mask, bool on) {
        *target = on ? (*target | mask) : (*target & ~mask);
    }
};

}  // namespace tc
