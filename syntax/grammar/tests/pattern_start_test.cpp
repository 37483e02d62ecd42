/*
 * Checks what PatternStart and PatternNeeds tell about a pattern against the places where
 * Oniguruma matches it. The work has two sides: tables pin exact answers, so that the analysis
 * stays narrow enough to be of use, and expectSound and expectNeedsSound run patterns over texts,
 * so that ruling out a real match fails. The places come from onigMatchPlaces as byte offsets,
 * which is why the texts are turned into UTF-8 first. An answer that is too wide can fail only in
 * a table, while one that is too narrow can fail on either side.
 */
#include "syntax/grammar/pattern_start.h"

#include "syntax/grammar/tests/onig_match_places.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Every place where Oniguruma matches the pattern must be a place the pattern's start admits, also when
// it is asked about a run of blanks and the byte after it. And where the pattern is said to fail through
// a run of blanks, a place of the run where Oniguruma does not match it must be followed by no match up
// to the run's end.
void expectSound(const QString& pattern, const QStringList& texts)
{
    const PatternStart start = PatternStart::ofPattern(pattern);
    for (const QString& text : texts) {
        const QByteArray bytes = text.toUtf8();
        const auto places = test::onigMatchPlaces(pattern, bytes);
        // Leaves only this function when it fails, so a caller's loop still goes on to its next
        // pattern.
        ASSERT_TRUE(places) << qPrintable(pattern) << " does not compile";
        // Takes the blanks where the pattern fails and looks for a match later in the same run. In
        // "a  x" the pattern "x" fails at byte 1 but matches at 3, so failsThroughBlanks('x') must
        // be false for it; "\\s*+x" matches at byte 1 already, and the place is skipped.
        for (qsizetype at = 0; at < bytes.size(); ++at) {
            if ((bytes[at] != ' ' && bytes[at] != '\t') || places->contains(at))
                continue;
            // Only spaces and tabs make up a run. A line feed ends it, although "\\s" would take
            // that too.
            qsizetype blanksEnd = at;
            while (blanksEnd < bytes.size() && (bytes[blanksEnd] == ' ' || bytes[blanksEnd] == '\t'))
                ++blanksEnd;
            // -1 stands for a run that reaches the end of the text, where no byte follows.
            const int next = blanksEnd < bytes.size() ? static_cast<unsigned char>(bytes[blanksEnd]) : -1;
            if (!start.failsThroughBlanks(next))
                continue;
            // The run's end is a later place as well, since a match may begin at the byte that
            // ends the blanks. It can equal the text's size, which onigMatchPlaces also tries.
            for (qsizetype later = at + 1; later <= blanksEnd; ++later)
                EXPECT_FALSE(places->contains(later)) << qPrintable(pattern) << " fails at byte " << at << " of "
                                                      << qPrintable(text) << " but matches at " << later;
        }
        for (const qsizetype at : *places) {
            // There is no byte to ask about at the text's end, so admitsEnd answers for an empty
            // match there.
            const bool admitted
                = at == bytes.size() ? start.admitsEnd() : start.admits(static_cast<unsigned char>(bytes[at]));
            EXPECT_TRUE(admitted) << qPrintable(pattern) << " matches " << qPrintable(text) << " at byte " << at;
            const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
            // For a match at the text's end both pointers are equal, so mayMatchFrom has to accept
            // an empty range.
            EXPECT_TRUE(start.mayMatchFrom(data + at, data + bytes.size()))
                << qPrintable(pattern) << " matches " << qPrintable(text) << " at byte " << at << " where the bytes around it rule a match out";
            // Checked in one direction only: a pattern that could have been called a line start
            // pattern but was not passes here, and just the table of the line start test notices
            // it.
            if (start.admitsLineStartsOnly())
                EXPECT_TRUE(at == 0 || bytes[at - 1] == '\n')
                    << qPrintable(pattern) << " matches " << qPrintable(text) << " past a line start at byte " << at;
            qsizetype blanksEnd = at;
            while (blanksEnd < bytes.size() && (bytes[blanksEnd] == ' ' || bytes[blanksEnd] == '\t'))
                ++blanksEnd;
            // The run is counted from the match itself, not from where the blanks began, and is
            // empty when the match begins at another byte. admitsInBlanks is asked only about
            // places that hold a blank.
            if (blanksEnd > at) {
                const int next = blanksEnd < bytes.size() ? static_cast<unsigned char>(bytes[blanksEnd]) : -1;
                EXPECT_TRUE(start.admitsInBlanks(next))
                    << qPrintable(pattern) << " matches " << qPrintable(text) << " in blanks at byte " << at;
            }
        }
    }
}

// Texts shared by the tests. The list is built on the first call and handed out by const
// reference, so a test that needs more texts appends to a copy.
const QStringList& sampleTexts()
{
    // The non-ASCII characters are there for case folding: U+212A folds to "k" and U+017F to "s",
    // so a folded ASCII pattern can match at a byte that is not ASCII. The runs of blanks stand
    // before different bytes, because the answers about blanks depend on the byte that follows.
    static const QStringList texts {
        QStringLiteral("int main(void) { return 0; }\n"),
        QStringLiteral("  const x = [a, b]; // note\n"),
        QStringLiteral("/* block */ #include <vector>\n"),
        QStringLiteral("if (a-b >= 0x1F && c != 'q') s = \"\\n\";"),
        QStringLiteral("KELVIN \u212A, long s \u017F, sharp \u00DF, SS, caf\u00E9 \U0001F600 end"),
        QStringLiteral("\t\v\f\r\n \x01 ~`!@#$%^&*()_+-={}|[]\\:\";'<>?,./"),
        QStringLiteral("tab\there   spaces\n\nempty line above\n"),
        QStringLiteral("f  (x)\t\t<y>  \t,  } \t"),
        QString(),
    };
    return texts;
}

// Soundness alone, without expected answers, so constructs the analysis does not follow can be
// listed too: "(?~ab)" and "\\Kx" pass by admitting everything. How narrow the answers are is left
// to the tables in the tests below.
TEST(PatternStart, EveryPlaceAPatternMatchesIsAdmitted)
{
    // Each pattern has to compile in Oniguruma, or expectSound fails before it compares anything.
    const QStringList patterns {
        // literals, classes, escapes
        QStringLiteral("int"), QStringLiteral("\\bconst\\b"), QStringLiteral("[a-c]+"), QStringLiteral("[^a-z ]"),
        QStringLiteral("[]a]"), QStringLiteral("[^]a]"), QStringLiteral("[\\w-]+"), QStringLiteral("[-+*/]"),
        QStringLiteral("\\d+|\\h\\h"), QStringLiteral("\\W"), QStringLiteral("\\S+"), QStringLiteral("\\s*x"),
        QStringLiteral("\\x41|\\x{3b1}|\\u00e9|\\0"), QStringLiteral("\\t|\\n|\\v|\\f|\\e"), QStringLiteral("[[:alpha:]]+"),
        QStringLiteral("[[:^alnum:][:space:]]"), QStringLiteral("[$_[:alpha:]][$_[:alnum:]]*"), QStringLiteral("\\p{L}"),
        QStringLiteral("\\R"), QStringLiteral("."), QStringLiteral("\\N\\O\\X"), QStringLiteral("[\\]\\[]"),
        // empty matches, anchors and look-arounds
        QStringLiteral("$"), QStringLiteral("^"), QStringLiteral("\\z"), QStringLiteral("\\Z"), QStringLiteral("\\G"),
        QStringLiteral("(?=[,;}])"), QStringLiteral("(?=\\s*$)"), QStringLiteral("(?<=})"), QStringLiteral("(?!x)"),
        QStringLiteral("(?<!\\w)(?:if|else)(?!\\w)"), QStringLiteral("x*"), QStringLiteral("(?:a|)b"),
        QStringLiteral("a{0,2}b"), QStringLiteral("a{2}?b"), QStringLiteral("a{2,1}b"), QStringLiteral("a{,3}b"),
        QStringLiteral("a{b"), QStringLiteral("(?=a)\\w+|(?=\\d)"), QStringLiteral("\\n?$"),
        QStringLiteral("(?<=[]\"'`)])(?=\\s*[(<])"), QStringLiteral("\\s*(?=\\s*,)"), QStringLiteral("(?=\\s*$)"),
        QStringLiteral("[ \\t]+(?!x)"), QStringLiteral("(?: |\\t)*(?=[(<])\\S"), QStringLiteral("\\s*+(?:(\\()|(<))"),
        QStringLiteral("((?:\\s*+/\\*(?:[^*]++|\\*+(?!/))*+\\*/\\s*+)+|\\s++|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)"
                       "(?<!\\w)(?:return|co_yield)(?!\\w)"),
        // groups, options, references
        QStringLiteral("(?<name>a)\\k<name>"), QStringLiteral("(a)?\\1b"), QStringLiteral("(?>ab|a)c"),
        QStringLiteral("(?i)k"), QStringLiteral("(?i:s)s"), QStringLiteral("(?i)[a-c]"), QStringLiteral("(?i)\u00DF"),
        QStringLiteral("a(?i)b|c"), QStringLiteral("(?x) a # comment\n | b"), QStringLiteral("(?x)[ ]"),
        QStringLiteral("(?#note)q"), QStringLiteral("(?<r>\\(\\g<r>*\\))"), QStringLiteral("\\Kx"),
        QStringLiteral("(a)?(?(1)b|c)"), QStringLiteral("(?~ab)"), QStringLiteral("\\\\G\\0^"), QStringLiteral("\U0001F600?x"),
    };
    for (const QString& pattern : patterns)
        expectSound(pattern, sampleTexts());
}

// Pins the first bytes themselves, because a start that admits every byte would pass expectSound
// and yet be of no use.
TEST(PatternStart, NarrowsWhereThePatternCanBegin)
{
    struct Case {
        QString pattern;
        QByteArray admitted; // bytes among `probe` the start admits
        // The expected admitsEnd(): true for "$" and "\\z", which match without taking a byte.
        bool end;
    };
    // Bytes that are not listed here are not compared, so a new case needs its own bytes added.
    // Neither 'i' nor 'e' is among them, which is why the "if|else" case expects an empty set.
    const QByteArray probe = "aAbfkKxz09 ,;}\n(-/";
    // An optional part adds its first bytes to those of what follows: "x?\\d" may begin with the x
    // or with a digit. A look-ahead narrows together with what comes after it: in
    // "(?:\\s+|(?=\\W))-" the first alternative gives the blank and the line feed, while the
    // second allows any non-word byte, of which the "-" that has to follow leaves only "-".
    const QList<Case> cases {
        { QStringLiteral("\\bfoo"), "f", false },
        { QStringLiteral("(?=[,;}])"), ",;}", false },
        { QStringLiteral("$"), "\n", true },
        { QStringLiteral("\\z"), "", true },
        { QStringLiteral("[^a-z ]"), "AK09,;}\n(-/", false },
        { QStringLiteral("(?i)k"), "kK", false },
        { QStringLiteral("(?x) a # comment\n | \\( "), "a(", false },
        { QStringLiteral("x?\\d"), "x09", false },
        { QStringLiteral("(?<!\\w)(?:if|else)(?!\\w)"), "", false },
        { QStringLiteral("\\s*+(/\\*)"), " \n/", false },
        { QStringLiteral("(?:\\s+|(?=\\W))-"), " \n-", false },
    };
    for (const Case& c : cases) {
        const PatternStart start = PatternStart::ofPattern(c.pattern);
        QByteArray admitted;
        for (const char byte : probe)
            if (start.admits(static_cast<unsigned char>(byte)) && !admitted.contains(byte))
                admitted += byte;
        // Rebuilt in the order of the probe, as `admitted` is, so that a case may list its bytes
        // in any order.
        QByteArray expected;
        for (const char byte : probe)
            if (c.admitted.contains(byte) && !expected.contains(byte))
                expected += byte;
        EXPECT_EQ(admitted, expected) << qPrintable(c.pattern);
        EXPECT_EQ(start.admitsEnd(), c.end) << qPrintable(c.pattern);
        // Covers the bytes outside the probe: the sample texts contain "if (", so a start that
        // refused 'i' for the "if|else" pattern would fail here.
        expectSound(c.pattern, sampleTexts());
    }
}

// A wrong true would lose matches in the middle of a line, while a wrong false only gives up some
// narrowing. That is why constructs that are not followed, such as the look-ahead in "(?=^)x", are
// expected to give false.
TEST(PatternStart, KnowsPatternsThatBeginOnlyWhereALineBegins)
{
    struct Case {
        QString pattern;
        bool lineStartsOnly;
    };
    // In these cases each way into the pattern has to pass "^" or "\\A" before it takes a byte. A
    // group that can be skipped does not count: "(?:^a){2}x" must begin with the anchored group,
    // but "(?:^a){0,2}x" may begin with the x. One free alternative is enough for false, as in
    // "(?:^a|b)", and "\\G" is not taken for a line start.
    const QList<Case> cases {
        { QStringLiteral("^"), true },
        { QStringLiteral("^\\s*#\\s*if"), true },
        { QStringLiteral("\\A\\s*x"), true },
        { QStringLiteral("(?=\\s)\\b^\\s+"), true }, // assertions before the anchor consume nothing
        { QStringLiteral("(?:^a|^b)+"), true },
        { QStringLiteral("(^|\\A)(#)\\s*(define)"), true },
        { QStringLiteral("^((?:\\s*+/\\*(?:[^*]++|\\*+(?!/))*+\\*/\\s*+)+|\\s++|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)(#)"), true },
        { QStringLiteral("(?:^a)?x"), false },
        { QStringLiteral("(?:^|\\G)x"), false },
        { QStringLiteral("(?:^a|b)"), false },
        { QStringLiteral("\\s*^x"), false },
        { QStringLiteral("a^"), false },
        { QStringLiteral("(?=^)x"), false }, // look-aheads are not followed
        { QStringLiteral("(?<=^)x"), false },
        { QStringLiteral("(?m)^$"), true },
        { QStringLiteral("(?:^a)*x"), false },
        { QStringLiteral("(?:^a){0,2}x"), false },
        { QStringLiteral("(?:^a){2}x"), true },
        { QStringLiteral("\\Kx"), false },
    };
    QStringList texts = sampleTexts();
    // Several lines, some of them empty or indented, give anchored patterns matches beyond the
    // first byte, where the check of the preceding line feed has something to test.
    texts << QStringLiteral("a\nb\n#if x\n  #define y\n\n") << QStringLiteral("\n\n") << QStringLiteral("x\nx\n");
    for (const Case& c : cases) {
        EXPECT_EQ(PatternStart::ofPattern(c.pattern).admitsLineStartsOnly(), c.lineStartsOnly) << qPrintable(c.pattern);
        expectSound(c.pattern, texts);
    }
}

// The answer depends on the byte after the run, so each pattern is asked once for each probe byte
// and once for the end. A wrong true would skip places that match; a wrong false only costs the
// shortcut.
TEST(PatternStart, KnowsPatternsThatFailThroughARunOfBlanks)
{
    // For each pattern, the bytes among `probe` (and the end, as "$") for which failing at a place in a
    // run of blanks that the byte ends means failing through the run's end.
    struct Case {
        QString pattern;
        // Written in the order of `probe` with "$" last, because the strings are compared as they
        // are and not sorted first.
        QByteArray failsThrough;
    };
    // The line feed and the carriage return end a run and yet match "\\s", so a pattern can take
    // them and go on to what follows. "[ ]*x" cannot pass them and fails through for both;
    // "\\s{0,3}x" can, and does not.
    const QByteArray probe = "xa(/\n\r";
    // A repeat without bound takes the rest of the run wherever it starts, so for "\\s*+x" a match
    // from a later blank means a match from the earlier ones too. A bound breaks this: "\\s{0,3}x"
    // fails at the first of four blanks before an x and matches at the second. So does a
    // look-behind that a blank satisfies: in "a  x" the pattern "(?<=\\W)\\s*x" fails at byte 1,
    // after the a, and matches at byte 2, after a blank.
    const QList<Case> cases {
        // blanks taken by a repeat without bound, whatever follows
        { QStringLiteral("\\s*+x"), "xa(/\n\r$" },
        { QStringLiteral("\\s*x\\s*y"), "xa(/\n\r$" },
        { QStringLiteral("[ \\t]+?(?<=\\W)x"), "xa(/\n\r$" },
        { QStringLiteral("(\\s{2,})x"), "xa(/\n\r$" },
        { QStringLiteral(".*x"), "xa(/\n\r$" },
        { QStringLiteral("(?i)(?#note)[^\\S\\n]*+x"), "xa(/\n\r$" },
        { QStringLiteral("\\s*+(?<!\\w)(?:int|long)(?!\\w)|\\s*+(\\()"), "xa(/\n\r$" },
        // places where the pattern cannot begin
        { QStringLiteral("x"), "a(/\n\r$" },
        { QStringLiteral("(?<!\\w)(?:if|else)\\b"), "xa(/\n\r$" },
        { QStringLiteral("\\n?$"), "xa(/\r" },
        // zero-width alternatives where the blanks' taker ends too, or before what cannot follow there
        { QStringLiteral("(?:\\s++|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)((?<!\\w)(?:throw|try)(?!\\w))"), "xa(/\r$" },
        { QStringLiteral("((?:\\s*+(/\\*)((?:[^*]++|\\*+(?!/))*+(\\*/))\\s*+)+|\\s++|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)(\\()"),
            "xa(/\r$" },
        { QStringLiteral("(?:\\s+|(?=\\W))x"), "xa(/\n\r$" },
        { QStringLiteral("(?:[ \\tx]++|(?<=\\W))x"), "a(/\n\r$" },
        { QStringLiteral("(?:\\s*+x)?a"), "x(/\n\r$" },
        // what matches from a later place may not match from an earlier one
        { QStringLiteral("\\s"), "" },
        { QStringLiteral("\\s{0,3}x"), "a(/$" },
        { QStringLiteral("[ ]*x"), "a(/\n\r$" },
        { QStringLiteral("(?<=\\W)\\s*x"), "a(/$" },
        { QStringLiteral("(?<=\\W)"), "" },
        { QStringLiteral("(?:\\s++|(?<=\\W))"), "" },
        { QStringLiteral("(?:\\s*+|a)x"), "x(/\n\r$" },
        { QStringLiteral("(?>\\s*|y)x"), "a(/$" },
        { QStringLiteral("(?:\\s)*+x"), "a(/$" },
        { QStringLiteral("\\s?+x"), "a(/$" },
        // the place a match began from counts, except where the pattern cannot begin past a run's start
        { QStringLiteral("(\\s*)x\\1"), "a(/$" },
        { QStringLiteral("\\G\\s*x"), "a(/$" },
        { QStringLiteral("(?<s>\\s*+)x\\k<s>"), "a(/$" },
        { QStringLiteral("^\\s*(\\w)\\1"), "xa(/\n\r$" },
        { QStringLiteral("(\\s*+)x\\g<1>"), "xa(/\n\r$" },
        // look-behinds that cannot hold after a blank, and some that can
        { QStringLiteral("(?<![(,\\s])\\s*x"), "xa(/\n\r$" },
        { QStringLiteral("(?<=[;}])\\s*x|(?<=}|\\*/)x"), "xa(/\n\r$" },
        { QStringLiteral("(?<=[;} ])x"), "a(/\n\r$" },
        { QStringLiteral("(?<![ ])x"), "a(/\n\r$" },
        { QStringLiteral("(?<!;)\\s*x"), "a(/$" },
    };
    // Runs of two or more blanks matter most here, because a failure can then be followed by a
    // match inside the run and not just at its end. U+00A0 and U+3000 end a run, as they are
    // neither a space nor a tab.
    QStringList texts = sampleTexts();
    texts << QStringLiteral("  x") << QStringLiteral("a  x\n") << QStringLiteral("a \t (b)  \r\n  \n")
          << QStringLiteral("\t\tif  (a)  {\n  throw  x;\n  try\n}") << QStringLiteral("  /* c */  ( x  /* d */(")
          << QStringLiteral("ab  \u00A0 x  \u3000x  x  ") << QStringLiteral("  ax  xx  a  xa ") << QStringLiteral("   ")
          << QStringLiteral("x   x \t x") << QStringLiteral("  int  long(  (");
    for (const Case& c : cases) {
        const PatternStart start = PatternStart::ofPattern(c.pattern);
        QByteArray failsThrough;
        for (const char byte : probe)
            if (start.failsThroughBlanks(static_cast<unsigned char>(byte)))
                failsThrough += byte;
        // "$" can stand for the end because the probe does not contain that byte.
        if (start.failsThroughBlanks(-1))
            failsThrough += '$';
        EXPECT_EQ(failsThrough, c.failsThrough) << qPrintable(c.pattern);
        expectSound(c.pattern, texts);
    }
}

// True means only that a match is not ruled out. "  return;" gives true although the declaration
// pattern needs two words, so a true case need not match, while a false one must not.
TEST(PatternStart, KnowsWhatMustComeAroundAMatch)
{
    // Whether a match could begin at the text's start, as the bytes around its possible ends and the
    // first byte past the names it begins with tell.
    struct Case {
        QString pattern;
        QString text;
        // The expected answer for the first byte of the text alone; expectSound covers the other
        // places where the pattern matches.
        bool may;
    };
    // A match must end before one of ",;[", with a word in front of that byte, and with no "="
    // further on. In "int a[4]; b == c" the "[" follows a word but an "=" comes later, and the ";"
    // follows "]", so no possible end is left.
    const QString declaration = QStringLiteral("^(\\s*+)(\\w+)(?:\\s*+/\\*.*?\\*/\\s*+|\\s++)(\\w+)\\s*+(?=[,;\\[])(?![^=]++=)");
    // After names, blanks and "::" this pattern needs "<" or "(". In "QString foo = bar(x);" the
    // first byte that is none of the former is "=", which rules the match out although a "(" comes
    // later.
    const QString call = QStringLiteral("(?:\\w+\\s*::\\s*)*\\w+\\s*(<[^>]*>)?\\s*\\(");
    // The cases on "=" show how exact the negative look-ahead has to be. "a(?![^=]++=)" does match
    // "a=; b = c" at its start, because "[^=]++" needs at least one other byte before the "=" and
    // finds none. Alternatives are joined: with "\\w+(?=\\()|-" the text "f;" has neither a "(" to
    // end the first one nor a "-" to begin the second.
    const QList<Case> cases {
        // a byte after the end, a word before it (blanks between) and no "=" further on
        { declaration, QStringLiteral("  int x;"), true },
        { declaration, QStringLiteral("\tint x  , y;\n"), true },
        { declaration, QStringLiteral("int a[4]; b == c"), false },
        { declaration, QStringLiteral("  int x /**/ = 1;"), true }, // the needs let it through
        { declaration, QStringLiteral("  int x = f();"), false },
        { declaration, QStringLiteral("  f(x);"), false },
        { declaration, QStringLiteral("  f(x)  ;  "), false },
        { declaration, QStringLiteral("  return;"), true },
        { declaration, QStringLiteral("  T /* c */ x;"), true },
        { declaration, QStringLiteral("  T x /* c */;"), false },
        { declaration, QStringLiteral("x;\n="), true }, // "=" past a line feed is not looked at
        { declaration, QStringLiteral("  ;"), false },
        // a look-ahead ends the match only where nothing optional follows it
        { QStringLiteral("\\w+\\s*(?=\\()"), QStringLiteral("f  (x)"), true },
        { QStringLiteral("\\w+\\s*(?=\\()"), QStringLiteral("f = g;"), false },
        { QStringLiteral("\\w+\\s*(?=\\()"), QStringLiteral("-(x"), false },
        { QStringLiteral("(?:\\w+(?=\\())"), QStringLiteral("f;"), false },
        { QStringLiteral("(?:\\w+(?=\\())?"), QStringLiteral("f;"), true },
        { QStringLiteral("\\w+(?=\\()|;"), QStringLiteral("f;"), true },
        { QStringLiteral("\\w+(?=\\()|-"), QStringLiteral("f;"), false },
        { QStringLiteral("\\w+(?=\\()|-"), QStringLiteral("-;"), true },
        { QStringLiteral("\\w+(?=\\()|-(?=\\))"), QStringLiteral("f;"), false },
        { QStringLiteral("(?=;)"), QStringLiteral("f;"), true },
        { QStringLiteral("\\w+$"), QStringLiteral("f;"), false },
        { QStringLiteral("\\w+$"), QStringLiteral("f;a"), false },
        { QStringLiteral("\\w+$"), QStringLiteral("f;\na"), false },
        { QStringLiteral("\\w+$"), QStringLiteral("f\na"), true },
        // what ends the match: non-ASCII characters, line feeds and form feeds are not blanks
        { QStringLiteral("[\u00e9]\\s*(?=;)"), QStringLiteral("\u00e9 ;"), true },
        { QStringLiteral("a\\s*(?=;)"), QStringLiteral("a\f;"), true },
        { QStringLiteral("a[ \\t]*(?=;)"), QStringLiteral("(\t ;"), false },
        { QStringLiteral("a[ \\t]*(?=;)"), QStringLiteral("a\t ;"), true },
        { QStringLiteral("(a|\\1)\\s*(?=;)"), QStringLiteral("( ;"), true },
        { QStringLiteral("(?i)a\\s*(?=;)"), QStringLiteral("A ;"), true },
        // only "[^X]" repeated, then X, says there is no X further on
        { QStringLiteral("a(?=;)(?![^=]*=)"), QStringLiteral("a; b = c"), false },
        { QStringLiteral("a(?=;)(?![^=]+?=)"), QStringLiteral("a; b = c"), false },
        { QStringLiteral("a(?=;)(?![^=]++=)"), QStringLiteral("a;a;"), true },
        { QStringLiteral("a(?=;)(?:(?![^=]++=)|b)"), QStringLiteral("a; b = c"), true },
        { QStringLiteral("a(?=;)(?![^=]++=x)"), QStringLiteral("a; b = c"), true },
        { QStringLiteral("a(?=;)(?![^=]++=|x)"), QStringLiteral("a; b = c"), true },
        { QStringLiteral("(?i)a(?=;)(?![^e]++e)"), QStringLiteral("a; b E c"), true },
        { QStringLiteral("a(?![^=]++=)"), QStringLiteral("a=; b = c"), true },
        // the first byte past the names a match begins with
        { call, QStringLiteral("std::move(x)"), true },
        { call, QStringLiteral("f\t("), true },
        { call, QStringLiteral("foo <int> (x)"), true },
        { call, QStringLiteral("\u00e9t\u00e9(x)"), true },
        { call, QStringLiteral("QString foo = bar(x);"), false },
        { call, QStringLiteral("a.b(x)"), false },
        { call, QStringLiteral("a"), false },
        { QStringLiteral("\\w+\\s+\\w+(?=\\{)"), QStringLiteral("Foo x{1}"), true },
        { QStringLiteral("\\w+\\s+\\w+(?=\\{)"), QStringLiteral("Foo x = {1}"), false },
        { QStringLiteral("\\w*$"), QStringLiteral("abc"), true },
        { QStringLiteral("\\w*$"), QStringLiteral("abc;"), false },
        { QStringLiteral("\\w*\\("), QStringLiteral("abc;"), false },
        { QStringLiteral("\\w*(?:\\(|\\s)"), QStringLiteral("abc\n;"), true },
        { QStringLiteral("(\\w)\\1\\("), QStringLiteral("a;"), true },
        { QStringLiteral("\\w+(?:;|\\.)*\\("), QStringLiteral("a;"), true },
        { QStringLiteral("\\w+(?:;|\\.){2}\\("), QStringLiteral("a:x("), false },
        // what look-aheads at the end look at lies past the names too
        { QStringLiteral("\\w+(?=\\s*\\w+\\s*[({])"), QStringLiteral("Foo x{1}"), true },
        { QStringLiteral("\\w+(?=\\s*\\w+\\s*[({])"), QStringLiteral("Foo x (1)"), true },
        { QStringLiteral("\\w+(?=\\s*\\w+\\s*[({])"), QStringLiteral("Foo x = 1"), false },
        { QStringLiteral("(?:(?=\\w*\\()|)\\w+;"), QStringLiteral("ab;"), true },
        { QStringLiteral("\\w+(?=\\s*\\()(?=\\w*)"), QStringLiteral("f;"), false },
        { QStringLiteral("\\w+(?=\\s*\\()(?=\\w*)"), QStringLiteral("f ("), true },
        { QStringLiteral("(?:\\s+|(?=\\W))\\w+\\("), QStringLiteral(" f("), true },
    };
    QStringList texts = sampleTexts();
    // All texts are gathered before the first pattern runs, so each pattern is also tried on the
    // texts of the other cases.
    for (const Case& c : cases)
        texts << c.text;
    for (const Case& c : cases) {
        const PatternStart start = PatternStart::ofPattern(c.pattern);
        // Kept in a named variable because the pointers passed to mayMatchFrom go into its buffer.
        const QByteArray bytes = c.text.toUtf8();
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        EXPECT_EQ(start.mayMatchFrom(data, data + bytes.size()), c.may) << qPrintable(c.pattern) << " in " << qPrintable(c.text);
        expectSound(c.pattern, texts);
    }
}

// Giving up has to widen the answer, never narrow it: a start that admits all places loses no
// match. The patterns are not handed to Oniguruma here, so they need not compile.
TEST(PatternStart, UnfollowedConstructsAdmitEverything)
{
    for (const QString& pattern : { QStringLiteral("(?(1)a|b)"), QStringLiteral("(?~ab)"), QStringLiteral("\\Kx"),
             QStringLiteral("[[a]b]"), QStringLiteral("[a&&b]"), QStringLiteral("(*FAIL)"), QStringLiteral("a)") })
        EXPECT_TRUE(PatternStart::ofPattern(pattern).admitsAnywhere()) << qPrintable(pattern);
    // A non-ASCII character folded without case may begin with any byte ("\u017F" matches "s").
    const PatternStart folded = PatternStart::ofPattern(QStringLiteral("(?i)\u017F"));
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_TRUE(folded.admits(static_cast<unsigned char>(byte))) << byte;
}

// A text meets the needs when both levels hold: the bytes that must occur, and the strings that
// must occur whole. For "(?:class|struct)\\s*\\{" the text "cl struc {" has the bytes of "struct"
// and the brace but neither word, so it takes the second check to turn it down.
bool meets(const PatternNeeds& needs, const QByteArray& text)
{
    const auto* data = reinterpret_cast<const unsigned char*>(text.constData());
    return needs.isMetBy(PatternNeeds::bytesIn(data, data + text.size()))
        && needs.isMetByText(std::string_view(text.constData(), std::size_t(text.size())));
}

// Every place where Oniguruma matches the pattern must leave a rest of the text that meets its needs.
void expectNeedsSound(const QString& pattern, const QStringList& texts)
{
    const PatternNeeds needs = PatternNeeds::ofPattern(pattern);
    for (const QString& text : texts) {
        const QByteArray bytes = text.toUtf8();
        const auto places = test::onigMatchPlaces(pattern, bytes);
        ASSERT_TRUE(places) << qPrintable(pattern) << " does not compile";
        // The text is cut at the match because needs speak only of what comes from there on; a "("
        // before the place must not help to meet them. At the text's end the rest is empty, so a
        // pattern like "$" has to have needs that an empty text meets.
        for (const qsizetype at : *places)
            EXPECT_TRUE(meets(needs, bytes.sliced(at)))
                << qPrintable(pattern) << " matches " << qPrintable(text) << " at byte " << at;
    }
}

// A need must hold for each way to match. "(?<=x)y" may not ask for an x, which lies before the
// rest that is examined, and "(?i)k\\(" may not ask for the byte 'k' or 'K', because U+212A
// matches there as well.
TEST(PatternNeeds, EveryMatchMeetsTheNeeds)
{
    const QStringList patterns {
        // sequences, alternatives, repeats
        QStringLiteral("foo\\("), QStringLiteral("(?:class|struct)\\s*\\{"), QStringLiteral("a?b"), QStringLiteral("(?:ab)*c"),
        QStringLiteral("x{0,2}y"), QStringLiteral("x{2}y"), QStringLiteral("(?:a|b)+(?:;|,)"), QStringLiteral("a|"), QStringLiteral("\\w+\\("),
        QStringLiteral("(?:\\s*+/\\*(?:[^*]++|\\*+(?!/))*+\\*/\\s*+)+|\\s++"), QStringLiteral("\\[\\[.*?]]"),
        // look-arounds, anchors, references
        QStringLiteral("(?=x)"), QStringLiteral("a(?=\\s*\\()"), QStringLiteral("(?<=x)y"), QStringLiteral("(?<!\\()\\)"), QStringLiteral("(?!x)y"),
        QStringLiteral("^\\s*#"), QStringLiteral("$"), QStringLiteral("\\z"), QStringLiteral("(a)\\1;"), QStringLiteral("(?<n>=)\\k<n>"),
        QStringLiteral("\\G(?=[.0-9])"), QStringLiteral("(?:ab)+c(?=de)"), QStringLiteral("(?:ab){2}|a(?:bc)?"), QStringLiteral("foo(?=b)baz"),
        QStringLiteral("x(?:y|z)w"), QStringLiteral("a(?:bc)+d"), QStringLiteral("(?:int|)x"), QStringLiteral("in(?#c)t"), QStringLiteral("(?x) i n t"), QStringLiteral("a\\Qb"),
        // case folding and non-ASCII text
        QStringLiteral("(?i)k\\("), QStringLiteral("(?i)ss"), QStringLiteral("(?i)\u00DF"), QStringLiteral("(?i:s)t"), QStringLiteral("caf\u00E9"),
        QStringLiteral("\u212A|,"), QStringLiteral("[^a-z]x"), QStringLiteral("(?i)[^k]"), QStringLiteral("\\W;"),
        // what the analysis does not follow
        QStringLiteral("(a)?(?(1)b|c)"), QStringLiteral("\\Kx"), QStringLiteral("(?~ab)"),
    };
    QStringList texts = sampleTexts();
    // Each text packs many fragments together, which works because each place is tried on its own.
    // A pattern that matches nowhere in the texts passes without testing anything, so a new
    // pattern should come with a fragment it matches.
    texts << QStringLiteral("foo(x) class  { struct{ abab;c xxy aab, k( K( \u212A( ss \u00DF st \u017Ft")
          << QStringLiteral("a (b) [[x]] ((y)) == ;; #x 0.5 . ababcde abab abc foobaz xyw xzw x int in t abcbcd") << QStringLiteral("/* c */ int x; // \\(");
    for (const QString& pattern : patterns)
        expectNeedsSound(pattern, texts);
}

// The counterpart of the test above: needs that ask for nothing would pass there, so here they
// must turn down a text.
TEST(PatternNeeds, FindsWhatEveryMatchNeeds)
{
    struct Case {
        QString pattern;
        QByteArray lacking; // a text without what the pattern needs
        QByteArray having; // a text the pattern matches
    };
    // The last case needs adjacent bytes from a look-ahead: "abcd e" has "abc", a d and an e, but
    // not "de" in one piece.
    const QList<Case> cases {
        { QStringLiteral("\\w+\\s*\\("), "int x = 0;", "f (" },
        { QStringLiteral("(?:class|struct)\\s*\\{"), "class x;", "struct {" },
        { QStringLiteral("(?:a|b)(?:;|,)"), "a b", "b," },
        { QStringLiteral("x(?=\\s*=)"), "x + y", "x =" },
        { QStringLiteral("(?:\\s*/\\*.*?\\*/|\\s+)*(?:\\[\\[|__attribute)"), "/* c */ int", "[[" },
        // texts, where the bytes alone are all there
        { QStringLiteral("\\boperator\\s*\\("), "top rear (", "operator (" },
        { QStringLiteral("(?:class|struct)\\s*\\{"), "cl struc {", "class {" },
        { QStringLiteral("(?:->|\\.)\\s*(?:get|set)\\("), "- > ge t(", "->set(" },
        { QStringLiteral("(?:ab)+c(?=de)"), "abcd e", "ababcde" },
    };
    for (const Case& c : cases) {
        const PatternNeeds needs = PatternNeeds::ofPattern(c.pattern);
        EXPECT_FALSE(meets(needs, c.lacking)) << qPrintable(c.pattern);
        EXPECT_TRUE(meets(needs, c.having)) << qPrintable(c.pattern);
        // Lets Oniguruma judge the two texts as well. If the pattern did match somewhere in
        // `lacking`, its needs would have to be met from that place on, and a badly chosen text
        // would show up.
        expectNeedsSound(c.pattern, { QString::fromUtf8(c.lacking), QString::fromUtf8(c.having) });
    }
    // Nothing needed: optional, behind the start, negated, or not followed.
    for (const QString& pattern : { QStringLiteral("a?"), QStringLiteral("(?<=\\()x|"), QStringLiteral("(?!;)"), QStringLiteral("(?:;)*"),
             QStringLiteral("\\1"), QStringLiteral("(?(1);|,)"), QStringLiteral(".") })
        EXPECT_TRUE(PatternNeeds::ofPattern(pattern).isEmpty()) << qPrintable(pattern);
}

} // namespace
} // namespace qv
