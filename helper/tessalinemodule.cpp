#include "helper/tessalinemodule.h"

#include "helper/contdlg.h"

#include <cstdio>
#include <exception>

using namespace vlm;

namespace {
// The child id of the control inside its host.
constexpr int kControlId = 20001;
// The message when the control lacks its skew-estimation interface.
constexpr const char* kNoEstimation = "Not installed VelmoraBasic49 or later.";

std::string HexResult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}
}  // namespace

std::string SpeckleRemoverParameters(int level, int resolution) {
  if (level == 0) return "E";
  char text[64];
  std::snprintf(text, sizeof text, "MAX:%.2f", 25.4 / resolution * level);
  return text;
}

std::string RotateAtAngleParameters(double degrees) {
  char text[64];
  std::snprintf(text, sizeof text, "ANGLE:%.2f", degrees);
  return text;
}

std::string ImageSizeParameters(int width, int height, int resolution) {
  char text[96];
  std::snprintf(text, sizeof text, "ChangeImageSize WIDTH:%.2f HEIGHT:%.2f", 25.4 / resolution * width,
                25.4 / resolution * height);
  return text;
}

double SkewRadiansToDegrees(double radians) { return radians != 0.0 ? radians * 180 / 3.1415926 : 0.0; }

// The receiver of the control's events. Its reference count starts at 1 (the session's).
class CControlEventSink final : public IDispatch {
 public:
  explicit CControlEventSink(CTessalineModule* session) : m_pSession(session) {}
  virtual ~CControlEventSink() = default;

  void Detach() { m_pSession = nullptr; }

  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_VelmoraBasicEvents) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++m_nRef; }
  uint32_t Release() override {
    if (m_nRef < 2) {
      delete this;
      return 0;
    }
    return --m_nRef;
  }
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const char* const*, uint32_t count, int32_t* ids) override {
    if (count == 0) return S_OK;
    if (ids)
      for (uint32_t i = 0; i < count; ++i) ids[i] = -1;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(int32_t dispid, uint16_t, const Variant* args, uint32_t count, Variant* result) override {
    if (result) *result = Variant();
    if (!m_pSession) return S_OK;
    if (dispid == EVENTID_STATE && count == 2)
      m_pSession->OnStateChanged(static_cast<short>(args[0].vt == VT_BOOL ? args[0].boolVal : args[0].lVal),
                                 static_cast<short>(args[1].vt == VT_BOOL ? args[1].boolVal : args[1].lVal));
    else if (dispid == EVENTID_PROGRESS && count == 3)
      m_pSession->OnProgress(args[0].lVal, args[1].lVal, args[2].lVal);
    return S_OK;
  }

 private:
  uint32_t m_nRef = 1;
  CTessalineModule* m_pSession;
};

CTessalineModule::CTessalineModule(const std::string& imagePath, CContDlg* parent)
    : m_strImagePath(imagePath), m_pParent(parent) {
  try {
    if (!m_control.Create(m_pParent, kControlId)) {
      std::fprintf(stderr, "velmora: %s\n", m_control.ErrorString().toLocal8Bit().constData());
      return;
    }
    m_control.SetShowProgress(false);
    m_control.SetAutoRedraw(false);
    CComPtr<IUnknown> unknown;
    *unknown.Receive() = m_control.GetControlUnknown();
    if (!unknown) {
      std::fprintf(stderr, "velmora: the raster control gives no IUnknown\n");
      return;
    }
    if (Failed(unknown->QueryInterface(IID_IVelmoraBasic, m_pCustom.ReceiveVoid())) || !m_pCustom) {
      std::fprintf(stderr, "velmora: the raster control lacks its custom interface\n");
      return;
    }
    m_pSink = new CControlEventSink(this);
    CComPtr<IConnectionPointContainer> container;
    if (Failed(m_pCustom->QueryInterface(IID_IConnectionPointContainer, container.ReceiveVoid())) || !container ||
        Failed(container->FindConnectionPoint(DIID_VelmoraBasicEvents, m_pConnectionPoint.Receive())) ||
        !m_pConnectionPoint || Failed(m_pConnectionPoint->Advise(m_pSink, &m_dwCookie))) {
      std::fprintf(stderr, "velmora: cannot connect to the raster control's events\n");
      m_pConnectionPoint.Reset();
      return;
    }
    m_bInitialized = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora: creating the raster control failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "velmora: creating the raster control failed\n");
  }
}

CTessalineModule::~CTessalineModule() {
  if (m_pConnectionPoint) {
    m_pConnectionPoint->Unadvise(m_dwCookie);
    m_pConnectionPoint.Reset();
  }
  if (m_pSink) {
    m_pSink->Detach();
    m_pSink->Release();
    m_pSink = nullptr;
  }
  m_pCustom.Reset();
  if (m_control.IsWindow()) {
    m_control.CloseImage();
    m_control.DestroyWindow();
  }
  m_bFinished = 1;
}

void CTessalineModule::Step() {
  if (m_pProgress) m_pProgress->StepIt();
}

bool CTessalineModule::Fail(const char* operation, const std::string& why) {
  std::fprintf(stderr, "CTessalineModule::%s CATCH error %s\n", operation, why.c_str());
  return false;
}

bool CTessalineModule::LoadImageFile() {
  const HRESULT hr = m_control.LoadImage(m_strImagePath, false);
  if (Failed(hr)) return Fail("LoadImageFile", "cannot load " + m_strImagePath + " (" + HexResult(hr) + ")");
  if (Failed(m_control.GetWidth(&m_nWidth)) || Failed(m_control.GetHeight(&m_nHeight)))
    return Fail("LoadImageFile", "the control reports no image size");
  return true;
}

bool CTessalineModule::SelectWholeImage() {
  if (Failed(m_control.GetWidth(&m_nWidth)) || Failed(m_control.GetHeight(&m_nHeight)))
    return Fail("SelectWholeImage", "the control reports no image size");
  const HRESULT hr = m_control.Select(0.0, 0.0, m_nWidth, m_nHeight, 0);
  return Failed(hr) ? Fail("SelectWholeImage", HexResult(hr)) : true;
}

bool CTessalineModule::SelectRegion() {
  const HRESULT hr = m_control.Select(m_region[0], m_region[1], m_region[2], m_region[3], 1);
  return Failed(hr) ? Fail("SelectRegion", HexResult(hr)) : true;
}

bool CTessalineModule::SaveResult() {
  m_strOutputPath = m_strImagePath + ".dst.tif";
  // The control replaces an older result only once the new one is complete, so a failed save
  // leaves no half-written file and deletes nothing first.
  const HRESULT hr = m_control.SaveImage(m_strOutputPath, false);
  return Failed(hr) ? Fail("SaveResult", "cannot write " + m_strOutputPath + " (" + HexResult(hr) + ")") : true;
}

bool CTessalineModule::ApplyEffect(const char* name) {
  if (!m_bInitialized) return false;
  const std::string effectName = name;
  CComPtr<IDispatch> effects;
  HRESULT hr = m_control.GetEffects(&effects);
  if (Failed(hr)) return Fail("ApplyEffect", "no effect collection (" + HexResult(hr) + ")");
  Variant found;
  const Variant nameArg = Variant::String(name);
  hr = effects->Invoke(DISPID_ITEM, DISPATCH_PROPERTYGET, &nameArg, 1, &found);
  CComPtr<IDispatch> effect;
  if (!Failed(hr) && found.vt == VT_DISPATCH) *effect.Receive() = found.pdisp;
  if (!effect) return Fail("ApplyEffect", "the control has no effect " + effectName);
  Variant available;
  hr = effect->Invoke(DISPID_AVAILABLE, DISPATCH_PROPERTYGET, nullptr, 0, &available);
  // An effect that cannot run would leave the image as it was while the caller takes it as
  // done: that is a failure, not a skipped step.
  if (Failed(hr) || available.vt != VT_BOOL || !available.boolVal)
    return Fail("ApplyEffect", "the effect " + effectName + " is not available");

  auto runWith = [&](const std::string& parameters) {
    const Variant text = Variant::String(parameters.c_str());
    HRESULT r = effect->Invoke(DISPID_PARAMETERS, DISPATCH_METHOD, &text, 1, nullptr);
    if (!Failed(r)) r = effect->Invoke(DISPID_RUN, DISPATCH_METHOD, nullptr, 0, nullptr);
    return Failed(r) ? Fail("ApplyEffect", effectName + " " + parameters + " failed (" + HexResult(r) + ")") : true;
  };
  int resolution = 0;
  if (effectName == "DeskewAuto") {
    const Variant off = Variant::Bool(false);
    hr = effect->Invoke(DISPID_INTERACTIVE, DISPATCH_PROPERTYPUT, &off, 1, nullptr);
    const Variant owner = Variant::Int(m_pParent ? m_pParent->OwnerHandle() : 0);
    if (!Failed(hr)) hr = effect->Invoke(DISPID_EXECUTE_OWNED, DISPATCH_METHOD, &owner, 1, nullptr);
    return Failed(hr) ? Fail("ApplyEffect", "DeskewAuto failed (" + HexResult(hr) + ")") : true;
  }
  if (effectName == "SpeckleRemover" || effectName == "ImageSize") {
    hr = m_control.GetResolution(&resolution);
    if (Failed(hr) || resolution <= 0) return Fail("ApplyEffect", "the control reports no resolution");
  }
  if (effectName == "SpeckleRemover") return runWith(SpeckleRemoverParameters(m_nLevel, resolution));
  if (effectName == "RotateAtAngle") return runWith(RotateAtAngleParameters(m_dAngle));
  if (effectName == "ImageSize") return runWith(ImageSizeParameters(m_nWidth, m_nHeight, resolution));
  return Fail("ApplyEffect", "unknown effect " + effectName);
}

std::optional<double> CTessalineModule::EstimateAngle(IVelmoraBasic* custom) {
  if (!m_bInitialized || !custom) return std::nullopt;
  CComPtr<IEffects> effects;
  HRESULT hr = custom->get_Effects(effects.Receive());
  if (Failed(hr) || !effects) return Fail("EstimateAngle", "no effect collection (" + HexResult(hr) + ")"), std::nullopt;
  CComPtr<IEffect> effect;
  hr = effects->get_Item(Variant::String("DeskewAuto"), effect.Receive());
  if (Failed(hr) || !effect) return Fail("EstimateAngle", "no effect DeskewAuto (" + HexResult(hr) + ")"), std::nullopt;
  effect->put_Interactive(VARIANT_FALSE);
  int16_t available = VARIANT_FALSE;
  hr = effect->get_Available(&available);
  if (Failed(hr) || !available) return Fail("EstimateAngle", "DeskewAuto is not available"), std::nullopt;
  CComPtr<ISkewEstimation> estimation;
  if (Failed(effect->QueryInterface(IID_ISkewEstimation, estimation.ReceiveVoid())) || !estimation) {
    std::fprintf(stderr, "%s\n", kNoEstimation);
    return std::nullopt;
  }
  double radians = 0;
  hr = estimation->get_SkewAngle(&radians);
  if (Failed(hr)) return Fail("EstimateAngle", "the skew estimation failed (" + HexResult(hr) + ")"), std::nullopt;
  return SkewRadiansToDegrees(radians);
}

std::optional<double> CTessalineModule::EstimateDeskewAngle() {
  if (!m_bInitialized) return std::nullopt;
  try {
    Step();
    if (!LoadImageFile()) return std::nullopt;
    Step();
    if (!SelectWholeImage()) return std::nullopt;
    const std::optional<double> angle = EstimateAngle(m_pCustom.get());
    Step();
    return angle;
  } catch (...) {
    Fail("EstimateDeskewAngle", "");
    return std::nullopt;
  }
}

int CTessalineModule::DespeckelManual(int level) {
  if (!m_bInitialized) return 0;
  try {
    m_nLevel = level;
    Step();
    if (!LoadImageFile()) return 0;
    Step();
    if (m_region[2] > m_region[0] && m_region[3] > m_region[1] && !SelectRegion()) return 0;
    if (!ApplyEffect("SpeckleRemover")) return 0;
    Step();
    return SaveResult() ? 1 : 0;
  } catch (...) {
    Fail("DespeckelManual", "");
    return 0;
  }
}

int CTessalineModule::DespeckelAuto() {
  if (!m_bInitialized) return 0;
  try {
    m_nLevel = 0;
    Step();
    if (!LoadImageFile()) return 0;
    Step();
    if (m_region[2] > m_region[0] && m_region[3] > m_region[1]) {
      const HRESULT hr = m_control.Select(m_region[0], m_region[1], m_region[2], m_region[3], 0);
      if (Failed(hr)) return Fail("DespeckelAuto", HexResult(hr)), 0;
    }
    if (!ApplyEffect("SpeckleRemover")) return 0;
    Step();
    return SaveResult() ? 1 : 0;
  } catch (...) {
    Fail("DespeckelAuto", "");
    return 0;
  }
}

int CTessalineModule::DeskewAuto() {
  if (!m_bInitialized) return 0;
  try {
    Step();
    if (!LoadImageFile()) return 0;
    Step();
    if (!SelectWholeImage() || !ApplyEffect("DeskewAuto")) return 0;
    Step();
    return SaveResult() ? 1 : 0;
  } catch (...) {
    Fail("DeskewAuto", "");
    return 0;
  }
}

int CTessalineModule::DeskewManual(double degrees) {
  if (!m_bInitialized) return 0;
  try {
    // The control's angle turns content counter-clockwise; a clockwise turn is its negative.
    m_dAngle = -degrees;
    Step();
    if (!LoadImageFile()) return 0;
    Step();
    if (!SelectWholeImage() || !ApplyEffect("RotateAtAngle")) return 0;
    Step();
    return SaveResult() ? 1 : 0;
  } catch (...) {
    Fail("DeskewManual", "");
    return 0;
  }
}

void CTessalineModule::SetRegion(int left, int top, int right, int bottom) {
  m_region[0] = left;
  m_region[1] = top;
  m_region[2] = right;
  m_region[3] = bottom;
}

int CTessalineModule::GetWidth() {
  if (m_bInitialized) m_control.GetWidth(&m_nWidth);
  return m_nWidth;
}

int CTessalineModule::GetHeight() {
  if (m_bInitialized) m_control.GetHeight(&m_nHeight);
  return m_nHeight;
}

void CTessalineModule::OnStateChanged(short, short) {}
void CTessalineModule::OnProgress(int, int, int) {}
