/*
 * Turns a collection of JSON grammars into property lists, each with a licence file, and writes an
 * index of them by scope. convertGrammars drives the run: it gathers the scopes wanted, lets
 * grammarsToShip add what those grammars embed and the injections made for them, and passes each
 * file through convertGrammar, which checks the patterns. The program's own grammars are checked
 * and indexed too, but not rewritten. A grammar that fails is reported and skipped, and the rest
 * go on. The names of files written successfully are collected, because at the end other grammar
 * and licence files in the output folder are deleted.
 */
#include "generators/grammars/grammar_conversion.h"

#include "platform/property_list.h"
#include "syntax/grammar/grammar_pattern_check.h"

#include <QDir>
#include <functional>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include <cmath>

namespace qv {

namespace {

const QString ConversionErrorDomain = QStringLiteral("GrammarConversion");

Error conversionError(const QString& message)
{
    return Error { ConversionErrorDomain, 1, message };
}

QVariant fromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        // A null member says no more than a missing one (a capture or content name of null).
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!it.value().isNull())
                map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : value.toArray())
            list.append(fromJson(item));
        return list;
    }
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // JSON has one number type, so whole values are turned back into integers: 2.0 becomes 2,
        // while 0.5 stays a double. The bound lies just below 2^53, up to which a double holds
        // each integer exactly.
        if (std::trunc(number) == number && std::abs(number) < 9.0e15)
            return qint64(number);
        return number;
    }
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::String:
        return value.toString();
    default:
        // Reached for a null inside an array, which keeps its place as an invalid variant so that
        // the items after it do not move up.
        return QVariant();
    }
}

bool isUnsafeForXml(char16_t u)
{
    // A carriage return counts as unsafe although XML allows it, because a parser reads it back as
    // a newline. Tab and newline pass.
    return (u < 0x20 && u != u'\t' && u != u'\n') || u == 0xFFFE || u == 0xFFFF;
}

// Characters an XML file cannot carry (or would read back changed, as a carriage return) written as
// the pattern escape that stands for them.
QString withControlCharactersEscaped(const QString& pattern)
{
    // A form feed (0x0C), for example, becomes the five characters \x{c}, which the pattern engine
    // reads as the same character.
    QString escaped;
    for (const QChar c : pattern) {
        if (isUnsafeForXml(c.unicode()))
            escaped += QStringLiteral("\\x{%1}").arg(c.unicode(), 0, 16);
        else
            escaped += c;
    }
    return escaped;
}

// Checks every pattern of every rule with Oniguruma and escapes what XML cannot carry, in place. Other
// texts (names) lose such characters: they mean nothing there.
Result<void> preparePatterns(QVariant& value, const QString& where)
{
    // Strings that arrive here are not patterns, since the map branch below deals with those
    // itself and does not recurse into them.
    if (value.typeId() == QMetaType::QString) {
        QString text = value.toString();
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isUnsafeForXml(c.unicode()); })) {
            text.removeIf([](QChar c) { return isUnsafeForXml(c.unicode()); });
            value = text;
        }
        return {};
    }
    if (value.typeId() == QMetaType::QVariantList) {
        // Works on a copy that is stored back once all items have passed, so a failure leaves the
        // caller's value as it was. The map branch does the same.
        QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (auto checked = preparePatterns(list[i], where + QStringLiteral("[%1]").arg(i)); !checked)
                return checked;
        }
        value = list;
        return {};
    }
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // The path is there for the error message and grows with the recursion, as in
        // /patterns[2]/match.
        const QString path = where + QLatin1Char('/') + it.key();
        if (isGrammarPatternKey(it.key()) && it.value().typeId() == QMetaType::QString) {
            // The escaped text is what gets checked, so the pattern that compiles is the very one
            // written to the file.
            const QString pattern = withControlCharactersEscaped(it.value().toString());
            if (auto compiled = checkGrammarPattern(it.key(), pattern); !compiled)
                return conversionError(QStringLiteral("%1 does not compile: %2").arg(path, compiled.error().message));
            it.value() = pattern;
            continue;
        }
        if (auto checked = preparePatterns(it.value(), path); !checked)
            return checked;
    }
    value = map;
    return {};
}

bool writeIfChanged(const QString& path, const QByteArray& bytes)
{
    // A file with the same bytes is not touched and keeps its modification time, so build steps
    // that go by timestamps do not run again for it.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    // Closed before the replacement, because Windows does not let a file be replaced while it is
    // open.
    existing.close();
    // QSaveFile writes to a temporary file and renames it on commit, so a failed or short write
    // leaves the previous file in place.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The name becomes part of file paths, so it may hold just ASCII letters, digits, hyphen,
// underscore and dot. Something like "../x" is refused, both for its leading dot and for its
// slash.
bool isPlainName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        // isLetterOrNumber accepts letters of all scripts, hence the extra test for ASCII.
        if (!(c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.') || c.unicode() > 0x7F)
            return false;
    }
    return true;
}

// A missing value or one that is not an array gives an empty list, and items that are not strings
// are dropped, so optional members of the index need no check by the caller.
QStringList stringList(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        if (item.isString())
            list << item.toString();
    return list;
}

// Keeps the order and the first occurrence, so what is already in the list stays ahead of what is
// added.
void appendNew(QStringList& list, const QStringList& more)
{
    for (const QString& item : more)
        if (!item.isEmpty() && !list.contains(item))
            list << item;
}

} // namespace

Result<QHash<QString, QStringList>> readExtraFileTypes(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A document that failed to parse is null and therefore no object either, so this one test
    // covers broken JSON as well as JSON of another shape.
    if (!document.isObject())
        return conversionError(QStringLiteral("the file types are not a JSON object: %1").arg(parseError.errorString()));
    QHash<QString, QStringList> types;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        types.insert(it.key(), stringList(it.value()));
    return types;
}

Result<QList<GrammarSource>> readGrammarCollectionIndex(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isArray())
        return conversionError(
            QStringLiteral("the collection index is not a JSON array: %1").arg(parseError.errorString()));
    QList<GrammarSource> sources;
    for (const QJsonValue& item : document.array()) {
        const QJsonObject entry = item.toObject();
        GrammarSource source;
        source.name = entry.value(QStringLiteral("name")).toString();
        source.scopeName = entry.value(QStringLiteral("scopeName")).toString();
        source.displayName = entry.value(QStringLiteral("displayName")).toString();
        source.embedded = stringList(entry.value(QStringLiteral("embedded")));
        source.license = entry.value(QStringLiteral("license")).toString();
        source.licenseUrl = entry.value(QStringLiteral("licenseUrl")).toString();
        source.source = entry.value(QStringLiteral("source")).toString();
        source.aliases = stringList(entry.value(QStringLiteral("aliases")));
        source.injection = entry.value(QStringLiteral("injection")).toBool();
        source.injectTo = stringList(entry.value(QStringLiteral("injectTo")));
        source.embeddedIn = stringList(entry.value(QStringLiteral("embeddedIn")));
        // An item that is not an object reads as one without members and is dropped here as well.
        // Nothing is reported for a dropped entry; a scope it would have provided shows up later
        // as missing if it is wanted.
        if (isPlainName(source.name) && !source.scopeName.isEmpty())
            sources << source;
    }
    return sources;
}

QStringList grammarsToShip(
    const QList<GrammarSource>& collection, const QStringList& wantedScopes, QStringList* missing)
{
    // The pointers refer to the caller's list, which must stay unchanged while they are in use.
    // They let the walk go by name, while the wanted grammars are given by scope.
    QHash<QString, const GrammarSource*> byName;
    QHash<QString, const GrammarSource*> byScope;
    for (const GrammarSource& source : collection) {
        byName.insert(source.name, &source);
        byScope.insert(source.scopeName, &source);
    }
    QSet<QString> shipped;
    QStringList pending;
    for (const QString& scope : wantedScopes) {
        if (const GrammarSource* source = byScope.value(scope))
            pending << source->name;
        else if (missing && !missing->contains(scope))
            *missing << scope;
    }
    for (;;) {
        while (!pending.isEmpty()) {
            const QString name = pending.takeLast();
            const GrammarSource* source = byName.value(name);
            // Skipping shipped names ends the walk when grammars embed each other. An embedded
            // name that the collection lacks is passed over without being added to the missing
            // scopes.
            if (!source || shipped.contains(name))
                continue;
            shipped.insert(name);
            pending << source->embedded;
        }
        // An injection grammar comes with the grammars it is made for; it may embed others in turn.
        for (const GrammarSource& source : collection) {
            if (source.injection && !shipped.contains(source.name)
                && std::any_of(source.embeddedIn.cbegin(), source.embeddedIn.cend(),
                    [&](const QString& host) { return shipped.contains(host); }))
                pending << source.name;
        }
        if (pending.isEmpty())
            break;
    }
    QStringList names(shipped.cbegin(), shipped.cend());
    // A QSet has no fixed order; sorting makes the order of conversion and of the messages the
    // same from run to run.
    names.sort();
    return names;
}

Result<QVariantMap> convertGrammar(const QByteArray& json, const GrammarSource& source)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject())
        return conversionError(QStringLiteral("not a JSON object: %1").arg(parseError.errorString()));
    QVariant converted = fromJson(document.object());
    // The scope is the key of the grammar's entry in the index, so a grammar without one could not
    // be found there.
    if (converted.toMap().value(QStringLiteral("scopeName")).toString().isEmpty())
        return conversionError(QStringLiteral("the grammar has no scopeName"));
    if (auto prepared = preparePatterns(converted, QString()); !prepared)
        return prepared.error();
    // Read from the variant after the preparation, which put a changed map into it; a map taken
    // earlier would still hold the unescaped patterns.
    QVariantMap grammar = converted.toMap();
    // The display name and injection targets from the collection index replace the grammar's own,
    // if the index gives them.
    if (!source.displayName.isEmpty())
        grammar.insert(QStringLiteral("name"), source.displayName);
    if (!source.injectTo.isEmpty())
        grammar.insert(QStringLiteral("injectTo"), source.injectTo);
    grammar.remove(QStringLiteral("$schema"));
    return grammar;
}

QByteArray licenceText(const GrammarSource& source, const QByteArray& notice)
{
    QByteArray text = "Grammar: " + source.displayName.toUtf8() + " (" + source.scopeName.toUtf8() + ")\n";
    if (!source.source.isEmpty())
        text += "Source: " + source.source.toUtf8() + "\n";
    text += "Licence: " + (source.license.isEmpty() ? QByteArray("see below") : source.license.toUtf8()) + "\n";
    if (!source.licenseUrl.isEmpty())
        text += "Licence text: " + source.licenseUrl.toUtf8() + "\n";
    // The notice file holds sections that start with a rule of "=" and a "Files:" line naming the grammars.
    const QByteArray rule = QByteArray(20, '=');
    // The notice lists grammars by file name, so the entry sought for a grammar named css is
    // css.json.
    const QByteArray file = source.name.toUtf8() + ".json";
    const QList<QByteArray> sections = notice.split('\n');
    QByteArray section;
    bool inside = false;
    for (const QByteArray& line : sections) {
        if (line.startsWith(rule)) {
            // A rule ends the section before it. Copying starts again at a "Files:" line that
            // names this grammar, so lines between the rule and that line are left out, while the
            // "Files:" line itself is copied. Several sections may name the same grammar, and all
            // of them are collected.
            inside = false;
            continue;
        }
        if (line.startsWith("Files:")) {
            const QList<QByteArray> files = line.mid(6).split(',');
            // The whole trimmed name must match: css.json is not found in a line that lists just
            // postcss.json.
            inside
                = std::any_of(files.cbegin(), files.cend(), [&](const QByteArray& f) { return f.trimmed() == file; });
        }
        if (inside)
            section += line + '\n';
    }
    if (!section.isEmpty())
        text += "\n" + section;
    return text;
}

QStringList includedGrammarScopes(const QVariant& grammar)
{
    QStringList scopes;
    // A std::function because the lambda calls itself, which it can do through a named variable
    // captured by reference.
    const std::function<void(const QVariant&)> walk = [&](const QVariant& value) {
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (it.key() == QLatin1String("include") && it->typeId() == QMetaType::QString) {
                    const QString include = it->toString();
                    // An include such as source.js#expression gives source.js. A reference within
                    // the grammar, such as #expression, has nothing before the mark and is
                    // skipped, and so are $self and $base.
                    const QString scope = include.section(u'#', 0, 0);
                    if (!scope.isEmpty() && !include.startsWith(u'$') && !scopes.contains(scope))
                        scopes << scope;
                } else {
                    walk(*it);
                }
            }
        } else if (value.typeId() == QMetaType::QVariantList) {
            for (const QVariant& item : value.toList())
                walk(item);
        }
    };
    walk(grammar);
    return scopes;
}

GrammarConversionReport convertGrammars(const GrammarConversionInput& input)
{
    GrammarConversionReport report;
    QDir().mkpath(input.outputFolder);
    QVariantMap index;
    QSet<QString> written;
    // The program's own grammars are there as they are; the collection's grammars they include are wanted.
    QStringList wanted = input.wantedScopes;
    QSet<QString> ownScopes;
    if (!input.ownGrammarFolder.isEmpty()) {
        const QDir own(input.ownGrammarFolder);
        for (const QString& filename : own.entryList({ QStringLiteral("*.plist") }, QDir::Files, QDir::Name)) {
            const auto read = PropertyList::readFile(own.filePath(filename));
            // Not reported here: the second pass over the same folder below meets the file again
            // and reports it as not a grammar.
            if (!read)
                continue;
            ownScopes.insert(read->toMap().value(QStringLiteral("scopeName")).toString());
            appendNew(wanted, includedGrammarScopes(*read));
        }
    }
    // A scope the program provides itself is not looked up in the collection, so it is neither
    // converted on that account nor reported as missing.
    wanted.removeIf([&](const QString& scope) { return ownScopes.contains(scope); });
    const QStringList names = grammarsToShip(input.collection, wanted, &report.missingScopes);
    for (const QString& name : names) {
        // The names come from this same collection, so the search succeeds and the iterator can be
        // used without a check against the end.
        const auto source = std::find_if(
            input.collection.cbegin(), input.collection.cend(), [&](const GrammarSource& s) { return s.name == name; });
        QFile json(input.grammarFolder + QLatin1Char('/') + name + QStringLiteral(".json"));
        if (!json.open(QIODevice::ReadOnly)) {
            report.failures << name + QStringLiteral(": cannot read ") + json.fileName();
            // A grammar that fails here or further down does not get into written, so its files
            // from an earlier run are deleted at the end instead of staying behind without an
            // entry in the index.
            continue;
        }
        auto grammar = convertGrammar(json.readAll(), *source);
        if (!grammar) {
            report.failures << name + QStringLiteral(": ") + grammar.error().message;
            continue;
        }
        const QString scope = grammar->value(QStringLiteral("scopeName")).toString();
        // The grammar's own file types come first, then those of the language definitions, then
        // the extra ones, without repeats. If there are none at all, no empty list is added.
        QStringList fileTypes = grammar->value(QStringLiteral("fileTypes")).toStringList();
        appendNew(fileTypes, input.fileTypesByScope.value(scope));
        appendNew(fileTypes, input.extraFileTypesByScope.value(scope));
        if (!fileTypes.isEmpty())
            grammar->insert(QStringLiteral("fileTypes"), fileTypes);
        // Injection grammars and the grammars their hosts include are no choice of their own.
        if (source->injection)
            grammar->insert(QStringLiteral("hideFromUser"), true);
        auto xml = PropertyList::toXml(*grammar);
        if (!xml) {
            report.failures << name + QStringLiteral(": ") + xml.error().message;
            continue;
        }
        const QString filename = name + QStringLiteral(".plist");
        const QString licence = name + QStringLiteral(".LICENSE.txt");
        // If the grammar is written but its licence is not, neither is recorded, and the cleaning
        // below removes the grammar again: it does not stay without its licence.
        if (!writeIfChanged(input.outputFolder + QLatin1Char('/') + filename, *xml)
            || !writeIfChanged(input.outputFolder + QLatin1Char('/') + licence, licenceText(*source, input.notice))) {
            report.failures << name + QStringLiteral(": cannot write into ") + input.outputFolder;
            continue;
        }
        written << filename << licence;
        report.converted << name;

        QVariantMap entry { { QStringLiteral("scopeName"), scope }, { QStringLiteral("filename"), filename },
            { QStringLiteral("name"), grammar->value(QStringLiteral("name")) } };
        // Of the rest of the grammar just these keys are copied into the index; a reader of the
        // index finds the patterns in the file that the entry names.
        for (const QString& key : { QStringLiteral("fileTypes"), QStringLiteral("firstLineMatch"),
                 QStringLiteral("injectionSelector"), QStringLiteral("injectTo"), QStringLiteral("hideFromUser") }) {
            if (grammar->contains(key))
                entry.insert(key, grammar->value(key));
        }
        // A grammar with an injection selector is hidden in the index even if the collection does
        // not mark it as an injection.
        if (grammar->contains(QStringLiteral("injectionSelector")))
            entry.insert(QStringLiteral("hideFromUser"), true);
        index.insert(scope, entry);
    }
    const QDir own(input.ownGrammarFolder);
    // An empty path would make QDir stand for the current directory, so without this test property
    // lists lying there would be taken for the program's own grammars.
    for (const QString& filename : input.ownGrammarFolder.isEmpty()
            ? QStringList()
            : own.entryList({ QStringLiteral("*.plist") }, QDir::Files, QDir::Name)) {
        auto read = PropertyList::readFile(own.filePath(filename));
        // A file that cannot be read becomes an invalid variant, whose scope is empty, and so is
        // reported below as not a grammar.
        QVariant grammar = read ? *read : QVariant();
        const QString scope = grammar.toMap().value(QStringLiteral("scopeName")).toString();
        if (scope.isEmpty()) {
            report.failures << filename + QStringLiteral(": not a grammar");
            continue;
        }
        // Changes just the copy in memory: the file itself stays as it is, and the preparation
        // serves to reject patterns that do not compile and to supply the values for the index
        // entry.
        if (auto prepared = preparePatterns(grammar, QString()); !prepared) {
            report.failures << filename + QStringLiteral(": ") + prepared.error().message;
            continue;
        }
        QVariantMap entry { { QStringLiteral("scopeName"), scope }, { QStringLiteral("filename"), filename },
            { QStringLiteral("name"), grammar.toMap().value(QStringLiteral("name"), scope) } };
        for (const QString& key : { QStringLiteral("fileTypes"), QStringLiteral("firstLineMatch"),
                 QStringLiteral("injectionSelector"), QStringLiteral("injectTo"), QStringLiteral("hideFromUser") }) {
            if (grammar.toMap().contains(key))
                entry.insert(key, grammar.toMap().value(key));
        }
        // Inserted after the collection's grammars, so for a scope that both provide, for instance
        // because another grammar embeds it, the program's own entry replaces the other.
        index.insert(scope, entry);
        // Recorded although nothing was written, so that a file of this name in the output folder
        // survives the cleaning.
        written << filename;
        // Six characters are the length of ".plist".
        report.converted << filename.chopped(6);
    }
    const QDir output(input.outputFolder);
    // Removes what earlier runs left for grammars no longer shipped. The index is not in written,
    // so it has to be written after this step: lying in the same folder as a .plist, it would be
    // deleted here.
    for (const QString& stale :
        output.entryList({ QStringLiteral("*.plist"), QStringLiteral("*.LICENSE.txt") }, QDir::Files)) {
        if (!written.contains(stale))
            QFile::remove(output.filePath(stale));
    }
    auto xml = PropertyList::toXml(index);
    if (!xml || !writeIfChanged(input.indexPath, *xml))
        report.failures << QStringLiteral("Grammars.plist: cannot be written to ") + input.indexPath;
    return report;
}

} // namespace qv
