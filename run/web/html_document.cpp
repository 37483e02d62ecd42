/*
 * Turns HTML text into a flat list of elements with libxml2, copying names, attributes and text
 * into Qt strings so that nothing in the result points into the parsed tree, which is freed on
 * return.
 */
#include "run/web/html_document.h"

#include <queue>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <memory>

namespace qv {

namespace {

QString fromXml(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

} // namespace

std::optional<QList<HtmlElement>> parseHtmlElements(const QString& html)
{
    const QByteArray utf8 = html.toUtf8();
    if (utf8.isEmpty())
        return std::nullopt;
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    std::unique_ptr<xmlDoc, DocumentFree> document(
        htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", options));
    if (!document)
        return std::nullopt;
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root)
        return std::nullopt;
    QList<HtmlElement> elements;
    // The queue gives the breadth-first order: an element's children wait behind all elements
    // already found, so a deeply nested script comes after a shallower one that follows it in the
    // text.
    std::queue<xmlNode*> walk;
    walk.push(root);
    while (!walk.empty()) {
        xmlNode* node = walk.front();
        walk.pop();
        HtmlElement element;
        element.name = fromXml(node->name).toLower();
        for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            // An attribute without a value, such as defer, has no children and gives null here. It
            // is still inserted with an empty string, so callers can test for its presence.
            xmlChar* value = xmlNodeListGetString(document.get(), attribute->children, 1);
            element.attributes.insert(fromXml(attribute->name).toLower(), fromXml(value));
            xmlFree(value);
        }
        xmlChar* content = xmlNodeGetContent(node);
        element.text = fromXml(content);
        xmlFree(content);
        elements.append(element);
        for (xmlNode* child = node->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE)
                walk.push(child);
    }
    return elements;
}

} // namespace qv
