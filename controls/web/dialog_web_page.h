#pragma once

#include <QPointer>
#include <QWebEnginePage>
#include <QWidget>

namespace qv {

class DialogWebUIDelegate;

// A web page whose JavaScript dialogs go through a DialogWebUIDelegate; starting to load new content
// lets dialogs show again.
class DialogWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    DialogWebPage(DialogWebUIDelegate* dialogs, QObject* parent = nullptr);
    // A page of the given profile (which must outlive it).
    DialogWebPage(QWebEngineProfile* profile, DialogWebUIDelegate* dialogs, QObject* parent = nullptr);
    // The window dialogs are shown on (none: application-modal).
    void setDialogParent(QWidget* parent) { m_dialogParent = parent; }

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(
        const QUrl& securityOrigin, const QString& message, const QString& defaultValue, QString* result) override;

private:
    void resetDialogsOnLoad();

    QPointer<DialogWebUIDelegate> m_dialogs;
    QPointer<QWidget> m_dialogParent;
};

} // namespace qv
