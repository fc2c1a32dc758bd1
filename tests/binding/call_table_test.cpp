// The whole call table against the host contract: every service's name,
// argument widths, result width and absence rule, as the binding declares it,
// as tc::ServiceTable() reports it, and as the wrappers answer on a host that
// exports nothing.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>

#include "host/binding.h"
#include "host/host_calls.h"
#include "platform/standin_control.h"
#include "tests/binding/fresh_process.h"

namespace {

using namespace bindingtest;

// The host contract, one row per service. Arguments exclude the version.
// Widths: i16, u16, u8, 32 (a 32-bit value or pointer); result "none" for no
// result. Absence: required, a fallback number, blank (the text " ") or
// substitute (the wrapper does the work itself).
struct Expected {
    // The service's exported name, which is also the key used to find it in declaredTable and in
    // ServiceTable.
    const char* name;
    // The argument widths in parameter order, joined by commas, and empty for a service that takes
    // only the version; compared as text with Shape::args.
    const char* args;
    const char* result;
    // One of "required", "blank" or "substitute", or else a decimal number that the tests read
    // with std::stoll, such as "-1" or "4".
    const char* absence;
};

// Rows are matched by name, so their order does not matter. The first test checks both directions:
// every row must be declared by the binding, and every declared service must have a row here.
const Expected kContract[] = {
    // Regions, staves and layers
    {"TX_GetCurQRegions", "32,32,32", "i16", "required"},
    {"TX_SetCurQRegion", "32", "32", "0"},
    {"TX_SlotToInst", "i16,u16", "i16", "required"},
    {"TX_InstToSlot", "i16,u16", "i16", "required"},
    {"TX_GetShowLayer", "i16", "i16", "required"},
    {"TX_GetMeasureDuration", "i16,i16", "32", "required"},
    // Documents, edits, windows and parts
    {"TX_GetCurrentQuodraDocument", "", "i16", "0"},
    {"TX_SetCurrentQuodraDocument", "i16", "i16", "0"},
    {"TX_GetNextQuodraDocument", "i16", "i16", "0"},
    {"TX_GetDocumentPath", "i16,32", "i16", "0"},
    {"TX_StartTessaroEdit", "32", "32", "0"},
    {"TX_EndTessaroEdit", "", "i16", "0"},
    {"TX_CancelTessaroEdit", "", "32", "0"},
    {"TX_GetCurrentWindowInfo", "32", "i16", "0"},
    {"TX_ExecuteMenuItem", "32", "i16", "0"},
    {"TX_GetCurrentPartID", "", "i16", "-1"},
    {"TX_SetCurrentPartID", "i16", "32", "0"},
    {"TX_GetNextPartID", "i16", "i16", "-1"},
    {"TX_SetCurrentPartInView", "i16", "32", "0"},
    {"TX_GetPartName", "i16", "32", "blank"},
    {"TX_CountParts", "", "32", "-1"},
    {"TX_GetLumoParts", "32", "32", "0"},
    {"TX_NewQuodraDocument", "", "i16", "0"},
    {"TX_CloseQuodraDocument", "i16", "i16", "0"},
    {"TX_IsQuodraDocumentDirty", "i16", "i16", "0"},
    {"TX_SetQuodraDocumentDirty", "i16,i16", "32", "0"},
    {"TX_OpenDocument", "32,i16,i16,i16,i16,i16", "i16", "0"},
    {"TX_SaveDocument", "32,i16,i16", "i16", "0"},
    {"TX_CloseCurrentDocumentWindow", "", "i16", "0"},
    {"TX_GetTessaroPath", "32,32", "i16", "0"},
    {"TX_GetGraphicPath", "32,32,32,32", "i16", "0"},
    {"TX_CreateGraphic", "32,i16,32,32,32,32", "i16", "0"},
    {"TX_GetPrintSettings", "32", "32", "0"},
    {"TX_PrintCurrentDocument", "32", "i16", "0"},
    {"TX_PrintDocument", "i16,32", "i16", "0"},
    {"TX_PrintDocuments", "32,i16,32", "32", "0"},
    {"TX_GetWindowCount", "", "i16", "0"},
    {"TX_GetWindowInfoList", "32,i16", "i16", "0"},
    {"TX_GetCurrentWindow", "", "32", "0"},
    {"TX_SetCurrentWindow", "32", "i16", "0"},
    // View, layout, menus and alerts
    {"TX_RedrawMusic", "32", "32", "required"},
    {"TX_UpdateLayout", "i16,i16", "32", "required"},
    {"TX_AlertMessage", "32,u16,32,32", "i16", "required"},
    {"TX_ScrollTo", "i16,i16", "32", "required"},
    {"TX_SelectNote", "32,i16", "32", "required"},
    {"TX_RebuildMenuSystem", "u16", "32", "0"},
    {"TX_EnableBusyDetection", "i16", "i16", "0"},
    {"TX_OpenHelpItem", "32", "32", "0"},
    // Fonts, text and lyrics
    {"TX_FontNameToNum", "32", "i16", "required"},
    {"TX_FontNumToName", "i16,32", "i16", "required"},
    {"TX_GetSyllable", "32,32,32,32", "32", "required"},
    {"TX_SyllableInfo", "32,i16,i16,32,i16,32,32,32,32", "i16", "required"},
    {"TX_ParseCaretCommand", "32,32,32,32", "32", "required"},
    {"TX_GetTextEncoding", "", "32", "-2"},
    {"TX_SetDefaultMusicFont", "i16,i16,u16", "u8", "0"},
    // Dialogs and timers
    {"TX_Dialog", "i16,32,32,i16,32", "32", "required"},
    {"TX_EndDialog", "32", "32", "required"},
    {"TX_EnableDlgItem", "32,32,i16", "32", "required"},
    {"TX_ShowHideDlgItem", "32,32,i16", "32", "substitute"},
    {"TX_SetDlgFocus", "32,32", "32", "required"},
    {"TX_GetDlgCntlVal", "32,32,32,i16", "32", "required"},
    {"TX_SetDlgCntlVal", "32,32,32,32", "32", "required"},
    {"TX_GetDlgItemUser", "32,32,i16,32", "32", "required"},
    {"TX_SetDlgItemUser", "32,32,i16,32,32", "32", "required"},
    {"TX_GetDlgItemVal", "32,32,i16", "32", "required"},
    {"TX_SetDlgItemVal", "32,32,i16,32", "32", "required"},
    {"TX_GetDlgString", "32,32,32,i16", "32", "required"},
    {"TX_SetDlgString", "32,32,32", "32", "required"},
    {"TX_SetTimer", "32,i16,32", "32", "required"},
    {"TX_KillTimer", "32,i16", "32", "0"},
    {"TX_FontDialog", "32,32,32,i16,i16", "i16", "required"},
    {"TX_SymbolDialog", "32,32,32", "i16", "required"},
    {"TX_SelectionDialog", "32,i16,32,32", "i16", "required"},
    {"TX_SelectExpressionDialog", "32,32,32,32", "i16", "0"},
    // Music editing
    {"TX_NoteMover", "32,32,i16,i16,i16", "32", "required"},
    {"TX_GetKeySig", "i16,i16,i16,32", "i16", "required"},
    {"TX_StartMassEdit", "32,32", "32", "required"},
    {"TX_EndMassEdit", "32,i16", "32", "required"},
    {"TX_MassEditProgress", "32,i16,i16,i16,i16", "i16", "required"},
    {"TX_MassMover", "32,32", "i16", "0"},
    {"TX_AnalyzeChord", "32,32,32", "i16", "0"},
    {"TX_InsertMeasures", "i16,i16,i16", "i16", "0"},
    {"TX_DeleteMeasures", "i16,i16,i16", "i16", "0"},
    {"TX_CopyCutMusic", "32,i16", "32", "0"},
    {"TX_InsertMergeMusic", "32,32,u8", "u8", "0"},
    {"TX_DisposeTesClipFileToken", "32", "u8", "0"},
    {"TX_AutoRehearsalInsert", "i16,i16,i16,32,i16", "i16", "0"},
    // Playback and MIDI
    {"TX_Playback", "i16,i16,i16,u16", "32", "required"},
    {"TX_ListenToMidi", "32,32", "i16", "required"},
    {"TX_CopyMidi", "32,32,32", "i16", "required"},
    {"TX_PasteMidi", "32,32,32", "i16", "required"},
    {"TX_NoteToMidi", "32,i16", "i16", "required"},
    {"TX_MidiNoteToString", "i16,32,i16,i16", "32", "required"},
    {"TX_StringToMidiNote", "32", "i16", "required"},
    {"TX_ProcessMidiData", "32", "32", "-1"},
    {"TX_DeleteMidiExpressions", "i16,i16", "32", "0"},
    {"TX_DeleteTempoRecords", "i16", "32", "0"},
    {"TX_GetPlaybackSystem", "", "i16", "-1"},
    {"TX_QueryK2Slot", "32,32,32,32,32,32", "i16", "0"},
    {"TX_GetPercMapRefData", "u16,32,32,i16", "i16", "0"},
    {"TX_CreatePercMapRefData", "32,32", "u16", "0"},
    // Entry and measure metrics
    {"TX_GetEntryMetrics", "i16,i16,32,32,32,i16", "i16", "required"},
    {"TX_GetEntryMetrics2009a", "i16,i16,32,32,32,i16", "i16", "0"},
    {"TX_GetMeasureMetrics", "i16,i16,32,i16", "i16", "0"},
    {"TX_FreeEntryMetrics", "32", "32", "0"},
    {"TX_FreeMeasureMetrics", "32", "32", "0"},
    // Records by tag and identifier block
    {"TX_LoadQData", "32,32,32,32", "i16", "required"},
    {"TX_SaveQData", "32,32,32,32", "i16", "required"},
    {"TX_CreateQData", "32,32,32,32", "i16", "required"},
    {"TX_DeleteQData", "32,32", "i16", "required"},
    {"TX_PreviousQData", "32,32,32,32", "i16", "required"},
    {"TX_NextQData", "32,32,32,32", "i16", "required"},
    // Entry frames
    {"TX_GetMaxLayers", "", "i16", "4"},
    {"TX_LoadTGF", "u16,i16,i16,i16,i16", "32", "required"},
    {"TX_FreeTGF", "32", "none", "required"},
    {"TX_SaveTGF", "32", "i16", "required"},
    {"TX_InsertQXENTRY", "32,i16,i16", "i16", "required"},
    {"TX_DeleteQXENTRY", "32,i16,i16", "i16", "required"},
    {"TX_ReduceEntries", "32", "32", "required"},
    {"TX_GetTGFDuration", "32", "32", "required"},
    {"TX_GetTGFEntryMetrics", "32,32,32,i16", "i16", "required"},
    {"TX_GetTGFEntryMetrics2009a", "32,32,32,i16", "i16", "0"},
    {"TX_RebeamRegion", "32,32", "i16", "required"},
    {"TX_RebarRegion", "32,u16,i16,i16,i16", "i16", "required"},
};

// ---- The table as the binding declares it ----

template <class Kind> struct Width { static constexpr const char* text = "32"; };
// A kind with no specialisation below reports "32", so a new narrow kind would compare as a 32-bit
// slot until it is given its own entry here.
template <> struct Width<tc::kind::I16> { static constexpr const char* text = "i16"; };
template <> struct Width<tc::kind::U16> { static constexpr const char* text = "u16"; };
template <> struct Width<tc::kind::U8> { static constexpr const char* text = "u8"; };
// Void only makes sense as a result; in the contract, TX_FreeTGF is the one row whose result is
// "none".
template <> struct Width<tc::kind::Void> { static constexpr const char* text = "none"; };

// The slot the host sees must be 32 bits wide, or pointer-sized for pointers
// and uninterpreted words on a 64-bit build.
template <class Kind>
constexpr bool slotFits() {
    using Slot = typename Kind::Slot;
    // A void slot, as for the Void result, has no storage whose size could be checked, so it
    // always passes.
    if constexpr (std::is_void_v<Slot>)
        return true;
    else
        return sizeof(Slot) == 4 || sizeof(Slot) == sizeof(void*);
}

// The primary template is left undefined, so declared<S> compiles only when S is a tc::HostService
// specialisation.
template <class Service> struct Shape;
// Picks apart the service's name N, result kind R, absence kind A and argument kinds. Only R and
// Args are used here; the absence rule is read through S::AbsenceRule instead.
template <tc::detail::ServiceName N, class R, class A, class... Args>
struct Shape<tc::HostService<N, R, A, Args...>> {
    static std::string args() {
        // The fold adds a comma before each width except the first, so I16 followed by U16 gives
        // "i16,u16", and a service with no arguments gives "".
        std::string text;
        ((text += (text.empty() ? "" : ","), text += Width<Args>::text), ...);
        return text;
    }
    static std::string result() { return Width<R>::text; }
    // declaredTable instantiates Shape for every listed service, so this slot check runs at
    // compile time over the whole table.
    static_assert((slotFits<Args>() && ...) && slotFits<R>());

    // The wrapper's answer with value-initialised arguments, as text.
    template <class S>
    static std::string call() {
        using Value = typename S::Value;
        if constexpr (std::is_void_v<Value>) {
            // Each argument is its kind's Value type value-initialised, which makes numbers 0 and
            // pointers null. The caller's version always goes last.
            S{}(typename Args::Value{}..., tc::FRAMEWORK_VERSION);
            // A wrapper with no result has nothing to compare, so call and expected both answer
            // "nothing", and only the lookup count in the empty-host test carries weight.
            return "nothing";
        } else {
            return describe(S{}(typename Args::Value{}..., tc::FRAMEWORK_VERSION));
        }
    }

    // What the contract's absence rule makes of the result type, as text.
    template <class S>
    static std::string expected(const std::string& absence) {
        using Value = typename S::Value;
        if constexpr (std::is_void_v<Value>) {
            return "nothing";
        } else if constexpr (std::is_pointer_v<Value>) {
            // Only a const char* result can take the blank rule; for it, the expected answer is
            // "text ' '".
            if constexpr (std::is_same_v<Value, const char*>)
                if (absence == "blank") return describe(Value{" "});
            // For a required pointer result, the wrapper is expected to come back null.
            return absence == "required" ? describe(static_cast<Value>(nullptr)) : "pointer fallback " + absence;
        } else {
            // A required numeric service is expected to answer 0. Otherwise the contract's number
            // is parsed, for example "-1" for TX_GetCurrentPartID or "4" for TX_GetMaxLayers.
            long long number = absence == "required" ? 0 : std::stoll(absence);
            // Casting to the wrapper's own result type applies that type's width and signedness
            // before printing, so a fallback passes through the same conversion as the wrapper's
            // return value.
            return describe(static_cast<Value>(number));
        }
    }

    // Turns a value into text, so that call and expected can be compared as strings and a mismatch
    // prints readably.
    template <class V>
    static std::string describe(V value) {
        // A non-null pointer is printed as the C string it points to. The detour through const
        // void* lets the cast compile for any pointer type.
        if constexpr (std::is_pointer_v<V>) {
            if (value == nullptr) return "null";
            return "text '" + std::string(static_cast<const char*>(static_cast<const void*>(value))) + "'";
        } else if constexpr (std::is_signed_v<V>) {
            return std::to_string(static_cast<long long>(value));
        } else {
            return std::to_string(static_cast<unsigned long long>(value)) + "u";
        }
    }
};

// One service as the binding declares it, kept in the same text form as a kContract row so that
// the tests compare plain strings.
struct Declared {
    std::string args;
    std::string result;
    std::string absence;
    // True for entries listed with TX_CUSTOM and false for those listed with TX_FORWARD; checked
    // against ServiceInfo::custom.
    bool custom;
    std::string (*call)();  // null where the absence answer is the wrapper's own work
    // Takes the contract's absence text rather than the declared one, so the empty-host test
    // checks the wrappers against the contract itself.
    std::string (*expected)(const std::string&);
};

template <class S>
std::string absenceOf() {
    using Rule = typename S::AbsenceRule;
    // The flags are tested in this order, so if a rule sets more than one, the first wins:
    // required beats blank, and blank beats substitute.
    if (Rule::required) return "required";
    if (Rule::blankText) return "blank";
    if (Rule::substitute) return "substitute";
    // The numeric fallback is reported only when none of the three flags is set, and it is printed
    // in decimal to match the contract's text.
    return std::to_string(Rule::fallback);
}

template <class S>
Declared declared(bool custom) {
    using Sh = Shape<S>;
    std::string (*call)() = nullptr;
    // A substitute wrapper does its own work when the export is absent, so it is never called with
    // zeroed arguments. Its call stays null, and the empty-host test skips it.
    if constexpr (!S::AbsenceRule::substitute) call = &Sh::template call<S>;
    // The braced values follow Declared's field order: args, result, absence, custom, call,
    // expected.
    return {Sh::args(), Sh::result(), absenceOf<S>(), custom, call, &Sh::template expected<S>};
}

// Built by including the binding's service list with TX_FORWARD and TX_CUSTOM redefined, so each
// listed service becomes one map entry. std::map::emplace keeps the first entry if a name appears
// twice.
std::map<std::string, Declared> declaredTable() {
    std::map<std::string, Declared> table;
// #name turns the service identifier into its text, and tc::service::name must name that service's
// HostService type.
#define TX_FORWARD(name, ...) table.emplace(#name, declared<tc::service::name>(false));
#define TX_CUSTOM(name, ...) table.emplace(#name, declared<tc::service::name>(true));
#include "host/tx_services.inc"
#undef TX_CUSTOM
#undef TX_FORWARD
    return table;
}

// ---- Tests ----

TEST(CallTable, DeclaresEveryServiceWithTheContractsWidthsAndAbsenceRule) {
    auto table = declaredTable();
    std::set<std::string> contractNames;
    int required = 0;
    // ASSERT_NE leaves the test at the first contract name that is not declared, so the following
    // EXPECTs never use the end iterator.
    for (const auto& row : kContract) {
        SCOPED_TRACE(row.name);
        contractNames.insert(row.name);
        if (std::string(row.absence) == "required") ++required;
        auto it = table.find(row.name);
        ASSERT_NE(it, table.end()) << "missing from the call table";
        EXPECT_EQ(it->second.args, row.args);
        EXPECT_EQ(it->second.result, row.result);
        EXPECT_EQ(it->second.absence, row.absence);
    }
    // The reverse check: a service the binding declares but the contract lacks fails here.
    for (const auto& [name, row] : table) EXPECT_TRUE(contractNames.count(name)) << name << " is not a host service";
    // The host contract names sixty required services.
    EXPECT_EQ(required, 60);
}

TEST(CallTable, ServiceTableReportsTheSameRules) {
    auto table = declaredTable();
    int count = 0;
    const tc::ServiceInfo* info = tc::ServiceTable(&count);
    // Equal counts, no name listed twice and every name found in the map together show that
    // ServiceTable and the binding list exactly the same services.
    ASSERT_EQ(static_cast<std::size_t>(count), table.size());
    std::set<std::string> seen;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(info[i].name);
        EXPECT_TRUE(seen.insert(info[i].name).second) << "listed twice";
        auto it = table.find(info[i].name);
        ASSERT_NE(it, table.end());
        const std::string& absence = it->second.absence;
        EXPECT_EQ(info[i].required, absence == "required");
        EXPECT_EQ(info[i].fallbackIsBlankText, absence == "blank");
        EXPECT_EQ(info[i].substitute, absence == "substitute");
        // Only a numeric absence rule has a fallback number to compare; for the other three rules,
        // the fallback field is not checked.
        if (absence != "required" && absence != "blank" && absence != "substitute") {
            EXPECT_EQ(info[i].fallback, std::stoll(absence));
        }
        EXPECT_EQ(info[i].custom, it->second.custom);
    }
}

// Every wrapper on a host that exports nothing: the fallback value, or 0/null/
// nothing for a required service, without crashing; and each export is asked
// for exactly once however often the wrapper is called.
TEST(CallTable, EmptyHostGivesEveryFallbackAndIsAskedOncePerService) {
    // InFreshProcess starts from a process in which nothing has been looked up yet, which the
    // lookup count of exactly 1 per service depends on.
    InFreshProcess([] {
        FakeHost::Load(FakeHostKind::Empty);
        auto table = declaredTable();
        // The second pass must give the same answers while the lookup counts stay at 1, which
        // shows that an absent export is remembered rather than looked up again.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& row : kContract) {
                SCOPED_TRACE(row.name);
                const Declared& d = table.at(row.name);
                if (d.call == nullptr) continue;
                EXPECT_EQ(d.call(), d.expected(row.absence));
                EXPECT_EQ(StandinProcLookups(row.name), 1);
            }
        }
        int count = 0;
        const tc::ServiceInfo* info = tc::ServiceTable(&count);
        // Once every wrapper has been called, each service still resolves to null, because the
        // empty host exported none of them.
        for (int i = 0; i < count; ++i) EXPECT_EQ(info[i].resolved(), nullptr) << info[i].name;
    });
}

}  // namespace
