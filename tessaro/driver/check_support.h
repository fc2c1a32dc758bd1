// What the validation checks share: a verdict that keeps the first failure,
// a fresh host with the plug-in loaded, the sample score the commands are
// tried on, and the host's own reading of a document after a plug-in wrote it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tessaro/driver/plugin_driver.h"
#include "tessaro/driver/validation.h"
#include "tessaro/model/document.h"

namespace tessaro {

inline constexpr uint32_t kCheckedFrameworkVersion = 0x0F000200;

// Collects the first failure of a check; later ones add nothing.
class Verdict {
public:
    void Expect(bool condition, const std::string& failure) {
        if (!condition && reason.empty()) reason = failure;
    }
    bool Failed() const { return !reason.empty(); }
    CheckResult Pass(const std::string& summary) const {
        return Failed() ? CheckResult{false, reason} : CheckResult{true, summary};
    }

private:
    std::string reason;
};

// A fresh host state with the plug-in module loaded into it.
class Session {
public:
    explicit Session(const std::string& pluginPath);
    bool Loaded() const { return loaded; }
    CheckResult LoadFailure() const { return {false, error}; }
    PluginDriver& Driver() { return *driver; }
    const PluginEntryPoints& Entry() const { return driver->entry(); }
    // Start-up as the host performs it when it loads the module.
    void StartUp() { driver->Start(kCheckedFrameworkVersion); }

private:
    std::unique_ptr<PluginDriver> driver;
    bool loaded = false;
    std::string error;
};

// "0x0000ABCD".
std::string Hex(uint32_t value, int digits = 8);

// The alerts shown so far, " [title] text" each, or " none".
std::string AlertList();

// Closes every document and frees every frame; the document window the
// driver made for message boxes stays.
void ResetHostKeepingWindow();

// A small score: Violin, Viola and Cello on slots 1 to 3, four 4/4 measures, no notes.
Document& OpenTrio();

// The sample score commands are tried on: four staves (the last shown in a
// second slot too), five measures in G major, chords, rests, dotted notes
// and a second layer.
Document& OpenSampleScore();

// Empty when the host can read the document back: every stored layer lies
// on a staff, measure and layer that exist, entries have numbers of their
// own, durations and at most twelve notes, tuplets point at entries, and
// every layer loads and frees as a frame. Otherwise what is wrong.
std::string DocumentProblem(Document& doc);

// Prints a line saying what the check is about to do, so that a crash or a
// hang in the plug-in names the step it happened in.
void AnnounceStep(const std::string& step);

}  // namespace tessaro
