/*
 * Drives a loaded plug-in through the host's calling sequence and captures the message boxes it
 * raises. PluginDriver owns a PluginModule and an AlertCapture, so capture is active for the
 * driver's whole life. Start calls version, init and enumerate, then keeps the decoded MenuItem
 * records. Invoke passes the current document's selection and the window recorded in
 * Host().documentWindow. Alerts land in Host().alerts and are answered with Host().alertAnswer: on
 * Windows through a CBT hook on the calling thread, elsewhere through a registered message-box
 * handler.
 */
#include "tessaro/driver/plugin_driver.h"

#include <cstring>

#include "host/record_field.h"
#include "tessaro/model/host_state.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/standin_control.h"
#endif

namespace tessaro {

namespace {

// Reads a fixed-width text field, stopping at the first NUL or after size bytes. A field that
// fills all 64 bytes with no terminator yields 64 characters.
std::string FieldText(const unsigned char* bytes, std::size_t size) {
    std::size_t n = 0;
    while (n < size && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

#if defined(_WIN32)
// Hook handle shared by the constructor, the hook's chain call and the destructor.
HHOOK cbtHook = nullptr;

// A message box is a "#32770" dialog whose text is control 0xFFFF. It is
// read when it activates and answered by a posted button command, so the
// plug-in's MessageBoxA returns as if the user had clicked.
LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        char className[32] = {};
        GetClassNameA(box, className, sizeof className);
        if (std::strcmp(className, "#32770") == 0) {
            char title[512] = {};
            char text[2048] = {};
            GetWindowTextA(box, title, sizeof title);
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            // A box with a Yes button is recorded as MB_YESNO and any other box as MB_OK, so other
            // button sets are logged as OK.
            unsigned type = GetDlgItem(box, IDYES) != nullptr ? MB_YESNO : MB_OK;
            Host().alerts.push_back({title, text, type});
            // The command is posted, so the box's own message loop handles it once activation
            // completes. alertAnswer serves as the button identifier, so it must name a button the
            // box actually has.
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(Host().alertAnswer, BN_CLICKED), 0);
        }
    }
    // Every hook code, including activations of windows that are not message boxes, is passed on
    // down the chain.
    return CallNextHookEx(cbtHook, code, wParam, lParam);
}
#else
// Records caption, text and style and returns alertAnswer at once, as if the user had clicked.
// Null strings are stored as empty.
int RecordMessageBox(void*, HWND, const char* text, const char* caption, UINT type) {
    Host().alerts.push_back({caption ? caption : "", text ? text : "", type});
    return Host().alertAnswer;
}
#endif

}  // namespace

AlertCapture::AlertCapture() {
#if defined(_WIN32)
    // The hook covers only the calling thread, so message boxes raised on other threads are not
    // captured.
    cbtHook = SetWindowsHookExA(WH_CBT, CbtProc, nullptr, GetCurrentThreadId());
    // Message boxes need a real owner window: the host's hidden document window.
    static HWND documentWindow = CreateWindowExA(0, "STATIC", "Tessaro", 0, 0, 0, 0, 0, nullptr, nullptr,
                                                 GetModuleHandleA(nullptr), nullptr);
    // The window is a function-local static, so it is created once per process and kept across
    // captures. Its handle is narrowed to 32 bits here and widened back in Invoke.
    Host().documentWindow = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(documentWindow));
#else
    StandinSetMessageBoxHandler(RecordMessageBox, nullptr);
#endif
}

// Removes the hook and clears the shared handle. The hidden window is not destroyed, so the next
// capture reuses it.
AlertCapture::~AlertCapture() {
#if defined(_WIN32)
    if (cbtHook) UnhookWindowsHookEx(cbtHook);
    cbtHook = nullptr;
#else
    StandinSetMessageBoxHandler(nullptr, nullptr);
#endif
}

// bytes must point to at least 196 bytes. The layout is three 64-byte text fields at offsets 0, 64
// and 128, then two 16-bit values at 192 and 194. The raw bytes are also kept whole.
MenuItem DecodeMenuItem(const unsigned char* bytes) {
    MenuItem item;
    std::memcpy(item.bytes.data(), bytes, item.bytes.size());
    item.name = FieldText(bytes, 64);
    item.description = FieldText(bytes + 64, 64);
    item.menuPath = FieldText(bytes + 128, 64);
    item.itemFlag = tc::Field<uint16_t, 192>::get(bytes);
    item.modifiesDocument = tc::Field<uint16_t, 194>::get(bytes);
    return item;
}

bool PluginDriver::Load(const std::string& path, std::string& error) { return module.Load(path, error); }

void PluginDriver::Start(uint32_t hostVersion) {
    const auto& e = module.entry();
    // Entry points are called without null checks, so Start requires a successful Load.
    versionAnswer = e.version(hostVersion);
    initFlags = 0;
    // initFlags is zeroed first, so a plug-in that never writes it reports 0.
    initResult = e.init(0, &initFlags);
    menu.clear();
    // Enumeration has no upper bound; it stops only when the plug-in returns 0. Each buffer is
    // zeroed, so bytes the plug-in leaves unwritten decode as empty text and 0.
    for (int32_t index = 0;; ++index) {
        unsigned char bytes[196] = {};
        if (e.enumerate(0, index, bytes) == 0) break;
        menu.push_back(DecodeMenuItem(bytes));
    }
}

int32_t PluginDriver::MenuStatus(int32_t index) { return module.entry().getMenuStatus(index); }

int32_t PluginDriver::Invoke(int32_t index) {
    Document* doc = Host().Current();
    // With no current document, an all-zero region is passed instead.
    tc::QREGION region = doc ? doc->selection.ToRecord() : tc::QREGION{};
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(Host().documentWindow));
    return module.entry().invoke(window, index, &region, 0);
}

// Does not unload the module; the library is released only when the driver's PluginModule is
// destroyed.
void PluginDriver::Terminate() { module.entry().terminate(0); }

}  // namespace tessaro
