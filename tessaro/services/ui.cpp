// Window, menus, redraw, alerts and fonts.
#include <algorithm>
#include <cstring>

#include "tessaro/services/service.h"

using tessaro::Host;

extern "C" {

TX_EXPORT int32_t TX_STDCALL TX_GetCurrentWindowInfo(tc::TX_WINDOWINFO* info, uint32_t version) {
    Host().Record("TX_GetCurrentWindowInfo", version);
    // Without an info block or a current document the answer is 0 and nothing is written.
    if (info == nullptr || Host().Current() == nullptr) return 0;
    namespace w = tc::windowinfo;
    // Fields are set by their layout in the block's raw bytes; pageView is stored as 1 or 0.
    w::documentWindow.set(info->bytes, Host().documentWindow);
    w::pageView.set(info->bytes, Host().pageView ? 1 : 0);
    w::currentPage.set(info->bytes, Host().currentPage);
    // When windowInfoSize exceeds the known layout, every byte from kSize up to windowInfoSize is
    // overwritten with one fixed value.
    if (Host().windowInfoSize > w::kSize)
        std::memset(info->bytes + w::kSize, 0x5A, Host().windowInfoSize - w::kSize);
    return 1;
}

TX_EXPORT int32_t TX_STDCALL TX_ExecuteMenuItem(int32_t command, uint32_t version) {
    Host().Record("TX_ExecuteMenuItem", version);
    // Commands are collected only while observing; the answer is 1 for any command, known or not.
    if (Host().observing) Host().menuCommands.push_back(command);
    return 1;
}

TX_EXPORT uintptr_t TX_STDCALL TX_RedrawMusic(tc::QREGION* region, uint32_t version) {
    Host().Record("TX_RedrawMusic", version);
    // A null region answers 0; a copy is kept only while observing.
    if (region == nullptr) return 0;
    if (Host().observing) Host().redraws.push_back(*region);
    return 1;
}

// The host's own alert: recorded like a plug-in's message box.
TX_EXPORT int32_t TX_STDCALL TX_AlertMessage(uintptr_t, uint32_t, uintptr_t, const char* text, uint32_t version) {
    Host().Record("TX_AlertMessage", version);
    // Unlike menus and redraws, alerts are kept whether or not observing; a null text is kept as
    // an empty one.
    Host().alerts.push_back({"Tessaro", text ? text : "", 0});
    return 1;
}

TX_EXPORT int32_t TX_STDCALL TX_FontNameToNum(const char* name, uint32_t version) {
    Host().Record("TX_FontNameToNum", version);
    // A null name gives -1 and adds nothing.
    if (name == nullptr) return -1;
    for (const auto& f : Host().fonts)
        if (f.name == name) return f.number;
    // An unknown font is added, as the host's font list grows with use.
    int16_t number = 0;
    // A new font takes one more than the highest number in use, or 0 for an empty list: with fonts
    // 0, 3 and 7 the new one gets 8.
    for (const auto& f : Host().fonts) number = std::max<int16_t>(number, static_cast<int16_t>(f.number + 1));
    Host().fonts.push_back({number, name});
    return number;
}

// The room callers give a font name, terminator included.
constexpr std::size_t kFontNameBufferSize = 256;

TX_EXPORT int32_t TX_STDCALL TX_FontNumToName(int32_t number, char* buffer, uint32_t version) {
    Host().Record("TX_FontNumToName", version);
    if (buffer == nullptr) return 0;
    // An unknown number answers 0 and leaves the buffer untouched.
    for (const auto& f : Host().fonts)
        if (f.number == number) {
            // Callers hand 256-byte buffers: a longer name is cut, never overrun.
            const std::size_t n = std::min<std::size_t>(f.name.size(), kFontNameBufferSize - 1);
            std::memcpy(buffer, f.name.data(), n);
            buffer[n] = '\0';
            return 1;
        }
    return 0;
}

}  // extern "C"

TESSARO_SERVICE_CHECK(TX_GetCurrentWindowInfo);
TESSARO_SERVICE_CHECK(TX_ExecuteMenuItem);
TESSARO_SERVICE_CHECK(TX_RedrawMusic);
TESSARO_SERVICE_CHECK(TX_AlertMessage);
TESSARO_SERVICE_CHECK(TX_FontNameToNum);
TESSARO_SERVICE_CHECK(TX_FontNumToName);
