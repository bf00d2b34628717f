#include "copier/versionkeeper.h"

#include "copier/fileops.h"
#include "copier/paths.h"

#include <algorithm>

namespace velcrest::copier {

namespace {

// Dated folders tried for one second's runs, and names tried for one file in one.
constexpr int kMaxNumbers = 1000;

// The folder `name` of `parent`, made when it is not there; never through a link.
Folder MadeOrOpened(const Folder& parent, const std::string& name, SystemError& error) {
    error = parent.MakeFolder(name);
    if (error && !error.Is(Failure::Exists)) {
        return {};
    }
    return parent.OpenFolder(name, error);
}

// The names of the folder's entries, read whole before any of them goes.
std::vector<Entry> EntriesOf(const Folder& folder) {
    std::vector<Entry> entries;
    Entry entry;
    while (folder.Next(entry)) {
        entries.push_back(entry);
    }
    return entries;
}

// Whether the folder `name` of `parent` holds no file at any depth: what a run leaves when it
// was stopped, or failed, between making its dated folder and keeping a file there. A folder
// that cannot be read through is taken to hold something.
bool HoldsNoFile(const Folder& parent, const std::string& name) {
    struct Level {
        Folder folder;
        std::vector<Entry> entries;
    };
    SystemError error;
    std::vector<Level> stack;
    Folder top = parent.OpenFolder(name, error);
    if (error) {
        return false;
    }
    std::vector<Entry> entries = EntriesOf(top);
    stack.push_back({std::move(top), std::move(entries)});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.folder.ReadingError()) {
            return false;
        }
        if (level.entries.empty()) {
            stack.pop_back();
            continue;
        }
        const Entry entry = std::move(level.entries.back());
        level.entries.pop_back();
        if (entry.type != EntryType::Directory) {
            return false;
        }
        Folder child = level.folder.OpenFolder(entry.name, error);
        if (error) {
            return false;
        }
        std::vector<Entry> inside = EntriesOf(child);
        stack.push_back({std::move(child), std::move(inside)});
    }
    return true;
}

} // namespace

VersionKeeper::VersionKeeper(const Folder& target, LocalTime started, VersionLimits limits)
    : target_(target), started_(started), limits_(limits) {}

SystemError VersionKeeper::Keep(const Folder& folder, const std::string& name,
                                const std::vector<std::string>& folders, const Status& old,
                                bool renameKeepsTimes) {
    if (const SystemError error = OpenChain(folders)) {
        return error;
    }
    const Folder& into = chain_.back().second;
    std::string kept = name;
    SystemError error = folder.RenameInto(name, into, kept, false);
    // Only a file replaced twice in one run finds its name taken.
    for (unsigned number = 2; error.Is(Failure::Exists) && number < kMaxNumbers; ++number) {
        kept = NumberedName(name, number);
        error = folder.RenameInto(name, into, kept, false);
    }
    if (error) {
        return error;
    }
    if (!renameKeepsTimes) {
        into.SetTimesOf(kept, old.accessed, old.modified);
    }
    lastKept_ = kept;
    ++kept_;
    return {};
}

SystemError VersionKeeper::GiveBack(const Folder& folder, const std::string& name) {
    const SystemError error = chain_.back().second.RenameInto(lastKept_, folder, name, false);
    if (!error) {
        --kept_;
    }
    return error;
}

// Opens the versions folder, the dated folder and `folders` below it, keeping what is open
// already of the same path.
SystemError VersionKeeper::OpenChain(const std::vector<std::string>& folders) {
    std::vector<std::string> wanted{std::string(kVersionsFolder), datedName_};
    wanted.insert(wanted.end(), folders.begin(), folders.end());
    std::size_t same = 0;
    while (same < chain_.size() && same < wanted.size() && chain_[same].first == wanted[same]) {
        ++same;
    }
    chain_.resize(same);
    SystemError error;
    for (std::size_t at = same; at < wanted.size(); ++at) {
        Folder next;
        if (at == 1 && datedName_.empty()) {
            error = MakeDatedFolder(next);
            wanted[at] = datedName_;
        } else {
            next = MadeOrOpened(at == 0 ? target_ : chain_.back().second, wanted[at], error);
        }
        if (error) {
            return error;
        }
        chain_.emplace_back(wanted[at], std::move(next));
    }
    return {};
}

// This run's dated folder, made new: a run in the same second as another takes the next
// number.
SystemError VersionKeeper::MakeDatedFolder(Folder& dated) {
    const Folder& versions = chain_.front().second;
    SystemError error;
    for (int number = 1; number < kMaxNumbers; ++number) {
        const std::string name = DatedFolder{started_, number}.Name();
        error = versions.MakeFolder(name);
        if (!error) {
            dated = versions.OpenFolder(name, error);
            datedName_ = error ? std::string() : name;
            return error;
        }
        if (!error.Is(Failure::Exists)) {
            return error;
        }
    }
    return error;
}

bool VersionKeeper::RemoveBeyondLimits(const std::string& targetPath,
                                       std::vector<std::string>& problems) const {
    if (limits_.days <= 0 && limits_.count <= 0) {
        return false;
    }
    SystemError error;
    const Folder versions = target_.OpenFolder(std::string(kVersionsFolder), error);
    if (!versions) {
        return false;
    }
    const auto remove = [&](const std::string& name) {
        if (const SystemError removal = RemoveTree(versions, name)) {
            std::string path = targetPath;
            AppendComponent(path, std::string(kVersionsFolder));
            AppendComponent(path, name);
            problems.push_back("The old versions in " + path +
                               " could not all be removed: " + removal.Message());
        }
    };
    // A dated folder that keeps nothing is no version: it goes, and takes no place that the
    // count leaves for real ones.
    bool removed = false;
    std::vector<std::string> names;
    for (const Entry& entry : EntriesOf(versions)) {
        if (entry.type != EntryType::Directory) {
            continue;
        }
        if (DatedFolder::FromName(entry.name) && HoldsNoFile(versions, entry.name)) {
            remove(entry.name);
            removed = true;
        } else {
            names.push_back(entry.name);
        }
    }
    const std::vector<std::string> beyond =
        DatedFoldersBeyondLimits(names, kept_ > 0 ? datedName_ : "", started_, limits_);
    for (const std::string& name : beyond) {
        remove(name);
    }
    return removed || !beyond.empty();
}

SystemError RemoveTree(const Folder& parent, const std::string& name) {
    struct Level {
        std::string name;
        Folder folder;
        std::vector<Entry> entries;
    };
    SystemError first;
    const auto note = [&first](const SystemError& error) {
        if (error && !first) {
            first = error;
        }
    };
    std::vector<Level> stack;
    SystemError error;
    Folder top = parent.OpenFolder(name, error);
    if (error) {
        return error;
    }
    std::vector<Entry> entries = EntriesOf(top);
    stack.push_back({name, std::move(top), std::move(entries)});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (!level.entries.empty()) {
            const Entry entry = std::move(level.entries.back());
            level.entries.pop_back();
            if (entry.type != EntryType::Directory) {
                note(level.folder.Remove(entry.name));
                continue;
            }
            Folder child = level.folder.OpenFolder(entry.name, error);
            note(error);
            if (!error) {
                std::vector<Entry> inside = EntriesOf(child);
                stack.push_back({entry.name, std::move(child), std::move(inside)});
            }
            continue;
        }
        note(level.folder.ReadingError());
        // A folder still open cannot be removed on every system.
        const std::string done = std::move(level.name);
        stack.pop_back();
        note((stack.empty() ? parent : stack.back().folder).RemoveFolder(done));
    }
    return first;
}

} // namespace velcrest::copier
