// Set-up of documentation pages, run at the end of every frame's document in the panel's own script
// world: styling, automatic zoom, the table of contents and the section shown.
(function () {
    if (window.QuorvelDocsSetUp)
        return;
    window.QuorvelDocsSetUp = true;

    // Marks elements whose own background is opaque, so that the panel's style sheet can let the
    // panel's background show through the rest.
    window.QuorvelStyleTraverseNodes = function () {
        var root = document.body;
        if (!root)
            return;
        var walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
        for (var node = walker.currentNode; node; node = walker.nextNode()) {
            var background = window.getComputedStyle(node).backgroundColor;
            if (background && background !== 'transparent' && background !== 'rgba(0, 0, 0, 0)')
                node.classList.add('quorvel_opaque');
        }
    };

    // Narrow panels show pages a little smaller.
    window.QuorvelSetAutomaticZoomLevel = function () {
        var width = window.innerWidth;
        document.documentElement.style.zoom = width < 500 ? '0.85' : '1';
    };

    function headings() {
        return Array.prototype.filter.call(document.querySelectorAll('h1, h2, h3, h4, h5, h6'), function (h) {
            return h.offsetParent !== null && h.textContent.trim().length > 0;
        });
    }

    function currentHeadingIndex(list) {
        var index = -1;
        for (var i = 0; i < list.length; i++) {
            if (list[i].getBoundingClientRect().top <= 10)
                index = i;
        }
        return index;
    }

    // The page's sections for the table of contents: one entry per heading, the section shown selected.
    window.QuorvelBuildToc = function () {
        var list = headings();
        var shown = currentHeadingIndex(list);
        return list.map(function (h, i) {
            var anchor = h.id || (h.querySelector('[id]') || {}).id || (h.closest('[id]') || {}).id;
            var entry = { title: h.textContent.trim().replace(/\s+/g, ' '), kind: 'heading',
                indentationLevel: parseInt(h.tagName.substring(1), 10), selected: i === shown };
            if (anchor)
                entry.id = anchor;
            return entry;
        });
    };

    if (window.top === window) {
        var pending = null;
        window.addEventListener('scroll', function () {
            if (pending)
                return;
            pending = setTimeout(function () {
                pending = null;
                var index = currentHeadingIndex(headings());
                // The menu's first item is the page's title.
                if (index >= 0 && window.webkit)
                    webkit.messageHandlers.scrollUpdate.postMessage(index + (document.title ? 1 : 0));
            }, 100);
        }, { passive: true });
    }
})();
