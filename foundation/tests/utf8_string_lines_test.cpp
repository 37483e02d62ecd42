#include "foundation/mutable_utf8_string.h"
#include "foundation/string_lines.h"
#include "foundation/utf8_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <tuple>

namespace qv {
namespace {

UTF8String u8(const QString& text)
{
    return UTF8String(text);
}

TEST(UTF8StringLines, LineEndFromTheBytes)
{
    const UTF8String crlf = u8(QStringLiteral("a\r\nb"));
    EXPECT_EQ(crlf.lineEnd({ 2, 0 }), 3);
    EXPECT_EQ(crlf.lineEnd({ 0, 1 }), 3);
    EXPECT_EQ(crlf.lineEnd({ 3, 1 }), 4);
    EXPECT_EQ(u8(QStringLiteral("\u00E9\u2029x")).lineEnd({ 0, 0 }), 2);
    EXPECT_EQ(u8(QStringLiteral("\u00E9\u0085x")).lineEnd({ 0, 0 }), 2);
    EXPECT_EQ(u8(QStringLiteral("\u4E2D\u2028")).utf8LineRangeForRange({ 0, 0 }), Range(0, 6));
    EXPECT_THROW(crlf.lineEnd({ 4, 1 }), RangeException);
}

TEST(UTF8StringLines, AgreesWithTheUTF16LineBoundsEverywhere)
{
    const QString mixed = QStringLiteral("ab\r\n\u00E9\rx\u2028\n\u0085") + QString::fromUcs4(U"\U0001F600")
        + QStringLiteral("\r\n\n\u4E2D end");
    // Texts that end with each kind of terminator, where the last line is empty.
    for (const QString& text : { mixed, QStringLiteral("\n"), QStringLiteral("a\r\n"), QStringLiteral("\r"),
             QStringLiteral("x\u2029"), QStringLiteral("\u00E9\u0085"), QString(mixed + QStringLiteral("\r\n")),
             // Long ASCII runs, read eight bytes at a time, before terminators at every alignment.
             QStringLiteral("0123456789abcdefghij\r\nklmnopqrstuvwxyz012345\u2028ABCDEFGHIJ\u00E9KLMNOPQRSTUVW\n\n"
                            "XYZ0123\r456789abcdefghi\u0085jklmnopqrs") }) {
        SCOPED_TRACE(text.toStdString());
        const UTF8String s(text);
        const MutableUTF8String m(text);
        for (Index loc = 0; loc <= text.size(); ++loc)
            for (Index len = 0; loc + len <= text.size() && len < 4; ++len) {
                SCOPED_TRACE(Range(loc, len).toString().toStdString());
                Index a[3], b[3], c[3], d[3];
                getLineStart(text, &a[0], &a[1], &a[2], { loc, len });
                s.getLineStart(&b[0], &b[1], &b[2], { loc, len });
                m.getLineStart(&c[0], &c[1], &c[2], { loc, len });
                s.getUtf8LineStart(&d[0], &d[1], &d[2], s.UTF8RangeFromNSRange({ loc, len }));
                for (int i = 0; i < 3; ++i) {
                    EXPECT_EQ(b[i], a[i]) << i;
                    EXPECT_EQ(c[i], a[i]) << i;
                    EXPECT_EQ(s.NSRangeFromUTF8Range({ d[i], 0 }).location, a[i]) << i;
                }
                EXPECT_EQ(s.lineEnd({ loc, len }), a[1]);
            }
        EXPECT_EQ(s.getLinesWithRange({ 0, s.length() }), getLinesWithRange(text, { 0, text.size() }));
    }
    // After the final terminator: an empty last line, its contents ending where it starts.
    Index start = -1, end = -1, contentsEnd = -1;
    UTF8String(QStringLiteral("\n")).getLineStart(&start, &end, &contentsEnd, { 1, 0 });
    EXPECT_EQ((std::array { start, end, contentsEnd }), (std::array<Index, 3> { 1, 1, 1 }));
}

TEST(UTF8StringLines, LongRunsAgreeWithTheUTF16LineBoundsAroundAnEdit)
{
    // Runs longer than the 32-byte blocks the scans skip, broken by each terminator and by non-ASCII
    // characters that end no line.
    const QString text = QString(40, u'a') + QStringLiteral("\r\n") + QString(33, u'b') + QStringLiteral("\u2028")
        + QString(37, u'c') + QStringLiteral("\u00E9") + QString(45, u'd') + QStringLiteral("\u0085")
        + QString(64, u'e') + QStringLiteral("\u4E2D") + QString(70, u'f') + QStringLiteral("\r") + QString(31, u'g')
        + QStringLiteral("\u2029") + QString(96, u'h') + QStringLiteral("\n");
    // The same text with its gap at several places, as typing leaves it.
    for (Index at : { Index(0), Index(17), Index(100), Index(257), text.size() }) {
        SCOPED_TRACE(at);
        MutableUTF8String m(text);
        QString expected = text;
        m.replaceCharactersInRange({ at, 0 }, QStringView(u"z"));
        expected.insert(at, u'z');
        for (Index loc = 0; loc <= expected.size(); ++loc) {
            Index a[3], b[3];
            getLineStart(expected, &a[0], &a[1], &a[2], { loc, 0 });
            m.getLineStart(&b[0], &b[1], &b[2], { loc, 0 });
            EXPECT_EQ((std::array { b[0], b[1], b[2] }), (std::array { a[0], a[1], a[2] })) << loc;
        }
    }
}

TEST(UTF8StringLines, LongLinesAreRememberedAndEditsForgetThem)
{
    MutableUTF8String s(QString(1200, u'x') + QStringLiteral("\nshort\n"));
    EXPECT_EQ(s.lineEnd({ 0, 0 }), 1201);
    EXPECT_EQ(s.lineEnd({ 700, 0 }), 1201);
    // An edit inside the remembered line must not be answered from the memo.
    s.replaceCharactersInRange({ 500, 1 }, QStringView(u"\n"));
    EXPECT_EQ(s.lineEnd({ 700, 0 }), 1201);
    EXPECT_EQ(s.lineEnd({ 10, 0 }), 501);

    // A copy shares the memo of the text it shares; the owner's edit leaves the copy's answers right.
    MutableUTF8String owner(QString(1500, u'y') + QStringLiteral("\n"));
    EXPECT_EQ(owner.lineEnd({ 0, 0 }), 1501);
    const UTF8String snapshot = owner;
    owner.replaceCharactersInRange({ 10, 0 }, QStringView(u"\n"));
    EXPECT_EQ(snapshot.lineEnd({ 20, 0 }), 1501);
    EXPECT_EQ(owner.lineEnd({ 0, 0 }), 11);

    // An end found from the middle of a line says nothing of where the line starts.
    const UTF8String middle(QStringLiteral("ab\n") + QString(3000, u'm'));
    EXPECT_EQ(middle.lineEnd({ 500, 0 }), 3003);
    Index start = -1;
    middle.getLineStart(&start, nullptr, nullptr, { 2000, 0 });
    EXPECT_EQ(start, 3);
}

// Typing in a long line keeps what was found of its bounds; every edit must still leave the bounds of
// every line as a fresh scan of the edited text finds them.
TEST(UTF8StringLines, EditsInALongLineLeaveItsBoundsRight)
{
    const QString longLine = QString(3000, u'x');
    const QString texts[] = {
        longLine, // the whole text one line
        QStringLiteral("ab\r") + longLine + QStringLiteral("\r\nshort\n"), // after a CR, ended by CR LF
        QStringLiteral("\u00E9\n") + longLine + QStringLiteral("\u2028z"), // non-ASCII, ended by U+2028
        QStringLiteral("ab\r") + longLine + QStringLiteral("\nz"), // emptied, its LF joins the CR before it
    };
    struct Edit {
        const char* name;
        int where; // 0 the long line's start, 1 its middle, 2 its end (before its terminator)
        Index replaced;
        const char16_t* text;
    };
    const Edit edits[] = {
        { "letter at the start", 0, 0, u"a" },
        { "letter in the middle", 1, 0, u"a" },
        { "letter at the end", 2, 0, u"a" },
        { "non-ASCII in the middle", 1, 0, u"\u4E2D" },
        { "deletion at the start", 0, 1, u"" },
        { "deletion in the middle", 1, 5, u"" },
        { "deletion at the end", 2, 1, u"" },
        { "newline at the start", 0, 0, u"\n" },
        { "newline in the middle", 1, 0, u"\n" },
        { "newline at the end", 2, 0, u"\n" },
        { "CR in the middle", 1, 0, u"\r" },
        { "line separator in the middle", 1, 1, u"\u2028" },
        { "paste of two lines in the middle", 1, 2, u"pq\r\nrs" },
        { "deletion of the terminator", 2, 1, u"" },
        { "deletion of the whole line", 0, 3000, u"" },
        { "LF right after the line", 3, 0, u"\n" },
    };
    for (const QString& text : texts) {
        const Index lineStart = text.indexOf(longLine);
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(edit.name) + " in " + QString(text).replace(longLine, "<long>").toStdString());
            const Index at = lineStart + std::array<Index, 4> { 0, 1500, 3000, 3001 }[std::size_t(edit.where)];
            if (at + edit.replaced > text.size())
                continue;
            MutableUTF8String m(text);
            // Found before the edit: the long line's start and end from its middle (both remembered).
            Index start = -1, end = -1;
            m.getLineStart(&start, &end, nullptr, { lineStart + 1000, 0 });
            ASSERT_EQ(start, lineStart);
            QString expected = text;
            expected.replace(at, edit.replaced, QString::fromUtf16(edit.text));
            m.replaceCharactersInRange({ at, edit.replaced }, QStringView(edit.text));
            // Typing a few letters more, as keys do, each answered before the next.
            for (int key = 0; key < 3; ++key) {
                // Inside the line first: a look-up elsewhere could mend a wrong memo before it is read.
                for (Index loc : { lineStart + 1200, at, lineStart + 1, lineStart, expected.size() - 1, expected.size(),
                         Index(0) }) {
                    loc = std::clamp<Index>(loc, 0, expected.size());
                    Index a[3], b[3];
                    getLineStart(expected, &a[0], &a[1], &a[2], { loc, 0 });
                    m.getLineStart(&b[0], &b[1], &b[2], { loc, 0 });
                    ASSERT_EQ((std::array { b[0], b[1], b[2] }), (std::array { a[0], a[1], a[2] }))
                        << "at " << loc << " after " << key << " more keys";
                    ASSERT_EQ(m.lineEnd({ loc, 0 }), a[1]);
                }
                const Index typed = std::min<Index>(lineStart + 700, expected.size());
                m.replaceCharactersInRange({ typed, 0 }, QStringView(u"k"));
                expected.insert(typed, u'k');
            }
            EXPECT_EQ(m.getLinesWithRange({ 0, m.length() }), getLinesWithRange(expected, { 0, expected.size() }));
        }
    }
}

// Edits elsewhere move a remembered line; single-byte replacements of CR or LF drop it.
TEST(UTF8StringLines, RememberedLinesFollowEditsAroundThem)
{
    const QString text = QStringLiteral("one\ntwo\n") + QString(2000, u'y') + QStringLiteral("\nthree\r\n");
    struct Step {
        const char* name;
        std::function<void(MutableUTF8String&, QString&)> edit;
    };
    const Step steps[] = {
        { "insertion before",
            [](MutableUTF8String& m, QString& e) {
                m.insertString(QStringView(u"\u00E9\u00E9"), 1);
                e.insert(1, QStringLiteral("\u00E9\u00E9"));
            } },
        { "line break before",
            [](MutableUTF8String& m, QString& e) {
                m.insertString(QStringView(u"\n"), 2);
                e.insert(2, u'\n');
            } },
        { "terminator before removed",
            [](MutableUTF8String& m, QString& e) {
                m.deleteCharactersInRange({ 7, 1 });
                e.remove(7, 1);
            } },
        { "insertion after",
            [](MutableUTF8String& m, QString& e) {
                m.insertString(QStringView(u"zz"), m.length() - 1);
                e.insert(e.size() - 1, QStringLiteral("zz"));
            } },
        { "blanking a run",
            [](MutableUTF8String& m, QString& e) {
                m.replaceCharactersInRange({ 100, 10 }, ' ');
                e.replace(100, 10, QString(10, u' '));
            } },
        { "blanking with LF",
            [](MutableUTF8String& m, QString& e) {
                m.replaceCharactersInRange({ 200, 1 }, '\n');
                e.replace(200, 1, QStringLiteral("\n"));
            } },
        { "y becomes CR",
            [](MutableUTF8String& m, QString& e) {
                m.replaceCharacter('y', '\r', { 1500, 3 });
                e.replace(1500, 3, QStringLiteral("\r\r\r"));
            } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        MutableUTF8String m(text);
        QString expected = text;
        Index start = -1;
        m.getLineStart(&start, nullptr, nullptr, { 1900, 0 });
        ASSERT_EQ(start, 8);
        step.edit(m, expected);
        ASSERT_EQ(m.toQString(), expected);
        // From the end back: a look-up of an earlier line could mend a wrong memo before it is read.
        for (Index loc = expected.size(); loc >= 0; loc -= loc < 20 || loc > expected.size() - 20 ? 1 : 97) {
            Index a[3], b[3];
            getLineStart(expected, &a[0], &a[1], &a[2], { loc, 0 });
            m.getLineStart(&b[0], &b[1], &b[2], { loc, 0 });
            ASSERT_EQ((std::array { b[0], b[1], b[2] }), (std::array { a[0], a[1], a[2] })) << "at " << loc;
        }
    }
}

TEST(UTF8StringLines, RepeatedLinesOfALongStringComeFromTheMemo)
{
    QString text;
    for (int i = 0; i < 100; ++i)
        text += QStringLiteral("line \u00E9\n");
    const UTF8String s(text);
    const QList<Range> first = s.getLinesWithRange({ 0, s.length() });
    const QList<Range> second = s.getLinesWithRange({ 0, s.length() });
    EXPECT_EQ(first.constData(), second.constData()) << "the same result object";
    EXPECT_EQ(first.size(), 101);
    EXPECT_EQ(s.getLinesWithRange({ 0, s.length() }, false).size(), 100);
}

TEST(UTF8StringLines, ByteSearch)
{
    using O = StringSearchOption;
    struct Case {
        const char* name;
        const char* text;
        const char* needle;
        StringSearchOptions options;
        Range range;
        Range result;
    } cases[] = {
        { "backwards finds the last start", "caaa", "caa", O::Backwards, { 0, 4 }, { 0, 3 } },
        { "backwards prefers later starts", "aaaa", "aa", O::Backwards, { 0, 4 }, { 2, 2 } },
        { "backwards stays inside the range", "aaaa", "aa", O::Backwards, { 1, 2 }, { 1, 2 } },
        { "anchored misses", "xcaa", "caa", O::Anchored, { 0, 4 }, Range::invalid() },
        { "anchored at the start", "xcaa", "caa", O::Anchored, { 1, 3 }, { 1, 3 } },
        { "anchored backwards at the end", "caax", "caa", O::Anchored | O::Backwards, { 0, 3 }, { 0, 3 } },
        { "case folds ASCII", "xABc", "abc", O::CaseInsensitive, { 0, 4 }, { 1, 3 } },
        { "empty needle", "abc", "", {}, { 0, 3 }, Range::invalid() },
        { "range shorter than needle", "abc", "abc", {}, { 1, 2 }, Range::invalid() },
        { "match must lie inside the range", "abcabc", "bc", {}, { 2, 4 }, { 4, 2 } },
        { "match running past the range", "abcabc", "bc", {}, { 2, 3 }, Range::invalid() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UTF8String text = UTF8String::fromUtf8(c.text);
        EXPECT_EQ(text.rangeOfUTF8String(UTF8String::fromUtf8(c.needle), c.options, c.range), c.result);
    }
    // Forward search runs through U+0000 to the end of the range.
    const QString withNul = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    EXPECT_EQ(UTF8String(withNul).rangeOfUTF8String(u8(QStringLiteral("cd")), {}, { 0, 5 }), Range(3, 2));

    // Long texts: a rare first byte, a common one (many near misses before the hit), a hit at the range's
    // very end and one starting on its last byte.
    const QString rare = QString(5000, u'x') + QStringLiteral("<#") + QString(10, u'x');
    const QString common = QString(5000, u'<') + QStringLiteral("<#") + QString(3000, u'<');
    const QString tail = QString(4000, u'<') + QStringLiteral("#");
    for (const auto& [text, range, result] :
        { std::tuple { rare, Range(0, 5012), Range(5000, 2) }, std::tuple { rare, Range(100, 4901), Range::invalid() },
            std::tuple { common, Range(0, 8002), Range(5000, 2) },
            std::tuple { common, Range(4000, 1002), Range(5000, 2) },
            std::tuple { tail, Range(0, 4001), Range(3999, 2) },
            std::tuple { tail, Range(0, 4000), Range::invalid() } }) {
        SCOPED_TRACE(range.toString().toStdString());
        EXPECT_EQ(UTF8String(text).rangeOfUTF8String(u8(QStringLiteral("<#")), {}, range), result);
    }
}

TEST(UTF8StringLines, ComponentsAndReplacingIntoACopy)
{
    const UTF8String text = u8(QStringLiteral("a,\u00E9,,c"));
    QStringList pieces;
    for (const UTF8String& piece : text.componentsSeparatedByString(u8(QStringLiteral(","))))
        pieces.append(piece.toQString());
    EXPECT_EQ(pieces, (QStringList { "a", QStringLiteral("\u00E9"), "", "c" }));
    EXPECT_EQ(text.componentsSeparatedByString(u8(QStringLiteral(";"))).size(), 1);

    const UTF8String source = u8(QStringLiteral("x\u00E9x-x"));
    const auto replaced = source.mutableUTF8StringByReplacingOccurrencesOfString(
        u8(QStringLiteral("x")), u8(QStringLiteral("yy")), { 0, 4 });
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->toQString(), QStringLiteral("yy\u00E9yy-x"));
    EXPECT_EQ(source.toQString(), QStringLiteral("x\u00E9x-x"));
    EXPECT_FALSE(source.mutableUTF8StringByReplacingOccurrencesOfString(
        u8(QStringLiteral("q")), u8(QStringLiteral("r")), { 0, 5 }));
}

} // namespace
} // namespace qv
