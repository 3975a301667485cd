#include "platform/messages.h"

#include <QByteArray>
#include <QMetaObject>
#include <QThread>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Registry {
  std::mutex mutex;
  std::map<QByteArray, unsigned> ids;
  std::vector<QByteArray> names;  // by id - 0xC000
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

constexpr unsigned kFirstRegisteredId = 0xC000;

const char* const kCatalogue[] = {
    "WM_CHANGE_FORMVIEW", "WM_CHANGE_FORMVIEW_RESCAN", "WM_CONTROLSYSMENU_KL5", "WM_TERMINATE_SCAN",
    "WM_SCANJOB_DISPLAY_MESSAGE", "WM_SETUPCLOSED", "WM_UPDATE_LPRINDICATION", "WM_DO_DIRECT_PRINT",
    "WM_PREVIEWDLG_preparePreview", "WM_PREVIEWDLG_execDespeckelAutoDeskew", "WM_PREVIEWDLG_execDespeckel",
    "WM_PREVIEWDLG_execAutoDeskew", "WM_PREVIEWDLG_disposePreview", "WM_PREVIEWDLG_execResize",
    "WM_PREVIEWDLG_execRotate", "WM_PREVIEWDLG_execCorrectSize", "WM_PREVIEWDLG_execStrpat",
    "WM_PREVIEWDLG_saveToFile", "WM_PREVIEWDLG_OnSave", "WM_KL5_THUMBNAIL_LBUTTONDOWN",
    "WM_KL5_THUMBNAIL_LBUTTONUP", "WM_KL5_THUMBNAIL_MOUSEMOVE", "WM_KL5_THUMBNAIL_PAINT",
    "WM_KL5_THUMBNAIL_RBUTTONUP", "WM_FLISTCTRL_CHECKBOX_CLICKED", "WM_FLISTCTRL_DRAG_HEADER",
    "WM_FLISTCTRL_HEADER_CLICKED", "WM_XCOMBOLIST_VK_RETURN", "WM_XCOMBOLIST_VK_ESCAPE", "WM_XCOMBOLIST_KEYDOWN",
    "WM_XCOMBOLIST_LBUTTONUP", "WM_XLISTCTRL_COMBO_SELECTION", "WM_XLISTCTRL_CHECKBOX_CLICKED",
    "WM_IMAGEFRAMEWND_CHANGEPAGE", "WM_IMAGEFRAMEWND_CHANGEZOOM", "WM_IMAGEFRAMEWND_CHANGEAREASELECT",
    "WM_IMGVIEW_SCROLLBY", "WM_IMGVIEW_RBUTTONUP", "WM_IMGVIEW_CHANGEVIEWAREA", "WM_THUMBNAIL_LBUTTONDOWN",
    "WM_THUMBNAIL_LBUTTONUP", "WM_THUMBNAIL_MOUSEMOVE", "WM_THUMBNAIL_PAINT", "WM_THUMBNAIL_RBUTTONUP",
};

// Registers the whole catalogue in its order before the first identifier is handed out, so
// the identifiers do not depend on which file's static initialisation runs first.
unsigned CatalogueId(int index) {
  static const bool registered = [] {
    for (const char* name : kCatalogue) RegisterWindowMessage(name);
    return true;
  }();
  (void)registered;
  return RegisterWindowMessage(kCatalogue[index]);
}

}  // namespace

unsigned RegisterWindowMessage(const char* name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  const QByteArray key(name);
  if (const auto it = r.ids.find(key); it != r.ids.end()) return it->second;
  const unsigned id = kFirstRegisteredId + static_cast<unsigned>(r.names.size());
  r.ids.emplace(key, id);
  r.names.push_back(key);
  return id;
}

QString RegisteredMessageName(unsigned id) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (id < kFirstRegisteredId || id - kFirstRegisteredId >= r.names.size()) return QString();
  return QString::fromLatin1(r.names[id - kFirstRegisteredId]);
}

const char* const* RegisteredMessageCatalogue(int* count) {
  if (count) *count = static_cast<int>(std::size(kCatalogue));
  return kCatalogue;
}

const unsigned WM_CHANGE_FORMVIEW = CatalogueId(0);
const unsigned WM_CHANGE_FORMVIEW_RESCAN = CatalogueId(1);
const unsigned WM_CONTROLSYSMENU_KL5 = CatalogueId(2);
const unsigned WM_TERMINATE_SCAN = CatalogueId(3);
const unsigned WM_SCANJOB_DISPLAY_MESSAGE = CatalogueId(4);
const unsigned WM_SETUPCLOSED = CatalogueId(5);
const unsigned WM_UPDATE_LPRINDICATION = CatalogueId(6);
const unsigned WM_DO_DIRECT_PRINT = CatalogueId(7);
const unsigned WM_PREVIEWDLG_preparePreview = CatalogueId(8);
const unsigned WM_PREVIEWDLG_execDespeckelAutoDeskew = CatalogueId(9);
const unsigned WM_PREVIEWDLG_execDespeckel = CatalogueId(10);
const unsigned WM_PREVIEWDLG_execAutoDeskew = CatalogueId(11);
const unsigned WM_PREVIEWDLG_disposePreview = CatalogueId(12);
const unsigned WM_PREVIEWDLG_execResize = CatalogueId(13);
const unsigned WM_PREVIEWDLG_execRotate = CatalogueId(14);
const unsigned WM_PREVIEWDLG_execCorrectSize = CatalogueId(15);
const unsigned WM_PREVIEWDLG_execStrpat = CatalogueId(16);
const unsigned WM_PREVIEWDLG_saveToFile = CatalogueId(17);
const unsigned WM_PREVIEWDLG_OnSave = CatalogueId(18);
const unsigned WM_KL5_THUMBNAIL_LBUTTONDOWN = CatalogueId(19);
const unsigned WM_KL5_THUMBNAIL_LBUTTONUP = CatalogueId(20);
const unsigned WM_KL5_THUMBNAIL_MOUSEMOVE = CatalogueId(21);
const unsigned WM_KL5_THUMBNAIL_PAINT = CatalogueId(22);
const unsigned WM_KL5_THUMBNAIL_RBUTTONUP = CatalogueId(23);
const unsigned WM_FLISTCTRL_CHECKBOX_CLICKED = CatalogueId(24);
const unsigned WM_FLISTCTRL_DRAG_HEADER = CatalogueId(25);
const unsigned WM_FLISTCTRL_HEADER_CLICKED = CatalogueId(26);
const unsigned WM_XCOMBOLIST_VK_RETURN = CatalogueId(27);
const unsigned WM_XCOMBOLIST_VK_ESCAPE = CatalogueId(28);
const unsigned WM_XCOMBOLIST_KEYDOWN = CatalogueId(29);
const unsigned WM_XCOMBOLIST_LBUTTONUP = CatalogueId(30);
const unsigned WM_XLISTCTRL_COMBO_SELECTION = CatalogueId(31);
const unsigned WM_XLISTCTRL_CHECKBOX_CLICKED = CatalogueId(32);
const unsigned WM_IMAGEFRAMEWND_CHANGEPAGE = CatalogueId(33);
const unsigned WM_IMAGEFRAMEWND_CHANGEZOOM = CatalogueId(34);
const unsigned WM_IMAGEFRAMEWND_CHANGEAREASELECT = CatalogueId(35);
const unsigned WM_IMGVIEW_SCROLLBY = CatalogueId(36);
const unsigned WM_IMGVIEW_RBUTTONUP = CatalogueId(37);
const unsigned WM_IMGVIEW_CHANGEVIEWAREA = CatalogueId(38);
const unsigned WM_THUMBNAIL_LBUTTONDOWN = CatalogueId(39);
const unsigned WM_THUMBNAIL_LBUTTONUP = CatalogueId(40);
const unsigned WM_THUMBNAIL_MOUSEMOVE = CatalogueId(41);
const unsigned WM_THUMBNAIL_PAINT = CatalogueId(42);
const unsigned WM_THUMBNAIL_RBUTTONUP = CatalogueId(43);

LRESULT CMessageTarget::Dispatch(unsigned id, WPARAM wParam, LPARAM lParam) {
  const auto it = m_handlers.find(id);
  return it == m_handlers.end() ? 0 : it->second(wParam, lParam);
}

LRESULT SendRegisteredMessage(CMessageTarget* target, unsigned id, WPARAM wParam, LPARAM lParam) {
  if (!target) return 0;
  QObject* object = target->MessageObject();
  if (!object || object->thread() == QThread::currentThread()) return target->Dispatch(id, wParam, lParam);
  LRESULT result = 0;
  QPointer<QObject> guard(object);
  QMetaObject::invokeMethod(
      object, [&] { if (guard) result = target->Dispatch(id, wParam, lParam); }, Qt::BlockingQueuedConnection);
  return result;
}

bool PostRegisteredMessage(CMessageTarget* target, unsigned id, WPARAM wParam, LPARAM lParam) {
  if (!target || !target->MessageObject()) return false;
  QObject* object = target->MessageObject();
  QPointer<QObject> guard(object);
  return QMetaObject::invokeMethod(
      object, [target, guard, id, wParam, lParam] { if (guard) target->Dispatch(id, wParam, lParam); },
      Qt::QueuedConnection);
}

CMessageTarget* FindOwnerTarget(const QObject* from) {
  for (QObject* o = from ? from->parent() : nullptr; o; o = o->parent())
    if (auto* target = dynamic_cast<CMessageTarget*>(o)) return target;
  return nullptr;
}

LRESULT SendToOwner(const QObject* from, unsigned id, WPARAM wParam, LPARAM lParam) {
  CMessageTarget* owner = FindOwnerTarget(from);
  return owner ? SendRegisteredMessage(owner, id, wParam, lParam) : 0;
}
