#pragma once
// The folder browser shared by the windows that ask for a working folder: a directory dialog
// that preselects a folder and refuses (stays open on) a folder in which it cannot create a
// file. Tests install a scripted browser.

#include <QString>
#include <functional>

class QWidget;

// True when a file can be created in `folder`: a temporary "wrtemp" file is made there and
// deleted again.
bool CanWriteInFolder(const QString& folder);

// Asks for a folder, `initial` preselected; "" when cancelled. Only writable folders are taken.
QString BrowseFolder(QWidget* parent, const QString& title, const QString& initial);

// Replaces the dialog (tests); an empty function restores it.
using FolderBrowser = std::function<QString(QWidget* parent, const QString& title, const QString& initial)>;
void SetFolderBrowser(FolderBrowser browser);
