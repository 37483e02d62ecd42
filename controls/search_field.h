#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <optional>

class QToolButton;

namespace qv {

// The search and filter field: its own rounded background for light and dark appearances, a prefix
// label before the text ("Find" in find mode), a results label and a general-purpose label at the
// right, and a small segmented control at the right end: a text button (a caller-given title, or
// "Done" in find mode) or previous/next arrows. "Editing" means having the keyboard focus.
// GUI thread only.
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    // Tags of the text-finder actions the control sends.
    enum TextFinderAction { NextMatch = 2, PreviousMatch = 3, HideFindInterface = 11 };

    explicit SearchField(QWidget* parent = nullptr);

    QString searchLabel() const { return m_searchLabel; }
    void setSearchLabel(const QString& label);
    bool isTextFindModeEnabled() const { return m_findMode; }
    void setTextFindModeEnabled(bool enabled);
    QString findResultsLabel() const { return m_findResultsLabel; }
    void setFindResultsLabel(const QString& label);
    QString generalPurposeLabel() const { return m_generalPurposeLabel; }
    void setGeneralPurposeLabel(const QString& label);
    bool vibrantOnlyWhenDark() const { return m_vibrantOnlyWhenDark; }
    void setVibrantOnlyWhenDark(bool only);
    QString searchButtonText() const { return m_searchButtonText; }
    void setSearchButtonText(const QString& text);
    bool onlyShowSearchButtonWhenNonEmptyAndEditing() const { return m_onlyShowButtonWhenNonEmpty; }
    void setOnlyShowSearchButtonWhenNonEmptyAndEditing(bool only);
    // The placeholder this field draws itself (QLineEdit's own stays empty).
    QString placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString& placeholder);
    // The field's opacity: 0.8 while disabled.
    double alpha() const;

    // The segments of the control at the right end (empty when none is shown), by title or tool tip.
    QStringList segmentTitles() const;
    bool isSegmentEnabled(int segment) const;
    void clickSegment(int segment);
    // The right-hand labels as they are drawn; empty when not drawn.
    QString findResultsLabelText() const;
    QString generalPurposeLabelText() const;

    void configureFindSegmentedControl();
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // An arrow or "Done" in find mode; tag is a TextFinderAction.
    void performTextFinderAction(int tag);

protected:
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isEditing() const { return hasFocus(); }
    void removeSegments();
    void updateMargins();
    // Where the segmented control of this width goes.
    int segmentsX(int segmentsWidth) const;
    // The line edit's own clear button, when it has one.
    const QToolButton* clearButton() const;
    QColor placeholderColor() const;

    QString m_searchLabel;
    bool m_findMode = false;
    QString m_findResultsLabel;
    QString m_generalPurposeLabel;
    bool m_vibrantOnlyWhenDark = false;
    QString m_searchButtonText;
    bool m_onlyShowButtonWhenNonEmpty = false;
    QString m_placeholder;
    std::optional<QString> m_placeholderTemp;
    QString m_stringTemp;
    QPointer<QWidget> m_segments;
    QList<QToolButton*> m_segmentButtons;
    bool m_configuring = false;
    bool m_wasEnabled = true;
};

} // namespace qv
