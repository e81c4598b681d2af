#pragma once

// How a screen reader is given what the window shows where Qt's own reading
// falls short. Installed once; harmless when nothing reads.
//  - A cell of the neck is a table cell: Qt gives a label's place, its
//    description, but screen readers do not speak a label's description.
//  - An item of an exclusive group in a menu is a radio button, checked or
//    not, so that the group is heard as a choice of one; Qt gives a
//    checkable menu item no state while it is unchecked.
void installReading();

class QMenu;

// Each time the menu bar moves on to another menu, Qt gives the focus back
// to the window for a moment and tells a screen reader so, after the new
// menu's first item; the reader would be left in the window with the menu
// open. Once the menu is open its highlighted item is told again.
void keepReaderInMenu(QMenu *menu);
