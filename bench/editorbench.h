#pragma once
// The image editor as the editor benchmarks drive it: messages answered by script, editing
// allowed, and a document opened with its page view.

#include <QApplication>
#include <QSize>
#include <QString>

#include "editor/kl5tiffdoc.h"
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
