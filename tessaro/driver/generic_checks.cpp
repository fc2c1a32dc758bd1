// The checks every plug-in must pass, whatever its commands: what the host
// relies on when it loads the module, builds its menu, asks for statuses,
// invokes commands on the user's selection and unloads it.
#include <algorithm>
#include <array>
#include <cstring>

#include "tessaro/driver/check_support.h"
#include "tessaro/driver/stdcall_probe.h"
#include "tessaro/model/frame_store.h"
#include "tessaro/model/host_state.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tessaro {

namespace {

// The 196-byte menu item descriptor as the host reads it, written out here on
// its own so that a plug-in is measured against the host's view.
namespace descriptor {
// Three 64-byte text fields end at byte 192, followed by two 16-bit words at 192 and 194: 192 + 2
// + 2 = 196.
constexpr std::size_t kSize = 196;
constexpr std::size_t kTextSize = 64;
struct TextField {
    const char* name;
    std::size_t offset;
};
// The description is the only field allowed to be empty, as DescriptorProblem's strcmp decides;
// menuPath is read again at byte 128 for its slash.
constexpr TextField kTexts[] = {{"name", 0}, {"description", 64}, {"menuPath", 128}};
constexpr std::size_t kItemFlag = 192;
constexpr std::size_t kModifiesDocument = 194;
}  // namespace descriptor

// More commands than any menu holds: an enumeration that gets here never ends.
constexpr int32_t kEnumerationLimit = 1000;

// The names are kept in sorted order because CheckExports sorts the exported names and compares
// the two vectors element by element.
constexpr const char* kEntryPointNames[] = {"TessaroExtensionEnumerate", "TessaroExtensionGetMenuStatus",
                                            "TessaroExtensionInit",      "TessaroExtensionInvoke",
                                            "TessaroExtensionTerminate", "TessaroExtensionVersion"};

uint16_t Word(const unsigned char* bytes, std::size_t offset) {
    // The word is little-endian: bytes 0x01 0x00 give 1. The high byte is promoted to int before
    // the shift.
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Empty when a text field holds printable text, zero-padded (or filling all 64 bytes).
std::string TextFieldProblem(const unsigned char* field, bool required) {
    // The length stops at the first zero byte or at 64 when the field has no terminator.
    std::size_t length = 0;
    while (length < descriptor::kTextSize && field[length] != 0) ++length;
    if (required && length == 0) return "is empty";
    for (std::size_t i = 0; i < length; ++i)
        if (field[i] < 0x20 || field[i] == 0x7F) return "holds control character " + Hex(field[i], 2) + " at byte " + std::to_string(i);
    for (std::size_t i = length; i < descriptor::kTextSize; ++i)
        if (field[i] != 0) return "has byte " + Hex(field[i], 2) + " after its terminator, at byte " + std::to_string(i);
    return "";
}

// Empty when the descriptor is well formed, else what is wrong.
std::string DescriptorProblem(const unsigned char* bytes) {
    for (const auto& text : descriptor::kTexts) {
        std::string problem = TextFieldProblem(bytes + text.offset, std::strcmp(text.name, "description") != 0);
        if (!problem.empty()) return std::string(text.name) + " " + problem;
    }
    // strnlen caps the read at 64, so an unterminated path never runs on into the itemFlag word.
    const std::string path(reinterpret_cast<const char*>(bytes + 128),
                           strnlen(reinterpret_cast<const char*>(bytes + 128), descriptor::kTextSize));
    const std::size_t slash = path.find('/');
    // Only the first slash is looked at: "Tools/Transpose" and "A/B/C" pass, while "Tools",
    // "/Transpose" and "Tools/" fail.
    if (slash == std::string::npos || slash == 0 || slash + 1 == path.size())
        return "menuPath \"" + path + "\" is not SUBMENU/ITEM";
    if (Word(bytes, descriptor::kItemFlag) != 1)
        return "itemFlag is " + std::to_string(Word(bytes, descriptor::kItemFlag)) + ", not 1";
    if (Word(bytes, descriptor::kModifiesDocument) > 1)
        return "modifiesDocument is " + std::to_string(Word(bytes, descriptor::kModifiesDocument)) + ", not 0 or 1";
    return "";
}

// The menu read afresh, one filled buffer per command; stops at the limit.
std::vector<std::array<unsigned char, descriptor::kSize + 8>> Enumerate(const PluginEntryPoints& entry) {
    std::vector<std::array<unsigned char, descriptor::kSize + 8>> items;
    for (int32_t index = 0; index < kEnumerationLimit; ++index) {
        std::array<unsigned char, descriptor::kSize + 8> buffer;
        buffer.fill(0xCD);
        if (entry.enumerate(0, index, buffer.data()) == 0) break;
        items.push_back(buffer);
    }
    return items;
}

// ------------------------------------------------------------------ checks

#if defined(_WIN32)
// The names in the module's export table, read from its image.
bool ExportedNames(HMODULE module, std::vector<std::string>& names, DWORD& functions) {
    // An HMODULE is the base address of the mapped image, so every relative address in its headers
    // is added to base.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A module without an export directory still counts as readable: names stays empty and
    // CheckExports reports " none".
    if (directory.VirtualAddress == 0) return true;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + nameOffsets[i]));
    // NumberOfFunctions also counts exports that have an ordinal but no name, so comparing it with
    // six catches unnamed extras that the name list cannot show.
    functions = exports->NumberOfFunctions;
    return true;
}
#endif

CheckResult CheckExports(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
#if defined(_WIN32)
    std::vector<std::string> names;
    DWORD functions = 0;
    if (!ExportedNames(static_cast<HMODULE>(session.Driver().ModuleHandle()), names, functions))
        return {false, "the module's image has no readable header"};
    // Sorting makes the comparison independent of the order of the export table.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected(std::begin(kEntryPointNames), std::end(kEntryPointNames));
    if (names != expected || functions != expected.size()) {
        std::string list;
        for (const std::string& name : names) list += " " + name;
        return {false, "the export table holds " + std::to_string(functions) + " functions, named" +
                           (list.empty() ? " none" : list) + "; expected exactly the six entry points by plain name"};
    }
    return {true, "exactly the six entry points, by plain name"};
#else
    return {true, "the six entry points found by plain name"};
#endif
}

CheckResult CheckVersion(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    // The host's own version comes first, then an unrelated value and the two extremes; each must
    // come back exactly as passed.
    for (uint32_t version : {kCheckedFrameworkVersion, 0x0B010000u, 0xFFFFFFFFu, 0u}) {
        uint32_t answer = session.Entry().version(version);
        verdict.Expect(answer == version, "TessaroExtensionVersion(" + Hex(version) + ") returned " + Hex(answer));
    }
    return verdict.Pass("returns the host's version unchanged");
}

CheckResult CheckInit(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    struct Case { uint32_t before, after; };
    // These cases set bit 0 from zero, set it among other set bits (…A4 becomes …A5), and leave a
    // word unchanged whose bit 0 is already set.
    for (Case c : {Case{0x00000000u, 0x00000001u}, Case{0xA5A5A5A4u, 0xA5A5A5A5u}, Case{0x80000001u, 0x80000001u}}) {
        // The flag word between two guards: the plug-in may touch the word only.
        std::array<uint32_t, 3> words{0xDEADBEEFu, c.before, 0xDEADBEEFu};
        int32_t result = session.Entry().init(0, &words[1]);
        verdict.Expect(result == 1, "TessaroExtensionInit returned " + std::to_string(result) + ", not 1");
        verdict.Expect(words[1] == c.after,
                       "flag word " + Hex(c.before) + " became " + Hex(words[1]) + ", expected " + Hex(c.after));
        // The guard words on both sides catch a write made at the wrong offset or wider than 32
        // bits.
        verdict.Expect(words[0] == 0xDEADBEEFu && words[2] == 0xDEADBEEFu, "memory beside the flag word changed");
    }
    return verdict.Pass("sets bit 0 of the flag word, keeps the other bits, returns 1");
}

CheckResult CheckEnumerate(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    session.StartUp();
    const auto items = Enumerate(session.Entry());
    // Reaching the limit is taken to mean that the enumeration would never end.
    if (items.size() == static_cast<std::size_t>(kEnumerationLimit))
        return {false, "enumeration 0, 1, 2, ... did not end within " + std::to_string(kEnumerationLimit) + " commands"};
    if (items.empty()) return {false, "index 0 returned 0: the plug-in offers no command"};
    Verdict verdict;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const std::string which = "command " + std::to_string(index);
        const std::string problem = DescriptorProblem(items[index].data());
        verdict.Expect(problem.empty(), which + ": " + problem);
        // Bytes 196 to 203 must still hold the 0xCD fill.
        for (std::size_t i = descriptor::kSize; i < items[index].size(); ++i)
            verdict.Expect(items[index][i] == 0xCD, which + ": wrote past the 196-byte descriptor at byte " + std::to_string(i));
        // The index is the low half of its slot: the high half changes nothing.
        std::array<unsigned char, descriptor::kSize + 8> again;
        again.fill(0xCD);
        // For index 2 the slot is 0x00030002. The call must return 1 and give the same 204 bytes,
        // fill tail included.
        const int32_t slot = static_cast<int32_t>(0x00030000u | index);
        verdict.Expect(session.Entry().enumerate(0, slot, again.data()) == 1 && again == items[index],
                       which + ": index " + Hex(static_cast<uint32_t>(slot)) + " (high half set) gave another descriptor");
    }
    return verdict.Pass(std::to_string(items.size()) + " commands, each descriptor within its 196 bytes: texts zero-padded "
                        "in their 64-byte fields, name set, menuPath SUBMENU/ITEM, itemFlag 1, modifiesDocument 0 or 1");
}

CheckResult CheckEnumerateOutOfRange(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    const int32_t count = static_cast<int32_t>(Enumerate(session.Entry()).size());
    // The values are the first index past the end, one beyond it, negative values, the largest
    // positive 16-bit value, and 0x0001FFFF, whose low 16 bits are 0xFFFF.
    for (int32_t slot : {count, count + 1, -1, 0x7FFF, -32768, static_cast<int32_t>(0x00010000 | 0xFFFF)}) {
        // This buffer is exactly 196 bytes, so any write at all disturbs the 0xCD fill.
        std::array<unsigned char, descriptor::kSize> buffer;
        buffer.fill(0xCD);
        int32_t result = session.Entry().enumerate(0, slot, buffer.data());
        const std::string which = "index " + Hex(static_cast<uint32_t>(slot));
        verdict.Expect(result == 0, which + " returned " + std::to_string(result) + ", not 0");
        verdict.Expect(std::all_of(buffer.begin(), buffer.end(), [](unsigned char b) { return b == 0xCD; }),
                       which + " wrote into the descriptor");
    }
    return verdict.Pass("indices past the last command and negative ones return 0 and leave the descriptor untouched");
}

CheckResult CheckMenuStatus(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    const int32_t count = static_cast<int32_t>(session.Driver().Menu().size());
    // Going by Describe's labels, this selects slots 1-2 and measures 1-2 of the sample score.
    OpenSampleScore().Select(1, 2, 1, 2);
    std::vector<int32_t> indices;
    for (int32_t index = 0; index < count; ++index) indices.push_back(index);
    // Three indices outside the menu follow the real ones: count itself, -1 and 0x7FFF.
    indices.insert(indices.end(), {count, -1, 0x7FFF});
    for (int32_t index : indices) {
        AnnounceStep("status of index " + std::to_string(index));
        const int32_t status = session.Driver().MenuStatus(index);
        verdict.Expect(status == 0 || status == 1,
                       "status of index " + std::to_string(index) + " is " + std::to_string(status) + ", not 0 or 1");
    }
    // Alerts pile up across every status call, so one check at the end covers them all.
    verdict.Expect(Host().alerts.empty(), "asking for statuses showed alerts:" + AlertList());
    return verdict.Pass("0 or 1 for each of the " + std::to_string(count) + " commands and for indices outside the menu, no alert");
}

enum class Selection { None, OneStaff, ManyStaves };

const char* Describe(Selection selection) {
    switch (selection) {
        case Selection::None: return "no selection";
        case Selection::OneStaff: return "slot 2, measures 2-3";
        case Selection::ManyStaves: return "slots 1-5, measures 1-5";
    }
    return "";
}

// Invokes every command, each on a fresh copy of the sample score, and looks
// at what the host is left with.
CheckResult InvokeEach(const std::string& path, Selection selection) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    // The menu is read once after start-up, and each command is then invoked by its position in
    // it.
    const std::vector<MenuItem> menu = session.Driver().Menu();
    for (std::size_t index = 0; index < menu.size(); ++index) {
        // Every command gets a fresh host and a fresh sample score, so the frames, edits or
        // document damage of one command are not blamed on the next.
        ResetHostKeepingWindow();
        Document& doc = OpenSampleScore();
        if (selection == Selection::OneStaff) {
            doc.Select(2, 2, 2, 3);
        } else if (selection == Selection::ManyStaves) {
            doc.Select(1, 5, 1, 5);
        } else {
            // A default Region stands for no selection at all.
            doc.selection = Region{};
        }
        const std::string which = "command " + std::to_string(index) + " \"" + menu[index].name + "\" on " +
                                  Describe(selection);
        AnnounceStep("invoking " + which);
        const int32_t result = session.Driver().Invoke(static_cast<int32_t>(index));
        verdict.Expect(result == 0 || result == 1, which + " returned " + std::to_string(result) + ", not 0 or 1");
        // Frame count, frame faults and edit depth are read right after the call, before
        // DocumentProblem loads and frees frames of its own.
        verdict.Expect(LiveFrameCount() == 0, which + " left " + std::to_string(LiveFrameCount()) + " frame(s) unfreed");
        verdict.Expect(FrameFaultCount() == 0, which + " named frames the host never handed out or had freed");
        verdict.Expect(Host().editDepth == 0, which + " left " + std::to_string(Host().editDepth) + " edit(s) open");
        const std::string problem = DocumentProblem(doc);
        verdict.Expect(problem.empty(), which + " left a document the host cannot read: " + problem);
        // Verdict keeps only the first failure, so later commands could not change the result;
        // stopping here also spares them a broken host.
        if (verdict.Failed()) break;
    }
    return verdict.Pass(std::to_string(menu.size()) + " commands on " + Describe(selection) +
                        ": no crash or hang, every frame freed, no edit left open, document readable");
}

CheckResult CheckInvokeWithoutSelection(const std::string& path) { return InvokeEach(path, Selection::None); }
CheckResult CheckInvokeOneStaff(const std::string& path) { return InvokeEach(path, Selection::OneStaff); }
CheckResult CheckInvokeManyStaves(const std::string& path) { return InvokeEach(path, Selection::ManyStaves); }

CheckResult CheckTerminate(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    OpenSampleScore();
    Host().calls.clear();
    AnnounceStep("TessaroExtensionTerminate");
    // The sample score is still open, so Terminate runs while the host holds a document.
    session.Driver().Terminate();
    verdict.Expect(Host().alerts.empty(), "Terminate showed alerts:" + AlertList());
    verdict.Expect(LiveFrameCount() == 0, "Terminate left " + std::to_string(LiveFrameCount()) + " frame(s) unfreed");
    return verdict.Pass("returns without alerts and with no frame held");
}

// Each entry point once through the stack probe; a call whose stack is off
// names the entry point and by how much.
CheckResult CheckStackBalance(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    const PluginEntryPoints& entry = session.Entry();
    // Each call goes through CallProbed and its imbalance is recorded. The plug-in's own result is
    // returned so that the enumeration loop can stop on 0. The message states the expected cleanup
    // as 4 bytes per argument, for example 16 for Invoke's four.
    auto expectBalanced = [&](const char* name, const void* function, std::initializer_list<uint32_t> arguments) {
        AnnounceStep(std::string("probing ") + name);
        const ProbedCall call = CallProbed(function, arguments);
        verdict.Expect(call.imbalance == 0, std::string(name) + " left the stack " + std::to_string(call.imbalance) +
                                                " bytes off (it must remove its own " +
                                                std::to_string(4 * arguments.size()) + " bytes of arguments)");
        return call.result;
    };
    // Pointers are narrowed to 32-bit arguments, which holds them whole only where pointers are 32
    // bits wide, as on the platform the probe runs on.
    auto address = [](auto* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); };
    auto function = [](auto pointer) { return reinterpret_cast<const void*>(pointer); };

    expectBalanced("TessaroExtensionVersion", function(entry.version), {kCheckedFrameworkVersion});
    uint32_t flags = 0;
    expectBalanced("TessaroExtensionInit", function(entry.init), {0, address(&flags)});
    std::vector<std::array<unsigned char, descriptor::kSize>> items;
    for (int32_t index = 0; index < kEnumerationLimit; ++index) {
        // Here the buffer is zeroed and exactly 196 bytes, because only the stack is being
        // measured.
        std::array<unsigned char, descriptor::kSize> buffer{};
        if (expectBalanced("TessaroExtensionEnumerate", function(entry.enumerate),
                           {0, static_cast<uint32_t>(index), address(buffer.data())}) == 0)
            break;
        items.push_back(buffer);
    }
    Document& doc = OpenSampleScore();
    const uint32_t window = Host().documentWindow;
    for (std::size_t index = 0; index < items.size(); ++index) {
        expectBalanced("TessaroExtensionGetMenuStatus", function(entry.getMenuStatus), {static_cast<uint32_t>(index)});
        // The selection is set again before every invoke, so a command that changed it cannot
        // alter what the next one receives.
        doc.Select(1, 2, 1, 2);
        tc::QREGION region = doc.selection.ToRecord();
        // Invoke gets the document window, the command index, the address of the selection record
        // built just above, and 0.
        expectBalanced("TessaroExtensionInvoke", function(entry.invoke),
                       {window, static_cast<uint32_t>(index), address(&region), 0});
    }
    // Terminate is probed last, after every other entry point has been called through the probe.
    expectBalanced("TessaroExtensionTerminate", function(entry.terminate), {0});
    return verdict.Pass("every entry point removes exactly its own arguments (version, init, " +
                        std::to_string(items.size()) + " enumerations, statuses and invocations, terminate)");
}

}  // namespace

const std::vector<ValidationCheck>& GenericChecks() {
    // The list is built once, on the first call, by a lambda that runs immediately; the C++ rules
    // for a static local make that initialisation run exactly once even with concurrent callers.
    static const std::vector<ValidationCheck> checks = [] {
        std::vector<ValidationCheck> list{
            {"exports", CheckExports},
            {"version", CheckVersion},
            {"init", CheckInit},
            {"enumerate", CheckEnumerate},
            {"enumerate-out-of-range", CheckEnumerateOutOfRange},
            {"menu-status", CheckMenuStatus},
            {"invoke-no-selection", CheckInvokeWithoutSelection},
            {"invoke-one-staff", CheckInvokeOneStaff},
            {"invoke-many-staves", CheckInvokeManyStaves},
            {"terminate", CheckTerminate},
        };
        // Only 32-bit Windows has a callee-pops convention to get wrong.
        if (kStdcallProbeAvailable) list.push_back({"stack-balance", CheckStackBalance});
        // stack-balance joins the list only where kStdcallProbeAvailable is set, so elsewhere the
        // list holds ten checks.
        return list;
    }();
    return checks;
}

}  // namespace tessaro
