#pragma once

namespace qv {

// The one-time migration of data written by older builds, and whether this is the very first launch.
// The launch sequence calls migrate() once, after the defaults are registered and before anything reads
// the support folder. Until the migration steps are installed, nothing is migrated and no launch is
// the first.
class Migration {
public:
    virtual ~Migration() = default;
    virtual void migrate() { }
    // Meaningful after migrate().
    virtual bool firstLaunch() const { return false; }
};

} // namespace qv
