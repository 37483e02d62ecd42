/*
 * Turns the diagnostics of a parsed libclang unit into nested maps that hold message, severity
 * type, location, fixes and child notes. recordsForUnit walks the unit and hands each diagnostic
 * to addDiagnostic, which filters it, works out its ranges and calls itself for notes that lend no
 * fix. Offsets arrive from libclang as UTF-8 bytes and mostly leave that way; only several fix-its
 * merged into one are converted to character offsets, so each location carries a byteOffsets flag.
 * The text passed in has to be the one the unit was parsed from, or the offsets point at the wrong
 * places.
 */
#include "diagnostics/clang/clang_diagnostics.h"

#include "foundation/string_paths.h"
#include "foundation/utf8_string.h"
#include "platform/range.h"
#include "syntax/tokenizers/libclang.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace qv {

namespace {

// The text of a libclang string, or nullopt when it is not UTF-8.
std::optional<QString> takeUtf8(const Libclang& clang, CXString string)
{
    const char* bytes = clang.clang_getCString(string);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString runs the conversion here, which has to happen before the dispose
    // below frees the bytes. The stateless flag makes a sequence cut off at the end count as an
    // error instead of being held for a next call. A null C string gives empty text, not nullopt.
    QString text = decoder(QByteArrayView(bytes ? bytes : ""));
    clang.clang_disposeString(string);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

struct SpellingPlace {
    CXFile file = nullptr;
    QString fileName;
    Index offset = 0;
};

// Without a file the name stays empty. An undecodable name also becomes empty, so callers test
// `file`, not the name, to learn whether there is a location.
SpellingPlace spellingPlace(const Libclang& clang, CXSourceLocation location)
{
    SpellingPlace place;
    unsigned offset = 0;
    clang.clang_getSpellingLocation(location, &place.file, nullptr, nullptr, &offset);
    place.offset = offset;
    if (place.file)
        place.fileName = takeUtf8(clang, clang.clang_getFileName(place.file)).value_or(QString());
    return place;
}

QVariantMap locationMap(Index offset, Index length, bool bytes)
{
    return { { QStringLiteral("offset"), qulonglong(offset) }, { QStringLiteral("length"), qulonglong(length) },
        { QStringLiteral("byteOffsets"), bytes } };
}

} // namespace

QVariantList ClangDiagnostics::recordsForUnit(void* unit, const UTF8String& text, const QString& documentPath) const
{
    QVariantList records;
    const auto translationUnit = static_cast<CXTranslationUnit>(unit);
    const unsigned count = m_clang.clang_getNumDiagnostics(translationUnit);
    for (unsigned i = 0; i < count; ++i) {
        const CXDiagnostic diagnostic = m_clang.clang_getDiagnostic(translationUnit, i);
        addDiagnostic(diagnostic, records, &text, documentPath, false);
        // Each diagnostic fetched from the unit is owned here, so it is released even when
        // addDiagnostic returns early without a record.
        m_clang.clang_disposeDiagnostic(diagnostic);
    }
    return records;
}

// Appends at most one record to `results`. A diagnostic that is dropped takes its notes with it,
// since they are visited only after the filters.
void ClangDiagnostics::addDiagnostic(Diagnostic diagnostic, QVariantList& results, const UTF8String* text,
    const QString& documentPath, bool isChild) const
{
    std::optional<QString> message = takeUtf8(m_clang, m_clang.clang_getDiagnosticSpelling(diagnostic));
    if (!message)
        return;
    // The controlling flag is added to the message, as in "unused variable 'x'
    // [-Wunused-variable]".
    const std::optional<QString> option = takeUtf8(m_clang, m_clang.clang_getDiagnosticOption(diagnostic, nullptr));
    if (option && !option->isEmpty())
        *message += QStringLiteral(" [%1]").arg(*option);

    QVariantMap record;
    record.insert(QStringLiteral("message"), *message);
    const CXDiagnosticSeverity severity = m_clang.clang_getDiagnosticSeverity(diagnostic);
    // Whatever is neither a note nor a warning, fatal errors included, gets 5.
    record.insert(QStringLiteral("type"), severity == CXDiagnostic_Note ? 7 : severity == CXDiagnostic_Warning ? 6 : 5);

    const SpellingPlace place = spellingPlace(m_clang, m_clang.clang_getDiagnosticLocation(diagnostic));
    if (place.file)
        record.insert(QStringLiteral("file"), place.fileName);

    // Which text the offsets and fix-its count in, and the file whose notes lend their fix-its.
    const UTF8String* ownText = nullptr;
    QString comparisonFile;
    if (place.file && isEqualToPath(place.fileName, documentPath)) {
        ownText = text;
        // Keeps libclang's own spelling of the path, not documentPath, because notes are matched
        // against it by plain string comparison.
        comparisonFile = place.fileName;
    } else if (!place.file) {
        if (!isChild)
            return; // about the command line or the whole unit
        ownText = text;
    } else {
        // Diagnostics inside system headers are dropped unless the document is itself such a
        // header. Notes pass, because they explain a parent that was already accepted.
        if (!isChild && isSystemFilePathForIgnoringDiagnostics(place.fileName)
            && !isSystemFilePathForIgnoringDiagnostics(documentPath))
            return;
        comparisonFile = place.fileName;
    }
    // The document's text reached libclang as UTF-8, whatever the document is saved in.
    if (ownText)
        record.insert(QStringLiteral("encoding"), QStringLiteral("UTF-8"));

    std::vector<Range> ranges;
    const unsigned rangeCount = m_clang.clang_getDiagnosticNumRanges(diagnostic);
    for (unsigned i = 0; i < rangeCount; ++i) {
        const CXSourceRange range = m_clang.clang_getDiagnosticRange(diagnostic, i);
        const SpellingPlace start = spellingPlace(m_clang, m_clang.clang_getRangeStart(range));
        const SpellingPlace end = spellingPlace(m_clang, m_clang.clang_getRangeEnd(range));
        // A range in another file counts its offsets in another text and cannot be joined with
        // this caret.
        if (start.file && !(place.file && m_clang.clang_File_isEqual(start.file, place.file)))
            continue;
        // A range without a real location reads as 0 to 0. Kept, it would stretch a caret at byte
        // 120 into a location covering everything from byte 0.
        if (start.offset == 0 && end.offset == 0 && place.offset != 0)
            continue;
        ranges.emplace_back(start.offset, std::max(end.offset, start.offset) - start.offset);
    }
    const QVariantMap location = locationForDiagnostic(place.offset, ranges);
    record.insert(QStringLiteral("location"), location);

    QVariantList fixes;
    const QString fixFile = ownText ? QString() : place.fileName;
    if (const std::optional<QVariantMap> fix = fixForDiagnostic(diagnostic, ownText, fixFile))
        fixes.append(*fix);

    QVariantList children;
    const CXDiagnosticSet notes = m_clang.clang_getChildDiagnostics(diagnostic);
    const unsigned noteCount = notes ? m_clang.clang_getNumDiagnosticsInSet(notes) : 0;
    for (unsigned i = 0; i < noteCount; ++i) {
        const CXDiagnostic note = m_clang.clang_getDiagnosticInSet(notes, i);
        if (!note)
            continue;
        const SpellingPlace notePlace = spellingPlace(m_clang, m_clang.clang_getDiagnosticLocation(note));
        std::optional<QVariantMap> noteFix;
        // Only a note in the same file may lend its fix-its, as they are read against the same
        // text as the parent's. A note that does becomes a fix described by its own message, and
        // gets no child record.
        if (!comparisonFile.isEmpty() && notePlace.fileName == comparisonFile)
            noteFix = fixForDiagnostic(note, ownText, fixFile);
        if (noteFix) {
            const QString spelling
                = takeUtf8(m_clang, m_clang.clang_getDiagnosticSpelling(note)).value_or(QString());
            if (!spelling.isEmpty())
                noteFix->insert(QStringLiteral("description"), spelling);
            fixes.append(*noteFix);
        } else {
            addDiagnostic(note, children, text, documentPath, true);
        }
        m_clang.clang_disposeDiagnostic(note);
    }
    if (!children.isEmpty())
        record.insert(QStringLiteral("children"), children);
    if (!fixes.isEmpty())
        record.insert(QStringLiteral("fixes"), fixes);
    results.append(record);
}

// Joins the caret with all ranges into one span, and lists the holes relative to the span's start.
// Caret 4 with ranges 6–8 and 10–13 gives offset 4, length 9 and exclusions (1, 1) and (4, 2).
QVariantMap ClangDiagnostics::locationForDiagnostic(Index offset, const std::vector<Range>& ranges)
{
    Range whole(offset, 0);
    for (const Range& range : ranges)
        whole = unionRange(whole, range);
    QVariantMap location = locationMap(whole.location, ranges.empty() ? 0 : whole.length, true);
    if (ranges.empty() || whole.length == 0)
        return location;
    // Bytes between the caret and the ranges that no range covers; the caret's own byte stays.
    QVariantList gaps;
    Index gapStart = -1;
    // Runs one step past the last byte, and the end counts as covered, so a gap still open there
    // is closed. Caret 10 after a range 4–7 gives the exclusion (3, 3).
    for (Index byte = whole.location + 1; byte <= whole.end(); ++byte) {
        const bool covered = byte == whole.end()
            || std::any_of(ranges.cbegin(), ranges.cend(), [byte](const Range& r) { return r.contains(byte); });
        if (!covered && gapStart < 0)
            gapStart = byte;
        if (covered && gapStart >= 0) {
            gaps.append(QVariant::fromValue(Range(gapStart - whole.location, byte - gapStart)));
            gapStart = -1;
        }
    }
    if (!gaps.isEmpty())
        location.insert(QStringLiteral("exclusionRanges"), gaps);
    return location;
}

// Answers one replacement for all fix-its of a diagnostic, or nullopt when it has none. Several
// are merged by copying the untouched source between them, which is why the text is needed.
std::optional<QVariantMap> ClangDiagnostics::fixForDiagnostic(
    Diagnostic diagnostic, const UTF8String* text, const QString& filePathIfTextNull) const
{
    const unsigned count = m_clang.clang_getDiagnosticNumFixIts(diagnostic);
    if (count == 0)
        return std::nullopt;
    const auto fixIt = [this, diagnostic](unsigned index, Range* bytes) {
        CXSourceRange range;
        const QString replacement
            = takeUtf8(m_clang, m_clang.clang_getDiagnosticFixIt(diagnostic, index, &range)).value_or(QString());
        const Index start = spellingPlace(m_clang, m_clang.clang_getRangeStart(range)).offset;
        const Index end = spellingPlace(m_clang, m_clang.clang_getRangeEnd(range)).offset;
        *bytes = Range(start, std::max(end, start) - start);
        return replacement;
    };
    Range firstBytes;
    QString replacement = fixIt(0, &firstBytes);
    const auto inBytes = [&] {
        return QVariantMap { { QStringLiteral("location"), locationMap(firstBytes.location, firstBytes.length, true) },
            { QStringLiteral("replacement"), replacement } };
    };
    // A single fix-it needs no source text, so it stays in bytes and no file is read.
    if (count == 1)
        return inBytes();

    // Declared at this level because `source` may point into it until the function returns.
    std::optional<UTF8String> fileText;
    if (!text && !filePathIfTextNull.isEmpty()) {
        QFile file(filePathIfTextNull);
        if (file.open(QIODevice::ReadOnly))
            fileText = UTF8String::fromUtf8(file.readAll());
    }
    const UTF8String* source = text ? text : fileText ? &*fileText : nullptr;
    if (!source)
        return inBytes();

    // Offsets are clamped since a file read from disk may differ from what was parsed: with 50
    // bytes, 48–58 becomes 48–50. The start goes first because it is the lower bound for the end.
    const auto characters = [source](Range bytes) {
        const Index size = source->utf8Length();
        const Index start = std::clamp<Index>(bytes.location, 0, size);
        const Index end = std::clamp<Index>(bytes.end(), start, size);
        return source->NSRangeFromUTF8Range(Range(start, end - start));
    };
    Range merged = characters(firstBytes);
    // For "if (a = b)" with "(" inserted at 4 and ")" at 9, the loop appends the source "a = b"
    // and then ")", giving "(a = b)" over offset 4, length 5.
    for (unsigned i = 1; i < count; ++i) {
        Range bytes;
        const QString more = fixIt(i, &bytes);
        const Range range = characters(bytes);
        // Overlapping fix-its (libclang orders them ascending and apart) keep nothing in between.
        if (range.location > merged.end())
            replacement += source->toQString(Range(merged.end(), range.location - merged.end()));
        replacement += more;
        merged = unionRange(merged, range);
    }
    // The merged range counts characters of the decoded text, hence the false flag, unlike the
    // byte ranges returned above.
    return QVariantMap { { QStringLiteral("location"), locationMap(merged.location, merged.length, false) },
        { QStringLiteral("replacement"), replacement } };
}

bool ClangDiagnostics::isSystemFilePathForIgnoringDiagnostics(const QString& path)
{
    if (path.startsWith(QLatin1String("/usr/")))
        return true;
    // Matched anywhere in the path, to catch toolchains and SDKs installed outside /usr, such as
    // "/opt/sdk/usr/include/stdio.h".
    for (const char* folder : { "/usr/lib/", "/usr/include/", "/lib/clang/", "/lib/c++/", "/include/c++/" })
        if (path.contains(QLatin1String(folder)))
            return true;
    return false;
}

} // namespace qv
