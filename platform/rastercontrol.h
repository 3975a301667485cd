#pragma once
// The published binary interface of the raster-processing control (velmorabasic). It sits
// below both sides: velmora sees only this, and the control's library implements it.
//
// The control is an in-process component object: a client loads the library named by the
// control's registration, asks its factory `VlmCreateInstance` for the control by class id and
// then talks to it through reference-counted interfaces. Every interface is a C++ class of pure
// virtual functions without a virtual destructor, so that its function table has exactly the
// entries declared here, in order, counting from 0 with the three IUnknown entries first; the
// clients rely on the entry positions (the effect collection is entry 35 of the custom
// interface, the skew angle entry 22 of the estimation interface). Reserved entries keep those
// positions and answer E_NOTIMPL.
//
// Results are HRESULT values: negative is failure. Objects returned through an out-parameter
// carry one reference that the caller releases. Strings passed in are UTF-8 and borrowed for the
// duration of the call; the control returns no strings.

#include <cstdint>
#include <cstring>

namespace vlm {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
inline bool Failed(HRESULT hr) { return hr < 0; }

struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};
// All 16 bytes are compared.
inline bool operator==(const Guid& a, const Guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

// The control's class and its interfaces.
constexpr Guid CLSID_VelmoraBasic{0x21F57863, 0xAC15, 0x11D4, {0x84, 0xB1, 0x00, 0x00, 0xE2, 0x02, 0xCA, 0xCD}};
constexpr Guid IID_IVelmoraBasic{0x21F57861, 0xAC15, 0x11D4, {0x84, 0xB1, 0x00, 0x00, 0xE2, 0x02, 0xCA, 0xCD}};
constexpr Guid DIID_VelmoraBasicEvents{0x21F57862, 0xAC15, 0x11D4, {0x84, 0xB1, 0x00, 0x00, 0xE2, 0x02, 0xCA, 0xCD}};
constexpr Guid IID_ISkewEstimation{0x21F57884, 0xAC15, 0x11D4, {0x84, 0xB1, 0x00, 0x00, 0xE2, 0x02, 0xCA, 0xCD}};
// The generic interfaces every component answers.
constexpr Guid IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr Guid IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr Guid IID_IConnectionPointContainer{0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr Guid IID_IConnectionPoint{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// The class id as the registration spells it.
constexpr const char* kVelmoraBasicClsidText = "{21F57863-AC15-11D4-84B1-0000E202CACD}";

// Argument and result values of dispatch calls.
enum VarType : uint16_t { VT_EMPTY = 0, VT_I2 = 2, VT_I4 = 3, VT_R8 = 5, VT_BSTR = 8, VT_DISPATCH = 9, VT_BOOL = 11 };
constexpr int16_t VARIANT_TRUE = -1;
constexpr int16_t VARIANT_FALSE = 0;

class IDispatch;
struct Variant {
  uint16_t vt = VT_EMPTY;
  int32_t lVal = 0;        // VT_I4, VT_I2
  double dblVal = 0;       // VT_R8
  int16_t boolVal = 0;     // VT_BOOL
  const char* str = nullptr;  // VT_BSTR (borrowed, UTF-8)
  IDispatch* pdisp = nullptr;  // VT_DISPATCH (a result carries one reference)

  static Variant Int(int32_t v) { Variant r; r.vt = VT_I4; r.lVal = v; return r; }
  static Variant Double(double v) { Variant r; r.vt = VT_R8; r.dblVal = v; return r; }
  static Variant Bool(bool v) { Variant r; r.vt = VT_BOOL; r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; return r; }
  static Variant String(const char* v) { Variant r; r.vt = VT_BSTR; r.str = v; return r; }
};

// Kinds of dispatch call.
constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;

// Dispatch ids of the control.
enum ControlDispId : int32_t {
  DISPID_WIDTH = 2,          // get, I4: image width in pixels
  DISPID_HEIGHT = 3,         // get, I4: image height in pixels
  DISPID_RESOLUTION = 4,     // get, I4: image resolution in dots per inch
  DISPID_AUTOREDRAW = 11,    // put, BOOL
  DISPID_SHOWPROGRESS = 17,  // put, BOOL
  DISPID_EFFECTS = 18,       // get, DISPATCH: the effect collection
  DISPID_LOAD = 101,         // method (BSTR path, BOOL)
  DISPID_SAVE = 102,         // method (BSTR path, BOOL)
  DISPID_CLOSE = 104,        // method (): drops the image before the control goes away
  DISPID_SELECT = 117,       // method (R8 left, R8 top, R8 right, R8 bottom, I4 mode)
};
// Dispatch ids of the effect collection and of an effect.
enum EffectDispId : int32_t {
  DISPID_ITEM = 0,             // collection, get (BSTR name) -> DISPATCH effect
  DISPID_INTERACTIVE = 2,      // effect, put BOOL
  DISPID_AVAILABLE = 4,        // effect, get BOOL
  DISPID_EXECUTE_OWNED = 101,  // effect, method (I4 owner) -> BOOL
  DISPID_PARAMETERS = 103,     // effect, method (BSTR text)
  DISPID_RUN = 104,            // effect, method ()
};

#define VLM_RESERVED(n) \
  virtual HRESULT Reserved##n() { return E_NOTIMPL; }

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;  // 0
  virtual uint32_t AddRef() = 0;                                      // 1
  virtual uint32_t Release() = 0;                                     // 2
};

// Arguments are in their natural order (first argument first).
class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;                                  // 3
  virtual HRESULT GetTypeInfo(uint32_t index, uint32_t locale, void** info) = 0;          // 4
  virtual HRESULT GetIDsOfNames(const char* const* names, uint32_t count, int32_t* ids) = 0;  // 5
  virtual HRESULT Invoke(int32_t dispid, uint16_t flags, const Variant* args, uint32_t argCount,
                         Variant* result) = 0;                                             // 6
};

class IEffect : public IDispatch {
 public:
  VLM_RESERVED(7)
  VLM_RESERVED(8)
  virtual HRESULT put_Interactive(int16_t value) = 0;  // 9: property 2
  VLM_RESERVED(10)
  virtual HRESULT get_Available(int16_t* value) = 0;  // 11: property 4
};

class IEffects : public IDispatch {
 public:
  virtual HRESULT get_Item(const Variant& name, IEffect** effect) = 0;  // 7: property 0
};

// The custom (dual) interface of the control.
class IVelmoraBasic : public IDispatch {
 public:
  VLM_RESERVED(7) VLM_RESERVED(8) VLM_RESERVED(9) VLM_RESERVED(10) VLM_RESERVED(11) VLM_RESERVED(12)
  VLM_RESERVED(13) VLM_RESERVED(14) VLM_RESERVED(15) VLM_RESERVED(16) VLM_RESERVED(17) VLM_RESERVED(18)
  VLM_RESERVED(19) VLM_RESERVED(20) VLM_RESERVED(21) VLM_RESERVED(22) VLM_RESERVED(23) VLM_RESERVED(24)
  VLM_RESERVED(25) VLM_RESERVED(26) VLM_RESERVED(27) VLM_RESERVED(28) VLM_RESERVED(29) VLM_RESERVED(30)
  VLM_RESERVED(31) VLM_RESERVED(32) VLM_RESERVED(33) VLM_RESERVED(34)
  virtual HRESULT get_Effects(IEffects** effects) = 0;  // 35: property 18
};

// Queried on the effect "DeskewAuto".
class ISkewEstimation : public IDispatch {
 public:
  VLM_RESERVED(7) VLM_RESERVED(8) VLM_RESERVED(9) VLM_RESERVED(10) VLM_RESERVED(11) VLM_RESERVED(12)
  VLM_RESERVED(13) VLM_RESERVED(14) VLM_RESERVED(15) VLM_RESERVED(16) VLM_RESERVED(17) VLM_RESERVED(18)
  VLM_RESERVED(19) VLM_RESERVED(20) VLM_RESERVED(21)
  // 22: the skew of the loaded image (of the selection when one is set) in radians; a page
  // whose content is turned counter-clockwise on screen by t gives +t.
  virtual HRESULT get_SkewAngle(double* radians) = 0;
};

class IConnectionPoint;
class IConnectionPointContainer : public IUnknown {
 public:
  virtual HRESULT EnumConnectionPoints(void** enumerator) = 0;                   // 3
  virtual HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** point) = 0;  // 4
};

class IConnectionPoint : public IUnknown {
 public:
  virtual HRESULT GetConnectionInterface(Guid* iid) = 0;                        // 3
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;  // 4
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;                 // 5
  virtual HRESULT Unadvise(uint32_t cookie) = 0;                                // 6
  virtual HRESULT EnumConnections(void** enumerator) = 0;                       // 7
};

#undef VLM_RESERVED

// Events the control fires through DIID_VelmoraBasicEvents (dispatch ids).
enum EventDispId : int32_t {
  EVENTID_FILENAME = 3,   // (BSTR)
  EVENTID_STATE = 4,      // (BOOL, BOOL)
  EVENTID_REGION = 5,     // (R8, R8, R8, R8)
  EVENTID_CHANGED = 6,    // ()
  EVENTID_PROGRESS = 31,  // (I4 step, I4 of, I4 operation)
};

}  // namespace vlm

// The library's factory: creates an object of class `clsid` and returns its interface `iid`
// (with one reference). CLASS_E_CLASSNOTAVAILABLE for an unknown class.
#define VLM_FACTORY_SYMBOL "VlmCreateInstance"
extern "C" {
using VlmCreateInstanceFn = vlm::HRESULT (*)(const vlm::Guid* clsid, const vlm::Guid* iid, void** object);
}
