#pragma once

#include <QFont>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QPrinter;
class QTextDocument;

namespace qv {

class AttributedString;
class Editor;

// The print options beside the print preview: syntax colours, line numbers, font size, line spacing and
// the four page margins. It keeps them in user defaults ("PrintWithColors", "PrintWithLineNumbers",
// "PrintFontSize", "PrintLineHeight", "PrintTopMargin", "PrintBottomMargin", "PrintLeftMargin",
// "PrintRightMargin"), and applies them to the page layout and to a restyled copy of the editor's text
// every time one changes (optionsChanged tells the preview). GUI thread only.
class EditorPrintPanelViewController : public QWidget {
    Q_OBJECT
public:
    EditorPrintPanelViewController(Editor* editor, QPrinter* printer, QWidget* parent = nullptr);
    ~EditorPrintPanelViewController() override;

    static QStringList keyPathsForValuesAffectingPreview();
    // (name, description) pairs in the fixed order.
    QList<QPair<QString, QString>> localizedSummaryItems() const;

    bool syntaxHighlighting() const { return m_syntaxHighlighting; }
    bool lineNumbers() const { return m_lineNumbers; }
    double fontSize() const { return m_fontSize; }
    double lineHeight() const { return m_lineHeight; }
    double topMargin() const { return m_topMargin; }
    double bottomMargin() const { return m_bottomMargin; }
    double leftMargin() const { return m_leftMargin; }
    double rightMargin() const { return m_rightMargin; }
    void setSyntaxHighlighting(bool on);
    void setLineNumbers(bool on);
    void setFontSize(double size);
    void setLineHeight(double value);
    void setTopMargin(double points);
    void setBottomMargin(double points);
    void setLeftMargin(double points);
    void setRightMargin(double points);
    // Whether light text is inverted for paper (the current theme's, unless set).
    void setDarkTheme(bool dark) { m_darkTheme = dark; }

    // Applies the options to the printer's page layout and rebuilds the printed text.
    void updateConfiguration();
    QTextDocument* document() const { return m_document.get(); }
    // The restyled copy of a text with the options (line-number prefixes, colours, fonts, spacing).
    std::unique_ptr<QTextDocument> makeDocument(
        const AttributedString& text, const QFont& editorFont, int tabWidth, double effectiveLineHeight) const;
    // Prints the current document on the printer.
    void printDocument(QPrinter* printer);

Q_SIGNALS:
    void optionsChanged();

private:
    void loadView();
    // Sets an option, applies it and remembers it in its user default.
    template <typename T> void change(T& field, T value, const QString& key);

    Editor* m_editor = nullptr;
    QPrinter* m_printer = nullptr;
    std::unique_ptr<QTextDocument> m_document;
    bool m_viewLoaded = false;
    bool m_darkTheme = false;
    bool m_syntaxHighlighting = true;
    bool m_lineNumbers = false;
    double m_fontSize = 10;
    double m_lineHeight = 1;
    double m_topMargin = 36;
    double m_bottomMargin = 36;
    double m_leftMargin = 36;
    double m_rightMargin = 36;
};

} // namespace qv
