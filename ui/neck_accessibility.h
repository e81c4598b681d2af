#pragma once

class QMenu;

// How a screen reader is given what the window shows where Qt's own reading
// falls short. Installed once, before the window is made; harmless when
// nothing reads.
//  - The neck is a text of its reading's lines (board_reading.h): a part
//    for each letter marked on the frets, with its places, then the tuning
//    and its open strings; the caret at the start of the part the last
//    command changed, so that taking the focus after a command reads just
//    that, and each change told with its events. The caret's character
//    extents are the cells of the part at the caret.
//  - Home on the neck gives the reader the focus of the neck's last part,
//    the whole neck in one line, which the neck then leaves to it.
//  - A cell of the neck is a plain part of it (role Client), named by its
//    letter and its place.
//  - An item of an exclusive group in a menu is a radio button, checked or
//    not, so that the group is heard as a choice of one; Qt gives a
//    checkable menu item no state while it is unchecked. Such an item, and
//    one the voice cannot say as it is shown, is named in the voice's words.
//  - The neck's focus reaches the reader only once it has settled: while the
//    menu bar goes from one menu to the next, Qt gives the focus back to the
//    window for a moment, and that moment is kept from the reader.
//  - The window's focus going to and from its own menus is no activation of
//    the window for the reader, and a cell's new name is told only to a
//    reader that has read the old one: each of these would cost tens of
//    calls from the reader into the window.
void installAccessibility();

// Each time the menu bar moves on to another menu, the new menu's first
// item is told before the menu is open; once it is open its highlighted
// item is told again, so that the reader stays in the menu.
void keepReaderInMenu(QMenu *menu);
