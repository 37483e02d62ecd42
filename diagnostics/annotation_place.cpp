/*
 * Turns a result's location and fixes, given as variant maps, into character ranges of the
 * document's text. annotationPlace() tries the readings that need least first: a ready Range, a
 * plain character offset, bytes counted in the UTF-8 text, and only then the LocationText that
 * placeText supplies. Exclusions come after the range, since byte exclusions are read against the
 * text it covers. Each fix goes through fixOfRecord(), which makes its own choice between bytes
 * and LocationText and drops a fix that reaches past the text.
 */
#include "diagnostics/annotation_place.h"

#include "diagnostics/caret_highlight.h"
#include "foundation/string_encoded_positions.h"
#include "foundation/string_transforms.h"
#include "foundation/utf8_string.h"

namespace qv {

namespace {

// A start outside the text gives an empty range at its end; otherwise only the length is cut. With
// size 10, (8, 5) becomes (8, 2) and (12, 3) becomes (10, 0).
Range clampedTo(Range range, Index size)
{
    if (range.location < 0 || range.location > size)
        return Range(size, 0);
    return Range(range.location, std::clamp<Index>(range.length, 0, size - range.location));
}

// The range of a location that gives a character offset and nothing that needs the text to read it (byte
// offsets, an end line or column, a caret line to search).
std::optional<Range> characterOffsetRange(const QVariantMap& location, const QVariantMap& record)
{
    if (!location.contains(QStringLiteral("offset")) || location.contains(QStringLiteral("range"))
        || location.value(QStringLiteral("byteOffsets")).toBool() || location.contains(QStringLiteral("endLine"))
        || location.contains(QStringLiteral("endColumn")) || record.contains(QStringLiteral("rangeSearchString")))
        return std::nullopt;
    const qint64 length
        = location.contains(QStringLiteral("length")) ? location.value(QStringLiteral("length")).toLongLong() : 0;
    // Negative numbers become 0 here, but the upper end is left open: the text's length is not
    // known, so the caller has to clamp.
    return Range(std::max<qint64>(location.value(QStringLiteral("offset")).toLongLong(), 0), std::max<qint64>(length, 0));
}

// The bytes of a location that counts bytes of UTF-8 from the text's start and needs nothing else of the
// text to be read (no caret line to search).
std::optional<Range> utf8ByteRange(const QVariantMap& location, const QVariantMap& record, const TextEncoding& encoding)
{
    if (encoding.builtIn() != QStringConverter::Utf8 || !location.value(QStringLiteral("byteOffsets")).toBool()
        || !location.contains(QStringLiteral("offset")) || location.contains(QStringLiteral("range"))
        || record.contains(QStringLiteral("rangeSearchString")))
        return std::nullopt;
    const qint64 length
        = location.contains(QStringLiteral("length")) ? location.value(QStringLiteral("length")).toLongLong() : 0;
    return Range(std::max<qint64>(location.value(QStringLiteral("offset")).toLongLong(), 0), std::max<qint64>(length, 0));
}

// The characters of a location's bytes in the UTF-8 text, as a walk over the characters finds them: a byte
// inside a character counts from that character's start (also inside one of a surrogate pair), and the
// length from there.
Range rangeOfUtf8Bytes(const UTF8String& text, Range bytes)
{
    const Index size = text.utf8Length();
    const auto place = [&](Index byte) {
        Index at = text.utf16Offset(byte);
        // An offset between the halves of a surrogate pair steps back to the high one, so that a
        // range never splits the pair.
        if (at > 0 && at < text.length() && QChar::isLowSurrogate(text.characterAt(at))
            && QChar::isHighSurrogate(text.characterAt(at - 1)))
            --at;
        return at;
    };
    const Index start = place(std::min(bytes.location, size));
    // The length counts from the first byte of the starting character, not from the byte given. In
    // "aéb" the bytes (2, 2) start inside "é", so the start is character 1 and `from` is byte 1;
    // the end is then byte 3, character 2, and the range is (1, 1). Capping the length at `size -
    // from` keeps the end within the text.
    const Index from = text.utf8Offset(start);
    return Range(start, place(from + std::min(bytes.length, size - from)) - start);
}

// A fix is either an edit, known by its location map, or a custom action, known by a callable
// block and a title. A location map decides it: when its range fails, the block is not tried.
std::optional<AnnotationFix> fixOfRecord(const QVariantMap& fix, const QString& message, const TextEncoding& encoding,
    const PlaceText& placeText, const UTF8String* utf8)
{
    if (fix.value(QStringLiteral("location")).typeId() == QMetaType::QVariantMap) {
        const QVariantMap location = fix.value(QStringLiteral("location")).toMap();
        const std::optional<Range> bytes = utf8 ? utf8ByteRange(location, {}, encoding) : std::nullopt;
        // `bytes` is set only when `utf8` is given, so a null `located` means `utf8` can be
        // dereferenced below. placeText is not called for a fix that its bytes can place.
        LocationText* located = bytes ? nullptr : &placeText();
        const Index textLength = located ? located->text().size() : utf8->length();
        const Range fixRange = located ? located->rangeOf(location, encoding) : rangeOfUtf8Bytes(*utf8, *bytes);
        if (!fixRange.isValid() || fixRange.end() > textLength)
            return std::nullopt;
        AnnotationFix made;
        made.range = fixRange;
        // A missing replacement stays unset, which differs from an empty one: only the empty one
        // is described as a removal below.
        if (fix.contains(QStringLiteral("replacement")))
            made.replacement = fix.value(QStringLiteral("replacement")).toString();
        made.informative
            = stringByCapitalizingFirstCharacterIfEnglishWord(fix.value(QStringLiteral("description")).toString());
        bool described = false;
        // Without a description, one is composed from the edit, unless the message already holds
        // the text it would tell. Replacing "foo" with "bar" gives "Replace 'foo' with 'bar'", but
        // nothing when the message contains "bar".
        if (made.informative.isEmpty()) {
            const QString replaced = located ? located->text().mid(fixRange.location, fixRange.length)
                                             : utf8->toQString(fixRange);
            const QString with = made.replacement.value_or(QString());
            if (fixRange.length == 0 && !with.isEmpty() && !message.contains(with))
                made.informative = QStringLiteral("Insert '%1'").arg(with);
            else if (fixRange.length > 0 && !with.isEmpty() && !message.contains(with))
                made.informative = QStringLiteral("Replace '%1' with '%2'").arg(replaced, with);
            else if (fixRange.length > 0 && made.replacement && with.isEmpty() && !message.contains(replaced))
                made.informative = QStringLiteral("Remove '%1'").arg(replaced);
            described = !made.informative.isEmpty();
        }
        made.title = stringByCapitalizingFirstCharacterIfEnglishWord(fix.value(QStringLiteral("title")).toString());
        if (made.title.isEmpty())
            made.title = QStringLiteral("Fix");
        // Only a description composed here gives 3; one from the record, or none at all, gives 0.
        made.visibility = described ? 3 : 0;
        return made;
    }
    if (fix.value(QStringLiteral("block")).canConvert<std::function<void()>>() && fix.contains(QStringLiteral("title"))) {
        AnnotationFix custom;
        custom.type = EditorAnnotationActionType::Custom;
        custom.title = fix.value(QStringLiteral("title")).toString();
        custom.informative = fix.value(QStringLiteral("description")).toString();
        custom.range = Range(0, 0);
        custom.block = fix.value(QStringLiteral("block")).value<std::function<void()>>();
        return custom;
    }
    return std::nullopt;
}

} // namespace

TextEncoding encodingOfRecord(const QVariantMap& record, const TextEncoding& documentEncoding)
{
    const QString named = record.value(QStringLiteral("encoding")).toString();
    if (!named.isEmpty()) {
        // A name that TextEncoding does not know falls through to the document's encoding, as an
        // empty one does.
        if (const std::optional<TextEncoding> encoding = TextEncoding::named(named))
            return *encoding;
    }
    return documentEncoding;
}

AnnotationPlace annotationPlace(const QVariantMap& location, const QVariantList& fixes, const QVariantMap& record,
    const QString& message, const TextEncoding& encoding, Index textLength, const PlaceText& placeText,
    const UTF8String* utf8)
{
    const std::optional<Range> bytes = utf8 ? utf8ByteRange(location, record, encoding) : std::nullopt;
    AnnotationPlace place;
    const QVariant given = location.value(QStringLiteral("range"));
    if (given.userType() == qMetaTypeId<Range>() && given.value<Range>().isValid()) {
        place.range = clampedTo(given.value<Range>(), textLength);
    } else if (const std::optional<Range> offset = characterOffsetRange(location, record)) {
        place.range = clampedTo(*offset, textLength);
    } else if (bytes) {
        // No clamping here: the conversion already keeps both ends within the text.
        place.range = rangeOfUtf8Bytes(*utf8, *bytes);
    } else {
        LocationText& located = placeText();
        const QString& text = located.text();
        place.range = located.rangeOf(location, encoding);
        const QString searchText = record.value(QStringLiteral("rangeSearchString")).toString();
        if (!searchText.isEmpty()) {
            const Range range = place.range;
            // The case of 0 is kept apart because lastIndexOf takes a start of -1 as the last
            // character and would search the whole text. With no line break before the range, -1 +
            // 1 gives 0.
            const qsizetype lineStart = range.location == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), range.location - 1) + 1;
            // Starting at the range's last character lets a range that includes its line break end
            // there: in "ab\ncd" the range (0, 3) searches from 2 and gives the line "ab". The max
            // keeps an empty range from searching before its start.
            qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), std::max<Index>(range.end() - 1, range.location));
            if (lineEnd < 0)
                lineEnd = text.size();
            QList<Range> gaps;
            // The marked range counts from the line's start, hence `lineStart` is added back. When
            // nothing is marked, the range found from the location stands.
            const Range marked = asciiHighlightedRange(text.mid(lineStart, lineEnd - lineStart), searchText, &gaps);
            if (marked.isValid()) {
                place.range = clampedTo(Range(lineStart + marked.location, marked.length), text.size());
                if (!gaps.isEmpty())
                    place.exclusions = gaps;
            }
        }
    }

    // Gaps found from the search string take precedence over the location's own exclusion ranges.
    if (!place.exclusions && location.value(QStringLiteral("exclusionRanges")).typeId() == QMetaType::QVariantList) {
        const bool countsBytes = location.value(QStringLiteral("byteOffsets")).toBool();
        QString own;
        // The range's text is fetched only when byte exclusions have to be converted against it,
        // and from `utf8` when there is one, which spares the call to placeText.
        if (countsBytes && place.range.isValid() && place.range.length > 0)
            own = utf8 ? utf8->toQString(place.range) : placeText().text().mid(place.range.location, place.range.length);
        place.exclusions = exclusionsOfLocation(location, place.range, own, encoding);
        place.exclusionsCountBytesOfRange = countsBytes;
    }

    for (const QVariant& value : fixes) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        // Fixes that cannot be placed are left out, so positions in `place.fixes` need not match
        // those in `fixes`, though the order is kept.
        if (std::optional<AnnotationFix> fix = fixOfRecord(value.toMap(), message, encoding, placeText, utf8))
            place.fixes.append(std::move(*fix));
    }
    return place;
}

// `own` is the text that `range` covers, and byte gaps are converted within it, not within the
// whole document. It is not read when the gaps count characters or the range is empty; they are
// then returned as given. Values that are not a Range are skipped, so the list may come back
// empty.
QList<Range> exclusionsOfLocation(const QVariantMap& location, Range range, const QString& own, const TextEncoding& encoding)
{
    QList<Range> given;
    const bool bytes = location.value(QStringLiteral("byteOffsets")).toBool();
    for (const QVariant& value : location.value(QStringLiteral("exclusionRanges")).toList()) {
        if (value.userType() != qMetaTypeId<Range>())
            continue;
        const Range gap = value.value<Range>();
        given.append(bytes && range.length > 0 ? rangeOfByteRange(own, gap, encoding) : gap);
    }
    return given;
}

} // namespace qv
