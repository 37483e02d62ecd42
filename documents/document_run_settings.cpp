/*
 * Keeps a document's run command, arguments, compile flags and input, and lets the user edit them
 * in a sheet. The setters store a value, note whether command or flags differ from the language's
 * default, and emit runSettingsChanged. Writing to the file's attributes is put off: changes raise
 * m_runSettingsAttributesNeedUpdate, and endInputSheet writes them together. The revert and
 * default buttons work through the same state, so the marks in the sheet follow.
 */
#include "documents/detail/document_context.h"
#include "documents/document.h"
#include "documents/document_language_services.h"
#include "documents/run_settings_window.h"
#include "languages/language_definition.h"

#include <QMessageBox>

namespace qv {

// ---- Setters

void Document::setRunCommand(const QString& command)
{
    // The comparison is exact: with the default "make", "make -s" or even "make " counts as
    // changed, and "make" again does not. Without a language there is no default to differ from.
    // Unlike the other setters, this one does not raise the flag for writing the attributes.
    m_runCommand = command;
    setDidChangeRunCommand(!m_currentLanguageUUID.isEmpty()
        && command != detail::languageServices().languageRunCommand(m_currentLanguageUUID));
    Q_EMIT runSettingsChanged();
}

void Document::setRunArguments(const QString& arguments)
{
    m_runArguments = arguments;
    m_runSettingsAttributesNeedUpdate = true;
    Q_EMIT runSettingsChanged();
}

void Document::setAdditionalCompileFlags(const QString& flags)
{
    m_additionalCompileFlags = flags;
    m_runSettingsAttributesNeedUpdate = true;
    setDidChangeCompileFlags(!m_currentLanguageUUID.isEmpty()
        && flags != detail::languageServices().languageCompilerFlags(m_currentLanguageUUID));
    Q_EMIT runSettingsChanged();
}

void Document::setInputString(const QString& input)
{
    m_inputString = input;
    m_runSettingsAttributesNeedUpdate = true;
    Q_EMIT runSettingsChanged();
}

// Keeps the flag and the sheet's mark in step, so the flag should not be set directly.
void Document::setDidChangeRunCommand(bool changed)
{
    m_didChangeRunCommand = changed;
    if (m_runSettingsWindow)
        m_runSettingsWindow->setRunCommandMarkShown(changed);
}

void Document::setDidChangeCompileFlags(bool changed)
{
    m_didChangeCompileFlags = changed;
    if (m_runSettingsWindow)
        m_runSettingsWindow->setCompileFlagsMarkShown(changed);
}

bool Document::hasCustomRunSettings() const
{
    if (m_currentLanguageUUID.isEmpty())
        return false; // without a language nothing runs
    return m_didChangeRunCommand || m_didChangeCompileFlags || !m_runArguments.isEmpty() || shouldRunWithInput();
}

// ---- The sheet

RunSettingsWindow* Document::runSettingsWindow() const
{
    return m_runSettingsWindow;
}

// The sheet is made once and reused, so its frame and fields are brought up to date before it
// opens again.
void Document::showInputSheet()
{
    QWidget* window = windowForSheet();
    if (!window && m_editor && m_editor->widget())
        window = m_editor->widget()->window();
    if (!m_runSettingsWindow) {
        m_runSettingsWindow = new RunSettingsWindow(*this, window);
        // The sheet acts on the document, so it goes with it, whoever else owns it.
        connect(this, &QObject::destroyed, [sheet = m_runSettingsWindow] { delete sheet.data(); });
        // On closing, deleteLater lets a handler of the sheet still in progress finish. The
        // handler for destroyed holds a guarded pointer, so deleting an already deleted sheet does
        // nothing.
        connect(this, &DocumentBase::willClose, m_runSettingsWindow.data(), &QObject::deleteLater);
    }
    updateRunSettingsWindowFrame();
    m_runSettingsWindow->updateFromDocument();
    m_runSettingsWindow->open();
    m_runSettingsWindow->initialFirstResponder()->setFocus(Qt::OtherFocusReason);
}

// Several edits in the sheet cost one write of the attributes, and closing it unchanged costs
// none.
void Document::endInputSheet()
{
    if (m_runSettingsWindow)
        m_runSettingsWindow->done(1);
    if (m_runSettingsAttributesNeedUpdate) {
        updateRunSettingsExtendedAttributes();
        m_runSettingsAttributesNeedUpdate = false;
    }
}

void Document::updateRunSettingsWindowFrame()
{
    if (!m_runSettingsWindow)
        return;
    // The flags row is for languages with a compiler script; for the others the flags would have
    // no compile step to go to.
    const bool wanted
        = detail::languageServices().languageValue(m_currentLanguageUUID, LanguageKey::CompilerScript).toBool();
    m_runSettingsWindow->setFlagsRowShown(wanted);
}

// ---- Revert and make default (the sheet's buttons: the user's choice is written with the file)

void Document::revertRunCommand()
{
    // Going through the setter also takes away the mark, since the value now equals the default.
    // The flag is raised separately because setRunCommand leaves it alone.
    setRunCommand(detail::languageServices().languageRunCommand(m_currentLanguageUUID));
    m_runSettingsAttributesNeedUpdate = true;
    if (m_runSettingsWindow)
        m_runSettingsWindow->initialFirstResponder()->setFocus(Qt::OtherFocusReason);
}

void Document::revertCompileFlags()
{
    setAdditionalCompileFlags(detail::languageServices().languageCompilerFlags(m_currentLanguageUUID));
    if (m_runSettingsWindow)
        m_runSettingsWindow->initialFirstResponder()->setFocus(Qt::OtherFocusReason);
}

// Makes the document's command the language's default, after a question because it affects other
// documents of that language. Nothing happens without a language.
void Document::makeRunCommandDefault()
{
    if (m_currentLanguageUUID.isEmpty()
        || !askToMakeDefault(tr("Are you sure you want to change the default run command for this language?")))
        return;
    detail::languageServices().setLanguageValue(m_runCommand, LanguageKey::RunCommand, m_currentLanguageUUID);
    // The command itself has not changed, but the default now equals it, so the mark goes.
    setDidChangeRunCommand(false);
    m_runSettingsAttributesNeedUpdate = true;
    if (m_runSettingsWindow)
        m_runSettingsWindow->initialFirstResponder()->setFocus(Qt::OtherFocusReason);
}

void Document::makeCompileFlagsDefault()
{
    if (m_currentLanguageUUID.isEmpty()
        || !askToMakeDefault(tr("Are you sure you want to change the default compile flags for this language?")))
        return;
    detail::languageServices().setLanguageValue(
        m_additionalCompileFlags, LanguageKey::CompilerFlags, m_currentLanguageUUID);
    setDidChangeCompileFlags(false);
    m_runSettingsAttributesNeedUpdate = true;
    if (m_runSettingsWindow)
        m_runSettingsWindow->initialFirstResponder()->setFocus(Qt::OtherFocusReason);
}

bool Document::askToMakeDefault(const QString& message)
{
    // The box belongs to the open sheet if there is one, so that it appears above the sheet and
    // not behind it.
    QMessageBox box(QMessageBox::Question, QString(), message, QMessageBox::Ok | QMessageBox::Cancel,
        m_runSettingsWindow ? static_cast<QWidget*>(m_runSettingsWindow.data()) : windowForSheet());
    box.setInformativeText(tr("If you later want to reset a language to the default configuration, you can do "
                              "so in Language Preferences."));
    box.setWindowModality(Qt::WindowModal);
    return box.exec() == QMessageBox::Ok;
}

} // namespace qv
