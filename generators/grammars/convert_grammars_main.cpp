// qv_convert_grammars: the build step that turns the grammar collection into the shipped grammar files.
//
//   qv_convert_grammars <collection index .json> <collection folder> <Languages folder> <output Grammars folder>
//                       <output Grammars.plist> [<own grammars folder> [<file types .json>]]
//
// The grammars shipped are those the language definitions name, with what they embed. A grammar that
// fails to convert is reported by name and left out; the step itself fails only when its input is missing.

#include "generators/grammars/grammar_conversion.h"
#include "platform/property_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace qv;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 6 || arguments.size() > 8) {
        std::fprintf(stderr,
            "usage: qv_convert_grammars <index.json> <collection folder> <Languages folder> "
            "<output folder> <Grammars.plist> [<own grammars folder> [<file types.json>]]\n");
        return 2;
    }
    QFile indexFile(arguments[1]);
    if (!indexFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qv_convert_grammars: cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    auto collection = readGrammarCollectionIndex(indexFile.readAll());
    if (!collection) {
        std::fprintf(stderr, "qv_convert_grammars: %s\n", qPrintable(collection.error().message));
        return 1;
    }

    GrammarConversionInput input;
    input.collection = *collection;
    input.grammarFolder = arguments[2] + QStringLiteral("/grammars");
    QFile notice(arguments[2] + QStringLiteral("/NOTICE"));
    if (notice.open(QIODevice::ReadOnly))
        input.notice = notice.readAll();
    const QDir languages(arguments[3]);
    for (const QString& folder : languages.entryList({ QStringLiteral("*.qvLanguage") }, QDir::Dirs, QDir::Name)) {
        auto plist = PropertyList::readFile(languages.filePath(folder) + QStringLiteral("/Language.plist"));
        if (!plist) {
            std::fprintf(stderr, "qv_convert_grammars: %s\n", qPrintable(plist.error().message));
            continue;
        }
        const QVariantMap language = plist->toMap();
        const QString grammar = language.value(QStringLiteral("Grammar")).toString();
        if (grammar.isEmpty())
            continue;
        input.wantedScopes << grammar;
        input.fileTypesByScope[grammar] << language.value(QStringLiteral("FileExtensions")).toStringList();
    }
    input.outputFolder = arguments[4];
    input.indexPath = arguments[5];
    input.ownGrammarFolder = arguments.value(6);
    if (arguments.size() == 8) {
        QFile typesFile(arguments[7]);
        if (!typesFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "qv_convert_grammars: cannot read %s\n", qPrintable(arguments[7]));
            return 1;
        }
        auto types = readExtraFileTypes(typesFile.readAll());
        if (!types) {
            std::fprintf(stderr, "qv_convert_grammars: %s\n", qPrintable(types.error().message));
            return 1;
        }
        input.extraFileTypesByScope = *types;
    }

    const GrammarConversionReport report = convertGrammars(input);
    for (const QString& failure : report.failures)
        std::fprintf(stderr, "qv_convert_grammars: grammar left out: %s\n", qPrintable(failure));
    for (const QString& scope : report.missingScopes) {
        // The built-in plain-text grammars need no file.
        if (scope != QStringLiteral("text.plain") && scope != QStringLiteral("text.raw"))
            std::fprintf(stderr, "qv_convert_grammars: no grammar in the collection for %s\n", qPrintable(scope));
    }
    std::fprintf(
        stdout, "qv_convert_grammars: %lld grammars converted\n", static_cast<long long>(report.converted.size()));
    return 0;
}
