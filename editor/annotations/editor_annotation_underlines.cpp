/*
 * Finds which annotation, if any, underlines the text at a character, and how far that answer
 * holds. Editor::annotationTemporaryAttributes() narrows the run to one line, gathers candidates
 * from the annotation set in insertion order and lets chooseAnnotationUnderline() pick one; the
 * index it returns leads back to the annotation and its colour. The answer has two parts, the
 * returned attributes and the run written to `effective`, which belong together.
 */
#include "editor/annotations/editor_annotation_underlines.h"

#include "editor/annotations/editor_annotation_state.h"
#include "editor/view/editor.h"
#include "platform/text/text_attributes.h"
#include "syntax/scoped_text_storage.h"

namespace qv {

AnnotationUnderlineChoice chooseAnnotationUnderline(const QList<AnnotationUnderlineCandidate>& candidates, Range Q)
{
    AnnotationUnderlineChoice choice;
    int chosenType = 0;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const AnnotationUnderlineCandidate& candidate = candidates.at(i);
        const Range P = candidate.attributeRange;
        const Range piece = intersectionRange(P, Q);
        if (piece.length == 0)
            continue;
        Index ps = piece.location;
        Index pe = piece.end();
        // Exclusions trim the piece down to one stretch. With P and Q both {10, 10}, exclusion {0,
        // 3} moves ps to 13 and {5, 2} then sets pe to 15, which leaves {13, 2}.
        for (const Range exclusion : candidate.exclusionRanges) {
            const Index xs = P.location + exclusion.location;
            const Index xe = xs + exclusion.length;
            if (xs < pe && xs > ps) {
                pe = xs;
            } else if (xs < pe && xs <= ps && xe > ps) {
                if (xe >= pe)
                    pe = ps;
                else
                    ps = xe;
            }
            if (pe <= ps)
                break;
        }
        if (pe <= ps)
            continue;
        const int t = candidate.type;
        const Index pl = pe - ps;
        bool became = false;
        bool sameStart = false;
        // An earlier start wins whatever its type; types are compared only against a piece that
        // starts no later.
        if (choice.chosen < 0 || ps < choice.piece.location) {
            choice.piece = { ps, pl };
            became = true;
        } else if (ps == choice.piece.location) {
            if (t > chosenType)
                continue;
            // An equal type gets here too, so among equals the later candidate is chosen, with the
            // shorter of the two lengths.
            choice.piece = { ps, std::min(pl, choice.piece.length) };
            became = true;
            sameStart = true;
        } else if (t < chosenType && ps <= choice.piece.end()) {
            // The chosen annotation stays, but its piece ends where the lower type begins: {10,
            // 20} met by a start at 18 becomes {10, 8}.
            choice.piece.length = ps - choice.piece.location;
        }
        if (became) {
            choice.chosen = i;
            chosenType = t;
            if (t == 1 && (ps == Q.location || sameStart))
                break;
        }
    }
    return choice;
}

Attributes Editor::annotationTemporaryAttributes(const Attributes& attributes, Index characterIndex, Range* effective)
{
    // The early returns up to the length check leave `effective` as the caller set it.
    if (!m_annotationState || m_annotationState->annotations.isEmpty() || !m_textStorage || !effective)
        return attributes;
    const TextString& text = m_textStorage->string();
    const Index length = text.length();
    if (characterIndex < 0 || characterIndex >= length)
        return attributes;
    // The run asked about reaches at least to the line's end, so one answer serves a whole stretch; it
    // stops there too, so a run over many lines does not gather the annotations of all of them.
    Range Q = *effective;
    const Range line = text.lineRangeForRange({ characterIndex, 0 });
    if (!Q.contains(characterIndex) || Q.length <= 1)
        Q = { characterIndex, line.end() - characterIndex };
    else
        Q = intersectionRange(Q, line);

    // Only annotations whose range starts on the lines that Q touches can reach it: an attribute range
    // never leaves the line of its start.
    const EditorAnnotationSet& set = m_annotationState->annotations;
    const QList<qsizetype> positions = set.positionsStartingIn(line.location, Q.end(), length);
    QList<AnnotationUnderlineCandidate> candidates;
    // Parallel to `candidates`, so that choice.chosen indexes both: append to both or to neither.
    QList<EditorAnnotation*> annotations;
    for (const qsizetype position : positions) {
        EditorAnnotation* annotation = set.list().at(position).get();
        if (annotation->isMarkedForRemoval())
            continue;
        const Range P = annotation->attributeRangeWithString(text);
        // min() keeps the line look-up within the text when the attribute range starts past its
        // end.
        if (P.length <= 1 && annotation->range().length == 0
            && P.location == text.lineRangeForRange({ std::min(P.location, length), 0 }).location)
            continue;
        candidates.append({ P, annotation->exclusionRanges().value_or(QList<Range>()), int(annotation->type()) });
        annotations.append(annotation);
    }
    const AnnotationUnderlineChoice choice = chooseAnnotationUnderline(candidates, Q);
    if (choice.chosen < 0) {
        *effective = Q;
        return attributes;
    }
    // The piece starts later, so the plain attributes are given just for the stretch before it: Q
    // {100, 40} with a piece at 110 reports {100, 10}.
    if (choice.piece.location > Q.location) {
        *effective = { Q.location, choice.piece.location - Q.location };
        return attributes;
    }
    *effective = choice.piece;
    const QColor colour = annotations.at(choice.chosen)->underlineColor();
    // `effective` is already the piece here, so without an underline preference or a valid colour
    // the plain attributes cover that piece alone.
    if (!m_preferences || !m_preferences->diagnosticsUnderline() || !colour.isValid())
        return attributes;
    Attributes underlined = attributes;
    underlined.insert(UnderlineStyleAttributeName, 1);
    underlined.insert(UnderlineColorAttributeName, colour);
    return underlined;
}

} // namespace qv
