#pragma once

class QString;

namespace qv::test {

// What every test program sets unless the caller's environment says otherwise: the offscreen platform,
// the build's copy of the shipped resources, web views without the sandbox a root user lacks, and the
// system's programs ahead of a version manager's shims on the PATH.
void setEnvironmentDefaults();

// Points the settings, data, cache and state folders into folder (made here); with wholeHome also HOME and
// the runtime folder, so that nothing of the user's session is seen (single-instance socket included).
void useThrowAwayHome(const QString& folder, bool wholeHome);

} // namespace qv::test
