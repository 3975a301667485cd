#pragma once
// The standard-size correction dialog ("定形サイズ補正"): the operator corrects, pixel by pixel,
// how the scanner reads the 43 portrait standard papers at one resolution, the applied
// resolution. The dialog works on its own copy; the application's size table and base
// resolution change only on OK. Corrections are saved to and loaded from a 1040-byte file
// named after the applied resolution ("400.dat").

#include <QByteArray>
#include <QByteArrayView>
#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>

class CMyListCtrl;
class CSpinButtonCtrl;
class QLineEdit;

// One standard size: 24 bytes in the correction file.
struct customSizeRec {
  int32_t width = 0;   // nominal width in pixels at the applied resolution
  int32_t length = 0;  // nominal length in pixels at the applied resolution
  // First and second width correction, first and second length correction: pixels, -100..100.
  int16_t corr[4] = {0, 0, 0, 0};
  int CorrectedWidth() const { return width + corr[0] + corr[1]; }
  int CorrectedLength() const { return length + corr[2] + corr[3]; }
  bool operator==(const customSizeRec&) const = default;
};

constexpr int kCustomSizeCount = 43;
constexpr int kCorrectionLimit = 100;
constexpr uint32_t kCorrectionFileMagic = 0xAA55AA55u;
constexpr int kCorrectionFileBytes = 8 + 24 * kCustomSizeCount;  // 1040
using CustomSizeRecords = std::array<customSizeRec, kCustomSizeCount>;

// The correction file: magic, applied resolution, the 43 records (each with 8 reserved zero
// bytes first), little-endian.
QByteArray EncodeCorrectionFile(int resolution, const CustomSizeRecords& records);
// Accepts only a file of exactly 1040 bytes with the magic, a resolution within
// minResolution..maxResolution, every correction within -100..100 and positive nominal sizes;
// the outputs are written only then.
bool DecodeCorrectionFile(QByteArrayView bytes, int minResolution, int maxResolution, int& resolution,
                          CustomSizeRecords& records);

class CCustomSizeDlg : public QDialog {
 public:
  enum : int {
    IDD = 393,
    IDC_LIST = 1298,
    IDC_SPIN_LENGTH1 = 1198,
    IDC_SPIN_LENGTH2 = 1199,
    IDC_SPIN_WIDTH1 = 1196,
    IDC_SPIN_WIDTH2 = 1197,
    IDC_EDIT_LENGTH1 = 1193,
    IDC_EDIT_LENGTH2 = 1194,
    IDC_EDIT_WIDTH1 = 1192,
    IDC_EDIT_WIDTH2 = 1195,
    IDC_EDIT_RESOLUTION = 1200,
    IDC_OK = 1201,
    IDC_FACTORY_RESET = 1187,
    IDC_SAVE = 1188,
    IDC_LOAD = 1189,
  };
  enum : int { IDS_LOAD_REFUSED = 5134, IDS_SAVE_FAILED = 1020 };

  // Works on the application's size table, base resolution and scanner limits.
  explicit CCustomSizeDlg(QWidget* parent = nullptr);
  ~CCustomSizeDlg() override;

  // Fills the records from the application's table at the applied resolution.
  void LoadFromTable();
  // Rescales every record and correction from the applied resolution to `resolution`.
  void ChangeResolution(int resolution);
  // The scanner's base resolution and zero corrections, in the dialog only.
  void FactoryReset();
  // Writes the records' corrections into the application's table rows.
  void StoreCorrections();
  void Save();
  void Load();

  const CustomSizeRecords& Records() const { return m_records; }
  int AppliedResolution() const { return m_nResolution; }
  CMyListCtrl* List() const { return m_pList; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnOK();
  void FillList();
  // Widens the columns to their headings and values, and the list to its columns.
  void FitColumns();
  void RefreshRow(int row);
  int SelectedRow() const;
  void SelectRow(int row);
  // Shows the corrections of `record` in the four edits.
  void ShowCorrections(int record);
  // A correction edit changed by the operator: its clamped value goes into the selected row.
  void OnCorrectionEdited(int which);
  // Clamps the resolution edit to the scanner's limits, writes it back and rescales to it.
  void CommitResolutionEdit();
  int EditIndex(const QObject* edit) const;

  CMyListCtrl* m_pList;
  CSpinButtonCtrl* m_pSpin[4];   // width 1, width 2, length 1, length 2
  QLineEdit* m_pCorrEdit[4];     // the same order
  QLineEdit* m_pResolution;
  CustomSizeRecords m_records{};
  int m_nResolution = 400;
};
