/*
 * Serves a settings pane by asking a lint controller held by reference, which must outlive the
 * service and the test targets it hands out. Linter names start from a fixed table and are
 * overlaid with the controller's own. Test targets are gathered from the documents live at the
 * time of the call, and the work waits in a closure that starts a manual pass when it is run.
 */
#include "diagnostics/lint_controller_service.h"

#include "diagnostics/lint_controller.h"
#include "documents/document.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace qv {

LintControllerService::LintControllerService(LintController& controller)
    : m_controller(controller)
{
}

QMap<int, QString> LintControllerService::builtinLinters() const
{
    QMap<int, QString> names { { LintType::Clang, QStringLiteral("Clang") },
        { LintType::InvalidSyntax, nameForLinterClassName(QStringLiteral("InvalidSyntaxLinter")) },
        { LintType::Regex, QStringLiteral("Regex") }, { LintType::XML, QStringLiteral("XML") },
        { LintType::JSON, QStringLiteral("JSON") }, { LintType::Conflict, QStringLiteral("Conflict") } };
    // A name from the controller replaces the default, an empty one leaves it. Types outside 100
    // to 105 are skipped, so the map keeps its six keys.
    for (const auto& [type, linter] : m_controller.builtinLinters()) {
        if (type >= LintType::Clang && type <= LintType::Conflict && !linter.name.isEmpty())
            names.insert(type, linter.name);
    }
    return names;
}

QString LintControllerService::defaultOutputPattern() const
{
    return LintController::DefaultOutputRegex;
}

void LintControllerService::removeAddedAnnotations(const QString& lintUUID)
{
    m_controller.removeAddedAnnotationsForDocument(nullptr, lintUUID, std::nullopt);
}

QList<LintService::TestRunTarget> LintControllerService::testRunTargets(
    const QString& languageUUID, const QString& lintUUID)
{
    QList<TestRunTarget> targets;
    for (Document* document : Document::liveDocuments()) {
        if (document->currentLanguageUUID() != languageUUID || !document->editor())
            continue;
        LintableDocument* lintable = m_controller.lintableForDocument(*document);
        if (!lintable)
            continue;
        TestRunTarget target;
        target.title = document->fullDisplayName();
        target.icon = document->icon();
        // A target may be run long after the list was made. The QPointer turns null once the
        // lintable is destroyed, and the run then returns without calling done.
        QPointer<LintableDocument> guarded(lintable);
        LintController* controller = &m_controller;
        target.run = [controller, guarded, lintUUID](std::function<void(qsizetype, const QVariant&)> done) {
            if (!guarded)
                return;
            controller->removeAddedAnnotationsForDocument(guarded.data());
            controller->lintDocument(guarded.data(), lintUUID, LintUpdate::Manually,
                [done](const AnnotationEntries& entries, const QVariant& output) {
                    // The handler holds its own copy of done, since the parameter is gone once run
                    // returns. An empty callback is skipped.
                    if (done)
                        done(entries.size(), output);
                });
        };
        QWidget* view = document->editor()->widget();
        // Prepending reverses the documents of the active window: A and B in front with C behind
        // come out as B, A, C. Without an active window the live order stays.
        const bool front = view && view->window() == QApplication::activeWindow();
        if (front)
            targets.prepend(target);
        else
            targets.append(target);
    }
    return targets;
}

} // namespace qv
