/*
 * Runs the grammar conversion on a small fixture collection and on grammars built in place, then
 * reads the written files back to check them. The fixture-based tests start from one shared input
 * and vary its wanted scopes or own-grammar folder, with each output going into a temporary folder
 * that disappears with the test. The last two tests call the single-grammar conversion and the
 * index reader directly, without touching the disk.
 */
#include "generators/grammars/grammar_conversion.h"
#include "platform/property_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// A file that cannot be opened reads as empty, the same as an empty file, so a caller that
// compares two results must also check that they hold something.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

GrammarConversionInput fixtureInput(const QString& output)
{
    const QString collection = QStringLiteral(QV_TEST_DATA_DIR "/collection");
    GrammarConversionInput input;
    input.collection = readGrammarCollectionIndex(readBytes(collection + "/index.json")).value();
    input.grammarFolder = collection + "/grammars";
    input.notice = readBytes(collection + "/NOTICE");
    // Each scope takes a different path: the first converts, the second exists but fails to
    // compile, and the third is not in the collection at all.
    input.wantedScopes = { "source.host", "source.broken", "text.plain" };
    input.fileTypesByScope.insert("source.host", { "hst" });
    input.outputFolder = output + "/Grammars";
    input.indexPath = output + "/Grammars.plist";
    input.ownGrammarFolder = QStringLiteral(QV_TEST_DATA_DIR "/own");
    return input;
}

TEST(GrammarConversion, ShipsWhatLanguagesNameWithWhatItEmbedsAndReportsFailuresByName)
{
    QTemporaryDir output;
    const GrammarConversionReport report = convertGrammars(fixtureInput(output.path()));
    // Only host is wanted and converts; guest comes along because a shipped grammar needs it, and
    // indentation.test comes from the program's own folder, whose grammars are reported here too.
    EXPECT_EQ(report.converted, (QStringList { "guest", "host", "indentation.test" }));
    // Must be an ASSERT, since the next check takes the first element and needs the list to have
    // one.
    ASSERT_EQ(report.failures.size(), 1);
    EXPECT_TRUE(report.failures.first().startsWith("broken: /patterns[0]/match does not compile"))
        << report.failures.first().toStdString();
    EXPECT_EQ(report.missingScopes, QStringList { "text.plain" });
    EXPECT_FALSE(QFileInfo::exists(output.path() + "/Grammars/broken.plist"));
    EXPECT_FALSE(QFileInfo::exists(output.path() + "/Grammars/unused.plist"));

    const QVariantMap host = PropertyList::readFile(output.path() + "/Grammars/host.plist")->toMap();
    EXPECT_EQ(host.value("name"), QVariant("Host"));
    EXPECT_FALSE(host.contains("$schema"));
    // Looks at the stored type, because comparing values would let a double 1.0 pass for the
    // integer 1.
    EXPECT_EQ(host.value("patterns").toList().at(1).toMap().value("endParentPattern").typeId(), QMetaType::LongLong);

    const QVariantMap index = PropertyList::readFile(output.path() + "/Grammars.plist")->toMap();
    // The keys of a QVariantMap come back sorted, so this order says nothing about the order in
    // which the entries were written.
    EXPECT_EQ(index.keys(), (QStringList { "indentation.test", "source.guest", "source.host" }));
    EXPECT_EQ(index.value("indentation.test").toMap().value("filename"), QVariant("indentation.test.plist"));
    EXPECT_TRUE(index.value("indentation.test").toMap().value("hideFromUser").toBool());
    EXPECT_EQ(index.value("source.host").toMap().value("filename"), QVariant("host.plist"));
    EXPECT_EQ(index.value("source.host").toMap().value("fileTypes").toStringList(), QStringList { "hst" });
    // The input gives no file types for source.guest, so "gst" can only come from the grammar
    // itself, whereas "hst" above was supplied through fileTypesByScope.
    EXPECT_EQ(index.value("source.guest").toMap().value("fileTypes").toStringList(), QStringList { "gst" });

    const QByteArray licence = readBytes(output.path() + "/Grammars/guest.LICENSE.txt");
    EXPECT_TRUE(licence.contains("Permission is hereby granted"));
    // The notice also holds text for other grammars; only the part that belongs to guest may reach
    // its licence file.
    EXPECT_FALSE(licence.contains("Other text"));
}

// A grammar of the program's own that a language names hosts the collection's grammars it includes: those
// are shipped with it, and its own scope is not reported missing.
TEST(GrammarConversion, AnOwnGrammarNamedByALanguageShipsTheGrammarsItIncludes)
{
    QTemporaryDir output;
    QTemporaryDir own;
    QFile page(own.filePath("page.plist"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // Of the three includes only the first names another grammar; "$self" and "#local" stay inside
    // this one and must not count as scopes.
    page.write(*PropertyList::toXml(QVariantMap { { "scopeName", "text.page" },
        { "patterns",
            QVariantList { QVariantMap { { "include", "source.guest#rule" } }, QVariantMap { { "include", "$self" } },
                QVariantMap { { "include", "#local" } } } } }));
    // Closing flushes the buffered XML, so that the conversion below reads the whole file.
    page.close();
    GrammarConversionInput input = fixtureInput(output.path());
    input.wantedScopes = { "text.page" };
    input.ownGrammarFolder = own.path();
    const GrammarConversionReport report = convertGrammars(input);
    // The collection's host is absent because nothing wanted refers to it any more.
    EXPECT_EQ(report.converted, (QStringList { "guest", "page" }));
    EXPECT_TRUE(report.missingScopes.isEmpty()) << report.missingScopes.join(' ').toStdString();
    // "source.guest#rule" is reduced to "source.guest": the part after "#" picks a rule and is not
    // part of the scope name.
    EXPECT_EQ(includedGrammarScopes(PropertyList::readFile(own.filePath("page.plist")).value()),
        QStringList { "source.guest" });
}

TEST(GrammarConversion, SameInputGivesTheSameBytes)
{
    // Two separate folders make both runs write from scratch, and would also expose an output path
    // that leaked into the files.
    QTemporaryDir first;
    QTemporaryDir second;
    (void)convertGrammars(fixtureInput(first.path()));
    (void)convertGrammars(fixtureInput(second.path()));
    for (const QString& file :
        { "Grammars.plist", "Grammars/host.plist", "Grammars/guest.plist", "Grammars/host.LICENSE.txt" }) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray bytes = readBytes(first.path() + "/" + file);
        // Without this check, two missing files would compare equal as empty arrays and the test
        // would pass.
        EXPECT_FALSE(bytes.isEmpty());
        EXPECT_EQ(bytes, readBytes(second.path() + "/" + file));
    }

    // A grammar that is no longer shipped leaves the output.
    GrammarConversionInput fewer = fixtureInput(first.path());
    // Runs again into the first folder, where host.plist still lies from the earlier run; guest is
    // now wanted by itself and so has to stay.
    fewer.wantedScopes = { "source.guest" };
    (void)convertGrammars(fewer);
    EXPECT_FALSE(QFileInfo::exists(first.path() + "/Grammars/host.plist"));
    EXPECT_TRUE(QFileInfo::exists(first.path() + "/Grammars/guest.plist"));
}

TEST(GrammarConversion, EndPatternsMayReferToBeginGroupsAndControlCharactersBecomeEscapes)
{
    const GrammarSource source { "x", "source.x", "X", {}, {}, {}, {} };
    const QByteArray json = R"json({"scopeName": "source.x", "patterns": [
        {"begin": "<<(\\w+)", "end": "^\\1$", "name": "string.unquoted.heredoc"},
        {"match": "[\u0001-\u0008\r]", "name": "invalid.control"}]})json";
    auto grammar = convertGrammar(json, source);
    ASSERT_TRUE(grammar) << grammar.error();
    const QVariantList patterns = grammar->value("patterns").toList();
    // Taken alone, this pattern refers to a group 1 that it does not have; the group is in
    // "begin", so the compile check has to accept it.
    EXPECT_EQ(patterns[0].toMap().value("end"), QVariant("^\\1$"));
    // Each control character becomes its hexadecimal code without leading zeros: carriage return,
    // 13, turns into \x{d}. The range still means the same to the regex engine.
    EXPECT_EQ(patterns[1].toMap().value("match"), QVariant("[\\x{1}-\\x{8}\\x{d}]"));
    EXPECT_TRUE(PropertyList::toXml(*grammar));
    EXPECT_EQ(grammar->value("name"), QVariant("X"));
}

TEST(GrammarConversion, RefusesInputThatIsNoGrammar)
{
    // The cases that follow are an array instead of an object, a grammar without a scope name, an
    // "end" pattern with an unclosed bracket, and an index that is an empty object.
    const GrammarSource source { "x", "source.x", "X", {}, {}, {}, {} };
    EXPECT_FALSE(convertGrammar("[1, 2]", source));
    EXPECT_FALSE(convertGrammar("{\"patterns\": []}", source));
    EXPECT_FALSE(
        convertGrammar("{\"scopeName\": \"source.x\", \"patterns\": [{\"begin\": \"a\", \"end\": \"[\"}]}", source));
    EXPECT_FALSE(readGrammarCollectionIndex("{}"));
}

} // namespace
} // namespace qv
