#pragma once

#include "editor/document/label_editor_bar_item.h"

#include <QImage>

class QAbstractButton;

namespace qv::detail {

// The document's labels (exit status, information): the editor's label item in the bar's small font.
class DocumentBarLabelItem : public LabelEditorBarItem {
    Q_OBJECT
public:
    explicit DocumentBarLabelItem(QWidget* parent = nullptr);
};

// The run status item: the editor's status item in the bar's small font, with a click for the program
// and the badge that notifications show.
class DocumentBarStatusItem : public StatusIconEditorBarItem {
    Q_OBJECT
public:
    static constexpr int IconSize = int(StatusSize);

    explicit DocumentBarStatusItem(QWidget* parent = nullptr);
    bool hasAction() const { return hasActionBlock(); }
    // Performs the click when one is possible; false otherwise.
    bool click() { return performAction(); }
    // The badge shown; null for no icon and for the spinner.
    QImage image() const;
};

// The item that holds the show-console button.
class DocumentBarViewItem : public ViewEditorBarItem {
    Q_OBJECT
public:
    // The item takes the view, which keeps its width.
    explicit DocumentBarViewItem(QWidget* view, QWidget* parent = nullptr);
};

// The borderless button that shows the console: 32 wide, two less tall than the bar.
QAbstractButton* makeShowConsoleButton(int barHeight);

} // namespace qv::detail
