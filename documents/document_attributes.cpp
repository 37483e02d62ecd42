/*
 * Turns a document's settings into extended attributes of its file and writes them there.
 * serializedExtendedAttributes builds a list of names with optional values, and
 * setExtendedAttributes applies it to a path: a value is written, and an empty optional removes
 * the attribute. A name left out of the list keeps what the file already holds. The update methods
 * choose a group of names and send it to the document's own URL.
 */
#include "documents/detail/document_attribute_values.h"
#include "documents/detail/document_context.h"
#include "documents/document.h"
#include "documents/document_language_services.h"
#include "platform/extended_attributes.h"

namespace qv {

// The full set, used when serializedExtendedAttributes is called with no names. A new attribute
// needs an entry here and a branch there, or it is skipped.
const QStringList& Document::defaultAttributeNames()
{
    static const QStringList names { LanguageAttribute, GrammarAttribute, RunCommandAttribute, ArgumentsAttribute,
        CompilerFlagsAttribute, InputAttribute, BreakpointsAttribute, DiagnosticsAttribute };
    return names;
}

Document::SerializedAttributes Document::serializedExtendedAttributes(const QStringList& names) const
{
    SerializedAttributes attributes;
    for (const QString& name : names.isEmpty() ? defaultAttributeNames() : names) {
        std::optional<QByteArray> value;
        // The value stays empty but the entry is still appended, so an attribute left from an
        // earlier choice by hand is removed from the file.
        if ((name == LanguageAttribute || name == GrammarAttribute) && !m_languageChosenByHand) {
            // Nothing to record: the name (or a guess) chooses the language again at the next opening.
        } else if (name == LanguageAttribute) {
            value = m_currentLanguageUUID.toUtf8();
        } else if (name == GrammarAttribute) {
            const QString grammar = m_editor ? m_editor->grammar() : QString();
            const QString languageGrammar = detail::languageServices().languageGrammar(m_currentLanguageUUID);
            // A grammar is recorded when it differs from the language's own. With language grammar
            // "a", editor grammar "b" stores "b", "a" removes the attribute, and an empty one
            // stores an empty value, which keeps "no grammar" apart from "nothing recorded".
            if (grammar.isEmpty() || grammar != languageGrammar)
                value = grammar.toUtf8();
            if (grammar.isEmpty() && languageGrammar.isEmpty())
                value.reset(); // neither has one: nothing to record
        } else if (name == RunCommandAttribute) {
            // The flag decides here, not the text, so a command that was changed to empty is
            // stored as an empty value. Compile flags work the same way, whereas empty arguments
            // are removed.
            if (m_didChangeRunCommand)
                value = m_runCommand.toUtf8();
        } else if (name == ArgumentsAttribute) {
            if (!m_runArguments.isEmpty())
                value = m_runArguments.toUtf8();
        } else if (name == CompilerFlagsAttribute) {
            if (m_didChangeCompileFlags)
                value = m_additionalCompileFlags.toUtf8();
        } else if (name == InputAttribute) {
            // Input that is switched on but empty is still stored, which preserves the fact that
            // it is switched on.
            if (shouldRunWithInput())
                value = m_inputString.toUtf8();
        } else if (name == BreakpointsAttribute) {
            const auto breakpoints = m_editor ? m_editor->breakpoints() : QList<DocumentEditorInterface::Breakpoint>();
            if (!breakpoints.isEmpty())
                value = detail::attributeValueOfBreakpoints(breakpoints);
        } else if (name == DiagnosticsAttribute) {
            if (m_ignoredDiagnostics || m_disabledDiagnosticsUUIDs) {
                value = detail::attributeValueOfDiagnostics({ m_ignoredDiagnostics, m_disabledDiagnosticsUUIDs });
                if (!value)
                    continue; // not formed: what the file holds stays
            }
        } else {
            // An unknown name must not reach the append below, where its empty value would remove
            // that attribute from the file.
            continue;
        }
        attributes.append({ name, value });
    }
    return attributes;
}

// Writing to the document's own path is wrapped in changeOwnFileMetadata; another path, such as
// that of a copy, is written directly. A new document writes nothing.
void Document::setExtendedAttributes(const SerializedAttributes& attributes, const QString& path) const
{
    if (isNewDocument())
        return;
    if (path == filePath())
        changeOwnFileMetadata([&] { applyExtendedAttributes(attributes, path); });
    else
        applyExtendedAttributes(attributes, path);
}

void Document::applyExtendedAttributes(const SerializedAttributes& attributes, const QString& path)
{
    if (path.isEmpty())
        return;
    // Entries are independent: when one fails, the later ones are still applied.
    for (const auto& [name, value] : attributes) {
        if (value)
            static_cast<void>(setExtendedAttribute(name, *value, path)); // failures are not reported
        else
            static_cast<void>(removeExtendedAttribute(name, path));
    }
}

void Document::updateExtendedAttributes() const
{
    setExtendedAttributes(serializedExtendedAttributes(), url());
}

// Language and grammar are written together because the grammar's value depends on the current
// language.
void Document::updateLanguageExtendedAttributes() const
{
    setExtendedAttributes(serializedExtendedAttributes({ LanguageAttribute, GrammarAttribute }), url());
}

void Document::updateRunSettingsExtendedAttributes() const
{
    setExtendedAttributes(serializedExtendedAttributes(
                              { RunCommandAttribute, ArgumentsAttribute, CompilerFlagsAttribute, InputAttribute }),
        url());
}

void Document::updateBreakpointExtendedAttributes() const
{
    setExtendedAttributes(serializedExtendedAttributes({ BreakpointsAttribute }), url());
}

void Document::updateDiagnosticsExtendedAttributes() const
{
    setExtendedAttributes(serializedExtendedAttributes({ DiagnosticsAttribute }), url());
}

} // namespace qv
