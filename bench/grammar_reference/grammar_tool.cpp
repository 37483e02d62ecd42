// Tokenizes files with the grammar engine, for the reference check and the throughput comparison that
// run.sh performs against an independent engine. Grammars come as a folder of JSON grammar files, which
// are converted to property lists in a temporary bundle folder with an index.
//
//   qv_grammar_tool <json grammar folder> tokens <scope name> <file>
//       prints one line per run of equal scope paths: "<line>\t<start>\t<end>\t<path>"
//   qv_grammar_tool <json grammar folder> time <scope name> <file> <repeat>
//       prints the throughput of whole-file parses in MB/s and the bytes per character the scopes hold,
//       also once every scope has been asked for its path
// QV_GRAMMAR_INJECTIONS lists (comma-separated) the injection grammars that take part.

#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "foundation/utf8_string.h"
#include "platform/property_list.h"
#include "syntax/detail/interned_scope_path.h"
#include "syntax/detail/slab_pool.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/scope_name.h"
#include "syntax/scopes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <malloc.h>

using namespace qv;

namespace {

bool convertGrammars(const QString& jsonFolder, const QString& bundle, const QStringList& allowedInjections)
{
    QVariantMap index;
    const QDir folder(jsonFolder);
    for (const QString& name : folder.entryList({ QStringLiteral("*.json") }, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QVariantMap grammar = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
        const QString scopeName = grammar.value(QStringLiteral("scopeName")).toString();
        if (scopeName.isEmpty())
            continue;
        const QString plist = QFileInfo(name).completeBaseName() + QStringLiteral(".plist");
        if (!PropertyList::writeFile(grammar, QDir(bundle).filePath(plist)))
            continue;
        QVariantMap entry { { QStringLiteral("scopeName"), scopeName }, { QStringLiteral("filename"), plist } };
        // Injection grammars take part only where the reference engine applies them too.
        if (grammar.contains(QStringLiteral("injectionSelector")) && allowedInjections.contains(scopeName))
            entry.insert(QStringLiteral("injectionSelector"), grammar.value(QStringLiteral("injectionSelector")));
        index.insert(scopeName, entry);
    }
    return bool(PropertyList::writeFile(index, QDir(bundle).filePath(QStringLiteral("Grammars.plist"))));
}

// The scope path at every character: the names (without marker names) of the deepest scope covering it.
void printTokens(const UTF8String& text, const Scopes& scopes)
{
    const Index n = text.length();
    std::vector<int> depth(std::size_t(n), -1);
    std::vector<const Scope*> owner(std::size_t(n), nullptr);
    const auto all = scopes.scopes();
    for (const auto& scope : all) {
        const Range r = scope->range();
        const int d = int(scope->ancestors().size());
        for (Index i = r.location; i < std::min(r.end(), n); ++i)
            if (d >= depth[std::size_t(i)]) {
                depth[std::size_t(i)] = d;
                owner[std::size_t(i)] = scope.get();
            }
    }
    QTextStream out(stdout);
    const QString string = text.toQString();
    Index lineNumber = 0;
    Index lineStart = 0;
    QString previous;
    Index runStart = 0;
    const auto pathAt = [&](Index i) {
        const Scope* scope = owner[std::size_t(i)];
        if (!scope)
            return QString();
        QStringList names;
        for (const ScopeName* name : scope->ancestors())
            if (!name->isSpecial())
                names << name->text();
        if (!scope->name()->isSpecial())
            names << scope->name()->text();
        return names.join(u' ');
    };
    for (Index i = 0; i <= n; ++i) {
        const bool lineEnds = i == n || string[i] == u'\n';
        const QString path = lineEnds ? QString() : pathAt(i);
        if (i > runStart && (lineEnds || path != previous))
            out << lineNumber << '\t' << (runStart - lineStart) << '\t' << (i - lineStart) << '\t' << previous << '\n';
        if (lineEnds) {
            ++lineNumber;
            lineStart = i + 1;
            runStart = i + 1;
            previous.clear();
            continue;
        }
        if (path != previous || i == runStart) {
            runStart = i;
            previous = path;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: qv_grammar_tool <json grammar folder> tokens|time <scope name> <file> [repeat]\n");
        return 2;
    }
    if (args[2] == QStringLiteral("regex")) { // <pattern file> regex <line text> <start>
        QFile patternFile(args[1]);
        if (!patternFile.open(QIODevice::ReadOnly))
            return 1;
        const auto regex
            = OnigRegexp::compileWithError(QString::fromUtf8(patternFile.readAll()), OnigOption::CaptureGroup);
        if (!regex) {
            std::printf("does not compile: %s\n", qPrintable(regex.error().message));
            return 0;
        }
        const QString line = QString(args[3]).replace(QStringLiteral("\\n"), QStringLiteral("\n")) + u'\n';
        const Index start = args[4].toLongLong();
        const Index length = args.size() > 5 ? args[5].toLongLong() : line.size() - start;
        const auto match = (*regex)->search(QStringView(line), Range(0, line.size()), Range(start, length));
        std::printf("%s\n",
            match ? qPrintable(QStringLiteral("%1-%2").arg(match->bodyRange().location).arg(match->bodyRange().end()))
                  : "no match");
        return 0;
    }
    QTemporaryDir bundle;
    const QStringList injections = qEnvironmentVariable("QV_GRAMMAR_INJECTIONS").split(u',', Qt::SkipEmptyParts);
    if (!convertGrammars(args[1], bundle.path(), injections)) {
        std::fprintf(stderr, "cannot convert the grammars\n");
        return 1;
    }
    const QDir folder(bundle.path());
    GrammarController controller({ folder.path(), folder.filePath(QStringLiteral("Grammars.plist")), QString(),
        folder.filePath(QStringLiteral("GrammarSupport")), folder.filePath(QStringLiteral("GrammarSupport.plist")) });
    const GrammarPtr grammar = controller.grammarWithName(args[3], true);
    if (!grammar) {
        std::fprintf(stderr, "no grammar %s\n", qPrintable(args[3]));
        return 1;
    }
    QFile file(args[4]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[4]));
        return 1;
    }
    const UTF8String text = UTF8String::fromUtf8(file.readAll());
    if (args[2] == QStringLiteral("scopes")) {
        const auto scopes = controller.parseString(text, grammar);
        auto all = scopes->scopes();
        std::stable_sort(
            all.begin(), all.end(), [](const auto& a, const auto& b) { return Scope::descriptionOrder(*a, *b) < 0; });
        for (const auto& scope : all)
            std::printf("%s\n", qPrintable(scope->description()));
        return 0;
    }
    if (args[2] == QStringLiteral("tokens")) {
        printTokens(text, *controller.parseString(text, grammar));
        return 0;
    }
    const int repeat = args.size() > 5 ? args[5].toInt() : 5;
    controller.parseString(text, grammar); // warm-up: compiles the expressions
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < repeat; ++i)
        controller.parseString(text, grammar);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double megabytes = double(text.utf8Length()) * repeat / 1e6;
    malloc_trim(0);
    // The heap in use, and the slabs scopes are carved from, which are mapped apart from the heap.
    const auto inUse = [] { return mallinfo2().uordblks + detail::SlabPool::mappedBytes(); };
    const auto before = inUse();
    auto scopes = controller.parseString(text, grammar);
    const auto after = inUse();
    // Colouring asks every scope for its path, which scopes may keep: counted as a second figure.
    for (const auto& scope : scopes->scopes())
        scope->selectorString();
    const auto withPaths = inUse();
    // Paths are interned for the process: those the first parse made are not in the figures above.
    const auto paths = detail::InternedScopePath::statistics();
    std::printf("%.2f MB/s %.1f bytes/char %lld scopes (%.1f bytes/char with scope paths asked for; "
                "%zu interned paths, about %.1f bytes/char)\n",
        megabytes / seconds, double(after - before) / double(text.length()), (long long)scopes->count(),
        double(withPaths - before) / double(text.length()), paths.count, double(paths.bytes) / double(text.length()));
    return 0;
}
