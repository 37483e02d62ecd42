/*
 * Forwards a focused widget's composition resets and caret changes to Qt's application-wide input
 * method; with a null or unfocused client it does nothing, since the input method may then be
 * serving another widget.
 */
#include "platform/text/text_input_context.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>
#include <QWidget>

namespace qv {

void TextInputContext::discardMarkedText()
{
    if (m_client && m_client->hasFocus())
        QGuiApplication::inputMethod()->reset();
}

void TextInputContext::invalidateCharacterCoordinates()
{
    if (m_client && m_client->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
}

bool TextInputContext::currentInputSourceIsASCIICapable()
{
    return QGuiApplication::inputMethod()->locale().script() == QLocale::LatinScript;
}

} // namespace qv
