/*
 * Fills both base folders from Paths; the struct's methods append to them.
 */
#include "languages/language_folders.h"

#include "platform/paths.h"

namespace qv {

LanguageFolders LanguageFolders::standard()
{
    return LanguageFolders { Paths::supportFolder(), Paths::sharedSupportFolder() };
}

} // namespace qv
