#pragma once

#include <QString>

namespace qv::detail {

// Whether the English spelling dictionary knows `word`. False when no English dictionary is installed.
// Answers are cached for the process; any thread may ask.
bool isKnownEnglishWord(const QString& word);

} // namespace qv::detail
