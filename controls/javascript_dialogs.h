#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QMessageBox;
class QWidget;

namespace qv {

class DialogWebUIDelegate;

// Lets an owner keep dialogs away and see the suppression check box. Every method has a default that
// changes nothing.
class DialogWebUIDelegateAlertSuppressionDelegate {
public:
    virtual ~DialogWebUIDelegateAlertSuppressionDelegate() = default;
    // True answers the dialog at once without showing it.
    virtual bool dialogWebUIDelegateShouldSuppressAlerts(DialogWebUIDelegate*) { return false; }
    virtual void dialogWebUIDelegateWillDisplayAlertSuppressionCheckbox(DialogWebUIDelegate*, QCheckBox*) { }
    virtual void dialogWebUIDelegateAlertDidEndWithSuppressionCheckbox(DialogWebUIDelegate*, QCheckBox*) { }
};

// Shows the alert, confirm and prompt dialogs of web pages as modal alerts titled "JavaScript" with a
// "Prevent additional dialogs" box. Once the box is ticked every further dialog is answered at once
// (nothing, NO, no text) until resetSuppressDialogs(), which owners call when they load new content.
// Page text is shown as plain text and never used as a format. GUI thread only.
class DialogWebUIDelegate : public QObject {
    Q_OBJECT
public:
    explicit DialogWebUIDelegate(QObject* parent = nullptr);

    bool suppressDialogs() const { return m_suppressDialogs; }
    void resetSuppressDialogs() { m_suppressDialogs = false; }
    DialogWebUIDelegateAlertSuppressionDelegate* alertSuppressionDelegate() const { return m_suppressionDelegate; }
    void setAlertSuppressionDelegate(DialogWebUIDelegateAlertSuppressionDelegate* delegate)
    {
        m_suppressionDelegate = delegate;
    }
    // Runs a built alert modally and returns the clicked button (QMessageBox::exec by default);
    // replaceable so that tests can answer.
    using ModalRunner = std::function<void(QMessageBox* box)>;
    void setModalRunner(ModalRunner runner) { m_runModal = std::move(runner); }

    // A new alert, not yet shown, with parent as its parent window.
    QMessageBox* alertWithInformativeText(const QString& text, QWidget* parent);

    void runJavaScriptAlert(QWidget* parent, const QString& message);
    bool runJavaScriptConfirm(QWidget* parent, const QString& message);
    std::optional<QString> runJavaScriptPrompt(QWidget* parent, const QString& prompt, const QString& defaultText);

private:
    bool answersAtOnce();
    // Runs the box; true when its first button was clicked.
    bool run(QMessageBox* box);

    bool m_suppressDialogs = false;
    DialogWebUIDelegateAlertSuppressionDelegate* m_suppressionDelegate = nullptr;
    ModalRunner m_runModal;
};

} // namespace qv
