#pragma once
// CVelmoraBasic: the wrapper of the raster control. Create() makes the control by its class id
// through its registration (the library it names is loaded and asked for the control); each
// member is then one dispatch call on the control with a fixed dispatch id and fixed argument
// and result types. A call that fails returns the failing HRESULT (negative); nothing throws.

#include "helper/comptr.h"

#include <QLibrary>
#include <QString>
#include <string>

class CContDlg;

class CVelmoraBasic {
 public:
  CVelmoraBasic() = default;
  ~CVelmoraBasic();
  CVelmoraBasic(const CVelmoraBasic&) = delete;
  CVelmoraBasic& operator=(const CVelmoraBasic&) = delete;

  // Creates the control as child `id` of `parent`. False (with ErrorString()) when the
  // registration is missing, its library cannot be loaded or does not make the control.
  bool Create(CContDlg* parent, int id);
  // True while the control exists (between Create and DestroyWindow).
  bool IsWindow() const { return static_cast<bool>(m_dispatch); }
  // Lets the control go; the library stays loaded for the rest of the process.
  void DestroyWindow();
  // The control's IUnknown with one added reference, or nullptr.
  vlm::IUnknown* GetControlUnknown();
  QString ErrorString() const { return m_error; }

  vlm::HRESULT SetShowProgress(bool on);                          // 17
  vlm::HRESULT SetAutoRedraw(bool on);                            // 11
  vlm::HRESULT LoadImage(const std::string& path, bool flag);     // 101
  vlm::HRESULT SaveImage(const std::string& path, bool flag);     // 102
  vlm::HRESULT CloseImage();                                      // 104
  vlm::HRESULT Select(double left, double top, double right, double bottom, int mode);  // 117
  vlm::HRESULT GetWidth(int* value);                              // 2
  vlm::HRESULT GetHeight(int* value);                             // 3
  vlm::HRESULT GetResolution(int* value);                         // 4
  vlm::HRESULT GetEffects(CComPtr<vlm::IDispatch>* effects);      // 18

 private:
  vlm::HRESULT Put(int32_t dispid, const vlm::Variant& value);
  vlm::HRESULT GetInt(int32_t dispid, int* value);
  vlm::HRESULT Call(int32_t dispid, const vlm::Variant* args, uint32_t count);

  QLibrary m_library;
  CComPtr<vlm::IDispatch> m_dispatch;
  QString m_error;
};
