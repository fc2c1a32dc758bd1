// Talks to the user and to the host's document window: modal alerts parented
// to one window, the warning beep, one host menu command, redraw, and
// questions about the current document window.
#pragma once

#include <cstdint>

#include "framework/core/base.h"
#include "platform/windows_api.h"

namespace tc {

class TCUI : public __TCBase {
public:
    // A fixed width: callers may pass any command number, and every one but 0 is refused.
    enum MENU_COMMANDS : int32_t { MENUCOMMAND_12106 = 0 };

    explicit TCUI(HWND window = nullptr) : window(window) {}

    // Modal message boxes; a null title selects the default title.
    int AlertError(const char* message, const char* title);
    // 0 for Yes, 1 for No, 2 for anything else.
    int AlertYesNo(const char* message, const char* title);
    int AlertNeutral(const char* message, const char* title);
    int AlertInfo(const char* message, const char* title);

    int Beep();
    bool MenuCommand(MENU_COMMANDS command);
    uintptr_t RedrawDocument();
    bool IsPageView();
    int GetCurrentPage();
    HWND GetDocumentWindow();

private:
    HWND window;
};

}  // namespace tc
