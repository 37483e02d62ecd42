#pragma once

#include <QDialog>
#include <QPointer>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVariantAnimation;

namespace qv {

class Document;

// The sheet of a document's run settings: run command, arguments, compile flags (a row shown only for
// languages with a compile script) and the text fed to standard input. Its fields follow the document's
// values and write the user's edits back as they are typed; the marks beside the run command and the
// flags show while they differ from the language's. Made by the document on first use, window-modal on
// the document's window. Main thread only.
class RunSettingsWindow : public QDialog {
    Q_OBJECT
public:
    explicit RunSettingsWindow(Document& document, QWidget* parent = nullptr);
    ~RunSettingsWindow() override;

    QPlainTextEdit* runCommandTextView() const { return m_runCommandTextView; }
    QLineEdit* argumentsTextField() const { return m_argumentsTextField; }
    QLineEdit* additionalFlagsTextField() const { return m_additionalFlagsTextField; }
    QWidget* additionalFlagsView() const { return m_additionalFlagsView; }
    QPlainTextEdit* inputTextView() const { return m_inputTextView; }
    QLabel* changedRunCommandView() const { return m_changedRunCommandView; }
    QLabel* changedCompileFlagsView() const { return m_changedCompileFlagsView; }
    QWidget* initialFirstResponder() const;

    // Shows the fields' values from the document.
    void updateFromDocument();
    // Fades a changed mark in (shown at once) or out (hidden MarkFadeMs later when still transparent).
    void setRunCommandMarkShown(bool shown, bool animated = true);
    void setCompileFlagsMarkShown(bool shown, bool animated = true);
    static double markAlpha(const QLabel* mark);
    // Shows or hides the flags row; the sheet grows or shrinks by the row's distance, its top in place.
    void setFlagsRowShown(bool shown);
    int flagsRowDistance() const { return m_flagsRowDistance; }
    // "Argument list preview:" with one argument a line, or the hint for no arguments.
    void updateArgumentsToolTip();

    // The sheet's keys: Ctrl+Shift+R and Escape close it; Ctrl+R closes it and runs the document; Return
    // closes it unless a multi-line text (the target, by default the focus) takes it. True when the key
    // was taken.
    bool performKeyEquivalent(QKeyEvent* event, QWidget* target = nullptr);

    static constexpr int MarkFadeMs = 300;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* makeMark();
    void fadeMark(QLabel* mark, QPointer<QVariantAnimation>& animation, bool shown, bool animated);
    void runParentShortcut(const QKeySequence& keys);

    Document& m_document;
    QPlainTextEdit* m_runCommandTextView = nullptr;
    QLineEdit* m_argumentsTextField = nullptr;
    QLineEdit* m_additionalFlagsTextField = nullptr;
    QWidget* m_additionalFlagsView = nullptr;
    QPlainTextEdit* m_inputTextView = nullptr;
    QLabel* m_changedRunCommandView = nullptr;
    QLabel* m_changedCompileFlagsView = nullptr;
    QPointer<QVariantAnimation> m_runCommandFade;
    QPointer<QVariantAnimation> m_compileFlagsFade;
    int m_flagsRowDistance = 0;
    bool m_updating = false;
};

} // namespace qv
