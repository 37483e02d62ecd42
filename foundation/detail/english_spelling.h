#pragma once

#include <QString>

namespace qv::detail {

// Whether the English spelling dictionary knows `word`. False when no English dictionary is installed.
// Answers are cached for the process; any thread may ask.
bool isKnownEnglishWord(const QString& word);
// Starts loading the dictionary on the global thread pool (which the application waits for as it ends).
void loadEnglishDictionaryInBackground();

} // namespace qv::detail
