#pragma once
// CTessalineModule: one raster session on one image. It creates the raster control (through
// CVelmoraBasic), connects an event sink to it, and offers the image operations velmora's
// commands need: skew estimation and speckle removal (and deskew, manual rotation and
// automatic speckle removal for other callers). Every operation loads the image afresh; the
// operations that change it save the result beside the input as "<image path>.dst.tif",
// replacing an older one only once the new file is complete.
//
// A session that could not create or connect the control is not initialised: IsInitialized()
// gives 0 and every operation fails at once. Failures are reported on standard error.

#include "helper/comptr.h"
#include "helper/velmorabasicwnd.h"

#include <optional>
#include <string>

class CContDlg;
class CControlEventSink;

// Something that shows progress; a session steps it three times per operation.
class IProgressStep {
 public:
  virtual ~IProgressStep() = default;
  virtual void StepIt() = 0;
};

// The parameter texts of the control's effects.
std::string SpeckleRemoverParameters(int level, int resolution);  // "MAX:%.2f" in mm, or "E" at level 0
std::string RotateAtAngleParameters(double degrees);              // "ANGLE:%.2f"
std::string ImageSizeParameters(int width, int height, int resolution);  // in mm
// The control's skew in radians as degrees (with the constant the control's clients use).
double SkewRadiansToDegrees(double radians);

class CTessalineModule {
 public:
  // Creates and connects the control for `imagePath` (bytes as given on the command line).
  CTessalineModule(const std::string& imagePath, CContDlg* parent);
  ~CTessalineModule();
  CTessalineModule(const CTessalineModule&) = delete;
  CTessalineModule& operator=(const CTessalineModule&) = delete;

  int IsInitialized() const { return m_bInitialized; }

  // The skew of the image in degrees (content turned counter-clockwise by t gives +t);
  // nullopt when the estimation could not run.
  std::optional<double> EstimateDeskewAngle();
  // Removes speckles up to `level` pixels (0: the control's automatic size) within the region
  // when one is set, and saves the result. 1 on success, 0 on failure.
  int DespeckelManual(int level);
  int DespeckelAuto();
  // Straightens the image by its own estimate and saves the result.
  int DeskewAuto();
  // Turns the image clockwise by `degrees` and saves the result.
  int DeskewManual(double degrees);

  void SetRegion(int left, int top, int right, int bottom);
  void SetProgressCtrl(IProgressStep* progress) { m_pProgress = progress; }
  std::string GetOutputPath() const { return m_strOutputPath; }
  int GetWidth();
  int GetHeight();

  // Events passed on by the sink; the session has no use for them.
  void OnStateChanged(short a, short b);
  void OnProgress(int step, int of, int operation);

 private:
  bool LoadImageFile();
  bool SelectWholeImage();
  bool SelectRegion();
  bool SaveResult();
  bool ApplyEffect(const char* name);
  std::optional<double> EstimateAngle(vlm::IVelmoraBasic* custom);
  void Step();
  bool Fail(const char* operation, const std::string& why);

  IProgressStep* m_pProgress = nullptr;
  CVelmoraBasic m_control;
  double m_dAngle = 0.0;
  int m_nLevel = 0;
  int m_bFinished = 0;
  CComPtr<vlm::IVelmoraBasic> m_pCustom;
  CComPtr<vlm::IConnectionPoint> m_pConnectionPoint;
  uint32_t m_dwCookie = 0;
  CControlEventSink* m_pSink = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  std::string m_strImagePath;
  std::string m_strOutputPath;
  int m_bInitialized = 0;
  CContDlg* m_pParent = nullptr;
  int m_region[4] = {0, 0, 0, 0};  // left, top, right, bottom; empty when right <= left
};
