/*
 * Rebuilds the generated head of the Diagnostics menu each time it opens, and carries out what its
 * items ask for. menuNeedsUpdate() replaces the tagged items with new ones for the active
 * document, then validation sets titles, check marks and enabled state. An item carries its
 * linter's uuid and a tag as properties, and the command reads them back from the sender. The
 * switches write to two places: the document's disabled list, where "*" stands for all linters,
 * and the type and update mode kept in the language.
 */
#include "diagnostics/diagnostics_commands.h"

#include "diagnostics/lint_controller.h"
#include "documents/document.h"
#include "editor/view/editor.h"
#include "platform/responder.h"
#include "run/runner.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <algorithm>
#include <tuple>

namespace qv {

namespace {

// Menu items carry their tag and lint uuid as properties ("qvTag" as in the rest of the main menu).
constexpr const char* TagProperty = "qvTag";
constexpr const char* UUIDProperty = "qvLintUUID";
// Set only on the Customize item, which has to name a language as well as a linter.
constexpr const char* LanguageProperty = "qvLanguageUUID";

// A missing item or property counts as 0. That ends the cleanup at the first fixed item, but for a
// console linter's mode item 0 also means "Disabled".
int tagOf(const QObject* item)
{
    return item ? item->property(TagProperty).toInt() : 0;
}

QString uuidOf(const QObject* item)
{
    return item ? item->property(UUIDProperty).toString() : QString();
}

// Empty without a document or an owner; validation then uses titles without a name.
QString displayName(LintableDocument* document)
{
    Document* owner = document ? document->document() : nullptr;
    return owner ? owner->fullDisplayName() : QString();
}

QString selectorOf(const QAction* item)
{
    return Responder::itemAction(item);
}

} // namespace

// To be called once per menu: a second call would connect again and rebuild twice at each opening.
void DiagnosticsCommands::installMenu(QMenu* menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // The rebuild comes first, because validation has to reach the new items to give them
        // their names and check marks.
        menuNeedsUpdate(menu);
        Responder::validateMenuItems(menu);
    });
}

void DiagnosticsCommands::menuNeedsUpdate(QMenu* menu)
{
    // The generated items form one block at the top. The loop stops at the first item with another
    // tag, so the fixed items below are left alone.
    while (!menu->actions().isEmpty() && tagOf(menu->actions().first()) == GeneratedItemTag) {
        // Later: an item being triggered may be one of them.
        QAction* item = menu->actions().first();
        // removeAction() only takes the item out of the menu. A submenu owns its menu action, so
        // deleting the submenu disposes of both; a plain item is deleted by itself.
        menu->removeAction(item);
        if (QMenu* submenu = item->menu(); submenu && submenu->parent() == menu)
            submenu->deleteLater();
        else
            item->deleteLater();
    }
    // Asked for after the cleanup, so that without a document only the fixed items remain.
    LintableDocument* document = activeDocument();
    if (!document)
        return;
    QList<QAction*> made;
    const auto item = [&](QMenu* into, const QString& title, const char* selector, const QString& uuid = {}) {
        // The parent settles ownership only; the action does not show until it is added or
        // inserted below.
        auto* action = new QAction(title, into);
        Responder::setItemAction(action, QString::fromLatin1(selector), this);
        if (!uuid.isEmpty())
            action->setProperty(UUIDProperty, uuid);
        return action;
    };
    const auto separator = [](QMenu* into) {
        auto* action = new QAction(into);
        action->setSeparator(true);
        return action;
    };
    // Validation recognises this item by how its title begins and then adds the document's name,
    // so the two texts must change together.
    made.append(item(menu, QStringLiteral("Enable Diagnostics"), "enableDiagnosticsForDocumentMenuItemClicked:"));
    made.last()->setCheckable(true);
    made.append(item(menu, QStringLiteral("Run Diagnostics"), "runDiagnostics:"));
    made.last()->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+B")));
    made.append(item(menu, QStringLiteral("Clear Diagnostics"), "clearDiagnostics:"));
    made.last()->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+K")));
    made.append(separator(menu));

    // Only the entries the language stores; built-in ones that are not stored do not appear.
    const LanguageRef language = document->document() ? document->currentLanguage() : nullptr;
    // Stays empty without a language; the menu then has the general commands and no linter
    // submenus.
    QList<LintInfo> infos;
    if (language) {
        for (const QVariant& value : language->value(QStringLiteral("Diagnostics")).toList())
            infos.append(value.toMap());
    }
    // Puts console linters last, and within each group those with bit 1 first, then those with bit
    // 2. An ordinary linter with mode 1 ranks (0, 0, 1), one with mode 4 ranks (0, 1, 1), and a
    // console linter with mode 2 ranks (1, 1, 0).
    const auto rank = [](const LintInfo& info) {
        const unsigned mode = lintInfoUpdateMode(info);
        return std::tuple(isConsoleLintType(lintInfoType(info)) ? 1 : 0, (mode & 1) ? 0 : 1, (mode & 2) ? 0 : 1);
    };
    // Stable, so that linters of equal rank keep the order of the language's list.
    std::stable_sort(infos.begin(), infos.end(), [&](const LintInfo& a, const LintInfo& b) { return rank(a) < rank(b); });
    for (const LintInfo& info : infos) {
        const QString name = info.value(LintInfoKey::Name).toString();
        const QString uuid = lintInfoUUID(info);
        // The cleanup above checks for this parent before it deletes a submenu.
        auto* submenu = new QMenu(name, menu);
        if (!isConsoleLintType(lintInfoType(info))) {
            QAction* run = item(submenu, QStringLiteral("Run \"%1\" Now").arg(name), "runDiagnosticNow:", uuid);
            // The stored key is text, so without a maker to turn it into a key sequence the item
            // gets no shortcut.
            const QString key = info.value(LintInfoKey::KeyEquivalent).toString();
            if (!key.isEmpty() && m_keySequence)
                run->setShortcut(m_keySequence(key));
            submenu->addAction(run);
            submenu->addAction(separator(submenu));
            // The tag is the very value stored as update mode: 1 on edit, 2 on run, 4 manually.
            for (const auto& [title, mode] : { std::pair { QStringLiteral("Update On Edit"), 1 },
                     { QStringLiteral("Update On Run"), 2 }, { QStringLiteral("Update Manually"), 4 } }) {
                QAction* update = item(submenu, title, "updateDiagnosticOnMenuItemClicked:", uuid);
                update->setProperty(TagProperty, mode);
                update->setCheckable(true);
                submenu->addAction(update);
            }
        } else {
            // Here the tag is a lint type, not an update mode. 0 is not stored as a type; it asks
            // setOutputLinterMode() to switch the linter off.
            for (const auto& [title, type] : { std::pair { QStringLiteral("Console Highlight & Messages"), 2 },
                     { QStringLiteral("Console Highlight Only"), 3 }, { QStringLiteral("Disabled"), 0 } }) {
                QAction* mode = item(submenu, title, "runOutputLinterModeMenuItemClicked:", uuid);
                mode->setProperty(TagProperty, type);
                mode->setCheckable(true);
                submenu->addAction(mode);
            }
        }
        submenu->addAction(separator(submenu));
        QAction* disable = item(submenu, QStringLiteral("Disable For Document"), "disableLinterForDocumentMenuItemClicked:", uuid);
        disable->setCheckable(true);
        submenu->addAction(disable);
        submenu->addAction(separator(submenu));
        QAction* customize = submenu->addAction(QStringLiteral("Customize..."));
        Responder::setItemAction(customize, QStringLiteral("lintPreferences:"), Responder::applicationDelegate());
        // The language cannot be null here, as infos would be empty and the loop would not run.
        customize->setProperty(LanguageProperty, language->uuid());
        customize->setProperty(UUIDProperty, uuid);
        customize->setData(QStringList { language->uuid(), uuid });
        made.append(submenu->menuAction());
    }
    made.append(separator(menu));
    // Null when the menu has no fixed items, in which case insertAction() appends. Inserting each
    // action before the same item keeps the order of the list.
    QAction* before = menu->actions().value(0);
    for (QAction* action : made) {
        // Only top-level items are marked here. The "Update On Edit" items also have tag 1, but
        // they sit in submenus, where the cleanup does not look.
        action->setProperty(TagProperty, GeneratedItemTag);
        menu->insertAction(before, action);
    }
    for (QAction* action : made) {
        if (QMenu* submenu = action->menu())
            Responder::installMenuValidation(submenu);
    }
}

// Returns whether the item is enabled, and sets its title and check mark on the way. Titles are
// built from a fixed base, not from the current text, so repeated validation does not pile up
// names.
bool DiagnosticsCommands::validateMenuItem(QAction* item)
{
    const QString selector = selectorOf(item);
    LintableDocument* document = activeDocument();
    const QString name = displayName(document);
    const QStringList disabled = document ? document->disabledDiagnosticsUUIDs() : QStringList();
    const QString uuid = uuidOf(item);
    if (selector == QLatin1String("enableDiagnosticsForDocumentMenuItemClicked:")) {
        // The prefix still matches after the name was added, so the item is recognised at the next
        // validation too.
        if (item->text().startsWith(QLatin1String("Enable Diagnostics"))) {
            item->setText(name.isEmpty() ? QStringLiteral("Enable Diagnostics")
                                         : QStringLiteral("Enable Diagnostics For \"%1\"").arg(name));
            item->setCheckable(true);
            // Checked means on, so the mark is the opposite of "*" being in the disabled list.
            item->setChecked(!disabled.contains(QStringLiteral("*")));
        }
        return document;
    }
    if (selector == QLatin1String("disableLinterForDocumentMenuItemClicked:")) {
        // The item is made with the first title even for a console linter; once validated, that
        // one begins with the second.
        if (item->text().startsWith(QLatin1String("Disable For Document"))
            || item->text().startsWith(QLatin1String("Disable Messages For Document"))) {
            const bool console = isConsoleLintType(lintInfoType(lintInfoForUUID(document, uuid)));
            const QString base = console ? QStringLiteral("Disable Messages For Document") : QStringLiteral("Disable For Document");
            item->setText(name.isEmpty() ? base : QStringLiteral("%1 \"%2\"").arg(base, name));
            // Checked means off here, and "*" checks the item of each linter.
            item->setChecked(disabled.contains(uuid) || disabled.contains(QStringLiteral("*")));
        } else {
            item->setChecked(false);
        }
        return document;
    }
    if (selector == QLatin1String("runDiagnostics:"))
        return m_controller.canLintDocument(document);
    if (selector == QLatin1String("clearDiagnostics:"))
        return document && !m_controller.addedAnnotations(document->lintIdentifier()).isEmpty();
    if (selector == QLatin1String("updateDiagnosticOnMenuItemClicked:")) {
        if (item->text().startsWith(QLatin1String("Update"))) {
            const unsigned mode = lintInfoUpdateMode(lintInfoForUUID(document, uuid));
            const int tag = tagOf(item);
            // On edit is matched as a bit, the others by equality: a stored mode of 3 checks
            // "Update On Edit" alone, 2 checks "Update On Run" and 4 "Update Manually".
            const bool on = tag == 1 ? (mode & 1) : mode == unsigned(tag);
            // A linter switched off for the document shows no mode as checked, although the
            // language still stores one.
            item->setChecked(on && !disabled.contains(QStringLiteral("*")) && !disabled.contains(uuid));
        }
        return true;
    }
    if (selector == QLatin1String(EditDocumentIgnoredDiagnostics)) {
        item->setText(name.isEmpty() ? QStringLiteral("Ignored Messages For Document...")
                                     : QStringLiteral("Ignored Messages For \"%1\"...").arg(name));
        return document;
    }
    if (selector == QLatin1String("runOutputLinterModeMenuItemClicked:")) {
        const LintInfo info = lintInfoForUUID(document, uuid);
        const int tag = tagOf(item);
        // Mode 4 marks a console linter as off and checks "Disabled", whatever type is stored.
        // With mode 2 and type 3, "Console Highlight Only" is checked.
        item->setChecked(lintInfoUpdateMode(info) == 4 ? tag == 0 : tag == lintInfoType(info));
        return true;
    }
    // The last argument makes this a question only: no selection moves and no fix is applied.
    if (selector == QLatin1String(ApplyNextFix) || selector == QLatin1String(ApplyAllFixes))
        return cycleThroughAnnotations(document, true, true, {}, true);
    if (selector == QLatin1String(JumpToNextDiagnostic) || selector == QLatin1String(JumpToPreviousDiagnostic))
        return cycleThroughAnnotations(document, false, selector == QLatin1String(JumpToNextDiagnostic), {}, true);
    if (selector == QLatin1String(JumpToNextError) || selector == QLatin1String(JumpToPreviousError))
        return cycleThroughAnnotations(document, false, selector == QLatin1String(JumpToNextError),
            { EditorAnnotationType::Error, EditorAnnotationType::RuntimeError }, true);
    return true;
}

void DiagnosticsCommands::enableDiagnosticsForDocumentMenuItemClicked(QObject*)
{
    toggleAllDiagnosticsForDocument(activeDocument());
}

void DiagnosticsCommands::toggleAllDiagnosticsForDocument(LintableDocument* document)
{
    if (!document)
        return;
    QStringList disabled = document->disabledDiagnosticsUUIDs();
    // Only "*" goes, so linters switched off one by one stay off: a list of "*" and "a" becomes
    // "a". Switching on lints at once, while switching off clears the results already shown.
    if (disabled.removeAll(QStringLiteral("*")) > 0) {
        setDisabledList(document, disabled);
        m_controller.lintDocument(document);
    } else {
        disabled.append(QStringLiteral("*"));
        setDisabledList(document, disabled);
        clearDiagnosticsForDocument(document);
    }
}

void DiagnosticsCommands::runDiagnostics(QObject*)
{
    LintableDocument* document = activeDocument();
    // Checked again although validation did so, because a shortcut can trigger the command without
    // the menu having been opened.
    if (!document || !m_controller.canLintDocument(document)) {
        QApplication::beep();
        return;
    }
    m_controller.lintDocument(document, QString(), 0, true, {});
}

void DiagnosticsCommands::runDiagnosticNow(QObject* sender)
{
    LintableDocument* document = activeDocument();
    const QString uuid = uuidOf(sender);
    // The uuid names the linter to run, so a sender without one gets a beep instead of a run of
    // all linters.
    if (!document || uuid.isEmpty()) {
        QApplication::beep();
        return;
    }
    m_controller.lintDocument(document, uuid, LintUpdate::Manually);
}

void DiagnosticsCommands::clearDiagnostics(QObject*)
{
    if (LintableDocument* document = activeDocument())
        clearDiagnosticsForDocument(document);
    else
        QApplication::beep();
}

void DiagnosticsCommands::clearDiagnosticsForDocument(LintableDocument* document)
{
    if (!document)
        return;
    // The cycle's list refers to the entries about to be removed, so it is dropped first.
    resetCycling();
    m_controller.removeAddedAnnotationsForDocument(document);
    // The editor's annotations are removed separately from the controller's entries; a document
    // without an editor has only the latter.
    if (Editor* editor = document->editor())
        editor->removeAllAnnotations();
}

void DiagnosticsCommands::updateDiagnosticOnMenuItemClicked(QObject* sender)
{
    LintableDocument* document = activeDocument();
    if (!document || !document->currentLanguage()) {
        QApplication::beep();
        return;
    }
    const unsigned mode = unsigned(tagOf(sender));
    const QString uuid = uuidOf(sender);
    // Choosing an automatic mode also switches the linter on for this document. For linter "a", a
    // list of "*", "a" and "b" becomes "b". The manual mode leaves the list as it is.
    if (mode != LintUpdate::Manually) {
        QStringList disabled = document->disabledDiagnosticsUUIDs();
        const qsizetype before = disabled.size();
        disabled.removeAll(QStringLiteral("*"));
        disabled.removeAll(uuid);
        if (disabled.size() != before)
            setDisabledList(document, disabled);
    }
    // Compares bits: stored 1 and chosen 1 end here, while stored 1 and chosen 4 go on.
    if (lintInfoUpdateMode(lintInfoForUUID(document, uuid)) & mode)
        return;
    // Stored for the language, so the mode is not limited to this one document.
    m_setDiagnosticKey(LintInfoKey::UpdateMode, mode, uuid, document);
    // Runs at once, so that results need not wait for the next edit. For the other modes the
    // linter's earlier results go, since edits would no longer refresh them.
    if (mode == LintUpdate::OnEdit)
        m_controller.lintDocument(document, uuid, LintUpdate::OnEdit);
    else
        m_controller.removeAddedAnnotationsForDocument(document, uuid, std::nullopt);
}

void DiagnosticsCommands::disableLinterForDocumentMenuItemClicked(QObject* sender)
{
    toggleLinterForDocument(activeDocument(), uuidOf(sender));
}

void DiagnosticsCommands::toggleLinterForDocument(LintableDocument* document, const QString& uuid)
{
    if (!document)
        return;
    QStringList disabled = document->disabledDiagnosticsUUIDs();
    // Adding the two counts makes both removals run; a short-circuiting test could skip the
    // second. For linter "a", "*" becomes an empty list, "a" and "b" become "b", and an empty list
    // becomes "a".
    const qsizetype removed = disabled.removeAll(QStringLiteral("*")) + disabled.removeAll(uuid);
    if (removed == 0)
        disabled.append(uuid);
    setDisabledList(document, disabled);
    m_controller.lintDocument(document);
}

void DiagnosticsCommands::runOutputLinterModeMenuItemClicked(QObject* sender)
{
    setOutputLinterMode(activeDocument(), uuidOf(sender), tagOf(sender));
}

void DiagnosticsCommands::setOutputLinterMode(LintableDocument* document, const QString& uuid, int tag)
{
    if (!document || !document->currentLanguage())
        return;
    // Setting mode 2 along with the type also brings back a linter that was off. The other branch
    // writes only mode 4, so the stored type survives.
    if (tag == 2 || tag == 3) {
        m_setDiagnosticKey(LintInfoKey::Type, tag, uuid, document);
        m_setDiagnosticKey(LintInfoKey::UpdateMode, 2, uuid, document);
        if (tag == 3)
            m_controller.removeAddedAnnotationsForDocument(document, uuid, Range(0, std::numeric_limits<Index>::max()));
    } else {
        m_setDiagnosticKey(LintInfoKey::UpdateMode, 4, uuid, document);
        m_controller.removeAddedAnnotationsForDocument(document, uuid, std::nullopt);
    }
    // Output the runner has already received is sent out again, so that it follows the new mode.
    // runnerIfMade() avoids creating a runner merely for this.
    if (Document* owner = document->document(); owner && owner->runnerIfMade())
        owner->runnerIfMade()->redispatchRunOutput();
}

} // namespace qv
