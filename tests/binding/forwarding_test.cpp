// Forwarding to the host: which module is the host, how often an export is
// looked up, how arguments are widened into 32-bit slots and results narrowed
// to their declared width, and which version every call carries.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/binding.h"
#include "host/host_calls.h"
#include "platform/standin_control.h"
#include "tests/binding/fresh_process.h"

namespace {

using namespace bindingtest;
using tc::FRAMEWORK_VERSION;

// Only Tesdemo is loaded at the first call, so the host is chosen then. Tessaro wins when both are
// present, yet a Tessaro loaded later is ignored, because the module choice is kept as well as
// each export's lookup.
TEST(HostLookup, OnlyTesdemoIsUsedForEveryResolutionAndStaysCachedWhenTessaroArrivesLater) {
    InFreshProcess([] {
        FakeHost demo = FakeHost::Load(FakeHostKind::Tesdemo);
        demo.SetResult("TX_SlotToInst", 3);
        EXPECT_EQ(tc::TX_SlotToInst(1, 0, FRAMEWORK_VERSION), 3);
        EXPECT_NE(tc::GetTessaroHandle(), nullptr);

        FakeHost tessaro = FakeHost::Load(FakeHostKind::Tessaro);
        tessaro.SetResult("TX_GetCurrentQuodraDocument", 9);
        demo.SetResult("TX_GetCurrentQuodraDocument", 2);
        EXPECT_EQ(tc::TX_GetCurrentQuodraDocument(FRAMEWORK_VERSION), 2);
        // Two calls reached demo: TX_SlotToInst, and TX_GetCurrentQuodraDocument even though that
        // service was first resolved after Tessaro arrived.
        EXPECT_EQ(demo.Calls().size(), 2u);
        EXPECT_TRUE(tessaro.Calls().empty());
    });
}

// Both modules are loaded before the first call, so the choice is made with both present.
TEST(HostLookup, TessaroIsPreferredWhenBothAreLoaded) {
    InFreshProcess([] {
        FakeHost demo = FakeHost::Load(FakeHostKind::Tesdemo);
        FakeHost tessaro = FakeHost::Load(FakeHostKind::Tessaro);
        tessaro.SetResult("TX_SlotToInst", 5);
        demo.SetResult("TX_SlotToInst", 6);
        EXPECT_EQ(tc::TX_SlotToInst(1, 0, FRAMEWORK_VERSION), 5);
        EXPECT_EQ(tessaro.Calls("TX_SlotToInst").size(), 1u);
        EXPECT_TRUE(demo.Calls().empty());
    });
}

TEST(HostLookup, NeitherLoadedGivesFallbacksAndTheMissingHostStaysMissing) {
    InFreshProcess([] {
        // With no host at all, each wrapper returns its contract fallback: 4 for TX_GetMaxLayers,
        // 0 for the required TX_SlotToInst, and " " for TX_GetPartName's blank rule.
        EXPECT_EQ(tc::TX_GetMaxLayers(FRAMEWORK_VERSION), 4);
        EXPECT_EQ(tc::TX_SlotToInst(1, 0, FRAMEWORK_VERSION), 0);
        EXPECT_STREQ(tc::TX_GetPartName(0, FRAMEWORK_VERSION), " ");
        EXPECT_EQ(tc::GetTessaroHandle(), nullptr);
        // The null handle still went to the platform, once per export.
        EXPECT_EQ(StandinProcLookups("TX_GetMaxLayers"), 1);
        EXPECT_EQ(StandinProcLookups("TX_SlotToInst"), 1);

        // A host appearing afterwards is not looked for again.
        FakeHost tessaro = FakeHost::Load(FakeHostKind::Tessaro);
        tessaro.SetResult("TX_GetCurrentQuodraDocument", 7);
        // The answer is the fallback 0, not the 7 set on the newly loaded host, because the
        // missing host is not searched for again.
        EXPECT_EQ(tc::TX_GetCurrentQuodraDocument(FRAMEWORK_VERSION), 0);
        EXPECT_EQ(tc::GetTessaroHandle(), nullptr);
        EXPECT_TRUE(tessaro.Calls().empty());
    });
}

TEST(Resolution, AnExportPresentIsLookedUpOnceAndCalledEveryTime) {
    InFreshProcess([] {
        FakeHost host = FakeHost::Load(FakeHostKind::Tessaro);
        host.SetResult("TX_GetMaxLayers", 6);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(tc::TX_GetMaxLayers(FRAMEWORK_VERSION), 6);
        EXPECT_EQ(host.Calls("TX_GetMaxLayers").size(), 3u);
        // Three calls reach the host, but the export was looked up only once.
        EXPECT_EQ(StandinProcLookups("TX_GetMaxLayers"), 1);
    });
}

// Arguments reach the host in 32-bit slots: 16-bit signed values
// sign-extended, 16-bit and 8-bit unsigned values zero-extended, 32-bit
// values and pointers whole.
TEST(Forwarding, WidensArgumentsIntoTheirSlots) {
    InFreshProcess([] {
        FakeHost host = FakeHost::Load(FakeHostKind::Tessaro);
        static const char text[] = "message";
        struct Case {
            const char* what;
            std::function<void()> call;
            const char* service;
            std::vector<uint64_t> slots;
        };
        // Worked widths: -1 as i16 becomes 0xFFFFFFFF, while 0xFFFF as u16 becomes 0x0000FFFF;
        // INT16_MIN, whose bits are 0x8000, becomes 0xFFFF8000, while the u16 0x8000 stays
        // 0x00008000.
        const Case cases[] = {
            {"i16 -1, u16 0xFFFF", [] { tc::TX_SlotToInst(-1, 0xFFFF, FRAMEWORK_VERSION); }, "TX_SlotToInst",
             {0xFFFFFFFF, 0x0000FFFF}},
            {"i16 minimum, u16 high bit", [] { tc::TX_SlotToInst(INT16_MIN, 0x8000, FRAMEWORK_VERSION); },
             "TX_SlotToInst", {0xFFFF8000, 0x00008000}},
            {"i16 maximum", [] { tc::TX_SlotToInst(INT16_MAX, 1, FRAMEWORK_VERSION); }, "TX_SlotToInst",
             {0x00007FFF, 1}},
            {"i16, i16, u16", [] { tc::TX_SetDefaultMusicFont(-2, 3, 0xFFFE, FRAMEWORK_VERSION); },
             "TX_SetDefaultMusicFont", {0xFFFFFFFE, 3, 0x0000FFFE}},
            {"u8 all bits", [] { tc::TX_InsertMergeMusic(1, 2, 0xFF, FRAMEWORK_VERSION); }, "TX_InsertMergeMusic",
             {1, 2, 0x000000FF}},
            {"u16 alone", [] { tc::TX_RebuildMenuSystem(0x8001, FRAMEWORK_VERSION); }, "TX_RebuildMenuSystem",
             {0x00008001}},
            {"32-bit word whole", [] { tc::TX_GetLumoParts(0x89ABCDEF, FRAMEWORK_VERSION); }, "TX_GetLumoParts",
             {0x89ABCDEF}},
            {"word, u16, word, pointer", [] { tc::TX_AlertMessage(0, 0xFFFF, 0, text, FRAMEWORK_VERSION); },
             "TX_AlertMessage", {0, 0x0000FFFF, 0, reinterpret_cast<uintptr_t>(text)}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Several cases call TX_SlotToInst, so counting its calls before and after picks out
            // the one this case made.
            std::size_t before = host.Calls(c.service).size();
            c.call();
            auto calls = host.Calls(c.service);
            ASSERT_EQ(calls.size(), before + 1);
            // The expected slot lists leave out the version, which is checked on its own line
            // below.
            EXPECT_EQ(Slots(calls.back()), c.slots);
            EXPECT_EQ(calls.back().version, FRAMEWORK_VERSION);
        }
    });
}

// The host answers in a 32-bit register: a 16-bit signed result is its low
// half sign-extended, u16 and u8 results their low bits zero-extended, and
// 32-bit results (counts, durations, pointers) whole.
TEST(Forwarding, NarrowsResultsToTheirDeclaredWidth) {
    InFreshProcess([] {
        FakeHost host = FakeHost::Load(FakeHostKind::Tessaro);
        struct Case {
            const char* service;
            uint64_t raw;
            std::function<long long()> call;
            long long expected;
        };
        auto slotToInst = [] { return static_cast<long long>(tc::TX_SlotToInst(0, 0, FRAMEWORK_VERSION)); };
        auto musicFont = [] { return static_cast<long long>(tc::TX_SetDefaultMusicFont(0, 0, 0, FRAMEWORK_VERSION)); };
        auto percMap = [] { return static_cast<long long>(tc::TX_CreatePercMapRefData(0, 0, FRAMEWORK_VERSION)); };
        auto duration = [] { return static_cast<long long>(tc::TX_GetMeasureDuration(1, 1, FRAMEWORK_VERSION)); };
        auto lumo = [] { return static_cast<long long>(tc::TX_GetLumoParts(0, FRAMEWORK_VERSION)); };
        // Worked narrowing: 0x00018000 keeps the low half 0x8000, giving -32768; 0xABCD0005 drops
        // its high half, giving 5; the u8 result of 0x1FF is 0xFF, or 255. TX_GetMeasureDuration's
        // 0xFFFFFFFF gives -1, while TX_GetLumoParts' 0xFEDCBA98 stays positive.
        const Case cases[] = {
            {"TX_SlotToInst", 0x00018000, slotToInst, -32768},
            {"TX_SlotToInst", 0x0000FFFF, slotToInst, -1},
            {"TX_SlotToInst", 0xABCD0005, slotToInst, 5},
            {"TX_SlotToInst", 0x00010000, slotToInst, 0},
            {"TX_SetDefaultMusicFont", 0x000001FF, musicFont, 255},
            {"TX_SetDefaultMusicFont", 0xFFFFFF80, musicFont, 0x80},
            {"TX_SetDefaultMusicFont", 0x00000100, musicFont, 0},
            {"TX_CreatePercMapRefData", 0x0001FFFF, percMap, 0xFFFF},
            {"TX_GetMeasureDuration", 0x00123456, duration, 0x123456},
            {"TX_GetMeasureDuration", 0xFFFFFFFF, duration, -1},
            {"TX_GetLumoParts", 0xFEDCBA98, lumo, 0xFEDCBA98},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.service) + " raw " + std::to_string(c.raw));
            // Each case sets the raw answer just before its call, so cases that share a service do
            // not see each other's values.
            host.SetResult(c.service, c.raw);
            EXPECT_EQ(c.call(), c.expected);
        }
        // A pointer result comes back as the host's own text.
        EXPECT_STREQ(tc::TX_GetPartName(3, FRAMEWORK_VERSION), kFakeHostPartName);
        // A call without a result still reaches the host.
        tc::TX_FreeTGF(nullptr, FRAMEWORK_VERSION);
        EXPECT_EQ(host.Calls("TX_FreeTGF").size(), 1u);
    });
}

// The host's announced version is stored but never replaces the version
// argument a caller passes; SetMinRequiredVersion does nothing at all.
TEST(Versions, EveryCallCarriesTheCallersVersionWhateverTheHostAnnounced) {
    InFreshProcess([] {
        FakeHost host = FakeHost::Load(FakeHostKind::Tessaro);
        // Before anything is announced, the running version equals the framework version, and the
        // edit depth starts at 0.
        EXPECT_EQ(tc::_RunningTessaroVersion, FRAMEWORK_VERSION);
        EXPECT_EQ(tc::_TessaroEditDepth, 0);

        tc::SetTessaroFrameworkVersion(0x0A000000);
        EXPECT_EQ(tc::_RunningTessaroVersion, 0x0A000000u);
        for (uint32_t v : {0u, 0x0F000200u, 0xFFFFFFFFu}) {
            tc::SetMinRequiredVersion(v);
            EXPECT_EQ(tc::_RunningTessaroVersion, 0x0A000000u);
        }
        // Setting and reading versions makes no host call.
        EXPECT_TRUE(host.Calls().empty());

        tc::TX_SlotToInst(1, 0, FRAMEWORK_VERSION);
        tc::TX_GetMaxLayers(FRAMEWORK_VERSION);
        tc::TX_GetPartName(0, FRAMEWORK_VERSION);
        tc::TX_FreeTGF(nullptr, FRAMEWORK_VERSION);
        tc::TX_StartTessaroEdit("Plug-in Edit", FRAMEWORK_VERSION);
        tc::TX_EndTessaroEdit(FRAMEWORK_VERSION);
        tc::TX_StartTessaroEdit("Plug-in Edit", FRAMEWORK_VERSION);
        tc::TX_CancelTessaroEdit(FRAMEWORK_VERSION);
        // TX_ShowHideDlgItem has the substitute rule and TX_AnalyzeChord falls back to 0, but with
        // the export present both still forward to the host. Ten calls means each of the ten
        // wrappers above reached it once.
        tc::TX_ShowHideDlgItem(1, 2, 1, FRAMEWORK_VERSION);
        tc::TX_AnalyzeChord(0, 0, 0, FRAMEWORK_VERSION);
        auto calls = host.Calls();
        EXPECT_EQ(calls.size(), 10u);
        // Every call carries the caller's FRAMEWORK_VERSION, not the 0x0A000000 the host
        // announced.
        for (const auto& call : calls) EXPECT_EQ(call.version, FRAMEWORK_VERSION) << call.name;
    });
}

}  // namespace
