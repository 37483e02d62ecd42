/*
 * Runs a lint pass: picks the diagnostics that apply to a document, gives them linters, starts
 * these and passes their answers on to interpretOutput. m_runningLinters holds the linters at work
 * for each document, and being in it is what makes an answer wanted. lintDocument withdraws what
 * the new pass replaces, registers its linters and then starts them; startLinter guards each
 * answer, and gotOutput applies it once per lint info. Lint infos withdrawn by a general pass are
 * remembered in m_deferredLintUUIDs, so that a later general pass runs them whatever its mode.
 */
#include "diagnostics/lint_controller.h"

#include "editor/view/editor.h"
#include "foundation/crash_report.h"
#include "platform/log.h"

#include <QDir>
#include <QTimer>

namespace qv {

namespace {

// A pass's handler hears of each linter's end once: a linter that throws while starting is answered for
// by the pass, and its own answer afterwards is ignored.
struct LinterCompletion {
    // Shared by the copies of the completion handler, so that the first call through one of them
    // silences the rest.
    bool called = false;
};

} // namespace

// An empty lintUUID makes a general pass over the lint infos that suit modes, where 0 lets them
// all through; otherwise just the named one runs, whatever its update mode. The handler is called
// once for each lint info answered, or with an empty result when nothing is started or a linter's
// answer is no longer wanted.
void LintController::lintDocument(
    LintableDocument* document, const QString& lintUUID, unsigned modes, bool isExplicitLint, PassHandler handler)
{
    // The handler is called even when nothing runs, so a caller waiting for the pass is not left
    // hanging.
    const auto endEarly = [&handler] {
        if (handler)
            handler({}, QVariant());
    };
    if (!document || isReopeningWindows())
        return endEarly();
    const QString identifier = document->lintIdentifier();
    if (identifier.isEmpty())
        return endEarly();
    rememberDocument(document, identifier);

    // One named diagnostic run manually skips the checks below: diagnostics switched off, an
    // inactive document and the wait for the first paint.
    const bool byHand = !lintUUID.isEmpty() && (modes & LintUpdate::Manually);
    const QStringList disabled = document->disabledDiagnosticsUUIDs();
    if (!byHand) {
        // "*" switches off the whole document's diagnostics, so what they found before is removed
        // too.
        if (disabled.contains(QStringLiteral("*"))) {
            removeAddedAnnotationsForDocument(document);
            return endEarly();
        }
        if (!document->isActiveForLinting()) {
            // Noted so that the document can be linted later; a general edit pass that gets past
            // these checks clears the note.
            m_documentsToLint.insert(identifier);
            return endEarly();
        }
        // A large text's first screen comes first: its automatic lint starts once the editor has painted.
        Editor* editor = document->editor();
        if (editor && !isExplicitLint && modes == LintUpdate::OnEdit && editor->waitsForFirstPaint()) {
            m_documentsToLint.insert(identifier);
            // Both are guarded because the paint may come after the controller or the document is
            // gone.
            editor->afterFirstPaint([self = QPointer<LintController>(this), guarded = QPointer<LintableDocument>(document)] {
                if (self)
                    self->lintDocumentIfNeeded(guarded.data());
            });
            return endEarly();
        }
        if (m_documentsRequiringEditOrRunForFirstLint.contains(identifier))
            return endEarly();
    }

    placeUnopenedAnnotations(document, identifier);
    // Checked here as well because a pass by hand skipped the check above.
    if (m_documentsRequiringEditOrRunForFirstLint.contains(identifier))
        return endEarly();

    invalidateNewAnnotationsForDocument(document);
    // Must come before the deferred set is taken below: withdrawing adds to that set, and this
    // pass is the one to run those lint infos again.
    cancelLintersForDocument(document, lintUUID, modes);

    if (lintUUID.isEmpty() && (modes & LintUpdate::OnEdit))
        m_documentsToLint.remove(identifier);

    const LanguageRef language = document->currentLanguage();
    const QVariantList infos = lintInfoArrayForLanguage(language.get());
    // Taking empties the set, so a deferred lint info is owed a single general pass. A pass for
    // one diagnostic leaves the set for the next general one.
    const QSet<QString> deferred = lintUUID.isEmpty() ? m_deferredLintUUIDs.take(identifier) : QSet<QString>();
    const bool force = (modes & LintUpdate::Manually) || isExplicitLint || !lintUUID.isEmpty();
    // Remembered beyond this call: parserScriptTimedOut reads it to decide whether to show a
    // message.
    if (force)
        m_explicitPasses.insert(identifier);
    else
        m_explicitPasses.remove(identifier);

    // Lint infos with the same command, or the same compiler flags, share one linter, so the tool
    // runs once and its output is read for each of them.
    QHash<QString, std::shared_ptr<Linter>> commandLinters;
    QHash<QString, std::shared_ptr<Linter>> compileLinters;
    // The linters this pass has to start. m_runningLinters may also hold some from an earlier pass
    // that were not withdrawn, and those must not be started twice.
    std::vector<std::shared_ptr<Linter>> passLinters;
    for (const QVariant& value : infos) {
        const LintInfo info = value.toMap();
        const QString uuid = lintInfoUUID(info);
        if (lintUUID.isEmpty()) {
            // Switched off for the document: a lint info withdrawn from a running linter is not run again
            // either, so nothing it was finding lands after the switch.
            if (disabled.contains(uuid)) {
                // What its answer confirmed in a pass that still runs goes too.
                releaseConfirmedEntries(identifier, uuid);
                removeAddedAnnotationsForDocument(document, uuid, std::nullopt);
                continue;
            }
            // A deferred lint info skips the mode test, since it was interrupted before it could
            // answer.
            if (!deferred.contains(uuid)) {
                if (modes != 0) {
                    unsigned updateMode = lintInfoUpdateMode(info);
                    // A lint info without an update mode counts as one run on edit.
                    if (updateMode == 0)
                        updateMode = LintUpdate::OnEdit;
                    // A run clears what edit-only linters found instead of running them.
                    if (modes == LintUpdate::OnRun && (updateMode & LintUpdate::OnEdit)
                        && !(updateMode & LintUpdate::OnRun))
                        removeAddedAnnotationsForDocument(document, uuid, std::nullopt);
                    // For a run, a diagnostic set to edit only has just been cleared above and
                    // stops here; one set to both edit and run goes on.
                    if (!(updateMode & modes))
                        continue;
                }
            }
        } else if (uuid != lintUUID) {
            continue;
        }

        std::shared_ptr<Linter> linter;
        const int type = lintInfoType(info);
        const bool ownParser = lintInfoOutputMode(info) == LintOutputMode::Script;
        if (type == LintType::CompileScript || type == LintType::Command) {
            const bool compile = type == LintType::CompileScript;
            const QString key = compile ? compilerFlagsForLintInfo(info, document) : lintInfoTrimmedCommand(info);
            QHash<QString, std::shared_ptr<Linter>>& shared = compile ? compileLinters : commandLinters;
            const RunnerLinterFactory& factory = compile ? m_compileLinterFactory : m_commandLinterFactory;
            // A lint info with its own parser script neither takes a shared linter nor offers its
            // own for sharing.
            if (!ownParser)
                linter = shared.value(key);
            if (!linter && factory) {
                linter = factory(info, key);
                if (linter && !ownParser)
                    shared.insert(key, linter);
            }
        } else if (isConsoleLintType(type)) {
            continue;
        } else if (type == LintType::Clang) {
            if (m_clangLinterProvider) {
                // An unsaved document has no path, so its identifier stands in as the key.
                const QString path = document->filePath();
                linter = m_clangLinterProvider(path.isEmpty() ? identifier : path);
            }
        } else if (const auto builtin = m_builtinLinters.find(type);
                   builtin != m_builtinLinters.end() && builtin->second.make) {
            linter = builtin->second.make();
        }
        // No factory is set for this type, or it gave no linter. What the diagnostic found earlier
        // is left alone.
        if (!linter)
            continue;
        // Its earlier answer's confirmations end as it starts again: what it no longer finds goes, even
        // while the rest of that earlier pass runs on.
        releaseConfirmedEntries(identifier, uuid);

        if (linter->isRunnerLinter()) {
            linter->setIsExplicitLint(force);
            // Appended rather than replaced, because a shared linter already carries the lint
            // infos handled before this one.
            QVariantList lintInfo = linter->lintInfo();
            lintInfo.append(info);
            linter->setLintInfo(lintInfo);
            if (const void* runner = linter->runner())
                m_documentIdentifierForRunner.insert(runner, identifier);
        } else {
            linter->setLintInfo({ info });
        }
        // insert reports false for a linter already in the set. Three lint infos with the same
        // command thus give one linter with three lint infos, started once.
        if (m_runningLinters[identifier].insert(linter).second
            && std::find(passLinters.begin(), passLinters.end(), linter) == passLinters.end())
            passLinters.push_back(linter);
    }
    if (m_runningLinters.value(identifier).empty())
        m_runningLinters.remove(identifier);

    if (passLinters.empty())
        return endEarly();
    // Started only after the loop has registered them all. A linter may answer before its
    // lintDocument returns, and it must by then carry its full list of lint infos and count among
    // the others still running.
    for (const std::shared_ptr<Linter>& linter : passLinters)
        startLinter(linter, document, identifier, handler);
    updateLintingShown(identifier);
}

void LintController::startLinter(const std::shared_ptr<Linter>& linter, LintableDocument* document,
    const QString& identifier, const PassHandler& handler)
{
    // Held weakly because the linter may store the handler, and a strong reference would then keep
    // it alive through itself.
    const std::weak_ptr<Linter> weakLinter = linter;
    const auto state = std::make_shared<LinterCompletion>();
    QPointer<LintController> self(this);
    Linter::CompletionHandler completion = [self, weakLinter, identifier, handler, state](const QVariant& output) {
        // The controller is gone, or this linter has already been answered for.
        if (!self || state->called)
            return;
        state->called = true;
        const std::shared_ptr<Linter> finished = weakLinter.lock();
        const auto running = self->m_runningLinters.constFind(identifier);
        // The linter must still be registered for this document; being alive is not enough, as
        // others may hold a withdrawn one.
        if (finished && running != self->m_runningLinters.cend() && running->count(finished)) {
            self->gotOutput(output, finished, handler);
            return;
        }
        // Withdrawn meanwhile (an edit or a later pass): its answer is not wanted.
        if (finished)
            finished->cancelLint();
        // The pass's handler still hears of the end, with an empty result.
        if (handler)
            handler({}, QVariant());
    };
    try {
        linter->lintDocument(*document, completion);
    } catch (const std::exception& exception) {
        qCWarning(QuorvelLog, "Caught exception in %s: %s", "lintDocument", exception.what());
        CrashReport::saveCrashReportWithException(
            exception, QStringLiteral("-[LintController lintDocument:lintUUID:modes:isExplicitLint:completionHandler:]"));
        // An empty answer takes the normal path, so the linter leaves the running set. If it had
        // answered before throwing, this call does nothing.
        completion(QVariant());
    } catch (...) {
        qCWarning(QuorvelLog, "Caught exception in %s: unknown exception", "lintDocument");
        completion(QVariant());
    }
}

// Withdraws lint infos rather than linters: a linter is cancelled only when none of its lint infos
// is left. One that carries A for edits and B for runs loses A in an edit pass and keeps running
// for B.
void LintController::cancelLintersForDocument(LintableDocument* document, const QString& lintUUID, unsigned modes)
{
    if (!document)
        return;
    const QString identifier = document->lintIdentifier();
    const auto found = m_runningLinters.find(identifier);
    if (found == m_runningLinters.end() || found->empty())
        return;
    // A copy, since linters are erased from the stored set further down.
    const LinterSet linters = *found;
    std::vector<std::shared_ptr<Linter>> cancelled;
    for (const std::shared_ptr<Linter>& linter : linters) {
        QVariantList kept;
        for (const QVariant& value : linter->lintInfo()) {
            const LintInfo info = value.toMap();
            bool withdraw = false;
            if (!lintUUID.isEmpty()) {
                withdraw = lintInfoUUID(info) == lintUUID;
            } else if (modes == 0 || (lintInfoUpdateMode(info) & modes)) {
                withdraw = true;
                // Deferred for the next general pass. A lint info withdrawn by its own UUID is
                // not, as the caller named it.
                m_deferredLintUUIDs[identifier].insert(lintInfoUUID(info));
            }
            if (!withdraw)
                kept.append(value);
        }
        linter->setLintInfo(kept);
        if (kept.isEmpty())
            cancelled.push_back(linter);
    }
    if (cancelled.size() < linters.size()) {
        for (const std::shared_ptr<Linter>& linter : cancelled)
            found->erase(linter);
    } else {
        m_runningLinters.erase(found);
        // The pass ends here without its last answer: the entries its earlier answers confirmed are not
        // spared beyond it, by the next pass's clearing or by a linter switched off.
        releaseConfirmedEntries(identifier, QString());
    }
    // Cancelled only after leaving the running set, so that an answer given during cancelLint is
    // treated as withdrawn.
    for (const std::shared_ptr<Linter>& linter : cancelled)
        linter->cancelLint();
    updateLintingShown(identifier);
}

// Without UseCompilerFlags the document's flags are used alone, with it the lint info's own. With
// AddDocumentCompilerFlags as well, both are joined, the document's first: "-Wall" and "-O2" give
// "-Wall -O2". lintDocument uses the result as the key for sharing linters.
QString LintController::compilerFlagsForLintInfo(const LintInfo& info, LintableDocument* document) const
{
    const unsigned options = lintInfoOptions(info);
    QString flags;
    if ((!(options & LintOption::UseCompilerFlags) || (options & LintOption::AddDocumentCompilerFlags)) && document
        && document->document())
        flags = document->compilerFlags();
    const QString own = info.value(LintInfoKey::CompilerFlags).toString();
    if ((options & LintOption::UseCompilerFlags) && !own.isEmpty()) {
        if (!flags.isEmpty())
            flags += QLatin1Char(' ');
        flags += own;
    }
    return flags;
}

// The document is found through the set that holds the linter, as the linter itself is not asked
// for it.
void LintController::gotOutput(const QVariant& output, const std::shared_ptr<Linter>& linter, const PassHandler& handler)
{
    QString identifier;
    for (auto it = m_runningLinters.cbegin(); it != m_runningLinters.cend(); ++it) {
        if (it->count(linter)) {
            identifier = it.key();
            break;
        }
    }
    LintableDocument* document = identifier.isEmpty() ? nullptr : documentForIdentifier(identifier);
    // The document has closed or the linter is no longer registered. The handler still gets an
    // empty result.
    if (!document) {
        if (!identifier.isEmpty())
            m_runningLinters[identifier].erase(linter);
        if (handler)
            handler({}, QVariant());
        return;
    }
    // Such an answer is handed over together with the handler, and the linter is left in the
    // running set here.
    if (readsAnswerInSlices(output)) {
        startSlicedAnswer(output, linter, identifier, handler);
        return;
    }
    const QString lintedFilePath = linter->isRunnerLinter() ? linter->filePath() : QString();
    const QVariantList infos = linter->lintInfo();
    // Read while the linter still counts as running: the notice waits for the pass's other results.
    if (const QVariantList extra = linter->extraRecords(); !extra.isEmpty() && !infos.isEmpty())
        interpretOutput(extra, lintInfoUUID(infos.constFirst().toMap()), document, lintedFilePath, false, false);
    for (qsizetype i = 0; i < infos.size(); ++i) {
        // The linter leaves the set just before its last lint info is applied. With three lint
        // infos it still counts as running for the first two, and interpretOutput finds it gone at
        // the third.
        if (i == infos.size() - 1) {
            // Looked up again here because the calls to interpretOutput before this may have
            // changed the hash.
            const auto running = m_runningLinters.find(identifier);
            if (running != m_runningLinters.end()) {
                running->erase(linter);
                if (running->empty())
                    m_runningLinters.erase(running);
            }
        }
        const AnnotationEntries entries
            = interpretOutput(output, lintInfoUUID(infos.at(i).toMap()), document, lintedFilePath, false, true);
        if (handler)
            handler(entries, output);
    }
    updateLintingShown(identifier);
}

// Hides the sign at once but shows it after a delay, so a lint that ends within
// LintingShownDelayMs does not show it.
void LintController::updateLintingShown(const QString& identifier)
{
    // Captures the identifier by value, because the timer below calls it after this method has
    // returned.
    const auto running = [this, identifier] {
        const auto found = m_runningLinters.constFind(identifier);
        return found != m_runningLinters.cend() && !found->empty();
    };
    if (!running()) {
        if (LintableDocument* document = documentForIdentifier(identifier))
            document->setShowsLinting(false);
        return;
    }
    // Both the document and the running state are asked for again when the timer fires, as either
    // may have changed in the meantime.
    QTimer::singleShot(LintingShownDelayMs, this, [this, identifier, running] {
        LintableDocument* document = documentForIdentifier(identifier);
        if (document && running())
            document->setShowsLinting(true);
    });
}

} // namespace qv
