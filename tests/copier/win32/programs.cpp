/*
 * Runs a program from a command line and gives back its exit code and what it wrote. The
 * constructor opens one file for each output stream in a temporary folder, sets the extra
 * environment variables just for the moment of the start, and keeps the process handle. Wait
 * collects the result and gives up the handle, so it can be called once for each started program;
 * the destructor ends a program that was never waited for. The two free functions wrap this start
 * and wait into a single call.
 */
#include "win32/programs.h"

#include "platform/win32/winapi.h"
#include "trees.h"

#include <windows.h>

#include <stdexcept>
#include <utility>

namespace velcrest::test {

namespace {

HANDLE InheritableFile(const fs::path& path) {
    // TRUE makes the handle inheritable; without it the child could not write to the file, even
    // though CreateProcessW is told to pass handles on.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot create " + path.string());
    }
    return file;
}

// Sets the variables in this process's environment, which the program inherits, while it
// starts, and puts back what was there.
class ScopedVariables {
public:
    explicit ScopedVariables(const std::vector<std::string>& entries) {
        for (const std::string& entry : entries) {
            // The first equals sign divides name from value, so "A=b=c" sets A to "b=c".
            const std::size_t equals = entry.find('=');
            const std::wstring name = win32::Widen(entry.substr(0, equals));
            wchar_t previous[32768];
            const DWORD length = GetEnvironmentVariableW(name.c_str(), previous, 32768);
            // A length of 0 is what an unset variable gives. It is kept as an empty string, which
            // the destructor turns into null to remove the variable again.
            saved_.emplace_back(name, length > 0 ? std::wstring(previous, length) : L"");
            SetEnvironmentVariableW(name.c_str(), win32::Widen(entry.substr(equals + 1)).c_str());
        }
    }
    ~ScopedVariables() {
        for (const auto& [name, previous] : saved_) {
            SetEnvironmentVariableW(name.c_str(), previous.empty() ? nullptr : previous.c_str());
        }
    }
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;

private:
    std::vector<std::pair<std::wstring, std::wstring>> saved_;
};

} // namespace

StartedProgram::StartedProgram(const std::string& commandLine, const ProcessOptions& options)
    : timeoutMs_(options.timeoutMs) {
    const HANDLE out = InheritableFile(outputs_.path() / "out");
    const HANDLE err = InheritableFile(outputs_.path() / "err");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // The program gets no standard input.
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line it is given, so it needs a buffer of its own
    // that can be changed.
    std::wstring line = win32::Widen(commandLine);
    BOOL created = FALSE;
    {
        // The block ends the changed environment right after the start. The child has its own copy
        // by then, and this process gets its old values back even when the start failed.
        const ScopedVariables variables(options.extraEnvironment);
        created = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &started);
    }
    // The child holds its own inherited handles, so these two are no longer needed here.
    CloseHandle(out);
    CloseHandle(err);
    if (!created) {
        throw std::runtime_error("cannot start " + commandLine + ": " +
                                 win32::SystemMessage(GetLastError()));
    }
    CloseHandle(started.hThread);
    process_ = started.hProcess;
}

StartedProgram::~StartedProgram() {
    if (process_ != nullptr) {
        Terminate();
        // Termination is only requested by the call before. The wait lets the program release its
        // output files before outputs_, destroyed after this body, removes their folder.
        WaitForSingleObject(process_, INFINITE);
        CloseHandle(process_);
    }
}

void StartedProgram::Terminate() {
    TerminateProcess(process_, kTerminated);
}

ProcessResult StartedProgram::Wait() {
    ProcessResult result;
    const DWORD limit = timeoutMs_ > 0 ? static_cast<DWORD>(timeoutMs_) : INFINITE;
    if (WaitForSingleObject(process_, limit) == WAIT_TIMEOUT) {
        result.timedOut = true;
        Terminate();
        // Until the process has really ended, its exit code is not final and its files may still
        // be open. A program ended here reports kTerminated.
        WaitForSingleObject(process_, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    result.exitCode = static_cast<int>(code);
    // Leaving null behind tells the destructor that nothing remains to be ended or closed.
    CloseHandle(std::exchange(process_, nullptr));
    result.out = ReadFileBytes(outputs_.path() / "out");
    result.err = ReadFileBytes(outputs_.path() / "err");
    return result;
}

ProcessResult RunProgram(const std::string& commandLine, const ProcessOptions& options) {
    return StartedProgram(commandLine, options).Wait();
}

ProcessResult RunAsTheJobDoes(const std::string& program, const CopierCommandLine& command,
                              ProcessOptions options) {
    const fs::path here = fs::path(win32::RunningExecutablePath()).parent_path();
    const fs::path path = (here / PathOf(program)).lexically_normal();
    // The options are this function's own copy, so the caller's list does not grow.
    options.extraEnvironment.push_back("VELCREST_COPY_NO_WINDOW=1");
    return RunProgram("\"" + Utf8(path) + "\" " + command.parameters(), options);
}

} // namespace velcrest::test
