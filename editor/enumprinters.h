#pragma once
// The printers the system offers (its print queues) and the printer choice that the program
// keeps across runs in the profile section "PrinterConfig": the printer in use is stored at
// exit and restored at the next start. A printer is described by a CPrinterRecord (name,
// driver and port words, orientation, paper code), from which each QPrinter is made.

#include <QString>
#include <QStringList>

class QPrinter;

// The printer the program prints on: the queue's name, the driver and port words it was chosen
// with, and the page set-up (orientation 1 portrait or 2 landscape, paper code 9 = A4). An
// empty device means no printer was chosen yet: the system's default printer applies.
struct CPrinterRecord {
  QString device;
  QString driver;
  QString port;
  int orientation = 1;
  int paperSize = 9;
  bool IsSet() const { return !device.isEmpty(); }
};

// The program's current printer (one per process, like the application's printer handles):
// restored at start-up, changed by the print dialog and the printer commands, saved at exit.
CPrinterRecord& CurrentPrinter();

class CEnumPrinters {
 public:
  // Lists the print queues once; the list is never refreshed.
  CEnumPrinters();
  virtual ~CEnumPrinters() = default;

  // The name at the zero-based index, or "Error" beyond the list.
  QString GetPrinterName(int index) const;

  // Makes `record` describe the queue `device` with its default page set-up and the given
  // driver and port words. False, and the record untouched, when there is no such queue.
  bool MakePrinterHandles(const QString& driver, CPrinterRecord& record, const QString& device,
                          const QString& port) const;
  // Writes the record to "PrinterConfig"; false (nothing written) without a printer or when the
  // profile cannot be written.
  [[nodiscard]] static bool SavePrinterConfig(const CPrinterRecord& record);
  // Restores the saved printer into `record`. False without a complete saved choice (no
  // message) or when the saved queue is not in the list (message 1013); the record then stays
  // as it was.
  bool LoadPrinterConfig(CPrinterRecord& record) const;
  // Sets the paper code, and the orientation when it is 1 or 2 (true); any other orientation
  // is left alone (false).
  static bool ApplyOrientationAndPaper(CPrinterRecord& record, int orientation, int paperSize);

  int m_nCount = 0;
  QStringList m_names;
};

// Points `printer` at the record's queue (the system's default without one) with its
// orientation and paper.
void ApplyPrinterRecord(const CPrinterRecord& record, QPrinter& printer);
// The record of what `printer` is set to, keeping `previous`'s driver and port words when the
// queue is the same.
CPrinterRecord PrinterRecordOf(const QPrinter& printer, const CPrinterRecord& previous);
