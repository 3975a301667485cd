#pragma once
// The check-in's pages that a session's end keeps. A logout while a CSV job is checked in keeps
// the job (its boxes answer as cancelled), and its checked-in pages live only in the process's
// work folder, which goes with the process. So the end moves the pages that the check-in's own
// end would write into the job's outputs into a folder of their own in the data folder
// ("job/kept/"), with a list that names the job and, per result row, its pages; the next start
// writes them as the check-in's end would have written them and tells the operator once.
//
// Every page is on the disk under its new name, and the folder synced, before the list is
// written; the list is written under a hidden name, synced and renamed. A folder without its
// list holds pages of an end that did not finish: they are never removed, only told.

#include <QList>
#include <QString>
#include <QStringList>

class CCheckinjob;

struct CKeptCheckinRow {
  int csvRow = 0;
  QString saveName;
  bool multipage = false;
  bool printOnCheckout = false;
  bool colorScan = false;
  QStringList pages;  // full paths, in page order
};

struct CKeptCheckin {
  QString folder;   // the kept folder, with a trailing slash
  QString jobPath;  // the job file of the CSV job; empty when the list is missing or unreadable
  QString outputFolder;  // where the check-in's end would have written the outputs
  int colorMode = 0;
  QList<CKeptCheckinRow> rows;
  // Pages of rows that went, named until their removal is done: a removal cut short is
  // finished by the next removal from the folder.
  QStringList gonePages;
};

// Keeps the pages that the check-in's end would write for the jobs of `jobs` (of the job file
// `jobPath`): done jobs and jobs waiting for a re-check-in, a multi-page job also while it still
// collects pages, its pages read again in a re-check-in before its earlier ones. The records then
// name none of the kept files, so the list's own clean-up leaves them. Nothing is moved when no
// job has pages; false when they could not be kept (the pages then stay where they were).
bool KeepCheckinPages(const QString& jobPath, const QString& outputFolder, int colorMode, CCheckinjob& jobs);

// Every kept folder, oldest first; a link or a folder the program did not make is not listed.
QList<CKeptCheckin> ReadKeptCheckins();

// Removes the pages the list names, the list and then the folder: the pages are in their files.
void RemoveKeptCheckin(const CKeptCheckin& kept);

// Removes the rows of `kept` at the indexes `gone` (into kept.rows) with their pages, which are
// in their files or were given up, and leaves the other rows kept: the list first names those
// pages as going, then they are removed, then the list names the rows left. With no row left,
// the folder goes as RemoveKeptCheckin removes it. False when the list could not be written
// (nothing was removed then).
bool RemoveKeptCheckinRows(const CKeptCheckin& kept, const QList<int>& gone);

// <data root>/job/kept/.
QString GetKeptCheckinFolder();
