#pragma once

#include <filesystem>
#include <string>

namespace velcrest::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Points the settings, state and temporary folders of this process (and of the programs it
// starts) into a temporary folder for as long as it lives.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return dir_.path(); }

private:
    TempDir dir_;
};

// A turn at a path that every test process of a program shares, such as a file beside the
// test program: held while this lives, by a folder made beside the path (made or refused at
// once on every system). A turn left by a test that died is taken over after a minute.
class SharedPathTurn {
public:
    explicit SharedPathTurn(const std::filesystem::path& path);
    ~SharedPathTurn();
    SharedPathTurn(const SharedPathTurn&) = delete;
    SharedPathTurn& operator=(const SharedPathTurn&) = delete;

private:
    std::filesystem::path marker_;
};

void SetEnv(const std::string& name, const std::string& value);

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

} // namespace velcrest::test
