#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

// What a prompt asks and whom it answers.
struct PromptOptions {
    QString title; // bold; empty for none
    QString subtitle; // small; empty for none
    QString defaultText; // shown selected
    QString placeholder;
    QString goButtonText; // empty gives "Go"
    // Shown below the text field; the prompt takes ownership.
    QWidget* accessoryView = nullptr;
    bool small = false;
    bool withoutTextField = false;
    bool cancelable = true;
    // Decides whether Go is accepted; unset accepts everything.
    std::function<bool(const QString& text)> validator;
    // Proposes a full text for what was typed; nullopt or anything that does not extend the typed
    // text proposes nothing.
    std::function<std::optional<QString>(const QString& typed)> textCompleter;
    // Receives the accepted text, or nullopt on cancel.
    std::function<void(const std::optional<QString>& text)> completionHandler;
};

// Asks for one line of text: an optional title, subtitle and accessory view, a text field (or none),
// a Go button and usually a Cancel button. A rejected text beeps, selects the text and shakes the
// prompt, which stays open. Escape cancels, or submits when the prompt cannot be cancelled. While the
// user types at the end of the text, the completer's proposal is shown with the added part selected;
// Tab accepts it and deleting never proposes again what was just deleted. GUI thread only.
class PromptWindow : public QDialog {
    Q_OBJECT
public:
    // With a parent window the prompt is window-modal and the call returns at once; without one it
    // is application-modal and the call returns when it ends. The prompt deletes itself a second
    // after it ends.
    static PromptWindow* present(QWidget* window, PromptOptions options);

    QLineEdit* textField() const { return m_field; }
    QPushButton* goButton() const { return m_go; }
    QPushButton* cancelButton() const { return m_cancel; }

    void goButtonClicked();
    void cancelButtonClicked();
    void shakeWindow();
    // Shows the completer's proposal for the field's text; true when one was shown.
    bool completeWithTextField();

    // Escape: cancels, or goes when the prompt cannot be cancelled.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PromptWindow(QWidget* parent, PromptOptions options);
    void build();
    void finish(const std::optional<QString>& text);
    void textEdited();

    PromptOptions m_options;
    QWidget* m_content = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_go = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_skipCompletion = false;
    bool m_finished = false;
};

} // namespace qv
