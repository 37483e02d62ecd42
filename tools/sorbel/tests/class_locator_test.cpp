/*
 * Checks the package and class searches on small Java sources written as C++ literals. Each source
 * goes through the real stripper first, so the cases cover the two steps together: a keyword in a
 * comment or string must be gone before the patterns run. Two tables compare outcome and name, one
 * for the class around main and one for the class nearest to a line. The last checks cover the
 * line limits of empty and one-line texts.
 */
#include "tools/common/text_encoding.h"
#include "tools/sorbel/class_locator.h"
#include "tools/sorbel/java_source_stripper.h"

#include <gtest/gtest.h>

namespace qv::tools::sorbel {
namespace {

using Outcome = ClassSearch::Outcome;

// Prepares a source as run does, by conversion to UTF-16 and then stripping. The searches expect
// stripped text and would take words in comments for code.
std::u16string stripped(const char* source)
{
    return stripJavaSource(toUtf16(source));
}

TEST(ClassLocator, FindsThePackage)
{
    EXPECT_EQ(packageOf(stripped("package a.b;\nclass X {}")), u"a.b");
    // Line breaks may stand on both sides of the name, even before the semicolon.
    EXPECT_EQ(packageOf(stripped("package\n  a.b.c\n  ;")), u"a.b.c");
    // The commented declaration comes first in the file and would win if it were not stripped.
    EXPECT_EQ(packageOf(stripped("// package old;\npackage now;")), u"now");
    EXPECT_EQ(packageOf(stripped("class X { String s = \"package p;\"; }")), u"");
    // ICU's \w covers letters beyond ASCII, so the Greek name is matched whole.
    EXPECT_EQ(packageOf(stripped("package παράδειγμα.ένα;")), u"παράδειγμα.ένα");
}

TEST(ClassLocator, FindsTheClassThatHoldsMain)
{
    // Rows without a class expect an empty className. For "Outer$Inner" the search goes from main
    // back to the nearest open brace, reads Inner before it, then repeats from that brace and puts
    // Outer in front. In the anonymous class row the header before the brace is "new Object()",
    // which declares no type, so the result is NoMainMethod although class A lies further out.
    struct Case {
        const char* name;
        const char* source;
        Outcome outcome;
        std::u16string className;
    };
    // clang-format off
    const Case cases[] = {
        { "public static", "public class Main {\n  public static void main(String[] a) {}\n}",
            Outcome::Found, u"Main" },
        { "static public, blank before paren", "class App { static public void main (String[] a) {} }",
            Outcome::Found, u"App" },
        { "modifiers between", "class App { public final static void main(String... a) {} }",
            Outcome::Found, u"App" },
        { "comment between keywords", "class App { public/**/static void main(String[] a) {} }",
            Outcome::Found, u"App" },
        { "nested static class",
            "public class Outer {\n  int x;\n  static class Inner {\n    public static void main(String[] a) {}\n  }\n}",
            Outcome::Found, u"Outer$Inner" },
        { "two levels of member types", "class A { interface B { enum C { X; public static void main(String[] a) {} } } }",
            Outcome::Found, u"A$B$C" },
        { "enum after another class", "class Helper { void f() {} }\nenum Color { RED; public static void main(String[] a) {} }",
            Outcome::Found, u"Color" },
        { "record", "class H {}\nrecord Point(int x, int y) { public static void main(String[] a) {} }",
            Outcome::Found, u"Point" },
        { "generic class", "class Box<T extends Comparable<T>> implements Runnable { public static void main(String[] a) {} }",
            Outcome::Found, u"Box" },
        { "after other members", "class A { void f() { if (x) { y(); } } public static void main(String[] a) {} }",
            Outcome::Found, u"A" },
        { "comments before class", "/* class Fake { */\n// class Fake2 {\nclass Real { public static void main(String[] a) {} }",
            Outcome::Found, u"Real" },
        { "annotation with a class literal",
            "@Tag(Foo.class) public class Real { public static void main(String[] a) {} }\nclass Later {}",
            Outcome::Found, u"Real" },
        { "main only in comment and string",
            "class A {\n// public static void main(\nString s = \"public static void main(\";\n}",
            Outcome::NoMainMethod, u"" },
        { "main nested two bodies deep", "class A { void f() { new Object() { public static void main(String[] a) {} }; } }",
            Outcome::NoMainMethod, u"" },
        { "no class", "public static void main(String[] a) {}", Outcome::NoClass, u"" },
        { "interface after a class", "class Other {}\ninterface I { public static void main(String[] a) {} }",
            Outcome::Found, u"I" },
    };
    // clang-format on
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const ClassSearch search = findMainClass(stripped(row.source));
        EXPECT_EQ(search.outcome, row.outcome);
        // Compared for the failing outcomes too, so a name left over from a partial search would
        // show.
        EXPECT_EQ(search.className, row.className);
    }
}

TEST(ClassLocator, FindsTheClassAtALine)
{
    const char* source = "package p;\n" // 1
                         "/* a comment\n" // 2
                         "   class Fake {} */\n" // 3
                         "class First {\n" // 4
                         "  Object o = Foo.class;\n" // 5
                         "}\r\n" // 6
                         "class Second {\r\n" // 7
                         "  String s = \"class X {\";\r" // 8
                         "}"; // 9
    const std::u16string text = stripped(source);
    struct Case {
        std::uint64_t line;
        Outcome outcome;
        std::u16string className;
    };
    // clang-format off
    const Case cases[] = {
        { 1, Outcome::NotFound, u"" },
        { 3, Outcome::NotFound, u"" },
        { 4, Outcome::Found, u"First" },
        { 5, Outcome::Found, u"First" },
        { 7, Outcome::Found, u"Second" },
        { 9, Outcome::Found, u"Second" },
        { 10, Outcome::InvalidLine, u"" },
    };
    // clang-format on
    for (const Case& row : cases) {
        SCOPED_TRACE(row.line);
        const ClassSearch search = findClassAtLine(text, row.line);
        EXPECT_EQ(search.outcome, row.outcome);
        EXPECT_EQ(search.className, row.className);
    }
    EXPECT_EQ(findClassAtLine(u"", 1).outcome, Outcome::NotFound);
    EXPECT_EQ(findClassAtLine(u"", 2).outcome, Outcome::InvalidLine);
    EXPECT_EQ(findClassAtLine(u"class A {}\n", 2).outcome, Outcome::InvalidLine);
}

} // namespace
} // namespace qv::tools::sorbel
