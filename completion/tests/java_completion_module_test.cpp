// Java completion over texts parsed with the shipped Java grammar: the document's classes, members and
// locals, the type of the expression at the caret, the import statement of a library class and the
// neighbouring source files.
#include "completion/controller/completion_controller.h"
#include "completion/modules/java_completion_module.h"
#include "completion/tests/completion_modules_test_support.h"
#include "testsupport/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qv {
namespace {

const QString Java = QStringLiteral("source.java");

// The library argument is the full name of the class that declares the item. The import tests read
// the same key from a completion's extraData to learn what to import.
QVariantMap member(const QString& string, const QString& kind, const QString& type, const QString& library)
{
    return { { "string", string }, { "kind", kind }, { "type", type }, { "library", library } };
}

// Builds the dictionary of one group, all items of which belong to one target. The position of a
// name in parameters is the number its tokens carry: java.util.Map is given { "K", "V" }, so the
// type ___P1___ of its get stands for V.
QVariantMap group(const QString& target, const QVariantList& items, const QStringList& include = {},
    const QStringList& parameters = {})
{
    QVariantMap map { { "target", target }, { "items", items }, { "include", include } };
    // The two lists run in parallel, one "Object" for each displayed parameter name. A class
    // without parameters gets no placeholderDefaults key at all, rather than one with empty lists.
    if (!parameters.isEmpty()) {
        QStringList internal;
        for (qsizetype i = 0; i < parameters.size(); ++i)
            internal.append("Object");
        map.insert("placeholderDefaults", QVariantMap { { "internal", internal }, { "display", parameters } });
    }
    return map;
}

// A small library in the form the generated lists take.
QVariantMap library()
{
    // A target with a trailing "+" holds the static side of a class and the plain one its instance
    // side, and include names the groups a target draws on further. a.Foo has to stay ahead of
    // b.Foo, as a test expects the first one met when no import decides. The last group has no
    // target: it offers bare class names, each tied to its full name by the library value.
    const QVariantList groups {
        group("java.lang.Object", { member("toString", "method", "String", "java.lang.Object") }, { "java.lang.Object+" }),
        group("java.lang.String", { member("length", "method", "int", "java.lang.String"),
                                      member("trim", "method", "String", "java.lang.String") },
            { "java.lang.String+", "java.lang.Object" }),
        group("java.lang.String+", { member("valueOf", "method", "String", "java.lang.String") }, { "java.lang.Object+" }),
        group("java.util.List", { member("get", "method", "___P0___", "java.util.List"),
                                    member("size", "method", "int", "java.util.List"),
                                    member("subList", "method", "List<___P0___>", "java.util.List") },
            { "java.util.List+", "java.lang.Object" }, { "E" }),
        group("java.util.ArrayList", { member("trimToSize", "method", "void", "java.util.ArrayList") },
            { "java.util.ArrayList+", "java.util.List" }, { "E" }),
        group("java.util.Map", { member("get", "method", "___P1___", "java.util.Map") }, { "java.lang.Object" }, { "K", "V" }),
        group("java.util.Map.Entry", { member("getKey", "method", "___P0___", "java.util.Map.Entry") }, {}, { "K", "V" }),
        group("a.Foo", { member("fromA", "method", "int", "a.Foo") }),
        group("b.Foo", { member("fromB", "method", "int", "b.Foo") }),
        QVariantMap { { "items", QVariantList { member("List", "interface", {}, "java.util.List"),
                                     member("Map", "interface", {}, "java.util.Map"),
                                     member("String", "class", {}, "java.lang.String") } } },
    };
    return { { "scope", "source.java" }, { "array", groups }, { "completionModules", QStringList { "java" } } };
}

// Fixture that drives the module through one gathering pass over a small document. gather() parses
// the text, opens the grouping and adds the document's entries to the context next to the static
// library; target() builds on it and asks for the type of the expression before the caret.
// Location, scopes, context and state stay in the fixture, so a test can look at them after either
// call.
class JavaCompletionModuleTest : public test::ShippedGrammarScopes {
protected:
    void SetUp() override
    {
        // This override hides the base version, so the grammar setup has to be called by hand
        // before a test can parse anything.
        ShippedGrammarScopes::SetUp();
        module.setIdentifier("java");
        staticEntry = CompletionEntry::fromDictionary(library());
        // The entry is built and processed once for a test, and each gather() then puts this same
        // entry back into the context.
        staticEntry->processIfNeeded({});
        context.object().completions.append(staticEntry);
    }

    // The document's entries for a caret at the "|" of the text (removed), as one gathering pass makes them.
    std::optional<CompletionEntryList> gather(QString text, std::shared_ptr<const ScopesProtocol>* parsedOut = nullptr)
    {
        // The mark is cut out before parsing, so the grammar sees plain Java and the caret is the
        // offset where the mark stood. For "class Fo|o" that is 8. A text without a mark has its
        // caret at the end.
        const qsizetype caret = text.indexOf(u'|');
        if (caret >= 0)
            text.remove(caret, 1);
        location = caret >= 0 ? caret : text.size();
        scopes = parsed(text, Java);
        if (parsedOut)
            *parsedOut = scopes;
        // Starts again from the library alone. Otherwise the classes of an earlier text in the
        // same test would still be there and could answer for this one.
        context.object().completions = { staticEntry };
        // The grouping is left open on return, because completionTarget() and the currentTarget()
        // checks come after the gathering. Ending it is up to the caller; target() does so itself.
        module.beginDynamicCompletionGrouping();
        const std::optional<CompletionEntryList> entries
            = module.dynamicCompletions(Range(location, 0), *scopes, {}, std::nullopt, context);
        // With the document's entries in the context, a target can be one of its own classes, such
        // as Node, as well as a library class. A missing result adds nothing.
        if (entries)
            context.object().completions += *entries;
        return entries;
    }
    // Answers the target for the caret in the text, or null if there is none. The details of the
    // answer stay in the state member until the next call.
    std::optional<QString> target(const QString& text)
    {
        // The returned entries are not needed here; the call matters for what it leaves behind:
        // location, scopes, the filled context and the open grouping.
        gather(text);
        // Cleared for each text, so that placeholders from one expression cannot pass for those of
        // the next.
        state = {};
        CompletionController controller;
        const std::optional<QString> answer = module.completionTarget(location, *scopes, controller, state, context);
        module.endDynamicCompletionGrouping();
        return answer;
    }
    // Joins the items of all groups with the wanted target, across all entries. A null target is a
    // search of its own: it picks the groups without a target, which hold locals, this and super,
    // and class names.
    CompletionList groupItems(const std::optional<CompletionEntryList>& entries, const std::optional<QString>& wanted)
    {
        CompletionList result;
        if (entries)
            for (const CompletionEntryPtr& entry : *entries)
                for (const CompletionEntryGroup& g : entry->groups())
                    if (g.target == wanted)
                        result += g.items;
        return result;
    }
    // Gives the first item with this string, or null if there is none. The result therefore serves
    // as a yes or no check, and tests assert it before reading its fields.
    static CompletionPtr named(const CompletionList& list, const QString& string)
    {
        for (const CompletionPtr& c : list)
            if (c->string == string)
                return c;
        return nullptr;
    }

    JavaCompletionModule module;
    CompletionEntryPtr staticEntry;
    CompletionContext context;
    std::shared_ptr<const ScopesProtocol> scopes;
    // Caret offset in the text after the mark was removed, as set by gather().
    Index location = 0;
    CompletionTargetState state;
};

// The comma inside List<V> does not split, so Map<K, List<V>>[] gives K and List<V>, and the text
// after the list stays, leaving Map[]. With leadingOnly a list counts only at the very start: x<T>
// comes back unchanged, while <T> T wrap loses its <T>. Empty pieces between commas are dropped.
// An unclosed list, or a character such as "+" inside it, makes the call fail.
TEST(JavaGenericArguments, SplitsTheFirstTopLevelList)
{
    struct Case {
        QString text;
        bool leadingOnly;
        bool ok;
        QString stripped;
        QStringList arguments;
    } cases[] = {
        { "Map<K, List<V>>[]", false, true, "Map[]", { "K", "List<V>" } },
        { "List<String>", false, true, "List", { "String" } },
        { "String", false, true, "String", {} },
        { "x<T>", true, true, "x<T>", {} },
        { "<T> T wrap", true, true, " T wrap", { "T" } },
        { "List<String", false, false, {}, {} },
        { "List<a+b>", false, false, {}, {} },
        { "<? extends Number, , T[]>", true, true, "", { "? extends Number", "T[]" } },
    };
    for (const Case& c : cases) {
        // Filled with a marker beforehand, so that a failing call which still wrote to the string
        // would show.
        QString stripped = "untouched";
        QStringList arguments { "untouched" };
        EXPECT_EQ(splitGenericArguments(c.text, &stripped, &arguments, nullptr, c.leadingOnly), c.ok) << qPrintable(c.text);
        if (c.ok) {
            EXPECT_EQ(stripped, c.stripped) << qPrintable(c.text);
            EXPECT_EQ(arguments, c.arguments) << qPrintable(c.text);
        } else {
            EXPECT_EQ(stripped, "untouched");
        }
    }
}

TEST(JavaTargetLookupKey, FollowsUppercaseComponents)
{
    EXPECT_EQ(JavaCompletionModule::targetLookupKeyForFullTarget("java.util.Map.Entry"), "Map.Entry");
    EXPECT_EQ(JavaCompletionModule::targetLookupKeyForFullTarget("java.util.List"), "List");
    EXPECT_EQ(JavaCompletionModule::targetLookupKeyForFullTarget("java.util.List+"), "List+");
    EXPECT_EQ(JavaCompletionModule::targetLookupKeyForFullTarget("Outer.Inner"), "Inner");
    EXPECT_EQ(JavaCompletionModule::targetLookupKeyForFullTarget("a.b.c"), "c");
    EXPECT_EQ(JavaCompletionModule::targetLookupKeyForFullTarget("Foo"), std::nullopt);
    EXPECT_EQ(JavaCompletionModule::targetLookupKeyForFullTarget("Foo."), std::nullopt);
}

// While a new name is being typed, the module answers with an empty list, which is different from
// a missing one; the test insists on a list being there before it checks that it is empty.
TEST_F(JavaCompletionModuleTest, ADeclaredNameOffersNothing)
{
    // The further class gives the module something it could offer, so an empty list shows that the
    // offer was held back. The last text leaves it out, to cover a class that ends the document.
    const QString tail = "\nclass Other { int z; }\n";
    for (const QString& text : QStringList { QString("class Fo|o { }") + tail, QString("class Foo { int a|b; }") + tail,
             QString("enum Color { RED, GRE|EN }") + tail, QString("class Foo { int a|b; }") }) {
        const std::optional<CompletionEntryList> entries = gather(text);
        ASSERT_TRUE(entries) << qPrintable(text);
        EXPECT_TRUE(entries->isEmpty()) << qPrintable(text);
        // Each round of the loop opens a grouping in gather(), so each round ends it.
        module.endDynamicCompletionGrouping();
    }
}

TEST_F(JavaCompletionModuleTest, ThisAndSuperOnlyInInstanceMethods)
{
    // One body serves both halves of the test: the mark stands in the instance method and %1 keeps
    // a place in the static one. Filling %1 with nothing puts the caret in run().
    const QString body = "class Base { }\nclass Foo extends Base {\n    int count;\n    void run(int n) {\n        String s = \"\";\n        |\n    }\n"
                         "    static void make() {\n        %1\n    }\n}\n";
    const std::optional<CompletionEntryList> instance = gather(body.arg(""));
    const CompletionList locals = groupItems(instance, std::nullopt);
    ASSERT_TRUE(named(locals, "this"));
    EXPECT_EQ(named(locals, "this")->type, "Foo");
    ASSERT_TRUE(named(locals, "super"));
    EXPECT_EQ(named(locals, "super")->type, "Base");
    ASSERT_TRUE(named(locals, "s"));
    EXPECT_EQ(named(locals, "s")->type, "String");
    ASSERT_TRUE(named(locals, "n")) << "a parameter";
    EXPECT_EQ(named(locals, "n")->type, "int");
    // Read before the grouping is ended below, as the target belongs to the pass still under way.
    EXPECT_EQ(module.currentTarget(), "Foo");
    EXPECT_FALSE(module.currentTargetSuppressStatic());
    module.endDynamicCompletionGrouping();

    QString inStatic = body;
    // The order of the replacements matters. If %1 were filled first, the line in make() would
    // also read as eight spaces and a mark, and the removal meant for run() would take both marks
    // away.
    inStatic.replace("        |\n", "\n").replace("%1", "|");
    const CompletionList staticLocals = groupItems(gather(inStatic), std::nullopt);
    EXPECT_FALSE(named(staticLocals, "this"));
    EXPECT_FALSE(named(staticLocals, "super"));
    EXPECT_FALSE(named(staticLocals, "s")) << "another method's local";
    EXPECT_EQ(module.currentTarget(), "Foo");
    EXPECT_FALSE(module.currentTargetSuppressStatic()) << "a static method starts from the static target";
}

// Follows one generic class through the gathering. Its package becomes part of the target, static
// members go to the target with "+", and one declaration of several fields gives one item for each
// name. The caret stands after the class, so nothing here depends on being inside it.
TEST_F(JavaCompletionModuleTest, FieldsMethodsAndGenericMethods)
{
    const std::optional<CompletionEntryList> entries = gather(
        "package app;\nimport java.util.List;\nclass Box<T> {\n    int a, b;\n    List<String>[] x;\n    static final int LIMIT = 3;\n"
        "    public <U> List<U> wrap(U u) { return null; }\n    private T get() { return null; }\n    Box(T value) { }\n}\n|");
    const CompletionList instance = groupItems(entries, QString("app.Box"));
    const CompletionList statics = groupItems(entries, QString("app.Box+"));
    ASSERT_TRUE(named(instance, "a"));
    ASSERT_TRUE(named(instance, "b"));
    EXPECT_EQ(named(instance, "a")->type, "int");
    ASSERT_TRUE(named(instance, "x"));
    EXPECT_EQ(named(instance, "x")->type, "List<String>[]");
    ASSERT_TRUE(named(statics, "LIMIT"));
    const CompletionPtr wrap = named(instance, "wrap");
    ASSERT_TRUE(wrap);
    // Type parameters of the method and of the class use different tokens. U belongs to wrap
    // itself and becomes ___X0___, so List<U> turns into List<___X0___> and the parameter "U u"
    // into ___X0___ u. T belongs to Box and becomes ___P0___, as the type of get shows below.
    EXPECT_EQ(wrap->type, "List<___X0___>");
    EXPECT_EQ(wrap->insertion, "(<#___X0___ u#>)");
    // The method's own tokens need their defaults on the item, as the group only describes the
    // parameters of the class: Object to work with and U to show.
    EXPECT_EQ(wrap->extraData.value("itemPlaceholderDefaults").toMap().value("internal").toStringList(), QStringList { "Object" });
    EXPECT_EQ(wrap->extraData.value("itemPlaceholderDefaults").toMap().value("display").toStringList(), QStringList { "U" });
    // A public method carries no access level at all, unlike the private get below.
    EXPECT_FALSE(wrap->extraData.contains("accessLevelModifier"));
    const CompletionPtr get = named(instance, "get");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->type, "___P0___") << "the class's parameter";
    EXPECT_EQ(get->extraData.value("accessLevelModifier").toInt(), 3);
    // The class name and its constructor carry the class's parameters.
    const CompletionList names = groupItems(entries, std::nullopt);
    ASSERT_TRUE(named(names, "Box"));
    // The outer angle brackets are Java's own and the inner <#T#> marks a placeholder to fill in,
    // so the inserted text reads Box<T>.
    EXPECT_EQ(named(names, "Box")->insertion, "<<#T#>>");
    // The includes belong to the group and are lost in the plain item list that groupItems()
    // returns, so the groups are walked here directly.
    bool hasObject = false;
    for (const CompletionEntryPtr& entry : *entries)
        for (const CompletionEntryGroup& g : entry->groups())
            if (g.target == QString("app.Box"))
                hasObject = g.include.contains("java.lang.Object");
    EXPECT_TRUE(hasObject) << "a class without superclass includes Object, as its full target";
}

// Each line is placed in the body of run() with the caret at its end, and the type of the
// expression before the final dot is expected as a full target. For xs.get(0) the declared type
// List<String> gives ___P0___ the value String, so the result type resolves to java.lang.String;
// subList keeps List as its target and passes String on as a placeholder.
TEST_F(JavaCompletionModuleTest, TargetsOfExpressions)
{
    // Leaves the class and the method open on purpose; the loop adds the line, the caret and both
    // closing braces.
    const QString prefix = "import java.util.*;\nclass Node {\n  Node next;\n  String name;\n  Node child() { return this; }\n  int[] counts;\n"
                           "  void run(List<String> xs, Node[] nodes, Object bar, int i) {\n    ";
    // A null target means that no type may be answered, as for the unclosed nodes[i or a string
    // joined with a Node. An unknown name is still answered, as the static side of a class of that
    // name: nosuch gives nosuch+.
    struct Case {
        QString line;
        std::optional<QString> target;
        QStringList placeholders;
    } cases[] = {
        { "next.child().name.", "java.lang.String", {} },
        { "String.", "java.lang.String+", {} },
        { "new ArrayList<String>().", "java.util.ArrayList", { "String" } },
        { "((Node) bar).", "Node", {} },
        { "nodes[i].", "Node", {} },
        { "nodes[i", std::nullopt, {} },
        { "xs.", "java.util.List", { "String" } },
        { "xs.get(0).", "java.lang.String", {} },
        { "xs.subList(0, 1).", "java.util.List", { "String" } },
        { "\"text\".", "java.lang.String", {} },
        { "(\"a\" + name).", "java.lang.String", {} },
        { "(\"a\" + next).", std::nullopt, {} },
        { "call(next.", "Node", {} },
        { "int x = name.", "java.lang.String", {} },
        { "nosuch.", "nosuch+", {} },
    };
    for (const Case& c : cases) {
        const std::optional<QString> answer = target(prefix + c.line + "|\n  }\n}\n");
        EXPECT_EQ(answer, c.target) << qPrintable(c.line);
        // Placeholders are compared only where a target is expected, and an unset list counts the
        // same as an empty one.
        if (c.target)
            EXPECT_EQ(state.placeholders.value_or(QStringList()), c.placeholders) << qPrintable(c.line);
    }
    EXPECT_EQ(target("class A {\n  void f() {\n    .|\n  }\n}\n"), std::nullopt) << "a dot with nothing before it";
    // Looks at the state left by the call just above. The missing target alone would not tell a
    // lone dot from a place where no target is needed, so the flag has to say it.
    EXPECT_TRUE(state.requiresTarget);
    EXPECT_EQ(target("import java.u|til.List;\nclass A { }\n"), std::nullopt) << "an import line";
}

TEST_F(JavaCompletionModuleTest, ImportsChooseAmongClassesOfTheSameName)
{
    EXPECT_EQ(target("import b.*;\nclass A { void f(Foo foo) { foo.| } }\n"), "b.Foo");
    EXPECT_EQ(target("class A { void f(Foo foo) { foo.| } }\n"), "a.Foo") << "the first met";
    EXPECT_EQ(target("import java.util.Map;\nclass A { void f(Map<String, Integer> m) { m.get(\"\").| } }\n"), "Integer");
}

TEST_F(JavaCompletionModuleTest, PrivateMembersOfOtherClassesVanishOnceTheTargetIsKnown)
{
    const QString text = "class Other {\n  private int secret() { return 0; }\n  public int open() { return 0; }\n}\n"
                         "class Main {\n  private int mine() { return 0; }\n  void run(Other o) {\n    o.|\n  }\n}\n";
    // Called for its effects only: it fills the context with the entries of both classes and lets
    // the module learn that the caret is in Main.
    target(text);
    CompletionEntryList copy = context.object().completions;
    // The target is the bare name Other because the text declares no package. Only private members
    // of classes other than the caret's own are to go, so mine has to survive the same call that
    // drops secret.
    const std::optional<CompletionEntryList> filtered = module.filteredDynamicCompletions(copy, QString("Other"), context);
    ASSERT_TRUE(filtered);
    EXPECT_FALSE(named(groupItems(filtered, QString("Other")), "secret"));
    EXPECT_TRUE(named(groupItems(filtered, QString("Other")), "open"));
    EXPECT_TRUE(named(groupItems(filtered, QString("Main")), "mine")) << "the caret's own class";
}

// Asks for the import line that should come along with a chosen completion. Nothing is gathered
// here; the module gets a completion made by hand and the parsed document.
class JavaImportStatementTest : public JavaCompletionModuleTest {
protected:
    // Returns the text to insert, or null if no import is needed, with the place for it in at. The
    // dynamic flag marks the completion as one that comes from the document itself.
    std::optional<QString> statement(const QString& text, const QString& library, Range* at, bool dynamic = false)
    {
        scopes = parsed(text, Java);
        Completion completion;
        // The last component is what the user would see and insert: java.util.Map.Entry is
        // completed as Entry.
        completion.string = library.section(u'.', -1);
        completion.dynamic = dynamic;
        completion.extraData.insert("library", library);
        // Zz stands for the two characters typed so far, and its last occurrence is taken as the
        // range being completed. Each text passed in has to contain it.
        const Index caret = text.lastIndexOf("Zz");
        return module.importStatementForCompletion(completion, *scopes, at, Range(caret, 2), true);
    }
};

// No import is due for java.lang, for a class of the document, or for a name that an existing
// import covers, be it by the package or by the enclosing class, as with Map.Entry. Names are
// compared by whole components: an import of java.util.Map does not cover java.util.MapLike,
// although the text starts the same.
TEST_F(JavaImportStatementTest, ProposesPackageImportsWhereTheyBelong)
{
    Range at;
    EXPECT_EQ(statement("class A { Zz }", "java.lang.StringBuilder", &at), std::nullopt);
    EXPECT_EQ(statement("class A { Zz }", "java.util.List", &at, true), std::nullopt) << "a class of the document";
    EXPECT_EQ(statement("import java.util.*;\nclass A { Zz }", "java.util.List", &at), std::nullopt);
    EXPECT_EQ(statement("import java.util.Map;\nclass A { Zz }", "java.util.Map.Entry", &at), std::nullopt);
    EXPECT_EQ(statement("import java.util.Map;\nclass A { Zz }", "java.util.MapLike", &at), "import java.util.*;\n\n");
    // The import line has 21 characters and its line feed makes 22, so the new line starts right
    // below it.
    EXPECT_EQ(at, Range(22, 0)) << "past the line end after the last import";

    const QString packaged = "package app.model;\nclass A { Zz }";
    // After a package line the statement starts with a line feed of its own, which leaves a blank
    // line between the package and the imports.
    EXPECT_EQ(statement(packaged, "java.util.List", &at), "\nimport java.util.*;\n\n");
    EXPECT_EQ(at, Range(QString("package app.model;\n").size(), 0));

    EXPECT_EQ(statement("class A { Zz }", "java.io.File", &at), "import java.io.*;\n\n");
    // With neither package nor import to follow, the statement goes to the very start of the
    // document.
    EXPECT_EQ(at, Range(0, 0));
    // A last component in lower case is imported by its full name instead of by its package with a
    // star.
    EXPECT_EQ(statement("class A { Zz }", "app.util.tools", &at), "import app.util.tools;\n\n");
}

// The unfinished import at the end of the text empties the whole list, including the complete
// java.util.List before it. Once the text goes on after the imports, all are listed in their
// order, with the star kept as written.
TEST_F(JavaImportStatementTest, AnImportTypedAtTheEndEmptiesTheList)
{
    // Stored in the fixture's member, which keeps the parsed document alive while the module works
    // on the plain pointer taken from it.
    scopes = parsed("import java.util.List;\nimport java.io.Fi", Java);
    EXPECT_TRUE(module.importStatementsWithScopes(scopes.get()).isEmpty());
    scopes = parsed("import java.util.List;\nimport java.io.*;\nclass A {}\n", Java);
    EXPECT_EQ(module.importStatementsWithScopes(scopes.get()), QStringList({ "java.util.List", "java.io.*" }));
}

// The package name is matched against the end of the file's folder to find the source root:
// app.model fits src/app/model, so src is the root under which imports are looked up.
TEST_F(JavaCompletionModuleTest, IncludesNeighboursOnlyWhenThePackageMatchesTheFolder)
{
    QTemporaryDir dir;
    const QString src = dir.path() + "/src";
    for (const QString& path : { "app/model/Main.java", "app/model/Item.java", "app/model/notes.txt", "app/util/Tools.java",
             "app/util/Other.java" }) {
        // QFile does not create missing folders, so the path of each file is made first. The files
        // stay empty, since only their names and places count here.
        QDir().mkpath(QFileInfo(src + '/' + path).path());
        QFile file(src + '/' + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString main = src + "/app/model/Main.java";
    // Item.java and the file itself come from the folder, and Tools.java from its import.
    // Other.java is in the same package as Tools but not imported, notes.txt is no Java source,
    // and the remaining two imports lead to no file below the root.
    scopes = parsed("package app.model;\nimport app.util.Tools;\nimport java.util.List;\nimport ../../etc.passwd;\nclass Main { }\n", Java);
    EXPECT_EQ(module.includedFilePaths(*scopes, main, Range(0, 0)),
        QStringList({ src + "/app/model/Item.java", main, src + "/app/util/Tools.java" }));

    // The package does not fit the folder, so src is not taken as the root. The import is then
    // sought below app/model, where there is no app/util, and the list stays empty.
    scopes = parsed("package elsewhere;\nimport app.util.*;\nclass Main { }\n", Java);
    EXPECT_EQ(module.includedFilePaths(*scopes, main, Range(0, 0)), QStringList())
        << "no neighbours; imports looked up under the file's own folder";
    // Without a path for the document there is no folder to start from, and the answer is null
    // instead of an empty list.
    EXPECT_EQ(module.includedFilePaths(*scopes, QString(), Range(0, 0)), std::nullopt);
}

} // namespace
} // namespace qv
