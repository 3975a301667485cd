#pragma once
// Buttons as assistive technology works them. A screen reader's activate command, switch access
// and voice control change a check box, radio button or checkable tool button through its
// accessibility action; the window must then hear of it as of a mouse click (its clicked
// signal, a tool button's command triggered), or the settings that follow the box, the stored
// values and the messages stay behind while the box shows its new state. The toolkit's own
// toggle action only flips the check, so every button is given a report whose press and toggle
// actions click it. Everything else reads as the toolkit reads a button: its role, name, state
// and place, a tool button's menu as its child.
//
// Installed once, at start-up, before any window is made (a report is made once per control and
// kept); commands in menus need nothing, as the toolkit triggers them. The check boxes inside
// lists are installed with them (accessiblelist.h).
void InstallClickActions();
