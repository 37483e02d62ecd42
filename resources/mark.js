// Highlights text in a page for find in page: new Mark(document).mark(text, options) wraps every hit in
// <mark data-markjs="true"> elements (one per text node a hit touches), unmark() removes them again.
// Options: className, caseSensitive, acrossElements (hits may span elements), separateWordSearch (each
// word of the text is searched alone), done(count).
(function (global) {
    'use strict';

    var skipped = { SCRIPT: true, STYLE: true, NOSCRIPT: true, TEXTAREA: true, TEMPLATE: true, IFRAME: true };

    function fold(text, caseSensitive) {
        if (caseSensitive)
            return text;
        // Unit by unit, so that offsets in the folded text are offsets in the text.
        var folded = '';
        for (var i = 0; i < text.length; i++) {
            var lower = text[i].toLowerCase();
            folded += lower.length === 1 ? lower : text[i];
        }
        return folded;
    }

    function Mark(context) {
        if (context && context.nodeType === 9)
            context = context.body || context.documentElement;
        this.context = context;
    }

    Mark.prototype.textNodes = function () {
        var root = this.context;
        var nodes = [];
        if (!root)
            return nodes;
        var walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
            acceptNode: function (node) {
                for (var parent = node.parentNode; parent && parent !== root; parent = parent.parentNode) {
                    if (parent.nodeType === 1 && skipped[parent.nodeName.toUpperCase()])
                        return NodeFilter.FILTER_REJECT;
                }
                return node.nodeValue.length ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT;
            }
        });
        while (walker.nextNode())
            nodes.push(walker.currentNode);
        return nodes;
    };

    Mark.prototype.wrap = function (node, className) {
        var element = node.ownerDocument.createElement('mark');
        element.setAttribute('data-markjs', 'true');
        if (className)
            element.className = className;
        node.parentNode.replaceChild(element, node);
        element.appendChild(node);
    };

    // Marks the hits of one term in a group of text nodes read as one text; answers the number of hits.
    Mark.prototype.markGroup = function (nodes, term, options) {
        var starts = [];
        var text = '';
        nodes.forEach(function (node) {
            starts.push(text.length);
            text += node.nodeValue;
        });
        var haystack = fold(text, options.caseSensitive);
        var needle = fold(term, options.caseSensitive);
        var pieces = nodes.map(function () { return []; });
        var count = 0;
        var first = 0;
        for (var at = haystack.indexOf(needle); at !== -1; at = haystack.indexOf(needle, at + needle.length)) {
            count++;
            var end = at + needle.length;
            while (first < nodes.length && starts[first] + nodes[first].nodeValue.length <= at)
                first++;
            for (var k = first; k < nodes.length && starts[k] < end; k++) {
                var start = starts[k];
                var length = nodes[k].nodeValue.length;
                pieces[k].push([Math.max(at, start) - start, Math.min(end, start + length) - start]);
            }
        }
        var self = this;
        nodes.forEach(function (node, k) {
            // From the last piece to the first, so that the earlier offsets stay valid.
            for (var j = pieces[k].length - 1; j >= 0; j--) {
                var piece = pieces[k][j];
                if (piece[1] < node.nodeValue.length)
                    node.splitText(piece[1]);
                var hit = piece[0] > 0 ? node.splitText(piece[0]) : node;
                self.wrap(hit, options.className);
            }
        });
        return count;
    };

    Mark.prototype.mark = function (text, options) {
        options = options || {};
        var terms = options.separateWordSearch ? String(text).split(/\s+/).filter(Boolean) : [String(text)];
        var count = 0;
        var self = this;
        terms.forEach(function (term) {
            if (!term.length)
                return;
            var nodes = self.textNodes();
            var groups = options.acrossElements ? [nodes] : nodes.map(function (node) { return [node]; });
            groups.forEach(function (group) { count += self.markGroup(group, term, options); });
        });
        if (typeof options.done === 'function')
            options.done(count);
    };

    Mark.prototype.unmark = function () {
        if (!this.context)
            return;
        var marks = this.context.querySelectorAll('mark[data-markjs]');
        for (var i = 0; i < marks.length; i++) {
            var element = marks[i];
            var parent = element.parentNode;
            if (!parent)
                continue;
            while (element.firstChild)
                parent.insertBefore(element.firstChild, element);
            parent.removeChild(element);
            parent.normalize();
        }
    };

    global.Mark = Mark;
})(this);
