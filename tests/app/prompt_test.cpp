// velcrest at a command prompt, as a user types it: cmd /c with Velcrest's folder on PATH.
// The prompt runs velcrest.com, a console program: it waits for it, shows what it writes
// before the prompt comes back and takes its exit status as %ERRORLEVEL%; the window program
// is started with whatever command line is not the console's.
#include "builtprogram.h"
#include "copierrecord.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
using win32::Narrow;
using win32::Widen;

struct Outcome {
    std::string output; // standard output and error, as the prompt shows them
    DWORD status = 0;
};

// The Windows folder the programs were built into.
fs::path BuiltFolder() {
    return fs::path(Widen(test::BuiltProgram(VELCREST_CONSOLE))).parent_path();
}

// Runs the command line as `cmd /c` does, in a folder of its own, with `folder` first on
// PATH; its output and exit status.
Outcome Prompt(const std::string& line, const fs::path& folder = BuiltFolder()) {
    const test::TempDir here;
    std::wstring path(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
    SetEnvironmentVariableW(L"PATH", (folder.wstring() + L";" + path).c_str());

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    EXPECT_TRUE(CreatePipe(&read, &write, &inherited, 0));
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write;
    startup.hStdError = write;
    std::wstring command = L"cmd.exe /c " + Widen(line);
    PROCESS_INFORMATION started{};
    const bool ran =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       here.path().wstring().c_str(), &startup, &started);
    SetEnvironmentVariableW(L"PATH", path.c_str());
    CloseHandle(write);
    Outcome outcome;
    if (!ran) {
        ADD_FAILURE() << "cmd.exe cannot be started: " << win32::SystemMessage(GetLastError());
        CloseHandle(read);
        return outcome;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        outcome.output.append(buffer, got);
    }
    CloseHandle(read);
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 30000), WAIT_OBJECT_0) << line;
    GetExitCodeProcess(started.hProcess, &outcome.status);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return outcome;
}

// The subsystem a program file asks for: console or window.
std::optional<WORD> Subsystem(const fs::path& program) {
    std::ifstream in(program, std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};
    if (!in.read(reinterpret_cast<char*>(&dos), sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !in.seekg(dos.e_lfanew) || !in.read(reinterpret_cast<char*>(&nt), sizeof nt) ||
        nt.Signature != IMAGE_NT_SIGNATURE) {
        return std::nullopt;
    }
    return nt.OptionalHeader.Subsystem;
}

TEST(Prompt, VelcrestTypedThereIsTheConsoleProgram) {
    // The prompt tries the name with each extension of PATHEXT, in order, folder by folder.
    const Outcome extensions = Prompt("echo %PATHEXT%");
    std::istringstream list(extensions.output.substr(0, extensions.output.find('\r')));
    std::optional<fs::path> found;
    for (std::string extension; !found && std::getline(list, extension, ';');) {
        const fs::path candidate = BuiltFolder() / Widen("velcrest" + extension);
        if (fs::exists(candidate)) {
            found = candidate;
        }
    }
    ASSERT_TRUE(found) << "no velcrest in " << Narrow(BuiltFolder().wstring()) << " for "
                       << extensions.output;
    EXPECT_EQ(Narrow(found->filename().wstring()), "velcrest.com");
    EXPECT_EQ(Subsystem(*found), IMAGE_SUBSYSTEM_WINDOWS_CUI);
    EXPECT_EQ(Subsystem(BuiltFolder() / L"velcrest.exe"), IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST(Prompt, HelpAndVersionPrintBeforeThePromptReturns) {
    const Outcome version = Prompt("velcrest --version & echo back at the prompt");
    EXPECT_EQ(version.output, "Velcrest " VELCREST_VERSION "\r\nback at the prompt\r\n");
    const Outcome help = Prompt("velcrest --help & echo back at the prompt");
    EXPECT_TRUE(help.output.starts_with("Usage: velcrest [--run [--when-mounted] | --help | "))
        << help.output;
    EXPECT_TRUE(help.output.ends_with("2 for a wrong command line.\r\nback at the prompt\r\n"))
        << help.output;
}

TEST(Prompt, AWrongCommandLineIsErrorLevelTwo) {
    const Outcome wrong = Prompt("velcrest --bogus & call echo ERRORLEVEL %^ERRORLEVEL%");
    EXPECT_NE(wrong.output.find("velcrest: unknown or misplaced argument: --bogus"),
              std::string::npos)
        << wrong.output;
    EXPECT_TRUE(wrong.output.ends_with("ERRORLEVEL 2\r\n")) << wrong.output;
    EXPECT_EQ(Prompt("velcrest --bogus").status, 2u);
}

TEST(Prompt, RunWritesTheJobsLogThere) {
    // The job reads the user's own settings: with some there, it would run their backup.
    HKEY settings = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quenmoor\\Marlowind", 0, KEY_READ,
                      &settings) == ERROR_SUCCESS) {
        RegCloseKey(settings);
        GTEST_SKIP() << "this Windows user has Velcrest settings";
    }
    const Outcome run = Prompt("velcrest --run & call echo ERRORLEVEL %^ERRORLEVEL%");
    EXPECT_TRUE(run.output.starts_with("Validating process configuration\r\n"
                                       "Error: Missing target drive assignment.\r\n"))
        << run.output;
    EXPECT_TRUE(run.output.ends_with("ERRORLEVEL 1\r\n")) << run.output;
}

TEST(Prompt, AnyOtherCommandLineStartsTheWindowProgramAndThePromptReturns) {
    // velcrest.com beside a stand-in for velcrest.exe that records how it was started.
    const test::TempDir folder;
    fs::copy_file(BuiltFolder() / L"velcrest.com", folder.path() / L"velcrest.com");
    fs::copy_file(Widen(test::BuiltProgram(VELCREST_RECORDING_COPIER)),
                  folder.path() / L"velcrest.exe");
    const fs::path record = folder.path() / L"record";
    test::SetEnv("VELCREST_RECORD", Narrow(record.wstring()));

    const Outcome started = Prompt("velcrest \"My Documents\" other & echo back", folder.path());
    EXPECT_EQ(started.output, "back\r\n");
    const auto seen = test::AwaitCopierRecord(record);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->arguments, (std::vector<std::string>{"My Documents", "other"}));
    // As written, up to the "&" of the prompt's line.
    EXPECT_EQ(seen->commandLine, "\"My Documents\" other ");

    fs::remove(record);
    EXPECT_EQ(Prompt("velcrest", folder.path()).output, "");
    const auto plain = test::AwaitCopierRecord(record);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->arguments.empty());
}

} // namespace
} // namespace velcrest
