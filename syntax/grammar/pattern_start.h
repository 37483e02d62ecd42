#pragma once

#include <QStringView>

#include <array>
#include <cstdint>

namespace qv {

// Where a match of an Oniguruma pattern (default syntax, UTF-8) can begin: the bytes of the places it
// may match at (the first byte it consumes, or for an empty match what a look-ahead there needs), and
// whether it may match at the end of the text. A search need not try a pattern anywhere else.
//
// The answer is conservative: constructs it does not follow (conditionals, absent groups, \K, callouts,
// nested classes, ...) let the pattern match anywhere. Anchors, look-behinds and negative look-aheads
// are taken as holding everywhere, back-references and subexpression calls as anything, and
// case-insensitive parts, like every non-ASCII character, as any byte above 0x7F.
class PatternStart {
public:
    // A pattern that can begin anywhere.
    PatternStart()
    {
        m_bytes.fill(~std::uint64_t(0));
        m_afterBlanks.fill(~std::uint64_t(0));
    }

    static PatternStart ofPattern(QStringView pattern);

    bool admits(unsigned char byte) const { return m_bytes[byte >> 6] >> (byte & 63) & 1; }
    bool admitsEnd() const { return m_atEnd; }
    bool admitsAnywhere() const;
    // Whether a match can begin in a run of blanks (spaces and tabs) that the byte `next` ends (-1: the
    // end of the text).
    bool admitsInBlanks(int next) const
    {
        return m_inBlanks || (next >= 0 && (m_afterBlanks[unsigned(next) >> 6] >> (unsigned(next) & 63) & 1));
    }

private:
    std::array<std::uint64_t, 4> m_bytes;
    bool m_atEnd = true;
    bool m_inBlanks = true; // blanks alone, or nothing, may match there
    std::array<std::uint64_t, 4> m_afterBlanks;
};

} // namespace qv
