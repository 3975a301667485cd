#pragma once
// The image editor as the editor benchmarks drive it: messages answered by script, editing
// allowed, and a document opened with its page view or with its thumbnail list beside it.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QSize>
#include <QString>

#include <vector>

#include "editor/kl5tiffdoc.h"
#include "editor/viewthumbnail.h"
#include "editor/viewtiff.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"

inline void StartEditorBench(CScriptedUIServices& ui) {
  SetUIServices(&ui);
  theAppState().m_bCanEditImage = 1;
}

struct BenchEditor {
  CKL5TIFFDoc doc;
  CViewTIFF view;
  // A shown view takes its size before the page is fitted.
  bool Open(const QString& path, QSize size, bool shown) {
    doc.SetAutoDelete(false);
    if (!doc.OnOpenDocument(path)) return false;
    view.resize(size);
    doc.AddView(&view);
    if (shown) {
      view.show();
      QApplication::processEvents();
    }
    view.OnInitialUpdate();
    return !view.m_bLoadFailed;
  }
};

// A document opened with a 1080-pixel high thumbnail list beside its page view, the list's
// loader stopped: the benchmark makes the thumbnails by ticking it.
struct BenchThumbnails {
  CKL5TIFFDoc doc;
  CViewThumbnail list;
  CViewTIFF view;
  bool Open(const QString& path, int viewWidth) {
    doc.SetAutoDelete(false);
    if (!doc.OnOpenDocument(path)) return false;
    list.resize(theAppState().m_thumbnailSize.cx + 50, 1080);
    view.resize(viewWidth, 1080);
    doc.AddView(&list);
    doc.AddView(&view);
    list.show();
    view.show();
    QApplication::processEvents();
    list.OnInitialUpdate();
    view.OnInitialUpdate();
    list.StopLoader();
    return true;
  }
  // Scrolls the list screen by screen to its end, a loader tick at each screen; returns how
  // many pages had their thumbnail made on the way.
  int ScrollToEnd() {
    QScrollBar* bar = list.Area()->verticalScrollBar();
    std::vector<bool> seen(size_t(list.GetItemCount()));
    int first = 0;
    for (;;) {
      list.LoaderTick();
      // The cells in view: the list destroys those scrolled away, and the cells above the
      // first one still there are not looked at again.
      for (int i = first; i < list.GetItemCount(); ++i) {
        if (!list.Cell(i)) {
          if (i == first) ++first;
          continue;
        }
        if (!list.Cell(i)->m_strCacheFile.isEmpty()) seen[size_t(i)] = true;
      }
      if (bar->value() >= bar->maximum()) break;
      bar->setValue(bar->value() + list.Area()->viewport()->height());
    }
    int made = 0;
    for (bool s : seen) made += s;
    return made;
  }
};
