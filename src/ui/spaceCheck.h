#pragma once

#include "job/previewRequest.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace velcrest {

// What a job would write to its drive, and the drive's free space.
struct SpaceNeed {
    std::uint64_t bytes = 0;
    std::uint64_t free = 0;

    bool Fits() const { return bytes <= free; }
    std::uint64_t Missing() const { return Fits() ? 0 : bytes - free; }
};

// Counts, off the user-interface thread, what a job would write against its drive's free
// space.
class SpaceCheck {
public:
    // Nothing when the count could not be made: a tree or the drive could not be read.
    using Done = std::function<void(const std::optional<SpaceNeed>& need)>;

    virtual ~SpaceCheck() = default;
    // `done` runs later on the user-interface thread, unless the check ends first: ending it
    // stops the count without waiting for it.
    virtual void Start(const PreviewRequest& request, Done done) = 0;
};

} // namespace velcrest
