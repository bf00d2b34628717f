/*
 * Sets up what a copy job reads from its surroundings: folders to copy, a drive table, environment
 * variables and an installed settings store. The constructor prepares them in that order, the
 * store methods write values into the installed store, and listFiles looks in the folder that
 * TMPDIR was pointed at.
 */
#include "jobfixture.h"

#include "settings/utils.h"

#include <cstdlib>

namespace velcrest::test {

namespace fs = std::filesystem;

JobFixture::JobFixture() {
    fs::create_directories(root / "Photos");
    fs::create_directories(root / "Video");
    driveTable.addVolume("/", "ext4");
    driveTable.addVolume("/srv", "ext4");
    driveTable.addVolume(target.str(), "vfat",
                         {.removable = true, .usb = true, .uuid = "2C4F-11A0", .label = "STICK"});
    targetRoot = target.str() + "/";
    if (const char* saved = std::getenv("TMPDIR")) {
        savedTmpdir_ = saved;
    }
    SetEnv("TMPDIR", tmp.str());
    SetEnv("VELCREST_RECORD", record.string());
    // Made after TMPDIR is set, so a store that keeps its file in a TempDir puts it under tmp.
    // store_ is declared after tmp and so is destroyed before it.
    newStore();
}

JobFixture::~JobFixture() {
    // Later temporary folders must not be made in this one, which goes away now.
    if (savedTmpdir_) {
        SetEnv("TMPDIR", *savedTmpdir_);
    }
}

void JobFixture::newStore() {
    // The old store uninstalls itself as it is destroyed, so it has to be gone before the next one
    // installs itself.
    store_.reset();
    store_.emplace();
    store_->createSettingsKey();
}

void JobFixture::store(const std::string& name, const std::string& value) const {
    WriteSettingString(RegistryRoot::CurrentUser, SettingsKey, name, value);
}

void JobFixture::storeExample() const {
    store("TargetDrive", "E");
    store("ExecutablePath", copier);
    store("RootDirectory", root.string());
    store("SourceDirectories", "Photos;Music;Video");
}

std::vector<fs::path> JobFixture::listFiles() const {
    std::vector<fs::path> files;
    // Other temporary folders of the test are made here too.
    for (const auto& entry : fs::directory_iterator(tmp.path())) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.starts_with("tmp") && name.ends_with(".tmp")) {
            files.push_back(entry.path());
        }
    }
    return files;
}

} // namespace velcrest::test
