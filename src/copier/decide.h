#pragma once

#include "copier/fileops.h"
#include "copier/options.h"

#include <optional>
#include <string>

// What the job does with a source entry whose name is taken at the target, decided from what
// is known of both without touching either: the job carries it out, a preview counts it.
namespace velcrest::copier {

struct Decision {
    enum class Action { Write, Skip, Fail };
    Action action = Action::Write;
    Placement placement = Placement::NoReplace;
    std::string reason{};
    // A skip because the target holds a copy like the source: said in the summary only.
    bool unchanged = false;
    // Move finds the copy already in place: the source only has to go.
    bool completesMove = false;
    FileId existing{};
    // The permissions of the file that the write replaces, when it replaces one.
    std::optional<std::uint32_t> replacedPermissions{};
};

Decision Write(Placement placement);
Decision Skip(std::string reason, bool unchanged = false);
Decision Fail(std::string reason);

// What Move asks of a copy before it removes the source, and what makes a copy unchanged:
// the same kind, size and modification time, to the granularity of the target's times.
bool StoredAs(const Status& copy, const Status& source, const TargetTraits& traits);

// What the existing-file switch makes of an entry already at the target.
Decision DecideForExisting(ExistingMode mode, const Status& existing, const Status& source,
                           const TargetTraits& traits);

// The entry at the target that has the source's name, as the job found it.
struct TakenName {
    Status status;
    // Its path, for the reasons given.
    std::string path;
    // Where the target takes names that differ in letter case for one and the folder held
    // the entry before the job under another case: that stored name.
    std::optional<std::string> storedName;
};

// What is known of the job and the folder at the target that the entry goes into.
struct DecisionContext {
    ExistingMode mode = ExistingMode::OverwriteOlder;
    bool moving = false;
    // Restore writes into the folders the copies were made of: what it keeps there is said
    // by name.
    bool restoring = false;
    const TargetTraits* traits = nullptr;
    // Set where two listed folders are copied into this folder: the other one.
    const std::string* sharesTargetWith = nullptr;
};

// Never replaces what may be another source's copy; lets an interrupted Move finish; and
// otherwise does as the existing-file switch says.
Decision DecideForTakenName(const TakenName& taken, const Status& source,
                            const DecisionContext& context);

} // namespace velcrest::copier
