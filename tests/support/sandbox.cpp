/*
 * Gives tests folders, environment variables and file contents of their own. TempDir owns a unique
 * folder and removes it when destroyed; Sandbox builds on it and points environment variables into
 * it with SetEnv; SharedPathTurn uses a folder as a lock between processes. The file helpers work
 * on raw bytes and throw when a file cannot be opened.
 */
#include "sandbox.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace velcrest::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate =
            base / ("velcrest-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::error_code error;
        // False when the name is already taken, say by a process with the same stamp; the counter
        // has moved on, so the next attempt tries another name.
        if (fs::create_directory(candidate, error)) {
            path_ = fs::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder under " + base.string());
}

TempDir::~TempDir() {
    std::error_code error;
    // A test may have taken away the owner's rights, without which the folder could not be
    // emptied.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

void SetEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

Sandbox::Sandbox() {
    for (const char* name : {"config", "state", "tmp", "home"}) {
        fs::create_directory(dir_.path() / name);
    }
    SetEnv("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    SetEnv("XDG_STATE_HOME", (dir_.path() / "state").string());
    SetEnv("HOME", (dir_.path() / "home").string());
    SetEnv("TMPDIR", (dir_.path() / "tmp").string());
}

Sandbox::~Sandbox() = default;

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream out;
    // For an empty file this sets out's failbit, but str() still gives an empty string.
    out << in.rdbuf();
    return out.str();
}

SharedPathTurn::SharedPathTurn(const fs::path& path) : marker_(path.string() + ".turn") {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::error_code error;
    // Only the process that really makes the folder gets true, so the folder serves as the lock.
    // An error also gives false and is waited out.
    while (!fs::create_directory(marker_, error) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SharedPathTurn::~SharedPathTurn() {
    std::error_code ignored;
    fs::remove(marker_, ignored);
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace velcrest::test
