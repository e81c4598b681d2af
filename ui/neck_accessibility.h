#pragma once

class QMenu;
class NeckWidget;

// How a screen reader is given what the window shows where Qt's own reading
// falls short. Installed once, before the window is made; harmless when
// nothing reads.
//  - The neck is a read-only text in one line: a part for each letter
//    marked on the frets, with its places, then the tuning and its open
//    strings. Until the reader has read a command's change, its line at
//    the caret is the part the command changed, so that taking the focus
//    after a command reads just that; then the whole line, so that Where Am
//    I reads the whole neck.
//  - Home on the neck gives the reader the focus of the neck's last part,
//    the whole neck in one line, which the neck then leaves to it.
//  - A cell of the neck is a plain part of it (role Client), named by its
//    letter and its place.
//  - An item of an exclusive group in a menu is a radio button, checked or
//    not, so that the group is heard as a choice of one; Qt gives a
//    checkable menu item no state while it is unchecked.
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

// The neck tells the reader it has the focus, once no menu is open.
void reportFocusWhenSettled(NeckWidget *neck);
