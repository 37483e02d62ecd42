#pragma once

#include "platform/observer_token.h"
#include "platform/range.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;

namespace qv {

// One finding of a text check, in the checked string's UTF-16 positions.
struct TextCheckingResult {
    enum class Type {
        Orthography,
        Spelling,
        Grammar,
        Date,
        Address,
        Link,
        Quote,
        Dash,
        Replacement,
        Correction,
        RegularExpression,
        PhoneNumber,
        TransitInformation,
    };
    Type type = Type::Spelling;
    Range range;
    // Corrections and replacements: the text proposed for the range.
    QString replacement;

    friend bool operator==(const TextCheckingResult&, const TextCheckingResult&) = default;
};

// The spell checker of the process, over Enchant with the first dictionary found for the language (the
// system locale's, else English). Only spelling is checked: there is no grammar checker, no automatic
// correction and no correction indicator.
//
// Every batch of results passes the registered results filters first (each may drop results), on the GUI
// thread, before the requester sees it. Asynchronous checks run on one worker thread; their completions run
// on the GUI thread, exactly once: with the results, or cancelled when the document's tag is closed or the
// check took longer than the time limit. The dictionary is used under one lock (Enchant is not
// thread-safe). Requests and filters: GUI thread; checkString() and guesses: any thread.
class SpellChecker : public QObject {
    Q_OBJECT
public:
    using Results = QList<TextCheckingResult>;
    // (document tag, checked string, where the string begins in the document or NotFound when the requester
    // did not say, results to shorten in place)
    using ResultsFilter = std::function<void(qint64 tag, const QString& string, Index location, Results& results)>;
    using Completion = std::function<void(quint64 sequence, const Results& results, bool cancelled)>;

    // The process's checker, owned by the application object. GUI thread.
    static SpellChecker& shared();

    explicit SpellChecker(QObject* parent = nullptr);
    ~SpellChecker() override;

    // The language of the dictionary ("en_US"); empty when no dictionary could be had.
    QString language() const;
    // Switches to the dictionary of the language; false (and no change) when there is none.
    bool setLanguage(const QString& language);
    bool isAvailable() const { return !language().isEmpty(); }

    // A tag no other document of the process has.
    static qint64 uniqueSpellDocumentTag();
    // Forgets the words ignored for the tag and cancels its pending checks.
    void closeSpellDocumentWithTag(qint64 tag);

    ObserverToken addResultsFilter(ResultsFilter filter);

    // The misspelled words of the range of string, after the filters.
    Results checkString(const QString& string, Range range, qint64 tag, Index location = NotFound);
    // Checks on the worker thread; the completion runs on the GUI thread. Returns the request's sequence
    // number.
    quint64 requestCheckingOfString(
        const QString& string, Range range, qint64 tag, Completion completion, Index location = NotFound);
    // The time an asynchronous check may take before it completes as cancelled (default 10 s).
    int timeLimit() const { return m_timeLimit; }
    void setTimeLimit(int milliseconds) { m_timeLimit = milliseconds; }

    QStringList guessesForWord(const QString& word) const;
    bool isWordMisspelled(const QString& word, qint64 tag) const;
    // Adds the word to the user's personal word list.
    void learnWord(const QString& word);
    void ignoreWord(const QString& word, qint64 tag);

    // The misspelled words of the range, without filters (the worker's part). Any thread.
    Results findMisspellings(const QString& string, Range range, qint64 tag) const;

private:
    struct Dictionary;
    struct Pending {
        qint64 tag = 0;
        QString string;
        Index location = NotFound;
        Completion completion;
    };
    void deliver(quint64 sequence, Results results);
    void cancel(quint64 sequence);

    mutable std::mutex m_lock; // guards m_dictionary and m_ignored
    std::unique_ptr<Dictionary> m_dictionary;
    QHash<qint64, QSet<QString>> m_ignored;
    std::unique_ptr<QThreadPool> m_worker;
    QHash<quint64, Pending> m_pending;
    quint64 m_nextSequence = 1;
    int m_timeLimit = 10000;
    std::shared_ptr<QList<std::pair<quint64, ResultsFilter>>> m_filters;
    // Results posted to the GUI thread find the checker only while this lives.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    quint64 m_nextFilter = 1;
};

} // namespace qv
