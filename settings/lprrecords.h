#pragma once
// The two records of LPR printing: a configured printer (`divFTPserverList`) and one queued
// print job (`ftpQueryList`), plus the 100 printer slots kept in the profile section
// "FTP_SERVERS".
//
// Both records keep their texts as code page 932 bytes in fixed, NUL-terminated fields, so a
// job crosses threads by plain copy. The accessors decode and encode at the edge; a text that
// does not fit its field is cut on a character boundary (the dialogs limit entries to 63
// characters, so only a hand-edited profile value can be cut).

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

// One configured LPR printer, 192 bytes. A new record is all zero; an entry whose server name
// is empty is an empty slot.
struct divFTPserverList {
  char szServer[64];  // server name or IP address
  char szAlias[64];   // the name shown in the print dialogs
  char szQueue[64];   // print queue name

  QString Server() const;
  QString Alias() const;
  QString Queue() const;
  // Setters store a text only when CP932 carries it whole within the field; otherwise the
  // field keeps its text and the result is false.
  bool SetServer(const QString& text);
  bool SetAlias(const QString& text);
  bool SetQueue(const QString& text);
  bool IsEmpty() const { return szServer[0] == '\0'; }
};
static_assert(sizeof(divFTPserverList) == 192);
static_assert(offsetof(divFTPserverList, szAlias) == 64);
static_assert(offsetof(divFTPserverList, szQueue) == 128);

// One print job, 728 bytes. A new record has empty texts, copies 1 and the reserved field 0;
// the producer sets the server, the page number, the copies and the all-pages flag.
struct ftpQueryList {
  divFTPserverList server;  // copied from the chosen slot
  int32_t nPage = 1;        // 1-based page printed when not all pages are wanted
  int32_t nCopies = 1;
  int32_t bAllPages = 0;
  int32_t nReserved = 0;
  char szFile[260];       // the file to send (the producer's temporary copy)
  char szShownName[260];  // the file the user knows; its last element is shown

  ftpQueryList();
  QString File() const;
  QString ShownName() const;
  // False when the path cannot be stored exactly (too long, or characters that code page 932
  // lacks): a job must never point at a different file than the one meant.
  bool SetFile(const QString& path);
  // The shown name is for display only: when the whole path does not fit, its last element is
  // kept, and failing that a cut of it.
  void SetShownName(const QString& path);
};
static_assert(sizeof(ftpQueryList) == 728);
static_assert(offsetof(ftpQueryList, nPage) == 192);
static_assert(offsetof(ftpQueryList, nCopies) == 196);
static_assert(offsetof(ftpQueryList, bAllPages) == 200);
static_assert(offsetof(ftpQueryList, nReserved) == 204);
static_assert(offsetof(ftpQueryList, szFile) == 208);
static_assert(offsetof(ftpQueryList, szShownName) == 468);

inline constexpr int kLprServerSlots = 100;
using CLprServerArray = std::array<divFTPserverList, kLprServerSlots>;

// Reads the 100 slots from the profile section "FTP_SERVERS" ("FTP_SERVER#n", "FTP_ALIAS#n",
// "FTP_QUENAME#n" for n 0 to 99); a missing value reads as empty.
CLprServerArray LoadLprServerList();
// Writes the 100 slots (per slot: server, queue name, alias). False when the store could not
// be written.
[[nodiscard]] bool SaveLprServerList(const CLprServerArray& servers);
// The same writes, added to a pass of `writer` that the caller commits.
class CProfileWriter;
void WriteLprServerList(CProfileWriter& writer, const CLprServerArray& servers);

// The last element of a path as the status bar shows it: after the last backslash or slash,
// the whole name when it has neither.
QString LprLastPathElement(const QString& path);
