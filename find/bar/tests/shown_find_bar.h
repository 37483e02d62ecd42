#pragma once

#include "find/bar/find_bar_container_view.h"
#include "find/bar/find_bar_driver.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_action.h"
#include "find/tests/selection_client.h"

#include <QApplication>
#include <QTest>

namespace qv::test {

// A finder of `Client` with its bar shown above a content widget, in a window of its own.
template<typename Client = SelectionClient>
struct ShownFindBar {
    explicit ShownFindBar(const QString& text)
        : driver(finder)
    {
        client.text = text;
        finder.setClient(&client);
        content = new QWidget;
        content->setFocusPolicy(Qt::StrongFocus);
        container.setContentView(content);
        container.resize(600, 200);
        driver.setContainer(&container);
        container.show();
        driver.performAction(int(TextFinderAction::ShowFindInterface));
        QApplication::processEvents();
    }
    FindBarViewController& controller() const { return *driver.findBarViewController(); }
    FindBarFieldEditor* field() const { return controller().findSearchField(); }
    FindBarFieldEditor* replaceField() const { return controller().replaceField(); }
    // Types into the search field at its caret.
    void type(const QString& text) { QTest::keyClicks(field(), text); }

    Client client;
    TextFinder finder;
    FindBarDriver driver;
    FindBarContainerView container;
    QWidget* content = nullptr;
};

} // namespace qv::test
