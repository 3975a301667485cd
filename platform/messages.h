#pragma once
// Registered messages: the named notifications through which windows, threads and controls
// reach one another. A name is registered once per process and yields one identifier; the
// same name always yields the same identifier. Senders use the identifiers below; a receiver
// derives from CMessageTarget and maps each identifier it handles to a typed handler.
//
// SendRegisteredMessage waits for the handler: on the receiver's own thread it calls it
// directly, from another thread it is a blocking queued call, so the scan thread never
// touches a widget itself. PostRegisteredMessage queues the call and returns at once.

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <unordered_map>

// Registers `name` (or finds it) and returns its identifier, 0xC000 or above. Thread-safe.
unsigned RegisterWindowMessage(const char* name);
// The name of a registered identifier; empty when none has it.
QString RegisteredMessageName(unsigned id);

// The catalogue, registered in this order during static initialisation.
extern const unsigned WM_CHANGE_FORMVIEW;
extern const unsigned WM_CHANGE_FORMVIEW_RESCAN;
extern const unsigned WM_CONTROLSYSMENU_KL5;
extern const unsigned WM_TERMINATE_SCAN;
extern const unsigned WM_SCANJOB_DISPLAY_MESSAGE;
extern const unsigned WM_SETUPCLOSED;
extern const unsigned WM_UPDATE_LPRINDICATION;
extern const unsigned WM_DO_DIRECT_PRINT;  // used as a command id, never as a message
extern const unsigned WM_PREVIEWDLG_preparePreview;
extern const unsigned WM_PREVIEWDLG_execDespeckelAutoDeskew;
extern const unsigned WM_PREVIEWDLG_execDespeckel;
extern const unsigned WM_PREVIEWDLG_execAutoDeskew;
extern const unsigned WM_PREVIEWDLG_disposePreview;
extern const unsigned WM_PREVIEWDLG_execResize;
extern const unsigned WM_PREVIEWDLG_execRotate;
extern const unsigned WM_PREVIEWDLG_execCorrectSize;
extern const unsigned WM_PREVIEWDLG_execStrpat;
extern const unsigned WM_PREVIEWDLG_saveToFile;
extern const unsigned WM_PREVIEWDLG_OnSave;
extern const unsigned WM_KL5_THUMBNAIL_LBUTTONDOWN;
extern const unsigned WM_KL5_THUMBNAIL_LBUTTONUP;
extern const unsigned WM_KL5_THUMBNAIL_MOUSEMOVE;
extern const unsigned WM_KL5_THUMBNAIL_PAINT;
extern const unsigned WM_KL5_THUMBNAIL_RBUTTONUP;
extern const unsigned WM_FLISTCTRL_CHECKBOX_CLICKED;
extern const unsigned WM_FLISTCTRL_DRAG_HEADER;
extern const unsigned WM_FLISTCTRL_HEADER_CLICKED;
extern const unsigned WM_XCOMBOLIST_VK_RETURN;
extern const unsigned WM_XCOMBOLIST_VK_ESCAPE;
extern const unsigned WM_XCOMBOLIST_KEYDOWN;
extern const unsigned WM_XCOMBOLIST_LBUTTONUP;
extern const unsigned WM_XLISTCTRL_COMBO_SELECTION;
extern const unsigned WM_XLISTCTRL_CHECKBOX_CLICKED;
extern const unsigned WM_IMAGEFRAMEWND_CHANGEPAGE;
extern const unsigned WM_IMAGEFRAMEWND_CHANGEZOOM;
extern const unsigned WM_IMAGEFRAMEWND_CHANGEAREASELECT;
extern const unsigned WM_IMGVIEW_SCROLLBY;
extern const unsigned WM_IMGVIEW_RBUTTONUP;
extern const unsigned WM_IMGVIEW_CHANGEVIEWAREA;
extern const unsigned WM_THUMBNAIL_LBUTTONDOWN;
extern const unsigned WM_THUMBNAIL_LBUTTONUP;
extern const unsigned WM_THUMBNAIL_MOUSEMOVE;
extern const unsigned WM_THUMBNAIL_PAINT;
extern const unsigned WM_THUMBNAIL_RBUTTONUP;

// The catalogue's names in registration order (44 names).
const char* const* RegisteredMessageCatalogue(int* count);

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// A receiver of registered messages. Handlers run on the thread the receiver's QObject lives in.
class CMessageTarget {
 public:
  using Handler = std::function<LRESULT(WPARAM, LPARAM)>;
  virtual ~CMessageTarget() = default;
  // The object whose thread runs the handlers (usually the receiving widget itself).
  virtual QObject* MessageObject() = 0;
  // Maps `id` to `handler`; a later call for the same id replaces it.
  void OnMessage(unsigned id, Handler handler) { m_handlers[id] = std::move(handler); }
  // Runs the handler of `id` on the calling thread; 0 when there is none.
  LRESULT Dispatch(unsigned id, WPARAM wParam, LPARAM lParam);

 private:
  std::unordered_map<unsigned, Handler> m_handlers;
};

// Delivers `id` to `target` and returns the handler's result (0 when it has no handler or the
// target is gone).
LRESULT SendRegisteredMessage(CMessageTarget* target, unsigned id, WPARAM wParam = 0, LPARAM lParam = 0);
// Queues `id` for `target`; false when the target has no object to queue on.
bool PostRegisteredMessage(CMessageTarget* target, unsigned id, WPARAM wParam = 0, LPARAM lParam = 0);

// The owner a control reports to: the nearest ancestor of `from` (its parent, the parent's
// parent, ...) that is a CMessageTarget; `from` itself is not asked. Null when none is.
CMessageTarget* FindOwnerTarget(const QObject* from);
// Sends `id` to the owner of `from` (FindOwnerTarget); 0 when there is none.
LRESULT SendToOwner(const QObject* from, unsigned id, WPARAM wParam = 0, LPARAM lParam = 0);
