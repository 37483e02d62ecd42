#pragma once

namespace qv {

// The numbered find actions that menu items, key bindings and the find bar send to a finder. The numbers
// are stored in key-binding files and menu tags: never renumber them.
enum class TextFinderAction : int {
    ShowFindInterface = 1,
    NextMatch = 2,
    PreviousMatch = 3,
    ReplaceAll = 4,
    Replace = 5,
    ReplaceAndFind = 6,
    SetSearchString = 7,
    ReplaceAllInSelection = 8,
    SelectAll = 9,
    SelectAllInSelection = 10,
    HideFindInterface = 11,
    ShowReplaceInterface = 12,
    HideReplaceInterface = 13,

    FindAndSelectNext = 1000,
    FindAndSelectPrevious = 1001,
    SetSearchStringBackwards = 1002,
    SelectAllOccurrences = 1003,
    ReplaceAndFindPrevious = 1004,
    SetSearchStringFullWord = 1005,
    InsertPattern = 1006,
};

} // namespace qv
