/*
 * Converts a path that starts with a slash through a function Wine adds to kernel32, and returns
 * other paths unchanged.
 */
#include "builtprogram.h"

#include "platform/win32/winapi.h"

#include <stdexcept>

namespace velcrest::test {

std::string BuiltProgram(const std::string& buildPath) {
    // The empty test comes first because front() on an empty string is undefined.
    if (buildPath.empty() || buildPath.front() != '/') {
        return buildPath;
    }
    // Wine's own translation of a Unix path into one of its drives.
    using DosName = wchar_t* (*)(const char*);
    const auto toDos = reinterpret_cast<DosName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    wchar_t* dos = toDos ? toDos(buildPath.c_str()) : nullptr;
    if (dos == nullptr) {
        throw std::runtime_error("no Windows name for " + buildPath);
    }
    std::string path = win32::Narrow(dos);
    // Narrow has made its own string by now, so Wine's heap buffer can go.
    HeapFree(GetProcessHeap(), 0, dos);
    return path;
}

} // namespace velcrest::test
