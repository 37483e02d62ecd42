#include "diagnostics/lint_controller.h"

#include "diagnostics/check_style_parser.h"
#include "diagnostics/editor_run_annotation.h"
#include "diagnostics/location_range.h"
#include "diagnostics/message_cleaning.h"
#include "diagnostics/regex_output.h"
#include "diagnostics/unix_style_output.h"
#include "languages/language_controller.h"
#include "editor/view/editor.h"
#include "platform/notification_center.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace qv {

namespace {

bool samePath(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() && QDir::cleanPath(a) == QDir::cleanPath(b);
}

// The editor to change, unless it is going away.
Editor* liveEditor(LintableDocument* document)
{
    Editor* editor = document ? document->editor() : nullptr;
    return editor && !editor->isTornDown() ? editor : nullptr;
}

bool isEligibleNewIssue(const LintInfo& info, int type)
{
    const unsigned options = lintInfoOptions(info);
    return ((options & LintOption::ErrorsStopRun) && type == int(EditorAnnotationType::Error))
        || ((options & LintOption::WarningsStopRun) && type == int(EditorAnnotationType::Warning))
        || ((options & LintOption::NoticesStopRun) && type == int(EditorAnnotationType::Notice));
}

} // namespace

AnnotationRecord LintController::recordForEntry(const AnnotationEntryPtr& entry, Editor* editor)
{
    if (!entry->runAnnotation)
        entry->runAnnotation = std::make_shared<EditorRunAnnotation>(entry->annotation, editor);
    AnnotationRecord record;
    record.annotation = entry->runAnnotation;
    record.document = entry->document.value_or(QString());
    record.url = entry->url;
    record.consoleSubstring = entry->consoleSubstring;
    record.consoleRange = entry->consoleRange;
    return record;
}

AnnotationEntries LintController::interpretOutput(const QVariant& output, const QString& lintUUID,
    LintableDocument* document, const QString& lintedFilePath, bool addImmediately, bool clearExisting)
{
    if (!document)
        return {};
    const QString identifier = document->lintIdentifier();
    if (identifier.isEmpty())
        return {};
    rememberDocument(document, identifier);
    m_documentsRequiringEditOrRunForFirstLint.remove(identifier);
    const LanguageRef language = document->currentLanguage();
    const QVariantList infos = lintInfoArrayForLanguage(language.get());
    const auto chosen = std::find_if(infos.cbegin(), infos.cend(),
        [&lintUUID](const QVariant& info) { return lintInfoUUID(info.toMap()) == lintUUID; });

    AnnotationEntries results;
    QHash<QString, AnnotationEntries> unopened; // by file path
    if (chosen != infos.cend()) {
        const LintInfo info = chosen->toMap();
        QList<Range> claimed;
        bool scriptStarted = false;
        const QVariantList records = recordsForOutput(output, info, document, lintedFilePath, claimed, &scriptStarted);
        // A linter that failed or answered nothing has no records: its lint info's old results go, the
        // document's other results are applied and the pass still ends with its notification. A parser
        // script's answer comes later: until then the old results stay.
        const QString outputText = output.typeId() == QMetaType::QString ? output.toString() : QString();
        QSet<QString> missingFiles;
        for (qsizetype index = 0; index < records.size(); ++index) {
            QVariantMap record = records.at(index).toMap();
            const QString message = record.value(QStringLiteral("message")).toString().trimmed();
            if (message.isEmpty())
                continue;
            QString file = record.value(QStringLiteral("file")).toString();
            if (file.startsWith(QLatin1String("file:")))
                file = QUrl(file).toLocalFile();
            else if (!file.isEmpty())
                file = QDir::cleanPath(file);
            if (missingFiles.contains(file))
                continue;
            int type = record.contains(QStringLiteral("type")) ? record.value(QStringLiteral("type")).toInt()
                                                               : int(EditorAnnotationType::Error);
            QVariantMap details { { EditorAnnotation::LintInfoKey, info },
                { EditorAnnotation::OriginalMessageKey, message } };
            if (language)
                details.insert(QStringLiteral("language"), language->uuid());
            const QVariantMap location = record.value(QStringLiteral("location")).toMap();
            const CleanedMessage cleaned = cleanDiagnosticMessage(message);
            if (cleaned.tagType != 0 && (type == 5 || type == 0))
                type = cleaned.tagType;
            QString messageID = record.value(QStringLiteral("messageID")).toString();
            if (messageID.isEmpty())
                messageID = cleaned.code;
            if (!messageID.isEmpty())
                details.insert(EditorAnnotation::MessageIDKey, messageID);
            const MessageIdentity identity
                = messageIdentity(message, location.value(QStringLiteral("code")).toString(), !messageID.isEmpty());
            if (messageID.isEmpty()) {
                details.insert(EditorAnnotation::MessagePatternKey, identity.pattern);
                if (identity.patternIsEscapedMessage)
                    details.insert(QStringLiteral("messagePatternIsEscapedOriginalMessage"), true);
            }
            if (!identity.code.isEmpty())
                details.insert(EditorAnnotation::CodeKey, identity.code);

            // The caret line under an echo of the source narrows the place: it is looked for in the text
            // this record's output runs on to, up to the next record's.
            const QVariant matched = record.value(QStringLiteral("matchedRange"));
            const QString searchText
                = outputText.isEmpty() ? record.value(QStringLiteral("interpretedString")).toString() : outputText;
            if (matched.userType() == qMetaTypeId<Range>() && !searchText.isEmpty()
                && location.value(QStringLiteral("range")).userType() != qMetaTypeId<Range>()) {
                const Range consoleRange = matched.value<Range>();
                Index stop = searchText.size();
                if (index + 1 < records.size()) {
                    const QVariant following = records.at(index + 1).toMap().value(QStringLiteral("matchedRange"));
                    if (following.userType() == qMetaTypeId<Range>() && following.value<Range>().location >= consoleRange.end())
                        stop = following.value<Range>().location;
                }
                if (consoleRange.location < stop)
                    record.insert(QStringLiteral("rangeSearchString"),
                        searchText.mid(consoleRange.location, stop - consoleRange.location));
            }

            QString unopenedPath;
            LintableDocument* target = nullptr;
            if (document->document()) {
                target = documentForFilePath(file, document, lintedFilePath, &unopenedPath);
            } else if (file.isEmpty() || (!lintedFilePath.isEmpty()
                           && (QDir::cleanPath(file) == QDir::cleanPath(lintedFilePath)
                               || file == QFileInfo(lintedFilePath).fileName()))) {
                target = document;
            } else {
                target = documentForFilePath(file, document, lintedFilePath, &unopenedPath);
            }
            if (!target && unopenedPath.isEmpty()) {
                missingFiles.insert(file);
                continue;
            }

            const EditorAnnotationPtr annotation
                = EditorAnnotation::annotationWithString(cleaned.message, EditorAnnotationType(type));
            annotation->setUserInfo(details);
            const QVariantList fixes = record.value(QStringLiteral("fixes")).toList();
            auto entry = std::make_shared<AnnotationEntry>();
            entry->annotation = annotation;
            entry->owningDocument = identifier;
            entry->lintUUID = lintUUID;
            if (!target) {
                entry->location = location;
                entry->fixes = fixes;
                entry->url = buildURLForFile(unopenedPath, location, nullptr, Range::invalid());
                unopened[unopenedPath].append(entry);
                results.append(entry);
                continue;
            }
            if (type == int(EditorAnnotationType::Configuration)) {
                // A word about the linter's set-up: once, where the user is working, gone at the next edit.
                annotation->setPersistence(EditorAnnotationPersistence::RemovedByAnyEdit);
                const AnnotationEntries shownHere = m_addedAnnotations.value(target->lintIdentifier());
                const auto same = std::find_if(shownHere.cbegin(), shownHere.cend(), [&](const AnnotationEntryPtr& old) {
                    return old->lintUUID == lintUUID && old->annotation->type() == EditorAnnotationType::Configuration
                        && old->annotation->plainString() == cleaned.message;
                });
                if (same != shownHere.cend()) {
                    (*same)->doNotRemove = true;
                    results.append(*same);
                    continue;
                }
                const QString targetText = target->stringForLinting();
                Editor* targetEditor = liveEditor(target);
                const Index selection
                    = std::clamp<Index>(targetEditor ? targetEditor->selectedRange().location : 0, 0, targetText.size());
                annotation->setRange(Range(selection == 0 ? 0 : targetText.lastIndexOf(QLatin1Char('\n'), selection - 1) + 1, 0));
            } else {
                setRangeForAnnotation(annotation, target, location, fixes, record);
            }
            if (!annotation->range().isValid())
                continue;
            const QString targetIdentifier = target->lintIdentifier();
            rememberDocument(target, targetIdentifier);
            entry->document = targetIdentifier;
            entry->url = buildURLForFile(file, location, target, annotation->range());
            entry->isNewIssue = target == document && isEligibleNewIssue(info, type);

            const AnnotationEntries shown = m_addedAnnotations.value(targetIdentifier);
            const auto duplicate = std::find_if(shown.cbegin(), shown.cend(), [&](const AnnotationEntryPtr& old) {
                return old->lintUUID == lintUUID && annotationIsDuplicateOfAnnotation(*old->annotation, *annotation)
                    && old->annotation->type() == annotation->type();
            });
            if (duplicate != shown.cend()) {
                // Shown already: it stays, and this pass's clearing spares it.
                (*duplicate)->doNotRemove = true;
                results.append(*duplicate);
                continue;
            }
            // Waiting entries stay grouped by lint info, in the language's order.
            AnnotationEntries& waiting = m_newAnnotations[targetIdentifier];
            const auto order = [&infos](const QString& uuid) {
                const auto at = std::find_if(infos.cbegin(), infos.cend(),
                    [&uuid](const QVariant& i) { return lintInfoUUID(i.toMap()) == uuid; });
                return at - infos.cbegin();
            };
            const auto rank = order(lintUUID);
            const auto position = std::upper_bound(waiting.begin(), waiting.end(), rank,
                [&order](qsizetype r, const AnnotationEntryPtr& e) { return r < order(e->lintUUID); });
            waiting.insert(position, entry);
            results.append(entry);
        }
        if (m_newAnnotations.value(identifier).isEmpty())
            m_newAnnotations.remove(identifier);
        if (clearExisting && !scriptStarted) {
            const AnnotationEntries pending = m_newAnnotations.value(identifier);
            const bool foundSome = std::any_of(pending.cbegin(), pending.cend(),
                [&lintUUID](const AnnotationEntryPtr& e) { return e->lintUUID == lintUUID; });
            if (!foundSome)
                removeEntries(identifier, lintUUID, std::nullopt);
        }
    }

    const bool stillRunning = runningLinterCount(identifier) > 0;
    AnnotationEntries newIssues;
    if (!stillRunning || addImmediately) {
        const QStringList waitingDocuments = m_newAnnotations.keys();
        for (const QString& target : waitingDocuments) {
            const AnnotationEntries entries = m_newAnnotations.take(target);
            LintableDocument* targetDocument = documentForIdentifier(target);
            Editor* editor = liveEditor(targetDocument);
            if (editor)
                editor->beginAnnotationLayoutGrouping();
            if (clearExisting) {
                QStringList uuids;
                for (const AnnotationEntryPtr& entry : entries) {
                    if (!uuids.contains(entry->lintUUID))
                        uuids.append(entry->lintUUID);
                    if (entry->isNewIssue)
                        newIssues.append(entry);
                }
                for (const QString& uuid : uuids)
                    removeEntries(target, uuid, std::nullopt);
            }
            if (editor) {
                for (const AnnotationEntryPtr& entry : entries)
                    editor->addAnnotation(entry->annotation, entry->annotation->range());
                editor->endAnnotationLayoutGrouping();
            }
            m_addedAnnotations[target].append(entries);
        }
    }
    for (auto it = unopened.cbegin(); it != unopened.cend(); ++it)
        m_unopenedDocumentAnnotations[it.key()].append(it.value());
    if (!stillRunning) {
        for (const AnnotationEntryPtr& entry : m_addedAnnotations.value(identifier))
            entry->doNotRemove = false;
        postDidLint(document, results, newIssues);
    }
    return results;
}

QVariantList LintController::recordsForOutput(const QVariant& output, const LintInfo& info, LintableDocument* document,
    const QString& lintedFilePath, QList<Range>& claimed, bool* scriptStarted)
{
    if (output.typeId() == QMetaType::QVariantList)
        return output.toList();
    if (output.typeId() != QMetaType::QString || output.toString().isEmpty())
        return {};
    const QString text = output.toString();
    const Range whole(0, text.size());
    QVariantList records;
    switch (lintInfoOutputMode(info)) {
    case LintOutputMode::UnixStyle:
        records = parseUnixStyleTextOutput(text, whole, claimed);
        break;
    case LintOutputMode::Regex: {
        QString pattern = info.value(LintInfoKey::OutputRegex).toString();
        if (pattern.isEmpty())
            pattern = DefaultOutputRegex;
        records = parseTextOutput(text, whole, pattern, claimed, info.value(LintInfoKey::Name).toString());
        break;
    }
    case LintOutputMode::Script: {
        const QString script = m_parserScriptLocator
            ? m_parserScriptLocator(document->currentLanguage(), lintInfoUUID(info))
            : LanguageController::shared().diagnosticsScriptPathForLanguage(
                document->currentLanguage(), lintInfoUUID(info), true);
        *scriptStarted = runScriptWithPath(script, text, whole, info, document, lintedFilePath);
        return {};
    }
    case LintOutputMode::CheckStyle:
        return CheckStyleParser().parseOutput(text);
    default:
        return {};
    }
    for (const QVariant& record : std::as_const(records)) {
        const QVariant matched = record.toMap().value(QStringLiteral("matchedRange"));
        if (matched.userType() == qMetaTypeId<Range>())
            claimed.append(matched.value<Range>());
    }
    return records;
}

void LintController::postDidLint(
    LintableDocument* document, const AnnotationEntries& results, const AnnotationEntries& newIssues)
{
    AnnotationRecords annotations;
    for (const AnnotationEntryPtr& entry : results)
        annotations.append(recordForEntry(entry, liveEditor(document)));
    QVariantMap userInfo { { QStringLiteral("annotations"), QVariant::fromValue(annotations) } };
    if (!newIssues.isEmpty()) {
        AnnotationRecords issues;
        for (const AnnotationEntryPtr& entry : newIssues)
            issues.append(recordForEntry(entry, liveEditor(documentForIdentifier(entry->document.value_or(QString())))));
        userInfo.insert(QStringLiteral("newIssues"), QVariant::fromValue(issues));
    }
    NotificationCenter::defaultCenter().post(DidLintDocumentNotification, document->notificationSender(), userInfo);
}

void LintController::invalidateNewAnnotationsForDocument(LintableDocument* document)
{
    if (!document)
        return;
    const auto found = m_newAnnotations.find(document->lintIdentifier());
    if (found == m_newAnnotations.end())
        return;
    found->removeIf([](const AnnotationEntryPtr& entry) {
        return !isConsoleLintType(
            lintInfoType(entry->annotation->userInfoValue(EditorAnnotation::LintInfoKey).toMap()));
    });
    if (found->isEmpty())
        m_newAnnotations.erase(found);
}

void LintController::removeEntries(const QString& identifier, const QString& lintUUID, std::optional<Range> consoleRange)
{
    const auto found = m_addedAnnotations.find(identifier);
    if (found == m_addedAnnotations.end())
        return;
    AnnotationEntries removed;
    found->removeIf([&](const AnnotationEntryPtr& entry) {
        if (entry->doNotRemove)
            return false;
        if (!lintUUID.isEmpty() && entry->lintUUID != lintUUID)
            return false;
        // Under a console filter an entry of other console text stays, unless it is empty and sits at the
        // filter's very end; an entry of no console text is not protected.
        if (consoleRange && entry->consoleRange && !entry->consoleRange->intersects(*consoleRange)
            && !(entry->consoleRange->isEmpty() && entry->consoleRange->location == consoleRange->end()))
            return false;
        removed.append(entry);
        return true;
    });
    if (found->isEmpty())
        m_addedAnnotations.erase(found);
    if (Editor* editor = liveEditor(documentForIdentifier(identifier))) {
        for (const AnnotationEntryPtr& entry : removed)
            editor->removeAnnotation(entry->annotation);
    }
}

void LintController::removeAddedAnnotationsForDocument(LintableDocument* document)
{
    if (!document)
        return;
    const QString identifier = document->lintIdentifier();
    const AnnotationEntries entries = m_addedAnnotations.take(identifier);
    if (Editor* editor = liveEditor(document)) {
        editor->beginAnnotationLayoutGrouping();
        for (const AnnotationEntryPtr& entry : entries)
            editor->removeAnnotation(entry->annotation);
        editor->endAnnotationLayoutGrouping();
    }
}

void LintController::removeAddedAnnotationsForDocument(
    LintableDocument* document, const QString& lintUUID, std::optional<Range> consoleRange)
{
    if (document) {
        removeEntries(document->lintIdentifier(), lintUUID, consoleRange);
    } else {
        const QStringList identifiers = m_addedAnnotations.keys();
        for (const QString& identifier : identifiers)
            removeEntries(identifier, lintUUID, consoleRange);
    }
    // Results waiting for files that are not open go by the same filters.
    const QString owner = document ? document->lintIdentifier() : QString();
    for (auto it = m_unopenedDocumentAnnotations.begin(); it != m_unopenedDocumentAnnotations.end();) {
        it->removeIf([&](const AnnotationEntryPtr& entry) {
            return !entry->doNotRemove && (owner.isEmpty() || entry->owningDocument == owner)
                && (lintUUID.isEmpty() || entry->lintUUID == lintUUID)
                && (!entry->consoleRange || !consoleRange || entry->consoleRange->intersects(*consoleRange));
        });
        it = it->isEmpty() ? m_unopenedDocumentAnnotations.erase(it) : std::next(it);
    }
}

void LintController::forgetAnnotation(const EditorAnnotationPtr& annotation)
{
    for (auto it = m_addedAnnotations.begin(); it != m_addedAnnotations.end();) {
        it->removeIf([&annotation](const AnnotationEntryPtr& entry) { return entry->annotation == annotation; });
        it = it->isEmpty() ? m_addedAnnotations.erase(it) : std::next(it);
    }
}

void LintController::unregisterDocument(LintableDocument* document)
{
    if (!document)
        return;
    const QString identifier = document->lintIdentifier();
    if (identifier.isEmpty())
        return;
    const QString path = document->filePath();
    AnnotationEntries others = m_addedAnnotations.value(identifier);
    removeAddedAnnotationsForDocument(document);
    // What other documents' passes found in this file comes back when the file opens again.
    others.removeIf([&identifier](const AnnotationEntryPtr& entry) { return entry->owningDocument == identifier; });
    if (!path.isEmpty() && !others.isEmpty()) {
        for (const AnnotationEntryPtr& entry : others)
            entry->document.reset();
        m_unopenedDocumentAnnotations.insert(path, others);
    }
    m_deferredLintUUIDs.remove(identifier);
    m_documentForIdentifier.remove(identifier);
}

void LintController::addUnopenedDocumentAnnotations(const QString& path, const AnnotationEntries& entries)
{
    m_unopenedDocumentAnnotations[path].append(entries);
}

void LintController::placeUnopenedAnnotations(LintableDocument* document, const QString& identifier)
{
    if (m_addedAnnotations.contains(identifier))
        return;
    const QString path = document->filePath();
    if (path.isEmpty())
        return;
    Editor* editor = liveEditor(document);
    if (editor)
        editor->beginAnnotationLayoutGrouping();
    AnnotationEntries placed;
    const QStringList paths = m_unopenedDocumentAnnotations.keys();
    for (const QString& stored : paths) {
        if (!samePath(stored, path) && !samePath(QFileInfo(stored).canonicalFilePath(), QFileInfo(path).canonicalFilePath()))
            continue;
        const AnnotationEntries entries = m_unopenedDocumentAnnotations.take(stored);
        for (const AnnotationEntryPtr& entry : entries) {
            if (!entry->location.isEmpty()) {
                setRangeForAnnotation(entry->annotation, document, entry->location, entry->fixes, {});
                entry->location.clear();
                entry->fixes.clear();
            }
            if (editor && entry->annotation->range().isValid())
                editor->addAnnotation(entry->annotation, entry->annotation->range());
            m_documentsRequiringEditOrRunForFirstLint.insert(identifier);
            entry->document = identifier;
            placed.append(entry);
        }
    }
    if (editor)
        editor->endAnnotationLayoutGrouping();
    if (!placed.isEmpty())
        m_addedAnnotations[identifier].append(placed);
}

} // namespace qv
