#include "app/startjoinbox.h"

#include <QCoreApplication>
#include <QEventLoop>

CStartJoinBox::CStartJoinBox(QWidget* owner) : m_pOwner(owner) {}

CStartJoinBox::~CStartJoinBox() {
  if (!m_pBox) return;
  m_pBox->DestroyWindow();
  delete m_pBox.data();
}

void CStartJoinBox::SetRange(int lower, int upper) {
  if (!m_bTried) {
    m_bTried = true;
    // Owned by the main window: should the window go first, the box goes with it.
    auto* box = new CProgDlg;
    if (box->ShowOver(m_pOwner)) m_pBox = box;
    else delete box;
  }
  if (m_pBox) m_pBox->Progress()->SetRange(lower, upper);
  Serve();
}

void CStartJoinBox::SetPos(int pos) {
  if (m_pBox) m_pBox->Progress()->SetPos(pos);
  Serve();
}

void CStartJoinBox::OffsetPos(int delta) {
  if (m_pBox) m_pBox->Progress()->OffsetPos(delta);
  Serve();
}

void CStartJoinBox::Serve() {
  // The operator's clicks and keys wait for the end of the join: nothing the window offers may
  // start meanwhile.
  if (m_pBox) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
