#pragma once

#include <QStringView>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    // Whether every match begins where a line begins: at the start of the text or after a line feed.
    bool admitsLineStartsOnly() const { return m_lineStartOnly; }
    bool admitsAnywhere() const;
    // Whether a match can begin in a run of blanks (spaces and tabs) that the byte `next` ends (-1: the
    // end of the text).
    bool admitsInBlanks(int next) const
    {
        return m_inBlanks || (next >= 0 && (m_afterBlanks[unsigned(next) >> 6] >> (unsigned(next) & 63) & 1));
    }
    // Whether failing to match at a place in a run of blanks that the byte `next` ends (-1: the end of the
    // text) means failing at every later place of the run and where it ends: a match there would take
    // the rest of the run as one from the earlier place could ("\s*+x", "(?:\s++|(?<=\W))x", ...).
    bool failsThroughBlanks(int next) const
    {
        return next < 0 ? m_failsThroughBlanksAtEnd
                        : (m_failsThroughBlanks[unsigned(next) >> 6] >> (unsigned(next) & 63) & 1);
    }

    // Whether the bytes around where a match could end, or past the names it could begin with, leave a
    // match from `place` possible in a text that ends at `end`: some patterns need a byte of a few after
    // them, a word before that (blanks between) and no "=" further on, or a "(" after a qualified name.
    // Patterns without such needs leave nothing out.
    bool hasPlaceNeeds() const { return m_endNeeds || m_namesNeeds; }
    bool mayMatchFrom(const unsigned char* place, const unsigned char* end) const;

private:
    static bool holds(const std::array<std::uint64_t, 4>& bytes, unsigned char byte)
    {
        return bytes[byte >> 6] >> (byte & 63) & 1;
    }

    std::array<std::uint64_t, 4> m_bytes;
    bool m_atEnd = true;
    bool m_lineStartOnly = false;
    bool m_inBlanks = true; // blanks alone, or nothing, may match there
    std::array<std::uint64_t, 4> m_afterBlanks;
    std::array<std::uint64_t, 4> m_failsThroughBlanks {};
    bool m_failsThroughBlanksAtEnd = false;
    bool m_endNeeds = false;
    std::array<std::uint64_t, 4> m_lastNonBlank {};
    bool m_blankOrEmpty = true;
    std::array<std::uint64_t, 4> m_followedBy {};
    bool m_followedByEnd = true;
    int m_noneAfter = -1;
    bool m_namesNeeds = false;
    bool m_namesOnly = true;
    std::array<std::uint64_t, 4> m_names {};
    std::array<std::uint64_t, 4> m_afterNames {};
};

// What every match of a pattern needs in the text from its start to the end: sets of bytes, a byte of
// each. A text that lacks one of them cannot hold a match, so a search there can leave the pattern out.
// Read like PatternStart: what the analysis does not follow needs nothing, and so do look-behinds,
// negative look-aheads, back-references and anything optional.
class PatternNeeds {
public:
    using ByteSet = std::array<std::uint64_t, 4>;

    static PatternNeeds ofPattern(QStringView pattern);
    // The bytes present in [from, to).
    static ByteSet bytesIn(const unsigned char* from, const unsigned char* to);

    bool isEmpty() const { return m_sets.empty() && m_texts.empty(); }
    const std::vector<ByteSet>& sets() const { return m_sets; }
    bool isMetBy(const ByteSet& present) const
    {
        for (const ByteSet& set : m_sets)
            if (!((set[0] & present[0]) | (set[1] & present[1]) | (set[2] & present[2]) | (set[3] & present[3])))
                return false;
        return true;
    }
    // Whether the text holds one of each list of texts the pattern needs (whatever its bytes).
    bool isMetByText(std::string_view text) const;
    bool hasTextNeeds() const { return !m_texts.empty(); }
    bool operator==(const PatternNeeds&) const = default;

private:
    std::vector<ByteSet> m_sets;
    std::vector<std::vector<std::string>> m_texts;
};

} // namespace qv
