// The scan settings view with 9999 output names: opening a document with its view, growing the
// name list from 1 to 9999 rows, reading 9999 names from a CSV file, renumbering every row and
// restoring a 9999-line scan log, each beside filling a plain QTreeWidget with the same rows in
// the same run. Prints one line per case: name ms=... tree_ms=... rss_mb=...
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <memory>

#include "controls/controlid.h"
#include "controls/mylistctrl.h"
#include "docview/scanprefdoc.h"
#include "platform/uiservices.h"
#include "scanui/scanprefview.h"
#include "settings/appstate.h"
#include "settings/scandocfile.h"

namespace {

constexpr int kRows = 9999;

double RssMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return 0;
}

double TimeMs(const std::function<void()>& f) {
  QElapsedTimer t;
  t.start();
  f();
  QApplication::processEvents();
  return t.nsecsElapsed() / 1e6;
}

double TreeMs(int columns) {
  return TimeMs([columns] {
    QTreeWidget tree;
    tree.setColumnCount(columns);
    QList<QTreeWidgetItem*> items;
    for (int r = 0; r < kRows; ++r) {
      auto* item = new QTreeWidgetItem;
      for (int c = 0; c < columns; ++c) item->setText(c, QStringLiteral("row%1-col%2").arg(r).arg(c));
      items << item;
    }
    tree.addTopLevelItems(items);
    tree.show();
    QApplication::processEvents();
  });
}

void Leave(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(edit, &out);
}

void Report(const char* name, double ms, double treeMs, double rssBefore) {
  std::printf("%s ms=%.1f tree_ms=%.1f rss_mb=%.1f\n", name, ms, treeMs, RssMb() - rssBefore);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  CAppStateScope scope;
  scope.state().m_bNotReady = 0;
  CScriptedUIServices ui;
  SetUIServices(&ui);
  QTemporaryDir dir;
  const QString folder = dir.path();

  // A document of 9999 names, saved.
  const QString docPath = folder + QStringLiteral("/bench.qz6");
  {
    CScanPrefDoc doc;
    doc.SetAutoDelete(false);
    MakeNewDocumentNames(doc.m_scanParam, QDate(2026, 1, 1));
    doc.m_scanParam.nameCount = kRows;
    while (doc.m_scanParam.fileNames.size() < kRows) {
      doc.m_scanParam.fileNames << QStringLiteral("n%1").arg(doc.m_scanParam.fileNames.size());
      doc.m_scanParam.secondNames << QStringLiteral("m");
    }
    doc.m_scanParam.SetOutputFolder(folder);
    doc.OnSaveDocument(docPath);
  }

  {  // open the document and its view
    const double rss = RssMb();
    const double tree = TreeMs(3);
    CScanPrefDoc doc;
    doc.SetAutoDelete(false);
    std::unique_ptr<CScanPrefView> view;
    const double ms = TimeMs([&] {
      doc.OnOpenDocument(docPath);
      view = std::make_unique<CScanPrefView>(doc);
      doc.AddView(view.get());
      view->show();
    });
    Report("open", ms, tree, rss);

    // renumber every row from a new first name
    view->SelectOnlyFileNameRow(0, true);
    ui.PushAnswer(IDYES);
    auto* name = GetDlgItemAs<QLineEdit>(view->Form(), CScanPrefView::IDC_SAVENAME);
    const double rss2 = RssMb();
    const double renumber = TimeMs([&] { Leave(name, QStringLiteral("site-0001.tif")); });
    Report("renumber", renumber, TreeMs(3), rss2);

    // read 9999 names from a CSV file
    const QString csv = folder + QStringLiteral("/names.csv");
    QFile out(csv);
    out.open(QIODevice::WriteOnly);
    for (int r = 0; r < kRows; ++r) out.write(QStringLiteral("%1,drawing%1.tif\r\n").arg(r).toUtf8());
    out.close();
    ui.PushAnswer(IDYES);
    const double rss3 = RssMb();
    const double read = TimeMs([&] { view->ReadNamesFromCsv(csv); });
    Report("csv", read, TreeMs(3), rss3);
    doc.RemoveView(view.get());
  }

  {  // grow from 1 to 9999
    CScanPrefDoc doc;
    doc.SetAutoDelete(false);
    MakeNewDocumentNames(doc.m_scanParam, QDate(2026, 1, 1));
    doc.m_scanParam.nameCount = 1;
    doc.m_scanParam.SetOutputFolder(folder);
    CScanPrefView view(doc);
    doc.AddView(&view);
    view.show();
    const double rss = RssMb();
    const double ms = TimeMs([&] { Leave(GetDlgItemAs<QLineEdit>(view.Form(), CScanPrefView::IDC_SERIALMAX), QStringLiteral("9999")); });
    Report("grow", ms, TreeMs(3), rss);
    doc.RemoveView(&view);
  }

  {  // restore a 9999-line scan log
    const QString logDoc = folder + QStringLiteral("/log.qz6");
    {
      CScanPrefDoc doc;
      doc.SetAutoDelete(false);
      MakeNewDocumentNames(doc.m_scanParam, QDate(2026, 1, 1));
      doc.m_scanParam.nameCount = 1;
      doc.m_scanParam.SetOutputFolder(folder);
      doc.OnSaveDocument(logDoc);
    }
    QFile log(logDoc + QStringLiteral(".log"));
    log.open(QIODevice::WriteOnly);
    for (int r = 0; r < kRows; ++r) log.write(QStringLiteral("%1,page%1.tif,A1,OK,A1,0.0,1x1\r\n").arg(r, 4, 10, QLatin1Char('0')).toUtf8());
    log.close();
    const auto openView = [&](bool withLog) {
      if (!withLog) QFile::rename(logDoc + QStringLiteral(".log"), logDoc + QStringLiteral(".off"));
      CScanPrefDoc doc;
      doc.SetAutoDelete(false);
      doc.OnOpenDocument(logDoc);
      const double ms = TimeMs([&] {
        CScanPrefView view(doc);
        doc.AddView(&view);
        view.show();
        doc.RemoveView(&view);
      });
      if (!withLog) QFile::rename(logDoc + QStringLiteral(".off"), logDoc + QStringLiteral(".log"));
      return ms;
    };
    const double base = openView(false);
    const double rss = RssMb();
    const double ms = openView(true) - base;
    Report("log", ms, TreeMs(7), rss);
  }
  return 0;
}
