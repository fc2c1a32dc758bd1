// Typed little-endian access to host records.
//
// Host records are byte-packed and little-endian on every build. Each record
// layout names its fields once, as Field<Type, Offset> constants, and every
// read and write goes through them:
//
//     namespace qregion { inline constexpr Field<int16_t, 2> startSlot; }
//     int16_t slot = qregion::startSlot.get(bytes);
//     qregion::startSlot.set(bytes, 3);
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tc {

template <typename T, std::size_t Offset>
struct Field {
    static_assert(std::is_integral_v<T>, "record fields are integers");
    using Type = T;
    static constexpr std::size_t offset = Offset;
    static constexpr std::size_t size = sizeof(T);
    static constexpr std::size_t end = Offset + sizeof(T);

    // On a little-endian machine (every target here) a field is one
    // unaligned load or store; GCC does not merge the byte-wise form of a
    // 32-bit field into one.
    static T get(const void* record) noexcept {
        const auto* bytes = static_cast<const unsigned char*>(record) + Offset;
        std::make_unsigned_t<T> value = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&value, bytes, sizeof value);
        } else {
            for (std::size_t i = 0; i < sizeof(T); ++i)
                value |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i));
        }
        return static_cast<T>(value);
    }

    static void set(void* record, T value) noexcept {
        auto* bytes = static_cast<unsigned char*>(record) + Offset;
        auto bits = static_cast<std::make_unsigned_t<T>>(value);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(bytes, &bits, sizeof bits);
        } else {
            for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
        }
    }
};

// A run of raw bytes inside a record (text fields, nested records).
template <std::size_t Offset, std::size_t Size>
struct BytesField {
    static constexpr std::size_t offset = Offset;
    static constexpr std::size_t size = Size;
    static constexpr std::size_t end = Offset + Size;

    static unsigned char* in(void* record) noexcept { return static_cast<unsigned char*>(record) + Offset; }
    static const unsigned char* in(const void* record) noexcept {
        return static_cast<const unsigned char*>(record) + Offset;
    }
    // Bounded copy: the text, then zeros up to the field's end; a text of
    // Size characters or more fills the field with no terminator.
    static void setText(void* record, const char* text) noexcept {
        unsigned char* out = in(record);
        std::size_t i = 0;
        for (; i < Size && text != nullptr && text[i] != '\0'; ++i) out[i] = static_cast<unsigned char>(text[i]);
        for (; i < Size; ++i) out[i] = 0;
    }
};

// A 32-bit address held in a record (entry frames carry them on every build).
template <std::size_t Offset>
struct AddressField {
    static constexpr std::size_t offset = Offset;
    static constexpr std::size_t size = 4;
    static constexpr std::size_t end = Offset + 4;

    static void* get(const void* record) noexcept {
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(Field<uint32_t, Offset>::get(record)));
    }
    // The address must lie below 4 GiB; hosts allocate frames there.
    static void set(void* record, const void* address) noexcept {
        Field<uint32_t, Offset>::set(record, static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(address)));
    }
};

// A four-character record tag from its bytes in memory order: Tag("SMOS") == 0x534F4D53.
constexpr uint32_t Tag(const char (&chars)[5]) noexcept {
    return static_cast<uint32_t>(static_cast<unsigned char>(chars[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(chars[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(chars[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(chars[3])) << 24;
}
static_assert(Tag("SMOS") == 0x534F4D53);

}  // namespace tc
