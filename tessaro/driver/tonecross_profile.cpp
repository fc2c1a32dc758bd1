// The tonecross profile: what the host sees of "Orvel Tonecross" in
// particular, byte for byte: its four menu descriptors, its menu statuses
// before and after SET SOURCE, the refusal of a source on two staves, the
// operations that do nothing without a source, and every command refusing a
// call without a region record.
#include <array>
#include <cstring>

#include "host/record_field.h"
#include "tessaro/driver/check_support.h"
#include "tessaro/model/host_state.h"

namespace tessaro {

namespace {

// The 196-byte menu item descriptor as the host reads it.
namespace descriptor {
// 196 bytes are three 64-byte text fields (0 to 191) followed by two 16-bit fields at 192 and 194:
// 3 × 64 + 2 + 2 = 196. The BytesField and Field offsets below must keep that ascending order,
// since DescriptorFieldAt relies on it.
constexpr std::size_t kSize = 196;
constexpr tc::BytesField<0, 64> name;
constexpr tc::BytesField<64, 64> description;
constexpr tc::BytesField<128, 64> menuPath;
constexpr tc::Field<uint16_t, 192> itemFlag;
constexpr tc::Field<uint16_t, 194> modifiesDocument;
}  // namespace descriptor

// One expected menu entry. Its position in kExpectedMenu is the command index the plug-in is asked
// for.
struct ExpectedCommand {
    const char* name;
    const char* description;  // full text; the field holds at most its first 64 characters
    const char* menuPath;
    // The value expected in the descriptor's modifiesDocument field: 0 for SET SOURCE, which only
    // records a source, and 1 for the three commands that create a pattern.
    uint16_t modifiesDocument;
};

// SET SOURCE's description is 53 characters, so the host gets it padded with 11 zero bytes. The
// other three descriptions are longer than 64, so their fields are cut with no terminator. That
// covers both cases of PutExpectedText.
constexpr std::array<ExpectedCommand, 4> kExpectedMenu{{
    {"Orvel Tonecross - SET SOURCE", "Sets the pattern source prior to tonecross creations.", "Tonecross/SET", 0},
    {"Orvel Tonecross - DIFFERENCES",
     "Creates a pattern with the pitches that are different between source and destination.",
     "Tonecross/DIFFERENCES", 1},
    {"Orvel Tonecross - MERGE",
     "Creates a pattern with the pitches that appear on either the source or destination.", "Tonecross/MERGE", 1},
    {"Orvel Tonecross - UNISONS",
     "Creates a pattern with the pitches that are identical between source and destination.",
     "Tonecross/UNISONS", 1},
}};

// Both texts are compared with == against the single alert that a refused SET SOURCE must show, so
// even a single differing character fails the check.
constexpr const char* kSourceErrorTitle = "Source Set Error";
constexpr const char* kSourceErrorText = "Only one individual staff is allowed as the selected source region.";
// Every host service call recorded during SET SOURCE must carry this version number.
constexpr uint32_t kFrameworkVersion = kCheckedFrameworkVersion;

// A text field as the host expects it: the text's first 64 characters, zero
// bytes after a shorter text, no terminator after a longer one.
template <class TextField>
void PutExpectedText(unsigned char* record, TextField field, const char* text) {
    // field.in gives the field's start inside the record, and field.size is its fixed width. For
    // example, 53 characters of text into a 64-byte field gives 53 text bytes and then 11 zeros.
    unsigned char* out = field.in(record);
    std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < field.size; ++i) out[i] = i < length ? static_cast<unsigned char>(text[i]) : 0;
}

// Starts from an all-zero array, so any byte the fields do not cover stays 0. Every command
// expects itemFlag 1.
std::array<unsigned char, descriptor::kSize> ExpectedDescriptor(const ExpectedCommand& command) {
    std::array<unsigned char, descriptor::kSize> bytes{};
    PutExpectedText(bytes.data(), descriptor::name, command.name);
    PutExpectedText(bytes.data(), descriptor::description, command.description);
    PutExpectedText(bytes.data(), descriptor::menuPath, command.menuPath);
    descriptor::itemFlag.set(bytes.data(), 1);
    descriptor::modifiesDocument.set(bytes.data(), command.modifiesDocument);
    return bytes;
}

// Turns a byte offset into the name of the field that holds it, for failure messages. For example,
// offset 100 is not below 64 but is below 128, so it is reported as "description".
const char* DescriptorFieldAt(std::size_t offset) {
    if (offset < descriptor::description.offset) return "name";
    if (offset < descriptor::menuPath.offset) return "description";
    if (offset < descriptor::itemFlag.offset) return "menuPath";
    if (offset < descriptor::modifiesDocument.offset) return "itemFlag";
    return "modifiesDocument";
}


// The enabled states of commands 0 to 3, e.g. "1000".
std::string Statuses(PluginDriver& driver) {
    // Each MenuStatus result is appended in decimal, so a status other than 0 or 1 (such as -1)
    // lengthens the string and fails any comparison with a four-digit pattern.
    std::string states;
    for (int32_t index = 0; index < 4; ++index) states += std::to_string(driver.MenuStatus(index));
    return states;
}

// Checks the menu twice: first the count the driver collected during StartUp, then each descriptor
// read straight from the enumerate entry into a guarded buffer.
CheckResult CheckEnumerate(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    verdict.Expect(session.Driver().Menu().size() == kExpectedMenu.size(),
                   "the host's enumeration 0, 1, 2, ... stopped after " +
                       std::to_string(session.Driver().Menu().size()) + " commands, expected 4");

    // The index is the low half of its slot: 0x00030002 is command 2.
    struct Case { int32_t slot; std::size_t command; };
    // The last case checks that the plug-in ignores the high half of the slot: 0x00030002 must
    // give exactly command 2's bytes.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{0x00030002, 2}}) {
        // Room past the record: the plug-in writes exactly 196 bytes.
        std::array<unsigned char, descriptor::kSize + 8> buffer;
        // 0xCD marks untouched bytes, so a write past byte 195 shows up in the eight guard bytes.
        buffer.fill(0xCD);
        int32_t result = session.Entry().enumerate(0, c.slot, buffer.data());
        const std::string which = "index " + Hex(static_cast<uint32_t>(c.slot));
        verdict.Expect(result == 1, which + " returned " + std::to_string(result) + ", not 1");
        const auto expected = ExpectedDescriptor(kExpectedMenu[c.command]);
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (buffer[i] != expected[i]) {
                // Reports only the first differing byte of each case, so one wrong field gives a
                // single message naming its offset and field.
                verdict.Expect(false, which + ": byte " + std::to_string(i) + " (" + DescriptorFieldAt(i) + ") is " +
                                          Hex(buffer[i], 2) + ", expected " + Hex(expected[i], 2));
                break;
            }
        // Bytes 196 to 203 must still hold the fill value.
        for (std::size_t i = descriptor::kSize; i < buffer.size(); ++i)
            verdict.Expect(buffer[i] == 0xCD, which + ": wrote past the 196-byte descriptor at byte " + std::to_string(i));
    }
    return verdict.Pass("commands 0 to 3 byte-exact (64-byte texts, no terminator when cut, itemFlag 1, "
                        "modifiesDocument 0,1,1,1); enumeration ends after 4");
}

// Before any SET SOURCE only command 0 is enabled. Indices outside 0 to 3 (4, 7 and -1) must
// report enabled.
CheckResult CheckInitialMenuStatus(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    struct Case { int32_t index, enabled; };
    for (Case c : {Case{0, 1}, Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{7, 1}, Case{4, 1}, Case{-1, 1}}) {
        int32_t status = session.Driver().MenuStatus(c.index);
        verdict.Expect(status == c.enabled, "status of index " + std::to_string(c.index) + " is " +
                                                std::to_string(status) + ", expected " + std::to_string(c.enabled));
    }
    return verdict.Pass("before SET SOURCE: 1,0,0,0 for commands 0 to 3, 1 for index 7");
}

// Selects slot 2 alone over measures 1 to 3, a source the plug-in must accept.
CheckResult CheckSetSourceOneStaff(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    Document& doc = OpenTrio();
    doc.Select(2, 2, 1, 3);
    // Clearing the call log first means the count and version checks see only this invoke's host
    // calls.
    Host().calls.clear();
    int32_t result = session.Driver().Invoke(0);
    verdict.Expect(result == 0, "SET SOURCE returned " + std::to_string(result) + ", expected 0");
    verdict.Expect(Host().alerts.empty(), "alerts shown:" + AlertList());
    verdict.Expect(Host().CallCount("TX_GetCurrentQuodraDocument") > 0,
                   "SET SOURCE did not ask the host for the current document (the plug-in does not reach the host)");
    for (const ServiceCall& call : Host().calls)
        verdict.Expect(call.version == kFrameworkVersion,
                       call.name + " received version " + Hex(call.version) + ", expected " + Hex(kFrameworkVersion));
    std::string statuses = Statuses(session.Driver());
    // Once a source is recorded, all four commands report enabled.
    verdict.Expect(statuses == "1111", "menu statuses after SET SOURCE are " + statuses + ", expected 1111");
    return verdict.Pass("one staff over measures 1 to 3: returns 0, no alert, commands 1 to 3 enabled");
}

// Each case first records a valid source on slot 1, so statuses of "1000" afterwards prove that
// the refusal dropped that source rather than that none was ever set.
CheckResult CheckSetSourceRefused(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    Document& doc = OpenTrio();
    // Slot 4 shows the Viola (staff 2) a second time.
    doc.slots.push_back(2);
    // Refused selections: two different staves, a span whose ends show the same staff, and a
    // reversed span.
    struct Case { int16_t firstSlot, lastSlot; const char* what; };
    for (Case c : {Case{1, 2, "slots 1-2"}, Case{2, 4, "slots 2-4 (same staff at both ends)"},
                   Case{3, 1, "slots 3-1 (reversed)"}}) {
        // A valid source first, so the refusal must take it back.
        doc.Select(1, 1, 1, 2);
        session.Driver().Invoke(0);
        // Only the refusal's alert is counted: exactly one, with the exact title and text.
        Host().alerts.clear();
        doc.Select(c.firstSlot, c.lastSlot, 1, 2);
        int32_t result = session.Driver().Invoke(0);
        const std::string which = std::string("SET SOURCE on ") + c.what;
        verdict.Expect(result == 0, which + " returned " + std::to_string(result) + ", expected 0");
        verdict.Expect(Host().alerts.size() == 1 && Host().alerts[0].title == kSourceErrorTitle &&
                           Host().alerts[0].text == kSourceErrorText,
                       which + ": alerts shown:" + AlertList());
        std::string statuses = Statuses(session.Driver());
        verdict.Expect(statuses == "1000", which + ": menu statuses are " + statuses + ", expected 1000");
    }
    return verdict.Pass(std::string("two slots: returns 0, alert \"") + kSourceErrorTitle + "\" / \"" +
                        kSourceErrorText + "\", commands 1 to 3 disabled again");
}

// Runs commands 1 to 3 twice: once with no SET SOURCE yet, and once after a SET SOURCE that was
// refused. Both times each command must return 0 without alerting or calling the host.
CheckResult CheckOperationWithoutSource(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    Document& doc = OpenTrio();
    for (bool afterRefusal : {false, true}) {
        const char* state = afterRefusal ? "after a refused SET SOURCE" : "before any SET SOURCE";
        if (afterRefusal) {
            doc.Select(1, 2, 1, 1);
            session.Driver().Invoke(0);
        }
        // Clearing both logs after the refusal means the refused SET SOURCE's alert and host calls
        // are not held against the commands.
        doc.Select(3, 3, 2, 3);
        Host().alerts.clear();
        Host().calls.clear();
        for (int32_t index = 1; index <= 3; ++index) {
            int32_t result = session.Driver().Invoke(index);
            const std::string which = "command " + std::to_string(index) + " " + state;
            verdict.Expect(result == 0, which + " returned " + std::to_string(result) + ", expected 0");
            verdict.Expect(Host().alerts.empty(), which + ": alerts shown:" + AlertList());
            // The message names only the first recorded host call.
            verdict.Expect(Host().calls.empty(), which + ": called the host (" +
                                                     (Host().calls.empty() ? "" : Host().calls[0].name) + ")");
        }
    }
    return verdict.Pass("commands 1 to 3 without a source return 0 with no alert and no host call");
}

// Calls the invoke entry directly with a null region record and 0, which the driver's Invoke never
// does. A source is recorded first so the final statuses show that even command 0 left it in
// place.
CheckResult CheckInvokeWithoutRegion(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    Document& doc = OpenTrio();
    doc.Select(1, 1, 1, 2);
    session.Driver().Invoke(0);
    Host().alerts.clear();
    // The host's document window number is widened through uintptr_t to the HWND type the entry
    // expects.
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(Host().documentWindow));
    for (int32_t index = 0; index <= 3; ++index) {
        int32_t result = session.Entry().invoke(window, index, nullptr, 0);
        const std::string which = "command " + std::to_string(index) + " without a region record";
        verdict.Expect(result == 0, which + " returned " + std::to_string(result) + ", expected 0");
        verdict.Expect(Host().alerts.empty(), which + ": alerts shown:" + AlertList());
    }
    std::string statuses = Statuses(session.Driver());
    verdict.Expect(statuses == "1111", "menu statuses after the calls are " + statuses + ", expected 1111 (source kept)");
    return verdict.Pass("commands 0 to 3 with a null region record return 0, show nothing and keep the recorded source");
}

// Records a source over measures 1 to 4, then checks that Terminate makes no host call, shows no
// alert, keeps the statuses at "1111" and leaves descriptor 0 unchanged.
CheckResult CheckTerminate(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    Document& doc = OpenTrio();
    doc.Select(1, 1, 1, 4);
    session.Driver().Invoke(0);
    // The statuses are read before the logs are cleared, so only Terminate's own calls and alerts
    // are checked.
    std::string before = Statuses(session.Driver());
    Host().calls.clear();
    Host().alerts.clear();
    session.Driver().Terminate();
    verdict.Expect(Host().calls.empty(), "Terminate called the host");
    verdict.Expect(Host().alerts.empty(), "Terminate showed alerts:" + AlertList());
    std::string after = Statuses(session.Driver());
    verdict.Expect(before == "1111" && after == before,
                   "menu statuses were " + before + " before Terminate and " + after + " after");
    std::array<unsigned char, descriptor::kSize> buffer{};
    verdict.Expect(session.Entry().enumerate(0, 0, buffer.data()) == 1 &&
                       buffer == ExpectedDescriptor(kExpectedMenu[0]),
                   "the menu changed after Terminate");
    return verdict.Pass("changes nothing: no host call, recorded source kept, menu unchanged");
}

}  // namespace

// Built once on first use. ValidationProfiles keeps this vector's address, and the names are what
// --check and the only-list match against.
const std::vector<ValidationCheck>& TonecrossChecks() {
    static const std::vector<ValidationCheck> checks{
        {"tonecross.menu", CheckEnumerate},
        {"tonecross.menu-status-initial", CheckInitialMenuStatus},
        {"tonecross.set-source-one-staff", CheckSetSourceOneStaff},
        {"tonecross.set-source-two-slots", CheckSetSourceRefused},
        {"tonecross.operation-without-source", CheckOperationWithoutSource},
        {"tonecross.invoke-without-region", CheckInvokeWithoutRegion},
        {"tonecross.terminate-keeps-source", CheckTerminate},
    };
    return checks;
}

}  // namespace tessaro
