/*
 * Turns the status of a source entry and that of the entry holding its name at the target into a
 * single Decision. DecideForTakenName runs its guards in order, and what passes them goes to
 * DecideForExisting, which picks by mode. Both rest on StoredAs to tell whether the two are alike.
 * Nothing is kept between calls, so a preview and a real run given equal input decide alike.
 */
#include "copier/decide.h"

#include "copier/paths.h"

#include <utility>

namespace velcrest::copier {

Decision Write(Placement placement) {
    return {.action = Decision::Action::Write, .placement = placement};
}

Decision Skip(std::string reason, bool unchanged) {
    return {.action = Decision::Action::Skip, .reason = std::move(reason), .unchanged = unchanged};
}

Decision Fail(std::string reason) {
    return {.action = Decision::Action::Fail, .reason = std::move(reason)};
}

bool StoredAs(const Status& copy, const Status& source, const TargetTraits& traits) {
    return copy.type == source.type && copy.size == source.size &&
           SameTime(copy.modified, source.modified, traits.granularity);
}

Decision DecideForExisting(ExistingMode mode, const Status& existing, const Status& source,
                           const TargetTraits& traits) {
    const bool folderInTheWay = existing.type == EntryType::Directory;
    // Two files of equal time but 500 and 501 bytes are not unchanged, so under OverwriteOlder
    // their skip is not marked as that of a like copy.
    const bool unchanged = StoredAs(existing, source, traits);
    const char* const kFolderInTheWay = "A folder of the same name is in the way at the target";
    switch (mode) {
    case ExistingMode::SkipAll:
        return folderInTheWay ? Skip("A folder of the same name exists at the target")
                              : Skip("It exists at the target", unchanged);
    case ExistingMode::OverwriteAll:
        return folderInTheWay ? Fail(kFolderInTheWay) : Write(Placement::Replace);
    case ExistingMode::OverwriteOlder:
        if (folderInTheWay) {
            return Fail(kFolderInTheWay);
        }
        return OlderThan(existing.modified, source.modified, traits.granularity)
                   ? Write(Placement::Replace)
                   : Skip("The file at the target is as new or newer", unchanged);
    case ExistingMode::OverwriteDiffSize:
        if (folderInTheWay) {
            return Fail(kFolderInTheWay);
        }
        return existing.size != source.size
                   ? Write(Placement::Replace)
                   : Skip("The file at the target has the same size", unchanged);
    case ExistingMode::RenameCopied:
        // No check for a folder here: neither rename mode replaces the entry that has the name.
        return Write(Placement::FreeName);
    case ExistingMode::RenameDestination:
        return Write(Placement::RenameAside);
    }
    return Fail("Unknown existing-file mode");
}

Decision DecideForTakenName(const TakenName& taken, const Status& source,
                            const DecisionContext& context) {
    const bool folder = taken.status.type == EntryType::Directory;
    // The context's traits are null by default and dereferenced here, so the caller must set them.
    const bool same = StoredAs(taken.status, source, *context.traits);
    // Under another letter case it is another file's copy, unless it is like this one.
    if (taken.storedName && !folder && !same) {
        // Swaps the last component for the stored name: /t/a.txt held as A.txt is reported as
        // /t/A.txt.
        std::string stored = ParentPath(taken.path);
        AppendComponent(stored, *taken.storedName);
        return Fail("The target holds " + stored +
                    ", which its filesystem takes for this name (they differ only in letter "
                    "case) but which is not this file's copy; it is not replaced");
    }
    // In a folder two listed folders are copied into, it may be the other one's copy, its
    // only one once moved: which source it came from is not written anywhere.
    if (context.sharesTargetWith != nullptr && !folder && !same) {
        return Fail("The target holds " + taken.path + ", which may be the copy of a file of " +
                    *context.sharesTargetWith +
                    " (copied into the same folder at the target); it is not replaced");
    }
    // An interrupted Move left this copy in place: its source can go now.
    if (context.moving && same) {
        // This holds in every mode, OverwriteAll too, since the mode is looked at only further
        // down. The reason can be empty because the job tests completesMove before it reports a
        // skip.
        Decision complete = Skip({});
        complete.completesMove = true;
        // Move compares this identity with the entry at the target again before it removes the
        // source.
        complete.existing = taken.status.id;
        return complete;
    }
    Decision decision = DecideForExisting(context.mode, taken.status, source, *context.traits);
    // A like copy keeps the plain reason; only a file that differs is named.
    if (context.restoring && context.mode == ExistingMode::OverwriteOlder &&
        decision.action == Decision::Action::Skip && !decision.unchanged) {
        decision.reason =
            "Kept: " + taken.path + " is newer than this copy, or differs from it at the same time";
    }
    return decision;
}

} // namespace velcrest::copier
