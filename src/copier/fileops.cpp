/*
 * Works out what a target folder's filesystem keeps, and creates entries under hidden random names
 * that are renamed once finished. Random and numbered names share one pattern: try a name, go on
 * to the next only on Failure::Exists, and hand back any other result at once. ProbeTarget
 * experiments on a throwaway file and tests renaming last, after closing it, while LearnTarget
 * relies on the filesystem's type and the names already there. Nothing is kept between calls
 * except one random generator per thread.
 */
#include "copier/fileops.h"

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

namespace velcrest::copier {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::string_view kTempPrefix = ".velcrest-";
constexpr std::string_view kTempSuffix = ".part";
constexpr int kMaxNameAttempts = 10000;
constexpr std::size_t kDataProbeBytes = 4096;

std::string RandomTempName() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread needs no lock, and mixing in the thread's id keeps threads apart
    // even if random_device repeats a value.
    thread_local std::mt19937_64 generator{
        std::random_device{}() ^ std::hash<std::thread::id>{}(std::this_thread::get_id())};
    // Both bounds are inclusive and sizeof counts the terminating zero, so 36 characters give
    // indices 0 to 35.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string name(kTempPrefix);
    for (int i = 0; i < 12; ++i) {
        name += kAlphabet[pick(generator)];
    }
    name += kTempSuffix;
    return name;
}

// Tries fresh temporary names until `create` succeeds or fails for another reason than a
// taken name.
template <typename Create> SystemError WithFreshName(std::string& name, Create create) {
    // If every attempt meets a taken name, the last Exists error is returned and `name` holds the
    // last name tried.
    SystemError error;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        name = RandomTempName();
        error = create(name);
        if (!error.Is(Failure::Exists)) {
            return error;
        }
    }
    return error;
}

// Renames `from` to the first free numbered form of `name`.
SystemError RenameToFreeName(const Folder& folder, const std::string& from, const std::string& name,
                             std::string& placed) {
    SystemError error;
    // Numbers run from 2 to 9999; when all are taken the caller gets Exists, and `from` keeps its
    // name.
    for (unsigned number = 2; number < kMaxNameAttempts; ++number) {
        placed = NumberedName(name, number);
        error = folder.Rename(from, placed, false);
        if (!error.Is(Failure::Exists)) {
            return error;
        }
    }
    return error;
}

// Stores a few times on the probe and sees what comes back: an even second just after, an
// odd second on the dot and an odd second just before the next. Whether the filesystem
// truncates or rounds, one of them shows its full step.
TimeGranularity ProbeGranularity(const File& probe) {
    // With 2 s steps that truncate, the last probe comes back as 1'600'000'000 s, an error of
    // 1'999'999'999 ns. With steps that round up, the first probe is off by that same amount.
    constexpr std::array<FileTime, 3> kProbes{
        FileTime::At(1'600'000'000, 1),
        FileTime::At(1'600'000'001),
        FileTime::At(1'600'000'001, 999'999'999),
    };
    std::int64_t worst = 0;
    for (const FileTime time : kProbes) {
        Status stored;
        // A failed store or look gives the default step of 1 ns, the strictest comparison.
        if (probe.SetTimes(time, time) || probe.GetStatus(stored)) {
            return {};
        }
        const std::int64_t error = stored.modified.nanoseconds - time.nanoseconds;
        worst = std::max(worst, error < 0 ? -error : error);
    }
    return GranularityForError(worst);
}

// Each ASCII letter in the other case.
std::string OtherCase(std::string text) {
    // Bytes outside ASCII stay as they are, so UTF-8 sequences remain intact.
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Whether a renamed file keeps its time: the probe, closed, under another name.
// Whether the folder's filesystem ignores letter case, from one of its names with a letter
// in it looked up under the other case; nothing when it holds no such name.
std::optional<bool> IgnoresCaseOfNames(const Folder& folder) {
    constexpr int kNamesTried = 64;
    SystemError error;
    // A separate reading leaves the position of the caller's own reading alone.
    const Folder reading = folder.Reopen(error);
    Entry entry;
    for (int tried = 0; reading && tried < kNamesTried && reading.Next(entry); ++tried) {
        const std::string other = OtherCase(entry.name);
        Status original;
        Status looked;
        // A name without ASCII letters proves nothing, and an entry that cannot be looked up gives
        // nothing to compare with. Both still count toward the 64 tried.
        if (other == entry.name || folder.StatusOf(entry.name, original)) {
            continue;
        }
        // Only NotFound proves that case matters; after another failure the next name is tried.
        if (const SystemError failure = folder.StatusOf(other, looked)) {
            if (failure.Is(Failure::NotFound)) {
                return false;
            }
            // A hit alone is not enough: "a" and "A" may be two files side by side, so the
            // identity has to match as well.
            continue;
        }
        // Where numbers are dealt out afresh, the same file is known by its status.
        return looked.id == original.id ||
               (!KeepsFileNumbers(folder) && SameStatus(looked, original));
    }
    return std::nullopt;
}

// ProbeGranularity has left the probe with a time in 2020, so a filesystem that stamps the time of
// the rename shows a difference far beyond any step. If the rename or the look fails, the answer
// is true, the same as the trait's default.
bool RenameKeepsTimes(const Folder& folder, const std::string& probe, const Status& created,
                      TimeGranularity granularity) {
    std::string renamed;
    WithFreshName(renamed,
                  [&](const std::string& name) { return folder.Rename(probe, name, false); });
    Status moved;
    const bool kept =
        folder.StatusOf(renamed, moved) || SameTime(moved.modified, created.modified, granularity);
    folder.Remove(renamed);
    return kept;
}

} // namespace

TimeGranularity GranularityForError(std::int64_t error) {
    static constexpr std::array<std::int64_t, 7> kSteps{
        1, 100, 1000, 1'000'000, 10'000'000, kNanosPerSecond, 2 * kNanosPerSecond};
    // The comparison is strict because truncation to a step is off by less than that step: an
    // error of 0 gives 1 ns, 99 gives 100 ns, and 1'999'999'999 gives 2 s. From 2 s upward the
    // step is the error plus one.
    for (const std::int64_t step : kSteps) {
        if (error < step) {
            return {step};
        }
    }
    return {error + 1};
}

TargetTraits ProbeTarget(const Folder& folder) {
    TargetTraits traits;
    TempFile probe;
    if (CreateTempFile(folder, 0, probe)) {
        return traits;
    }
    traits.granularity = ProbeGranularity(probe.file);
    // A system that echoes the requested times makes the probe look exact, so the coarser of the
    // measured step and the known floor counts.
    traits.granularity.nanoseconds =
        std::max(traits.granularity.nanoseconds, TimeStepFloor(folder));
    traits.keepsPermissions = KeepsPermissions(probe.file);
    traits.keepsFileNumbers = KeepsFileNumbers(folder);
    traits.maxFileSize = MaxFileSize(folder);
    // No file of the upper-case name existed: the random part makes sure of that.
    Status other;
    traits.caseInsensitive = !folder.StatusOf(OtherCase(probe.name), other);
    Status created;
    // Taken after the time and permission tests have changed the probe, so that only the rename
    // lies between this status and the one compared with it.
    const bool looked = !probe.file.GetStatus(created);
    probe.file.Close();
    traits.renameKeepsTimes =
        !looked || RenameKeepsTimes(folder, probe.name, created, traits.granularity);
    // Needed when the renaming test did not run or its rename failed; otherwise the probe is
    // already gone under its other name.
    folder.Remove(probe.name);
    return traits;
}

TargetTraits LearnTarget(const Folder& folder) {
    const FilesystemNature nature = NatureOf(folder);
    TargetTraits traits;
    traits.granularity.nanoseconds = nature.timeStep;
    // Evidence from a real name outranks what the type suggests; the type decides only when no
    // name gave an answer.
    traits.caseInsensitive = IgnoresCaseOfNames(folder).value_or(nature.caseInsensitive);
    traits.keepsPermissions = nature.keepsPermissions;
    traits.keepsFileNumbers = KeepsFileNumbers(folder);
    traits.maxFileSize = MaxFileSize(folder);
    return traits;
}

bool TakesData(const Folder& folder) {
    TempFile probe;
    if (CreateTempFile(folder, 0, probe)) {
        return false;
    }
    // The flush matters because a full disk may accept a write into the cache and report the
    // failure only later.
    bool written = !probe.file.Write(std::string(kDataProbeBytes, '\0')) && !probe.file.Flush();
    // Close stands first so that it runs even after a failed write, and its own failure also
    // counts as data not taken.
    written = !probe.file.Close() && written;
    folder.Remove(probe.name);
    return written;
}

// Unlike TakesData this writes no content, so it tells only whether a new name can be created.
bool TakesNewFiles(const Folder& folder) {
    TempFile probe;
    if (CreateTempFile(folder, 0, probe)) {
        return false;
    }
    probe.file.Close();
    folder.Remove(probe.name);
    return true;
}

bool SameTime(FileTime a, FileTime b, TimeGranularity granularity) {
    const std::int64_t difference = a.nanoseconds - b.nanoseconds;
    // A difference of exactly one step already counts as different: at 2 s, times 1'999'999'999 ns
    // apart are the same and times 2 s apart are not.
    return (difference < 0 ? -difference : difference) < granularity.nanoseconds;
}

bool OlderThan(FileTime candidate, FileTime reference, TimeGranularity granularity) {
    // Complements SameTime: an earlier candidate is either the same or older, never both. A later
    // candidate gives a negative difference and so false.
    return reference.nanoseconds - candidate.nanoseconds >= granularity.nanoseconds;
}

std::string NumberedName(const std::string& name, unsigned number) {
    const std::size_t dot = name.rfind('.');
    // "a.tar.gz" with 2 becomes "a.tar (2).gz", while ".profile" becomes ".profile (2)" because
    // its only dot is at position 0.
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    return stem + " (" + std::to_string(number) + ")" + extension;
}

bool IsTemporaryName(const std::string& name) {
    // The length test comes first so that the subtraction below cannot wrap around, and it demands
    // at least one character between prefix and suffix. What those characters are is not checked.
    return name.size() > kTempPrefix.size() + kTempSuffix.size() &&
           name.compare(0, kTempPrefix.size(), kTempPrefix) == 0 &&
           name.compare(name.size() - kTempSuffix.size(), kTempSuffix.size(), kTempSuffix) == 0;
}

SystemError CreateTempFile(const Folder& folder, std::uint32_t sourcePermissions, TempFile& temp) {
    return WithFreshName(temp.name, [&](const std::string& name) {
        SystemError error;
        temp.file = folder.MakeFile(name, sourcePermissions, error);
        return error;
    });
}

SystemError CreateTempLink(const Folder& folder, const std::string& text, std::string& name) {
    return WithFreshName(
        name, [&](const std::string& candidate) { return folder.CreateLink(candidate, text); });
}

SystemError PlaceEntry(const Folder& folder, const std::string& tempName, const std::string& name,
                       Placement placement, std::string& placed) {
    placed = name;
    if (placement == Placement::FreeName) {
        return RenameToFreeName(folder, tempName, name, placed);
    }
    if (placement != Placement::RenameAside) {
        return folder.Rename(tempName, name, placement == Placement::Replace);
    }
    std::string aside;
    // When the existing entry cannot be moved, nothing has changed yet and the finished file stays
    // under its temporary name.
    if (const SystemError error = MoveAside(folder, name, aside)) {
        return error;
    }
    const SystemError error = folder.Rename(tempName, name, false);
    if (error) {
        // Tries to give the old entry its name back. The caller receives the error of the failed
        // placing, not the result of this rename.
        folder.Rename(aside, name, false);
    }
    return error;
}

SystemError MoveAside(const Folder& folder, const std::string& name, std::string& aside) {
    return RenameToFreeName(folder, name, name, aside);
}

} // namespace velcrest::copier
