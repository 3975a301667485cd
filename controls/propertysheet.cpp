#include "controls/propertysheet.h"

#include <QEvent>
#include <QFrame>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "controls/enterkey.h"
#include "controls/taborder.h"
#include "platform/uiservices.h"

namespace {

// The tab control, able to tell its display area for any size as its own layout computes it.
class CSheetTabCtrl : public QTabWidget {
 public:
  using QTabWidget::QTabWidget;
  QRect DisplayRect() const {
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
  }
};

// The first control of `page` that Tab stops at, or null when it has none.
QWidget* FirstTabStop(QWidget* page) {
  for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
    if (!page->isAncestorOf(w)) continue;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(page) && !w->focusProxy()) return w;
  }
  return nullptr;
}

// The size a page's controls were placed for.
QSize PlacedSize(const QWidget* page) {
  if (page->testAttribute(Qt::WA_Resized)) return page->size();
  const QRect extent = page->childrenRect();
  return page->sizeHint().expandedTo(QSize(extent.left() + extent.width(), extent.top() + extent.height()));
}

}  // namespace

// ---- Page ----

CPropertyPage::CPropertyPage(int templateId, QWidget* parent) : QWidget(parent), m_nTemplateId(templateId) {}

void CPropertyPage::InitPage() {
  if (m_bPageInit || m_bIniting) return;
  m_bIniting = true;
  if (!m_templateSize.isValid()) m_templateSize = PlacedSize(this);
  // The controls are measured at the template size; the page gets its own size back after.
  const QSize given = size();
  const bool resized = testAttribute(Qt::WA_Resized);
  if (given != m_templateSize) resize(m_templateSize);
  OnInitDialog();
  // Tab goes as the page is laid out, whatever order its controls were made in.
  SetTabOrderFromLayout(this);
  NameFieldsByLabels(this);
  m_bPageInit = true;
  m_bIniting = false;
  if (resized && size() != given) resize(given);
  OnPageInitialized();
}

void CPropertyPage::setVisible(bool visible) {
  if (visible) InitPage();
  QWidget::setVisible(visible);
}

void CPropertyPage::SetModified(bool changed) {
  if (m_pSheet && m_pSheet->m_pApply) m_pSheet->m_pApply->setEnabled(changed);
}

// ---- Sheet ----

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent, int selectPage)
    : QDialog(parent), m_nSelectPage(selectPage) {
  setWindowTitle(caption);
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  if (!page || m_pages.contains(page)) return;
  if (!page->m_templateSize.isValid()) page->m_templateSize = PlacedSize(page);
  page->m_pSheet = this;
  page->hide();
  page->setParent(this);
  m_pages.append(page);
  if (m_bBuilt && m_pTab) m_pTab->addTab(page, page->windowTitle());
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  return m_pages.indexOf(const_cast<CPropertyPage*>(page));
}

QPushButton* CPropertySheet::MakeButton(int id, const QString& text) {
  auto* button = new QPushButton(text, this);
  SetControlId(button, id);
  button->setAutoDefault(false);
  return button;
}

void CPropertySheet::InitDialog() {
  if (m_bBuilt) return;
  m_bBuilt = true;
  OnInitDialog();
}

void CPropertySheet::setVisible(bool visible) {
  if (visible) {
    InitDialog();
    KeepOnScreenBeforeShow(this);
  }
  QDialog::setVisible(visible);
  if (visible) KeepOnScreenAfterShow(this);
}

bool CPropertySheet::OnInitDialog() {
  const CDialogUnits du = CDialogUnits::ForWidget(this);
  const int mx = du.X(7), my = du.Y(7), gap = du.X(4);
  const QSize button = du.Size(50, 14);
  QSize page(0, 0);
  for (CPropertyPage* p : m_pages) page = page.expandedTo(p->m_templateSize);

  QList<QPushButton*> row;  // right to left
  QSize area = page;
  int rowTop = 0;
  if (m_bWizard) {
    m_pLine = new QFrame(this);
    m_pLine->setFrameShape(QFrame::HLine);
    m_pLine->setFrameShadow(QFrame::Sunken);
    SetControlId(m_pLine, ID_WIZLINE);
    m_pBack = MakeButton(ID_WIZBACK, QStringLiteral("< 戻る(&B)"));
    m_pNext = MakeButton(ID_WIZNEXT, QStringLiteral("次へ(&N) >"));
    m_pFinish = MakeButton(ID_WIZFINISH, QStringLiteral("完了"));
    QPushButton* cancel = MakeButton(IDCANCEL, QStringLiteral("キャンセル"));
    connect(m_pBack, &QPushButton::clicked, this, [this] { PressButton(PSBTN_BACK); });
    connect(m_pNext, &QPushButton::clicked, this, [this] { PressButton(PSBTN_NEXT); });
    connect(m_pFinish, &QPushButton::clicked, this, [this] { PressButton(PSBTN_FINISH); });
    connect(cancel, &QPushButton::clicked, this, [this] { PressButton(PSBTN_CANCEL); });
    for (CPropertyPage* p : m_pages) {
      p->setGeometry(QRect(QPoint(mx, my), page));
      p->hide();
    }
    m_pLine->setGeometry(mx, my + page.height() + my, page.width(), 2);
    rowTop = m_pLine->geometry().bottom() + 1 + my;
    row = {cancel, m_pNext, m_pBack};
    m_pNext->setDefault(true);
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  } else {
    auto* tab = new CSheetTabCtrl(this);
    m_pTab = tab;
    SetControlId(m_pTab, AFX_IDC_TAB_CONTROL);
    TakeFocusOnTabClick(m_pTab);
    for (CPropertyPage* p : m_pages) m_pTab->addTab(p, p->windowTitle());
    // The tab control around the largest page: what its frame and tab bar take.
    const QSize trial = page + QSize(200, 200);
    m_pTab->resize(trial);
    const QSize frame = trial - tab->DisplayRect().size();
    m_pTab->setGeometry(QRect(QPoint(mx, my), page + frame));
    area = page + frame;
    rowTop = my + area.height() + my;
    QPushButton* ok = MakeButton(IDOK, QStringLiteral("OK"));
    QPushButton* cancel = MakeButton(IDCANCEL, QStringLiteral("キャンセル"));
    m_pApply = MakeButton(ID_APPLY_NOW, QStringLiteral("適用(&A)"));
    m_pApply->setEnabled(false);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { PressButton(PSBTN_OK); });
    connect(cancel, &QPushButton::clicked, this, [this] { PressButton(PSBTN_CANCEL); });
    connect(m_pApply, &QPushButton::clicked, this, [this] { PressButton(PSBTN_APPLYNOW); });
    connect(m_pTab, &QTabWidget::currentChanged, this, [this](int index) {
      if (m_bSwitching || index == m_nActive) return;
      const int old = m_nActive;
      if (!Activate(index, 0)) {
        m_bSwitching = true;
        m_pTab->setCurrentIndex(old);
        m_bSwitching = false;
      }
    });
    row = {m_pApply, cancel, ok};
  }
  // Buttons right-aligned under the pages; a wizard's Back and Next touch, Finish takes
  // Next's place.
  const int rowWidth = int(row.size()) * button.width() + (int(row.size()) - 1) * gap;
  const int width = std::max(mx + area.width() + mx, mx + rowWidth + mx);
  int x = width - mx;
  for (QPushButton* b : row) {
    x -= button.width();
    b->setGeometry(QRect(QPoint(x, rowTop), button));
    if (b == m_pNext) m_pFinish->setGeometry(b->geometry());
    x -= (m_bWizard && b == m_pNext) ? 0 : gap;
  }
  if (m_bWizard && m_pLine->width() < width - 2 * mx) m_pLine->resize(width - 2 * mx, 2);
  resize(width, rowTop + button.height() + my);

  const int first = m_pages.isEmpty() ? -1 : std::clamp(m_nSelectPage, 0, int(m_pages.size()) - 1);
  if (first >= 0 && !Activate(first, m_bWizard ? 1 : 0)) Activate(first, 0);
  m_bInitDone = true;
  return true;
}

QRect CPropertySheet::TabDisplayRect() const {
  if (!m_pTab) return QRect();
  const QRect display = static_cast<CSheetTabCtrl*>(m_pTab)->DisplayRect();
  return display.translated(m_pTab->mapTo(this, QPoint(0, 0)));
}

bool CPropertySheet::Activate(int index, int direction) {
  // direction: 0 exactly this page, +1 / -1 the first page from it that accepts activation.
  CPropertyPage* old = GetActivePage();
  if (old && index == m_nActive) return true;
  if (old && !old->OnKillActive()) return false;
  for (int i = index; i >= 0 && i < m_pages.size(); i += direction) {
    CPropertyPage* page = m_pages[i];
    page->InitPage();
    const int previous = m_nActive;
    m_nActive = i;
    m_bSwitching = true;
    if (m_pTab) m_pTab->setCurrentIndex(i);
    m_bSwitching = false;
    if (page->OnSetActive()) {
      if (m_bWizard) {
        if (old && old != page) old->hide();
        page->show();
        // A wizard's title bar names the step shown: the page's caption.
        if (!page->windowTitle().isEmpty()) setWindowTitle(page->windowTitle());
        // The next key acts on the new page: its first control has the focus, so Enter presses
        // the default button and Space never presses Back, wherever the focus was before. Enter
        // is the wizard's own key (Next or Finish), also while a page's button has the focus.
        KeepEnterFromButtons(page);
        for (QPushButton* b : page->findChildren<QPushButton*>()) b->setAutoDefault(false);
        QWidget* first = FirstTabStop(page);
        if (!first) first = m_pNext->isVisibleTo(this) ? m_pNext : m_pFinish;
        first->setFocus(Qt::OtherFocusReason);
      }
      OnPageActivated();
      return true;
    }
    m_nActive = previous;
    if (m_pTab && previous >= 0) {
      m_bSwitching = true;
      m_pTab->setCurrentIndex(previous);
      m_bSwitching = false;
    }
    if (direction == 0) break;
  }
  return false;
}

bool CPropertySheet::SetActivePage(int index) {
  InitDialog();
  if (index < 0 || index >= m_pages.size()) return false;
  return Activate(index, 0);
}

void CPropertySheet::SetWizardButtons(int flags) {
  if (!m_pBack) return;
  m_pBack->setEnabled(flags & PSWIZB_BACK);
  const bool finish = flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH);
  m_pNext->setVisible(!finish);
  m_pNext->setEnabled(flags & PSWIZB_NEXT);
  m_pFinish->setVisible(finish);
  m_pFinish->setEnabled(flags & PSWIZB_FINISH);
  (finish ? m_pFinish : m_pNext)->setDefault(true);
}

void CPropertySheet::OnWizardStep(int direction) {
  CPropertyPage* page = GetActivePage();
  if (!page) return;
  const int answer = direction > 0 ? page->OnWizardNext() : page->OnWizardBack();
  if (answer == -1) return;
  int target = m_nActive + direction;
  if (answer != 0) {
    target = -1;
    for (int i = 0; i < m_pages.size(); ++i)
      if (m_pages[i]->TemplateId() == answer) target = i;
  }
  if (target >= 0 && target < m_pages.size()) Activate(target, target > m_nActive ? 1 : -1);
}

void CPropertySheet::OnFinish() {
  CPropertyPage* page = GetActivePage();
  if (page && !page->OnWizardFinish()) return;
  done(ID_WIZFINISH);
}

void CPropertySheet::OnOkOrApply(bool ok) {
  CPropertyPage* active = GetActivePage();
  if (active && !active->OnKillActive()) return;
  for (CPropertyPage* page : m_pages) {
    if (!page->IsPageInitialized()) continue;
    if (ok) page->OnOK();
    else if (!page->OnApply()) return;
  }
  if (m_pApply) m_pApply->setEnabled(false);
  if (ok) done(IDOK);
}

void CPropertySheet::PressButton(int button) {
  InitDialog();
  switch (button) {
    case PSBTN_BACK:
      if (m_pBack && m_pBack->isEnabled()) OnWizardStep(-1);
      break;
    case PSBTN_NEXT:
      if (m_pNext && m_pNext->isEnabled() && m_pNext->isVisibleTo(this)) OnWizardStep(1);
      break;
    case PSBTN_FINISH:
      if (m_pFinish && m_pFinish->isEnabled() && m_pFinish->isVisibleTo(this)) OnFinish();
      break;
    case PSBTN_OK:
      if (!m_bWizard) OnOkOrApply(true);
      break;
    case PSBTN_APPLYNOW:
      if (m_pApply && m_pApply->isEnabled()) OnOkOrApply(false);
      break;
    case PSBTN_CANCEL:
      reject();
      break;
    default:
      break;
  }
}

void CPropertySheet::reject() {
  CPropertyPage* page = GetActivePage();
  if (page && !page->OnQueryCancel()) return;
  for (CPropertyPage* p : m_pages)
    if (p->IsPageInitialized()) p->OnCancel();
  done(IDCANCEL);
}

int CPropertySheet::DoModal() {
  InitDialog();
  return exec();
}
