#include "helper/velmorabasicwnd.h"

#include "helper/rasterregistration.h"

using namespace vlm;

CVelmoraBasic::~CVelmoraBasic() { DestroyWindow(); }

bool CVelmoraBasic::Create(CContDlg* parent, int id) {
  (void)parent;
  (void)id;
  DestroyWindow();
  const std::optional<CRasterRegistration> reg = ReadRasterRegistration();
  if (!reg) {
    m_error = QStringLiteral("the raster control %1 is not registered").arg(RasterControlClassId());
    return false;
  }
  m_library.setFileName(reg->libraryPath);
  if (!m_library.load()) {
    m_error = QStringLiteral("cannot load the raster control %1: %2").arg(reg->libraryPath, m_library.errorString());
    return false;
  }
  auto create = reinterpret_cast<VlmCreateInstanceFn>(m_library.resolve(VLM_FACTORY_SYMBOL));
  if (!create) {
    m_error = QStringLiteral("%1 does not provide the raster control").arg(reg->libraryPath);
    return false;
  }
  const HRESULT hr = create(&CLSID_VelmoraBasic, &IID_IDispatch, m_dispatch.ReceiveVoid());
  if (Failed(hr) || !m_dispatch) {
    m_error = QStringLiteral("%1 did not create the raster control (0x%2)")
                  .arg(reg->libraryPath)
                  .arg(static_cast<uint32_t>(hr), 8, 16, QLatin1Char('0'));
    m_dispatch.Reset();
    return false;
  }
  return true;
}

void CVelmoraBasic::DestroyWindow() { m_dispatch.Reset(); }

IUnknown* CVelmoraBasic::GetControlUnknown() {
  if (!m_dispatch) return nullptr;
  IUnknown* unknown = nullptr;
  if (Failed(m_dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)))) return nullptr;
  return unknown;
}

HRESULT CVelmoraBasic::Put(int32_t dispid, const Variant& value) {
  if (!m_dispatch) return E_POINTER;
  return m_dispatch->Invoke(dispid, DISPATCH_PROPERTYPUT, &value, 1, nullptr);
}

HRESULT CVelmoraBasic::GetInt(int32_t dispid, int* value) {
  if (!m_dispatch) return E_POINTER;
  Variant result;
  const HRESULT hr = m_dispatch->Invoke(dispid, DISPATCH_PROPERTYGET, nullptr, 0, &result);
  if (Failed(hr)) return hr;
  if (result.vt != VT_I4 && result.vt != VT_I2) return DISP_E_TYPEMISMATCH;
  *value = result.lVal;
  return S_OK;
}

HRESULT CVelmoraBasic::Call(int32_t dispid, const Variant* args, uint32_t count) {
  if (!m_dispatch) return E_POINTER;
  return m_dispatch->Invoke(dispid, DISPATCH_METHOD, args, count, nullptr);
}

HRESULT CVelmoraBasic::SetShowProgress(bool on) { return Put(DISPID_SHOWPROGRESS, Variant::Bool(on)); }
HRESULT CVelmoraBasic::SetAutoRedraw(bool on) { return Put(DISPID_AUTOREDRAW, Variant::Bool(on)); }

HRESULT CVelmoraBasic::LoadImage(const std::string& path, bool flag) {
  const Variant args[2] = {Variant::String(path.c_str()), Variant::Bool(flag)};
  return Call(DISPID_LOAD, args, 2);
}

HRESULT CVelmoraBasic::SaveImage(const std::string& path, bool flag) {
  const Variant args[2] = {Variant::String(path.c_str()), Variant::Bool(flag)};
  return Call(DISPID_SAVE, args, 2);
}

HRESULT CVelmoraBasic::CloseImage() { return Call(DISPID_CLOSE, nullptr, 0); }

HRESULT CVelmoraBasic::Select(double left, double top, double right, double bottom, int mode) {
  const Variant args[5] = {Variant::Double(left), Variant::Double(top), Variant::Double(right),
                           Variant::Double(bottom), Variant::Int(mode)};
  return Call(DISPID_SELECT, args, 5);
}

HRESULT CVelmoraBasic::GetWidth(int* value) { return GetInt(DISPID_WIDTH, value); }
HRESULT CVelmoraBasic::GetHeight(int* value) { return GetInt(DISPID_HEIGHT, value); }
HRESULT CVelmoraBasic::GetResolution(int* value) { return GetInt(DISPID_RESOLUTION, value); }

HRESULT CVelmoraBasic::GetEffects(CComPtr<IDispatch>* effects) {
  if (!m_dispatch) return E_POINTER;
  Variant result;
  const HRESULT hr = m_dispatch->Invoke(DISPID_EFFECTS, DISPATCH_PROPERTYGET, nullptr, 0, &result);
  if (Failed(hr)) return hr;
  if (result.vt != VT_DISPATCH || !result.pdisp) return DISP_E_TYPEMISMATCH;
  *effects->Receive() = result.pdisp;
  return S_OK;
}
