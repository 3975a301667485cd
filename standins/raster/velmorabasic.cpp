// The raster control: one loaded page, a selection on it, and the named effects that work on
// that page. Clients drive it through IVelmoraBasic (dispatch ids or function-table entries),
// its effect collection and, for the effect "DeskewAuto", the skew-estimation interface.

#include "platform/rastercontrol.h"

#include "standins/raster/rasterops.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

using namespace vlm;
using rasterops::PixPtr;

namespace {

constexpr double kPi = 3.14159265358979323846;
// "E" (automatic speckle removal) takes away what fits in 0.2 mm, about 3 pixels at 400 dpi.
constexpr double kAutomaticSpeckleMillimetres = 0.2;

void Report(const std::string& what) { std::fprintf(stderr, "velmorabasic: %s\n", what.c_str()); }

int MillimetresToPixels(double mm, int resolution) {
  return static_cast<int>(std::lround(mm * resolution / 25.4));
}

bool ArgIsBool(const Variant& v) { return v.vt == VT_BOOL || v.vt == VT_I4 || v.vt == VT_I2; }
bool ArgTrue(const Variant& v) { return v.vt == VT_BOOL ? v.boolVal != 0 : v.lVal != 0; }
bool ArgNumber(const Variant& v, double* out) {
  if (v.vt == VT_R8) *out = v.dblVal;
  else if (v.vt == VT_I4 || v.vt == VT_I2) *out = v.lVal;
  else return false;
  return true;
}

// Reference counting shared by every object of the library.
class RefCount {
 public:
  uint32_t Up() { return ++m_count; }
  uint32_t Down() { return --m_count; }

 private:
  std::atomic<uint32_t> m_count{1};
};

class Control;

class EventPoint final : public IConnectionPoint {
 public:
  explicit EventPoint(Control* owner);
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IConnectionPoint)) return E_NOINTERFACE;
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT GetConnectionInterface(Guid* iid) override {
    if (!iid) return E_POINTER;
    *iid = DIID_VelmoraBasicEvents;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    IDispatch* events = nullptr;
    if (Failed(sink->QueryInterface(DIID_VelmoraBasicEvents, reinterpret_cast<void**>(&events))) || !events)
      return E_NOINTERFACE;
    *cookie = ++m_lastCookie;
    m_sinks[*cookie] = events;
    return S_OK;
  }
  HRESULT Unadvise(uint32_t cookie) override {
    auto it = m_sinks.find(cookie);
    if (it == m_sinks.end()) return CONNECT_E_NOCONNECTION;
    IDispatch* sink = it->second;
    m_sinks.erase(it);
    sink->Release();
    return S_OK;
  }
  HRESULT EnumConnections(void**) override { return E_NOTIMPL; }

  void Fire(int32_t dispid, const Variant* args, uint32_t count) {
    // A sink may unadvise while it is called: walk a copy of the cookies.
    std::map<uint32_t, IDispatch*> sinks = m_sinks;
    for (auto& [cookie, sink] : sinks)
      if (m_sinks.count(cookie)) sink->Invoke(dispid, DISPATCH_METHOD, args, count, nullptr);
  }
  void DropAll() {
    for (auto& [cookie, sink] : m_sinks) sink->Release();
    m_sinks.clear();
  }

 private:
  Control* m_owner;
  std::map<uint32_t, IDispatch*> m_sinks;
  uint32_t m_lastCookie = 0;
};

class Control final : public IVelmoraBasic, public IConnectionPointContainer {
 public:
  Control() : m_events(this) {}

  // IUnknown (one implementation for both function tables).
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IVelmoraBasic)
      *object = static_cast<IVelmoraBasic*>(this);
    else if (iid == IID_IConnectionPointContainer)
      *object = static_cast<IConnectionPointContainer*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return m_refs.Up(); }
  uint32_t Release() override {
    const uint32_t left = m_refs.Down();
    if (left == 0) {
      m_events.DropAll();
      delete this;
    }
    return left;
  }

  // IDispatch
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const char* const*, uint32_t, int32_t*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(int32_t dispid, uint16_t flags, const Variant* args, uint32_t count, Variant* result) override;

  HRESULT get_Effects(IEffects** effects) override;

  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(void**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (!(iid == DIID_VelmoraBasicEvents)) return E_NOINTERFACE;
    m_events.AddRef();
    *point = &m_events;
    return S_OK;
  }

  // For the effects.
  PIX* Page() const { return m_page.get(); }
  int Resolution() const { return m_page ? rasterops::ResolutionOf(m_page.get()) : 0; }
  // The selection as a box, or nullptr for the whole page. Owned by the caller.
  BOX* SelectionBox() const {
    if (!m_page || !m_hasRegion) return nullptr;
    return boxCreate(m_region[0], m_region[1], m_region[2] - m_region[0], m_region[3] - m_region[1]);
  }
  void ReplacePage(PixPtr page) {
    m_page = std::move(page);
    Changed();
  }
  void Changed() { m_events.Fire(EVENTID_CHANGED, nullptr, 0); }
  void Progress(int32_t step, int32_t of, int32_t operation) {
    const Variant args[3] = {Variant::Int(step), Variant::Int(of), Variant::Int(operation)};
    m_events.Fire(EVENTID_PROGRESS, args, 3);
  }

 private:
  HRESULT Load(const char* path) {
    std::string error;
    PixPtr page = rasterops::LoadPage(path, &error);
    if (!page) {
      Report(error);
      return E_FAIL;
    }
    m_page = std::move(page);
    m_hasRegion = false;
    const Variant name = Variant::String(path);
    m_events.Fire(EVENTID_FILENAME, &name, 1);
    return S_OK;
  }
  HRESULT Save(const char* path) {
    if (!m_page) return E_FAIL;
    std::string error;
    if (!rasterops::SavePage(m_page.get(), path, &error)) {
      Report(error);
      return E_FAIL;
    }
    return S_OK;
  }
  HRESULT Select(const Variant* args) {
    double box[4];
    for (int i = 0; i < 4; ++i)
      if (!ArgNumber(args[i], &box[i])) return DISP_E_TYPEMISMATCH;
    if (args[4].vt != VT_I4 && args[4].vt != VT_I2) return DISP_E_TYPEMISMATCH;
    if (!m_page) return E_FAIL;
    if (args[4].lVal == 0) {  // the whole page
      m_hasRegion = false;
      return S_OK;
    }
    const int w = pixGetWidth(m_page.get()), h = pixGetHeight(m_page.get());
    const int left = std::max(0, static_cast<int>(std::floor(box[0])));
    const int top = std::max(0, static_cast<int>(std::floor(box[1])));
    const int right = std::min(w, static_cast<int>(std::ceil(box[2])));
    const int bottom = std::min(h, static_cast<int>(std::ceil(box[3])));
    if (right <= left || bottom <= top) return E_INVALIDARG;
    m_region[0] = left;
    m_region[1] = top;
    m_region[2] = right;
    m_region[3] = bottom;
    m_hasRegion = !(left == 0 && top == 0 && right == w && bottom == h);
    const Variant region[4] = {Variant::Double(left), Variant::Double(top), Variant::Double(right),
                               Variant::Double(bottom)};
    m_events.Fire(EVENTID_REGION, region, 4);
    return S_OK;
  }

  RefCount m_refs;
  EventPoint m_events;
  PixPtr m_page;
  bool m_hasRegion = false;
  int m_region[4] = {0, 0, 0, 0};
  bool m_autoRedraw = true;
  bool m_showProgress = true;
};

EventPoint::EventPoint(Control* owner) : m_owner(owner) {}
// The connection point lives inside the control and shares its lifetime.
uint32_t EventPoint::AddRef() { return m_owner->AddRef(); }
uint32_t EventPoint::Release() { return m_owner->Release(); }
HRESULT EventPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  m_owner->AddRef();
  *container = m_owner;
  return S_OK;
}

// One named effect of the control. "DeskewAuto" also answers the skew-estimation interface.
class Effect final : public IEffect, public ISkewEstimation {
 public:
  Effect(Control* control, std::string name) : m_control(control), m_name(std::move(name)) { m_control->AddRef(); }

  static bool Known(const std::string& name) {
    return name == "SpeckleRemover" || name == "DeskewAuto" || name == "RotateAtAngle" || name == "ImageSize";
  }

  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch)
      *object = static_cast<IEffect*>(this);
    else if (iid == IID_ISkewEstimation && m_name == "DeskewAuto")
      *object = static_cast<ISkewEstimation*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return m_refs.Up(); }
  uint32_t Release() override {
    const uint32_t left = m_refs.Down();
    if (left == 0) {
      m_control->Release();
      delete this;
    }
    return left;
  }
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const char* const*, uint32_t, int32_t*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(int32_t dispid, uint16_t flags, const Variant* args, uint32_t count, Variant* result) override {
    switch (dispid) {
      case DISPID_INTERACTIVE:
        if (!(flags & DISPATCH_PROPERTYPUT)) return DISP_E_MEMBERNOTFOUND;
        if (count != 1 || !ArgIsBool(args[0])) return DISP_E_BADPARAMCOUNT;
        return put_Interactive(ArgTrue(args[0]) ? VARIANT_TRUE : VARIANT_FALSE);
      case DISPID_AVAILABLE: {
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        int16_t available = 0;
        get_Available(&available);
        if (result) *result = Variant::Bool(available != 0);
        return S_OK;
      }
      case DISPID_EXECUTE_OWNED: {
        if (count != 1) return DISP_E_BADPARAMCOUNT;
        const HRESULT hr = Run();
        if (result) *result = Variant::Bool(!Failed(hr));
        return hr;
      }
      case DISPID_PARAMETERS:
        if (count != 1 || args[0].vt != VT_BSTR || !args[0].str) return DISP_E_TYPEMISMATCH;
        m_parameters = args[0].str;
        return S_OK;
      case DISPID_RUN:
        if (count != 0) return DISP_E_BADPARAMCOUNT;
        return Run();
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
  HRESULT put_Interactive(int16_t value) override {
    // The control has no dialogs of its own; the flag is kept for symmetry only.
    m_interactive = value != 0;
    return S_OK;
  }
  HRESULT get_Available(int16_t* value) override {
    if (!value) return E_POINTER;
    *value = Known(m_name) && m_control->Page() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_SkewAngle(double* radians) override {
    if (!radians) return E_POINTER;
    double degrees = 0;
    const HRESULT hr = Estimate(&degrees);
    if (Failed(hr)) return hr;
    *radians = degrees * kPi / 180.0;
    return S_OK;
  }

 private:
  HRESULT Estimate(double* degrees) {
    PIX* page = m_control->Page();
    if (!page) return E_FAIL;
    BOX* box = m_control->SelectionBox();
    PixPtr part(box ? pixClipRectangle(page, box, nullptr) : pixClone(page));
    boxDestroy(&box);
    std::string error;
    if (!part || !rasterops::EstimateSkew(part.get(), degrees, &error)) {
      Report(error.empty() ? "the selection cannot be estimated" : error);
      return E_FAIL;
    }
    return S_OK;
  }

  HRESULT Run() {
    PIX* page = m_control->Page();
    if (!page) return E_FAIL;
    std::string error;
    PixPtr result;
    m_control->Progress(0, 1, 0);
    if (m_name == "SpeckleRemover") {
      int pixels = 0;
      double mm = 0;
      if (m_parameters == "E")
        pixels = std::max(1, MillimetresToPixels(kAutomaticSpeckleMillimetres, m_control->Resolution()));
      else if (std::sscanf(m_parameters.c_str(), "MAX:%lf", &mm) == 1 && mm >= 0)
        pixels = std::max(1, MillimetresToPixels(mm, m_control->Resolution()));
      else
        return E_INVALIDARG;
      result = RemoveSpecklesInSelection(page, pixels, &error);
    } else if (m_name == "RotateAtAngle") {
      double angle = 0;
      if (std::sscanf(m_parameters.c_str(), "ANGLE:%lf", &angle) != 1) return E_INVALIDARG;
      result = rasterops::Rotate(page, angle, &error);
    } else if (m_name == "ImageSize") {
      double wmm = 0, hmm = 0;
      if (std::sscanf(m_parameters.c_str(), "ChangeImageSize WIDTH:%lf HEIGHT:%lf", &wmm, &hmm) != 2)
        return E_INVALIDARG;
      const int res = m_control->Resolution();
      result = rasterops::Resize(page, MillimetresToPixels(wmm, res), MillimetresToPixels(hmm, res), &error);
    } else if (m_name == "DeskewAuto") {
      double degrees = 0;
      const HRESULT hr = Estimate(&degrees);
      if (Failed(hr)) return hr;
      // Straightening content turned counter-clockwise by t is a clockwise turn by t.
      result = rasterops::Rotate(page, -degrees, &error);
    } else {
      return DISP_E_MEMBERNOTFOUND;
    }
    if (!result) {
      Report(error);
      return E_FAIL;
    }
    m_control->ReplacePage(std::move(result));
    m_control->Progress(1, 1, 0);
    return S_OK;
  }

  PixPtr RemoveSpecklesInSelection(PIX* page, int pixels, std::string* error) {
    BOX* box = m_control->SelectionBox();
    if (!box) return rasterops::RemoveSpeckles(page, pixels, error);
    // Only the selection is cleaned: a component is judged by its part inside the selection.
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxGetGeometry(box, &x, &y, &w, &h);
    PixPtr part(pixClipRectangle(page, box, nullptr));
    boxDestroy(&box);
    PixPtr cleaned = part ? rasterops::RemoveSpeckles(part.get(), pixels, error) : nullptr;
    PixPtr whole(pixCopy(nullptr, page));
    if (!cleaned || !whole || pixGetDepth(cleaned.get()) != pixGetDepth(whole.get())) {
      if (error->empty()) *error = "the speckle removal of the selection failed";
      return nullptr;
    }
    pixRasterop(whole.get(), x, y, w, h, PIX_SRC, cleaned.get(), 0, 0);
    return whole;
  }

  RefCount m_refs;
  Control* m_control;
  std::string m_name;
  std::string m_parameters;
  bool m_interactive = true;
};

class Effects final : public IEffects {
 public:
  explicit Effects(Control* control) : m_control(control) { m_control->AddRef(); }

  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IDispatch)) return E_NOINTERFACE;
    *object = static_cast<IEffects*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return m_refs.Up(); }
  uint32_t Release() override {
    const uint32_t left = m_refs.Down();
    if (left == 0) {
      m_control->Release();
      delete this;
    }
    return left;
  }
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const char* const*, uint32_t, int32_t*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(int32_t dispid, uint16_t flags, const Variant* args, uint32_t count, Variant* result) override {
    if (dispid != DISPID_ITEM || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (count != 1) return DISP_E_BADPARAMCOUNT;
    if (!result) return E_POINTER;
    IEffect* effect = nullptr;
    const HRESULT hr = get_Item(args[0], &effect);
    if (Failed(hr)) return hr;
    Variant v;
    v.vt = VT_DISPATCH;
    v.pdisp = effect;
    *result = v;
    return S_OK;
  }
  HRESULT get_Item(const Variant& name, IEffect** effect) override {
    if (!effect) return E_POINTER;
    *effect = nullptr;
    if (name.vt != VT_BSTR || !name.str) return DISP_E_TYPEMISMATCH;
    if (!Effect::Known(name.str)) return E_INVALIDARG;
    *effect = new Effect(m_control, name.str);
    return S_OK;
  }

 private:
  RefCount m_refs;
  Control* m_control;
};

HRESULT Control::Invoke(int32_t dispid, uint16_t flags, const Variant* args, uint32_t count, Variant* result) {
  const bool get = flags & DISPATCH_PROPERTYGET, put = flags & DISPATCH_PROPERTYPUT;
  auto sizeProperty = [&](int32_t value) {
    if (!get) return DISP_E_MEMBERNOTFOUND;
    if (!m_page) return E_FAIL;
    if (result) *result = Variant::Int(value);
    return S_OK;
  };
  switch (dispid) {
    case DISPID_WIDTH:
      return sizeProperty(m_page ? pixGetWidth(m_page.get()) : 0);
    case DISPID_HEIGHT:
      return sizeProperty(m_page ? pixGetHeight(m_page.get()) : 0);
    case DISPID_RESOLUTION:
      return sizeProperty(Resolution());
    case DISPID_AUTOREDRAW:
    case DISPID_SHOWPROGRESS:
      if (!put) return DISP_E_MEMBERNOTFOUND;
      if (count != 1 || !ArgIsBool(args[0])) return DISP_E_BADPARAMCOUNT;
      (dispid == DISPID_AUTOREDRAW ? m_autoRedraw : m_showProgress) = ArgTrue(args[0]);
      return S_OK;
    case DISPID_EFFECTS: {
      if (!get) return DISP_E_MEMBERNOTFOUND;
      if (!result) return E_POINTER;
      IEffects* effects = nullptr;
      get_Effects(&effects);
      Variant v;
      v.vt = VT_DISPATCH;
      v.pdisp = effects;
      *result = v;
      return S_OK;
    }
    case DISPID_LOAD:
    case DISPID_SAVE:
      if (count != 2) return DISP_E_BADPARAMCOUNT;
      if (args[0].vt != VT_BSTR || !args[0].str || !ArgIsBool(args[1])) return DISP_E_TYPEMISMATCH;
      return dispid == DISPID_LOAD ? Load(args[0].str) : Save(args[0].str);
    case DISPID_CLOSE:
      m_page.reset();
      m_hasRegion = false;
      return S_OK;
    case DISPID_SELECT:
      if (count != 5) return DISP_E_BADPARAMCOUNT;
      return Select(args);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT Control::get_Effects(IEffects** effects) {
  if (!effects) return E_POINTER;
  *effects = new Effects(this);
  return S_OK;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT VlmCreateInstance(const Guid* clsid, const Guid* iid,
                                                                            void** object) {
  if (!clsid || !iid || !object) return E_POINTER;
  *object = nullptr;
  if (!(*clsid == CLSID_VelmoraBasic)) return CLASS_E_CLASSNOTAVAILABLE;
  // Leptonica's own warnings would only repeat what the control reports.
  setMsgSeverity(L_SEVERITY_ERROR);
  Control* control = new Control;
  const HRESULT hr = control->QueryInterface(*iid, object);
  control->Release();
  return hr;
}
