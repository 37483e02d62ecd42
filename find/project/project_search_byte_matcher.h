#pragma once

#include "find/finder/text_finder_search.h"
#include "find/project/project_search_prefilter.h"
#include "find/project/search_file.h"
#include "foundation/onig_regexp.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace qv {

class LiteralSearcher;

// Matches a search in a file's bytes, for files that decode as UTF-8: most files of a project search are,
// and decoding all of them to UTF-16 would cost far more than the search itself. The matches come out as
// the text matcher would find them in the decoded text (a leading byte-order mark dropped), in its
// UTF-16 positions, and only they are converted.
//
// A literal is searched byte for byte. When case is ignored an ASCII literal is searched with ASCII
// letters folded, which finds exactly what folding the decoded text finds as long as the file holds none
// of the few non-ASCII characters that fold onto ASCII (the Kelvin sign onto "k"); a file holding one is
// left to the decoded search. The pattern types run Oniguruma over the bytes, which is what the text
// matcher does with the UTF-8 it makes of the text.
//
// Any thread; one matcher serves every reading task of a search.
class ProjectSearchByteMatcher {
public:
    // The matcher for a search, or nullopt when its files must be decoded: an empty text, a pattern that
    // does not compile, a literal that is not whole UTF-16, a non-ASCII literal with case ignored.
    static std::optional<ProjectSearchByteMatcher> forSearch(const TextFinderSearch& search);

    // The matches in a file of these bytes that decodes as UTF-8, or nullopt when it does not (or holds
    // characters a folded byte search cannot see): it is then decoded and searched as text. An empty
    // result is a file without a match. The results of a pattern search keep a copy of the text; the
    // bytes themselves are only borrowed.
    std::optional<SearchFileMatches> match(const QByteArray& bytes, std::stop_token stop = {}) const;

    // A literal can also be matched in a file read a piece at a time into one small buffer, which stays in
    // the processor's cache and costs no fresh pages however large the file: what match() finds in the
    // whole file, also across the edges of the pieces.
    bool streams() const { return !m_regexp; }
    // Fills `into` with the file's next bytes, at most `capacity`, and gives their count: 0 at its end, -1
    // when the file is not to be searched after all (it cannot be read, has grown too large, is not text).
    using ChunkReader = std::function<qsizetype(char* into, qsizetype capacity)>;
    enum class StreamEnd {
        Matched, // `matches` holds what match() gives
        ReadWhole, // match() would leave this file to decoding, or the pieces cannot tell: match it whole
        Unreadable, // the reader gave up
    };
    struct StreamedMatches {
        StreamEnd end = StreamEnd::Matched;
        SearchFileMatches matches;
    };
    StreamedMatches matchStreamed(const ChunkReader& read, qsizetype chunkSize, std::stop_token stop = {}) const;

    // The UTF-16 length of well-formed UTF-8.
    static Index utf16Length(QByteArrayView utf8);

private:
    std::optional<SearchFileMatches> matchLiteral(QByteArrayView text, std::stop_token stop) const;
    // `text` is followed by a NUL.
    std::optional<SearchFileMatches> matchPattern(QByteArrayView text, std::stop_token stop) const;

    QString m_searchString;
    QByteArray m_needle; // UTF-8; lower case when case is ignored
    bool m_ignoreCase = false;
    OnigRegexpPtr m_regexp; // for the pattern types
    // For a literal, the literal, made once for all files; for the pattern types, what every match
    // holds, found fast.
    std::shared_ptr<const LiteralSearcher> m_literal;
    std::shared_ptr<const LiteralSearcher> m_requiredLiteral;
};

} // namespace qv
