#pragma once

#include "drivefixture.h"
#include "platform/drives.h"
#include "sandbox.h"
#include "teststore.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velcrest::test {

// A copy job ready to run against the real platform: a private settings store, a drive table
// read from fixture files (C, D and a removable E, the volume "STICK" with its UUID, mounted
// on a temporary folder), a root
// folder holding Photos and Video, list files made in a temporary folder of their own, and
// the recording copier writing its record to `record`.
class JobFixture {
public:
    JobFixture();
    ~JobFixture();
    JobFixture(const JobFixture&) = delete;
    JobFixture& operator=(const JobFixture&) = delete;

    // Replaces the store by an empty one that has the settings key.
    void newStore();

    // The example's configuration: drive E, the recording copier, the root and the names
    // Photos, Music and Video, of which Music has no folder; operation and switches absent.
    void storeExample() const;
    void store(const std::string& name, const std::string& value) const;

    DriveSources drives() const { return driveTable.sources(); }
    std::string path(const std::string& name) const { return (root / name).string(); }

    // The list files made so far.
    std::vector<std::filesystem::path> listFiles() const;

    TempDir data;
    TempDir target;
    TempDir tmp;
    DriveFixture driveTable;
    std::filesystem::path root = data.path() / "Data";
    std::filesystem::path record = data.path() / "record";
    std::string copier = VELCREST_RECORDING_COPIER;
    std::string targetRoot; // drive E's root: its mount point and "/"

private:
    std::optional<TestStore> store_;
    std::optional<std::string> savedTmpdir_;
};

} // namespace velcrest::test
