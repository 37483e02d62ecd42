// An edited MutableUTF8String keeps a gap in its bytes and a pending shift in its offset map; every reader
// must see the text as if it had neither.
// The edits and reads here are checked against the same edits on a QString.

#include "foundation/mutable_utf8_string.h"
#include "foundation/string_lines.h"

#include <QThread>

#include <gtest/gtest.h>

#include <random>

namespace qv {
namespace {

const QString pieces[] = { QStringLiteral("a"), QStringLiteral("xyz "), QStringLiteral("\u00E9"),
    QStringLiteral("\u4E2D"), QString::fromUcs4(U"\U0001F600"), QStringLiteral("\n"), QStringLiteral("\r\n"),
    QStringLiteral("\r"), QStringLiteral("\u2028"), QStringLiteral("\u0085") };

// Every read the text system makes of a string, compared at `at` with the model.
void expectReadsAgree(const MutableUTF8String& s, const QString& model, Index at, const char* when)
{
    SCOPED_TRACE(when);
    ASSERT_EQ(s.length(), model.size());
    ASSERT_EQ(s.utf8Length(), model.toUtf8().size());
    if (model.isEmpty())
        return;
    at = std::clamp<Index>(at, 0, model.size() - 1);
    // Ten units around `at`, whole characters.
    Index from = std::max<Index>(0, at - 5), to = std::min<Index>(model.size(), at + 5);
    from -= from > 0 && model.at(from).isLowSurrogate() ? 1 : 0;
    to += to < model.size() && model.at(to).isLowSurrogate() ? 1 : 0;
    const Range around(from, to - from);
    EXPECT_EQ(s.characterAt(at), model.at(at).unicode());
    EXPECT_EQ(s.toQString(around), model.mid(around.location, around.length));
    Index a[3], b[3];
    getLineStart(model, &a[0], &a[1], &a[2], { at, 1 });
    s.getLineStart(&b[0], &b[1], &b[2], { at, 1 });
    EXPECT_EQ(QList<Index>(b, b + 3), QList<Index>(a, a + 3)) << "line of " << at;
    EXPECT_EQ(s.lineEnd({ at, 0 }), [&] {
        Index end = 0;
        getLineStart(model, nullptr, &end, nullptr, { at, 0 });
        return end;
    }());
    const Range bytes = s.UTF8RangeFromNSRange(around);
    EXPECT_EQ(s.NSRangeFromUTF8Range(bytes), around);
    const UTF8String piece = s.substringWithRange(around);
    EXPECT_EQ(piece, model.mid(around.location, around.length));
    const std::span<const Index> pieceMap = piece.offsetMap();
    const UTF8String fresh(model.mid(around.location, around.length));
    const std::span<const Index> freshMap = fresh.offsetMap();
    EXPECT_TRUE(std::equal(pieceMap.begin(), pieceMap.end(), freshMap.begin(), freshMap.end()));
    EXPECT_EQ(QByteArray(s.bytesForUTF8Range(bytes) + bytes.location, bytes.length),
        model.mid(around.location, around.length).toUtf8());
    // A byte search for the text around `at` finds it there or earlier.
    const UTF8String needle(model.mid(around.location, around.length));
    const Range hit = s.rangeOfUTF8String(needle, {}, { 0, s.utf8Length() });
    ASSERT_TRUE(hit.isValid());
    EXPECT_LE(hit.location, bytes.location);
}

TEST(MutableUTF8StringGap, EditsAndReadsAtTheGapsEdgesMatchAQString)
{
    // Small edits around a moving caret (as typing does, crossing the gap's edges on both sides),
    // sometimes far away or over the whole text, each followed by reads next to the gap and away from it.
    for (unsigned seed : { 1u, 2u, 3u, 4u }) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        QString model;
        for (int i = 0; i < 300; ++i)
            model += pieces[random() % std::size(pieces)];
        MutableUTF8String s(model);
        if (seed % 2)
            s.makeMap();
        Index caret = model.size() / 2;
        for (int step = 0; step < 1500; ++step) {
            const unsigned kind = random() % 20;
            Index location = kind == 0 ? Index(random() % (model.size() + 1))
                                       : std::clamp<Index>(caret + Index(random() % 7) - 3, 0, model.size());
            Index length = kind < 16 ? 0 : Index(random() % 6);
            if (kind == 19 && step % 200 == 19)
                length = model.size(); // the whole text
            location = std::min<Index>(location, model.size());
            length = std::min<Index>(length, model.size() - location);
            QString replacement;
            for (unsigned n = random() % 3; n > 0; --n)
                replacement += pieces[random() % std::size(pieces)];
            // Edits that cut a surrogate pair leave U+FFFD for the half outside, as the string does.
            const auto low = [&](Index i) { return i > 0 && i < model.size() && model.at(i).isLowSurrogate(); };
            QString expected = replacement;
            Index from = location, to = location + length;
            if (low(from))
                expected.prepend(QChar::ReplacementCharacter), --from;
            if (low(to))
                expected.append(QChar::ReplacementCharacter), ++to;
            s.replaceCharactersInRange({ location, length }, replacement);
            model.replace(from, to - from, expected);
            caret = std::min<Index>(from + expected.size(), model.size());
            expectReadsAgree(s, model, caret, "at the edit");
            expectReadsAgree(s, model, caret - 1, "before the edit");
            expectReadsAgree(s, model, Index(random() % (model.size() + 1)), "anywhere");
            if (HasFatalFailure() || HasNonfatalFailure()) {
                ADD_FAILURE() << "step " << step;
                return;
            }
        }
        EXPECT_EQ(s.toQString(), model);
        EXPECT_EQ(s.getLinesWithRange({ 0, s.length() }), getLinesWithRange(model, { 0, model.size() }));
        EXPECT_EQ(s, UTF8String(model));
        EXPECT_EQ(s.utf8(), model.toUtf8());
        const UTF8String fresh(model);
        const std::span<const Index> map = s.offsetMap();
        const std::span<const Index> freshMap = fresh.offsetMap();
        EXPECT_TRUE(std::equal(map.begin(), map.end(), freshMap.begin(), freshMap.end()));
    }
}

TEST(MutableUTF8StringGap, TypingIntoALargeTextGrowsTheGapManyTimesAndKeepsTheText)
{
    // A text of a megabyte set whole, as an opened file is, then typed into in the middle (far more than
    // one growth of the gap holds), at the start and at the end, with a paste in between.
    QString model;
    for (int line = 0; model.size() < 1'000'000; ++line)
        model += QStringLiteral("line %1 of the text, with \u00E9 and \u4E2D in it\n").arg(line);
    MutableUTF8String s;
    s.setString(model);
    const QString paste(30'000, QLatin1Char('p'));
    for (const char* place : { "middle", "start", "end" }) {
        SCOPED_TRACE(place);
        const Index at = place[0] == 'm' ? model.size() / 2 : place[0] == 's' ? 0 : model.size();
        const QString before = model.left(at), after = model.mid(at);
        QString typed;
        const auto check = [&](const char* when) {
            model = before + typed + after;
            expectReadsAgree(s, model, at + typed.size(), when);
            expectReadsAgree(s, model, at + typed.size() - 1, when);
        };
        for (int key = 0; key < 12'000; ++key) {
            const QString letter = key % 97 == 96 ? QStringLiteral("\n")
                : key % 13 == 0                   ? QStringLiteral("\u00E9")
                                                  : QStringLiteral("a");
            s.insertString(letter, at + typed.size());
            typed += letter;
            if (key == 6'000) {
                s.insertString(paste, at + typed.size());
                typed += paste;
            }
            if (key % 2'999 == 0)
                check("while typing");
        }
        // Deleting some of what was typed.
        s.deleteCharactersInRange({ at + typed.size() - 30, 30 });
        typed.chop(30);
        check("after deleting");
    }
    EXPECT_EQ(s.toQString(), model);
    EXPECT_EQ(s, UTF8String(model));
}

TEST(MutableUTF8StringGap, CopiesTakenBetweenEditsKeepTheirTextAndAreReadOnOtherThreads)
{
    QString model;
    for (int i = 0; i < 2000; ++i)
        model += pieces[i % std::size(pieces)];
    MutableUTF8String s(model);
    QList<std::pair<UTF8String, QString>> copies;
    for (int i = 0; i < 200; ++i) {
        const Index at = model.size() / 2 + (i % 5);
        s.insertString(QStringLiteral("\u00E9q"), at);
        model.insert(at, QStringLiteral("\u00E9q"));
        if (i % 20 == 0) {
            copies.append({ UTF8String(s), model });
            // A move keeps the gap; reading the moved string must still see the text.
            MutableUTF8String moved = std::move(s);
            s = std::move(moved);
        }
    }
    EXPECT_EQ(s.toQString(), model);
    // Readers on other threads see each copy as it was when taken, while the owner edits on.
    QList<QThread*> readers;
    std::atomic<int> wrong = 0;
    for (const auto& [copy, text] : copies)
        readers.append(QThread::create([&wrong, copy = copy, text = text] {
            for (Index i = 0; i < copy.length(); i += 7)
                wrong += copy.characterAt(i) != text.at(i).unicode();
            wrong += copy.toQString() != text;
            wrong += copy.lineEnd({ copy.length() / 2, 0 }) < copy.length() / 2;
        }));
    for (QThread* reader : readers)
        reader->start();
    for (int i = 0; i < 200; ++i)
        s.insertString(QStringLiteral("x"), model.size() / 3);
    for (QThread* reader : readers) {
        reader->wait();
        delete reader;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(MutableUTF8StringGap, BytesAreContiguousAndStayValidUntilTheNextEdit)
{
    MutableUTF8String s(QStringLiteral("abc\u00E9def\nghi"));
    s.insertString(QStringLiteral("XY"), 4); // leaves a gap after "abc\u00E9XY"
    const char* bytes = s.bytes();
    EXPECT_EQ(QByteArray(bytes), QStringLiteral("abc\u00E9XYdef\nghi").toUtf8());
    // Reads that follow do not move the text under the pointer.
    s.characterAt(8);
    s.lineEnd({ 2, 0 });
    s.toQString({ 3, 6 });
    EXPECT_EQ(s.bytes(), bytes);
    EXPECT_EQ(QByteArray(bytes), QStringLiteral("abc\u00E9XYdef\nghi").toUtf8());
    // Overwriting in place and replacing a byte work across the gap.
    s.insertString(QStringLiteral("+"), 2);
    s.replaceCharactersInRange({ 0, 6 }, '-');
    s.replaceCharacter('g', 'G', { 0, s.length() });
    EXPECT_EQ(s, UTF8String(QStringLiteral("------Ydef\nGhi")));
}

TEST(MutableUTF8StringGap, AMutableCopyOfAnEditedStringHasItsTextAndMapAndGoesItsOwnWay)
{
    // Copies made to be written (a parse's masked text) are taken between edits, with the gap inside
    // the original, its map built or not, and a shift pending in it; each is checked against the model,
    // then the copy and the original are edited apart.
    for (const bool map : { false, true }) {
        SCOPED_TRACE(map);
        std::mt19937 random(map ? 7 : 8);
        QString model;
        for (int i = 0; i < 400; ++i)
            model += pieces[random() % std::size(pieces)];
        MutableUTF8String s(model);
        if (map)
            s.makeMap();
        for (int round = 0; round < 30; ++round) {
            const Index at = Index(random() % (model.size() + 1));
            for (int key = 0; key < 3; ++key) {
                const QString letter = pieces[random() % std::size(pieces)];
                const Index where = std::min<Index>(at + key, model.size());
                if (where > 0 && where < model.size() && model.at(where).isLowSurrogate())
                    continue;
                s.insertString(letter, where);
                model.insert(where, letter);
            }
            MutableUTF8String copy = s.mutableUTF8StringCopy();
            EXPECT_FALSE(copy.isSharedWith(s));
            expectReadsAgree(copy, model, at, "the copy");
            const UTF8String fresh(model);
            const std::span<const Index> copyMap = copy.offsetMap();
            const std::span<const Index> freshMap = fresh.offsetMap();
            EXPECT_TRUE(std::equal(copyMap.begin(), copyMap.end(), freshMap.begin(), freshMap.end()));

            QString copyModel = model;
            copy.replaceCharactersInRange({ 0, std::min<Index>(3, copy.length()) }, char(0x1A));
            copyModel.replace(0, std::min<Index>(3, copyModel.size()), QString(std::min<Index>(3, copyModel.size()), QChar(0x1A)));
            s.insertString(QStringLiteral("\u4E2D"), 0);
            model.insert(0, QStringLiteral("\u4E2D"));
            EXPECT_EQ(copy.toQString(), copyModel);
            expectReadsAgree(s, model, at, "the original after the copy");
            if (HasFailure())
                return;
        }
    }
}

// A search over a range the gap lies in reads the bytes on both of its sides and across it: a needle
// wholly before, across at each split, wholly after, and absent, found where a QString finds it.
TEST(MutableUTF8StringGap, SearchesFindNeedlesOnBothSidesOfTheGapAndAcrossIt)
{
    const QString base = QStringLiteral("one <# two \u00E9 three #> four <#");
    for (Index caret = 1; caret < base.size(); ++caret) {
        if (base.at(caret).isLowSurrogate())
            continue;
        SCOPED_TRACE(caret);
        MutableUTF8String s(base);
        // An insertion and its removal leave the text as it was and the gap at the caret.
        s.replaceCharactersInRange({ caret, 0 }, QStringLiteral("x"));
        s.replaceCharactersInRange({ caret, 1 }, QString());
        for (const QString& needle : { QStringLiteral("<#"), QStringLiteral("#>"), QStringLiteral("\u00E9 t"),
                 QStringLiteral("four <#"), QStringLiteral("one"), QStringLiteral("absent") }) {
            const qsizetype at = base.indexOf(needle);
            const Range hit = s.rangeOfUTF8String(UTF8String(needle), {}, { 0, s.utf8Length() });
            if (at < 0) {
                EXPECT_FALSE(hit.isValid()) << needle.toStdString();
                continue;
            }
            EXPECT_EQ(hit, s.UTF8RangeFromNSRange({ at, needle.size() })) << needle.toStdString();
        }
        // From past the first marker, the next one.
        const Range second = s.rangeOfUTF8String(UTF8String(QStringLiteral("<#")), {}, { 5, s.utf8Length() - 5 });
        EXPECT_EQ(second, s.UTF8RangeFromNSRange({ base.lastIndexOf(QStringLiteral("<#")), 2 }));
    }
}

} // namespace
} // namespace qv
