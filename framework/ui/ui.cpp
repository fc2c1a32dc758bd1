/*
 * Implements TCUI. The four alerts are modal message boxes parented to the window given at
 * construction. The other methods go to the host with FRAMEWORK_VERSION, either to run a command,
 * to redraw, or to read one field of the current window-information record.
 */
#include "framework/ui/ui.h"

#include <cstring>

#include "host/host_calls.h"

namespace tc {

namespace {
constexpr int32_t kHostMenuCommand12106 = 12106;

// Fills the host's window information record; false when the host refuses.
bool LoadWindowInfo(TX_WINDOWINFO& info) {
    // Zeroed first, so any bytes the host leaves unwritten read as 0 rather than leftover stack
    // contents.
    std::memset(info.bytes, 0, sizeof info.bytes);
    return TX_GetCurrentWindowInfo(&info, FRAMEWORK_VERSION) != 0;
}
}  // namespace

int TCUI::AlertError(const char* message, const char* title) {
    return MessageBoxA(window, message, title ? title : "Error", MB_OK | MB_ICONERROR);
}

int TCUI::AlertYesNo(const char* message, const char* title) {
    switch (MessageBoxA(window, message, title ? title : "Error", MB_YESNO)) {
        case IDYES: return 0;
        case IDNO: return 1;
        default: return 2;
    }
}

int TCUI::AlertNeutral(const char* message, const char* title) {
    return MessageBoxA(window, message, title ? title : "", MB_OK);
}

int TCUI::AlertInfo(const char* message, const char* title) {
    return MessageBoxA(window, message, title ? title : "Information", MB_OK | MB_ICONINFORMATION);
}

int TCUI::Beep() {
    int result = MessageBeep(MB_ICONEXCLAMATION);
    // When the exclamation sound cannot be played, it falls back to the simple beep, and the
    // result is that second call's answer.
    if (result == 0) result = MessageBeep(0xFFFFFFFF);
    return result;
}

bool TCUI::MenuCommand(MENU_COMMANDS command) {
    if (command != MENUCOMMAND_12106) return false;
    return TX_ExecuteMenuItem(kHostMenuCommand12106, FRAMEWORK_VERSION) != 0;
}

uintptr_t TCUI::RedrawDocument() {
    int32_t unused = 0;
    QREGION selection{}, whole{};
    // Only the whole-document region is used; the selection and the first output are filled and
    // then dropped.
    TX_GetCurQRegions(&unused, &selection, &whole, FRAMEWORK_VERSION);
    return TX_RedrawMusic(&whole, FRAMEWORK_VERSION);
}

bool TCUI::IsPageView() {
    TX_WINDOWINFO info;
    if (!LoadWindowInfo(info)) return false;
    return windowinfo::pageView.get(info.bytes) != 0;
}

int TCUI::GetCurrentPage() {
    TX_WINDOWINFO info;
    // Outside page view there is no current page, so 0 is returned, just as when the host refuses
    // the record.
    if (!LoadWindowInfo(info) || windowinfo::pageView.get(info.bytes) == 0) return 0;
    return windowinfo::currentPage.get(info.bytes);
}

HWND TCUI::GetDocumentWindow() {
    TX_WINDOWINFO info;
    if (!LoadWindowInfo(info)) return nullptr;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(windowinfo::documentWindow.get(info.bytes)));
}

}  // namespace tc
