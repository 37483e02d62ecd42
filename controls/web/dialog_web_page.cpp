/*
 * Hands a page's JavaScript alert, confirm and prompt calls to the dialog delegate, together with
 * the window set as dialog parent. The delegate is held weakly: once it is gone an alert does
 * nothing, and a confirm or prompt returns false. Each load start lifts the delegate's dialog
 * suppression.
 */
#include "controls/web/dialog_web_page.h"

#include "controls/javascript_dialogs.h"

#include <QWidget>

namespace qv {

DialogWebPage::DialogWebPage(DialogWebUIDelegate* dialogs, QObject* parent)
    : QWebEnginePage(parent)
    , m_dialogs(dialogs)
{
    resetDialogsOnLoad();
}

DialogWebPage::DialogWebPage(QWebEngineProfile* profile, DialogWebUIDelegate* dialogs, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_dialogs(dialogs)
{
    resetDialogsOnLoad();
}

void DialogWebPage::resetDialogsOnLoad()
{
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
        if (m_dialogs)
            m_dialogs->resetSuppressDialogs();
    });
}

void DialogWebPage::javaScriptAlert(const QUrl&, const QString& message)
{
    if (m_dialogs)
        m_dialogs->runJavaScriptAlert(m_dialogParent, message);
}

bool DialogWebPage::javaScriptConfirm(const QUrl&, const QString& message)
{
    return m_dialogs && m_dialogs->runJavaScriptConfirm(m_dialogParent, message);
}

bool DialogWebPage::javaScriptPrompt(const QUrl&, const QString& message, const QString& defaultValue, QString* result)
{
    if (!m_dialogs)
        return false;
    const std::optional<QString> answer = m_dialogs->runJavaScriptPrompt(m_dialogParent, message, defaultValue);
    // No value leaves the result untouched and returns false, while an empty string is still an
    // answer and returns true.
    if (answer && result)
        *result = *answer;
    return answer.has_value();
}

} // namespace qv
