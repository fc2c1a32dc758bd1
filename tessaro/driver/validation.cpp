#include "tessaro/driver/validation.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/record_field.h"
#include "tessaro/driver/plugin_driver.h"
#include "tessaro/model/host_state.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tessaro {

namespace {

// ---------------------------------------------------------------------------
// What the host expects of the plug-in, written out here on its own so that a
// plug-in is measured against the host's view, not against its own tables.

// The 196-byte menu item descriptor as the host reads it.
namespace descriptor {
constexpr std::size_t kSize = 196;
constexpr tc::BytesField<0, 64> name;
constexpr tc::BytesField<64, 64> description;
constexpr tc::BytesField<128, 64> menuPath;
constexpr tc::Field<uint16_t, 192> itemFlag;
constexpr tc::Field<uint16_t, 194> modifiesDocument;
}  // namespace descriptor

struct ExpectedCommand {
    const char* name;
    const char* description;  // full text; the field holds at most its first 64 characters
    const char* menuPath;
    uint16_t modifiesDocument;
};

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

constexpr const char* kSourceErrorTitle = "Source Set Error";
constexpr const char* kSourceErrorText = "Only one individual staff is allowed as the selected source region.";
constexpr uint32_t kFrameworkVersion = 0x0F000200;

// A text field as the host expects it: the text's first 64 characters, zero
// bytes after a shorter text, no terminator after a longer one.
template <class TextField>
void PutExpectedText(unsigned char* record, TextField field, const char* text) {
    unsigned char* out = field.in(record);
    std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < field.size; ++i) out[i] = i < length ? static_cast<unsigned char>(text[i]) : 0;
}

std::array<unsigned char, descriptor::kSize> ExpectedDescriptor(const ExpectedCommand& command) {
    std::array<unsigned char, descriptor::kSize> bytes{};
    PutExpectedText(bytes.data(), descriptor::name, command.name);
    PutExpectedText(bytes.data(), descriptor::description, command.description);
    PutExpectedText(bytes.data(), descriptor::menuPath, command.menuPath);
    descriptor::itemFlag.set(bytes.data(), 1);
    descriptor::modifiesDocument.set(bytes.data(), command.modifiesDocument);
    return bytes;
}

const char* DescriptorFieldAt(std::size_t offset) {
    if (offset < descriptor::description.offset) return "name";
    if (offset < descriptor::menuPath.offset) return "description";
    if (offset < descriptor::itemFlag.offset) return "menuPath";
    if (offset < descriptor::modifiesDocument.offset) return "itemFlag";
    return "modifiesDocument";
}

std::string Hex(uint32_t value, int digits = 8) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
    return buffer;
}

// ---------------------------------------------------------------------------
// Check scaffolding.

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
    explicit Session(const std::string& pluginPath) {
        Host().Reset();
        driver = std::make_unique<PluginDriver>();
        loaded = driver->Load(pluginPath, error);
    }
    bool Loaded() const { return loaded; }
    CheckResult LoadFailure() const { return {false, error}; }
    PluginDriver& Driver() { return *driver; }
    const PluginEntryPoints& Entry() const { return driver->entry(); }

    // Start-up as the host performs it when it loads the module.
    void StartUp() { driver->Start(kFrameworkVersion); }

private:
    std::unique_ptr<PluginDriver> driver;
    bool loaded = false;
    std::string error;
};

// A small score: Violin, Viola and Cello on slots 1 to 3, four 4/4 measures.
Document& OpenTrio() {
    Document& doc = Host().NewDocument("validation trio");
    doc.AddStaff("Violin");
    doc.AddStaff("Viola");
    doc.AddStaff("Cello");
    doc.AddMeasures(4, 4096);
    return doc;
}

// The enabled states of commands 0 to 3, e.g. "1000".
std::string Statuses(PluginDriver& driver) {
    std::string states;
    for (int32_t index = 0; index < 4; ++index) states += std::to_string(driver.MenuStatus(index));
    return states;
}

std::string AlertList() {
    std::string list;
    for (const Alert& alert : Host().alerts) list += " [" + alert.title + "] " + alert.text;
    return list.empty() ? " none" : list;
}

// ---------------------------------------------------------------------------
// The checks.

CheckResult CheckExports(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    return {true, "TessaroExtensionVersion, Init, Enumerate, GetMenuStatus, Invoke and Terminate found by name"};
}

CheckResult CheckVersion(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    for (uint32_t version : {kFrameworkVersion, 0x0B010000u, 0xFFFFFFFFu, 0u}) {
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
    for (Case c : {Case{0x00000000u, 0x00000001u}, Case{0xA5A5A5A4u, 0xA5A5A5A5u}, Case{0x80000001u, 0x80000001u}}) {
        // The flag word between two guards: the plug-in may touch the word only.
        std::array<uint32_t, 3> words{0xDEADBEEFu, c.before, 0xDEADBEEFu};
        int32_t result = session.Entry().init(0, &words[1]);
        verdict.Expect(result == 1, "TessaroExtensionInit returned " + std::to_string(result) + ", not 1");
        verdict.Expect(words[1] == c.after,
                       "flag word " + Hex(c.before) + " became " + Hex(words[1]) + ", expected " + Hex(c.after));
        verdict.Expect(words[0] == 0xDEADBEEFu && words[2] == 0xDEADBEEFu, "memory beside the flag word changed");
    }
    return verdict.Pass("sets bit 0 of the flag word, keeps the other bits, returns 1");
}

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
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{0x00030002, 2}}) {
        // Room past the record: the plug-in writes exactly 196 bytes.
        std::array<unsigned char, descriptor::kSize + 8> buffer;
        buffer.fill(0xCD);
        int32_t result = session.Entry().enumerate(0, c.slot, buffer.data());
        const std::string which = "index " + Hex(static_cast<uint32_t>(c.slot));
        verdict.Expect(result == 1, which + " returned " + std::to_string(result) + ", not 1");
        const auto expected = ExpectedDescriptor(kExpectedMenu[c.command]);
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (buffer[i] != expected[i]) {
                verdict.Expect(false, which + ": byte " + std::to_string(i) + " (" + DescriptorFieldAt(i) + ") is " +
                                          Hex(buffer[i], 2) + ", expected " + Hex(expected[i], 2));
                break;
            }
        for (std::size_t i = descriptor::kSize; i < buffer.size(); ++i)
            verdict.Expect(buffer[i] == 0xCD, which + ": wrote past the 196-byte descriptor at byte " + std::to_string(i));
    }
    return verdict.Pass("commands 0 to 3 byte-exact (64-byte texts, no terminator when cut, itemFlag 1, "
                        "modifiesDocument 0,1,1,1); enumeration ends after 4");
}

CheckResult CheckEnumerateOutOfRange(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    for (int32_t slot : {4, 5, -1, 0x7FFF, -32768, 0x0001FFFF}) {
        std::array<unsigned char, descriptor::kSize> buffer;
        buffer.fill(0xCD);
        int32_t result = session.Entry().enumerate(0, slot, buffer.data());
        const std::string which = "index " + Hex(static_cast<uint32_t>(slot));
        verdict.Expect(result == 0, which + " returned " + std::to_string(result) + ", not 0");
        verdict.Expect(std::all_of(buffer.begin(), buffer.end(), [](unsigned char b) { return b == 0xCD; }),
                       which + " wrote into the descriptor");
    }
    return verdict.Pass("indices 4, -1 and others outside 0 to 3 return 0 and leave the descriptor untouched");
}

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

CheckResult CheckSetSourceOneStaff(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    Document& doc = OpenTrio();
    doc.Select(2, 2, 1, 3);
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
    verdict.Expect(statuses == "1111", "menu statuses after SET SOURCE are " + statuses + ", expected 1111");
    return verdict.Pass("one staff over measures 1 to 3: returns 0, no alert, commands 1 to 3 enabled");
}

CheckResult CheckSetSourceRefused(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    Document& doc = OpenTrio();
    // Slot 4 shows the Viola (staff 2) a second time.
    doc.slots.push_back(2);
    struct Case { int16_t firstSlot, lastSlot; const char* what; };
    for (Case c : {Case{1, 2, "slots 1-2"}, Case{2, 4, "slots 2-4 (same staff at both ends)"},
                   Case{3, 1, "slots 3-1 (reversed)"}}) {
        // A valid source first, so the refusal must take it back.
        doc.Select(1, 1, 1, 2);
        session.Driver().Invoke(0);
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
        doc.Select(3, 3, 2, 3);
        Host().alerts.clear();
        Host().calls.clear();
        for (int32_t index = 1; index <= 3; ++index) {
            int32_t result = session.Driver().Invoke(index);
            const std::string which = "command " + std::to_string(index) + " " + state;
            verdict.Expect(result == 0, which + " returned " + std::to_string(result) + ", expected 0");
            verdict.Expect(Host().alerts.empty(), which + ": alerts shown:" + AlertList());
            verdict.Expect(Host().calls.empty(), which + ": called the host (" +
                                                     (Host().calls.empty() ? "" : Host().calls[0].name) + ")");
        }
    }
    return verdict.Pass("commands 1 to 3 without a source return 0 with no alert and no host call");
}

CheckResult CheckInvokeWithoutRegion(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    Document& doc = OpenTrio();
    doc.Select(1, 1, 1, 2);
    session.Driver().Invoke(0);
    Host().alerts.clear();
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(Host().documentWindow));
    for (int32_t index = 0; index <= 3; ++index) {
        int32_t result = session.Entry().invoke(window, index, nullptr, 0);
        const std::string which = "command " + std::to_string(index) + " without a region";
        verdict.Expect(result == 0, which + " returned " + std::to_string(result) + ", expected 0");
        verdict.Expect(Host().alerts.empty(), which + ": alerts shown:" + AlertList());
    }
    std::string statuses = Statuses(session.Driver());
    verdict.Expect(statuses == "1111", "menu statuses after the calls are " + statuses + ", expected 1111 (source kept)");
    return verdict.Pass("commands 0 to 3 with a null region return 0, show nothing and keep the recorded source");
}

CheckResult CheckTerminate(const std::string& path) {
    Session session(path);
    if (!session.Loaded()) return session.LoadFailure();
    Verdict verdict;
    session.StartUp();
    Document& doc = OpenTrio();
    doc.Select(1, 1, 1, 4);
    session.Driver().Invoke(0);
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

constexpr const char* kPassWord = "PASS";
constexpr const char* kFailWord = "FAIL";

// Finds the check's line in a child's output.
bool ParseChildLine(const std::string& output, const char* name, CheckResult& result) {
    for (const char* word : {kPassWord, kFailWord}) {
        std::string prefix = std::string(word) + " " + name + ": ";
        std::size_t at = output.rfind(prefix);
        while (at != std::string::npos && at != 0 && output[at - 1] != '\n') at = output.rfind(prefix, at - 1);
        if (at == std::string::npos) continue;
        std::size_t start = at + prefix.size();
        std::size_t end = output.find('\n', start);
        result.passed = word == kPassWord;
        result.reason = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!result.reason.empty() && result.reason.back() == '\r') result.reason.pop_back();
        return true;
    }
    return false;
}

std::string LastLine(const std::string& output) {
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::size_t at = text.find_last_of('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

CheckResult RunCheckInChild(const ValidationCheck& check, const ValidationOptions& options) {
    ChildOutcome child = RunChild(CurrentExecutable(),
                                  {"validate", "--plugin", options.pluginPath, "--in-process", "--check", check.name},
                                  options.timeoutSeconds);
    CheckResult result;
    switch (child.kind) {
        case ChildOutcome::NotStarted:
            return {false, "could not start a host process: " + child.output};
        case ChildOutcome::TimedOut:
            return {false, "no answer within " + std::to_string(options.timeoutSeconds) + " s; host process killed"};
        case ChildOutcome::Crashed:
            return {false, "host process crashed (" + Hex(static_cast<uint32_t>(child.status)) + ")" +
                               (child.output.empty() ? "" : ": " + LastLine(child.output))};
        case ChildOutcome::Exited:
            if (ParseChildLine(child.output, check.name, result)) return result;
            return {false, "host process ended with code " + std::to_string(child.status) + " without a verdict" +
                               (child.output.empty() ? "" : ": " + LastLine(child.output))};
    }
    return {false, "unknown outcome"};
}

}  // namespace

const std::vector<ValidationCheck>& ValidationChecks() {
    static const std::vector<ValidationCheck> checks{
        {"exports", CheckExports},
        {"version", CheckVersion},
        {"init", CheckInit},
        {"enumerate", CheckEnumerate},
        {"enumerate-out-of-range", CheckEnumerateOutOfRange},
        {"menu-status-initial", CheckInitialMenuStatus},
        {"set-source-one-staff", CheckSetSourceOneStaff},
        {"set-source-two-slots", CheckSetSourceRefused},
        {"operation-without-source", CheckOperationWithoutSource},
        {"invoke-without-region", CheckInvokeWithoutRegion},
        {"terminate", CheckTerminate},
    };
    return checks;
}

const ValidationCheck* FindValidationCheck(const std::string& name) {
    for (const ValidationCheck& check : ValidationChecks())
        if (name == check.name) return &check;
    return nullptr;
}

std::string FormatCheckLine(const char* name, const CheckResult& result) {
    return std::string(result.passed ? kPassWord : kFailWord) + " " + name + ": " + result.reason;
}

int RunValidation(const ValidationOptions& options, std::FILE* out) {
    std::vector<const ValidationCheck*> selected;
    for (const ValidationCheck& check : ValidationChecks())
        if (options.only.empty() || std::find(options.only.begin(), options.only.end(), check.name) != options.only.end())
            selected.push_back(&check);

    int passed = 0, failed = 0;
    for (const ValidationCheck* check : selected) {
        CheckResult result = options.inProcess ? check->run(options.pluginPath) : RunCheckInChild(*check, options);
        (result.passed ? passed : failed)++;
        std::fprintf(out, "%s\n", FormatCheckLine(check->name, result).c_str());
        std::fflush(out);
    }
    std::fprintf(out, "%d passed, %d failed\n", passed, failed);
    std::fflush(out);
    return failed;
}

// ---------------------------------------------------------------------------
// Child processes.

#if defined(_WIN32)

std::string CurrentExecutable() {
    char buffer[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::string(buffer, n);
}

namespace {
// One argument quoted for the Windows command line parser.
std::string Quote(const std::string& argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}
}  // namespace

ChildOutcome RunChild(const std::string& executable, const std::vector<std::string>& arguments, int timeoutSeconds) {
    ChildOutcome outcome;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        outcome.output = "CreatePipe failed";
        return outcome;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    std::string commandLine = Quote(executable);
    for (const std::string& argument : arguments) {
        commandLine += ' ';
        commandLine += Quote(argument);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessA(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        outcome.output = "CreateProcess failed with error ";
        outcome.output += std::to_string(GetLastError());
        CloseHandle(readEnd);
        return outcome;
    }
    CloseHandle(process.hThread);

    auto drain = [&] {
        DWORD available = 0;
        while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(readEnd, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) break;
            outcome.output.append(buffer, got);
        }
    };
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutSeconds) * 1000;
    for (;;) {
        drain();
        if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) {
            drain();
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            outcome.status = static_cast<int>(code);
            // Exception codes (0xC0000005 and the like) are how a crashed process ends.
            outcome.kind = (code & 0xC0000000u) == 0xC0000000u ? ChildOutcome::Crashed : ChildOutcome::Exited;
            break;
        }
        if (GetTickCount64() > deadline) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
            outcome.kind = ChildOutcome::TimedOut;
            break;
        }
    }
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    return outcome;
}

#else

std::string CurrentExecutable() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

ChildOutcome RunChild(const std::string& executable, const std::vector<std::string>& arguments, int timeoutSeconds) {
    ChildOutcome outcome;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        outcome.output = "pipe failed";
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);

    std::vector<std::string> argvStrings{executable};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int error = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (error != 0) {
        close(pipeEnds[0]);
        outcome.output = std::string("posix_spawn failed: ") + std::strerror(error);
        return outcome;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    bool open = true, timedOut = false;
    int status = 0;
    for (;;) {
        if (open) {
            pollfd poller{pipeEnds[0], POLLIN, 0};
            if (poll(&poller, 1, 20) > 0) {
                char buffer[4096];
                ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
                if (got > 0) outcome.output.append(buffer, static_cast<std::size_t>(got));
                else open = false;
            }
        } else {
            usleep(20000);
        }
        if (!open && waitpid(pid, &status, WNOHANG) == pid) break;
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            timedOut = true;
            break;
        }
    }
    close(pipeEnds[0]);
    if (timedOut) {
        outcome.kind = ChildOutcome::TimedOut;
    } else if (WIFSIGNALED(status)) {
        outcome.kind = ChildOutcome::Crashed;
        outcome.status = WTERMSIG(status);
    } else {
        outcome.kind = ChildOutcome::Exited;
        outcome.status = WEXITSTATUS(status);
    }
    return outcome;
}

#endif

}  // namespace tessaro
