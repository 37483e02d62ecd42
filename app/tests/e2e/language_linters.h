#pragma once

#include "languages/language_controller.h"
#include "platform/user_defaults.h"

#include <QVariantList>

namespace qv::e2e {

// The linters of the language of a file extension, replaced for one test and given back when it ends,
// with linting while typing on after a short pause.
class LanguageLinters {
public:
    LanguageLinters(const QString& extension, const QVariantList& linters)
    {
        LanguageController& languages = LanguageController::shared();
        m_language = languages.languageWithUUID(languages.languageUUIDForFileExtension(extension));
        UserDefaults::standard().setBool(true, QStringLiteral("DiagnosticsWhileTyping"));
        UserDefaults::standard().setDouble(0.2, QStringLiteral("DiagnosticsDelay"));
        if (!m_language)
            return;
        m_saved = m_language->value(QStringLiteral("Diagnostics"));
        m_language->setValue(QStringLiteral("Diagnostics"), linters);
    }
    ~LanguageLinters()
    {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("DiagnosticsWhileTyping"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("DiagnosticsDelay"));
        if (m_language)
            m_language->setValue(QStringLiteral("Diagnostics"), m_saved);
    }
    LanguageLinters(const LanguageLinters&) = delete;
    LanguageLinters& operator=(const LanguageLinters&) = delete;

    bool hasLanguage() const { return bool(m_language); }

private:
    LanguageRef m_language;
    QVariant m_saved;
};

} // namespace qv::e2e
