#include "app/aboutdlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/controlid.h"
#include "controls/dialogunits.h"

#ifndef PELLARO6_PRODUCT_VERSION
#define PELLARO6_PRODUCT_VERSION ""
#endif

QString AboutVersionText(const QString& productVersion) {
  QString text = productVersion.isEmpty() ? QStringLiteral("unknown version") : productVersion;
  text.replace(u',', u'.');
  text.remove(u' ');
  return QStringLiteral("Ver %1").arg(text);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD_ABOUTBOX);
  setWindowTitle(QStringLiteral("バージョン情報 Pellaro"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Pellaro"), this));
  auto* version = new QLabel(AboutVersionText(QStringLiteral(PELLARO6_PRODUCT_VERSION)), this);
  SetControlId(version, IDC_ABOUT_VERSION);
  layout->addWidget(version);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  SetControlId(buttons->button(QDialogButtonBox::Ok), 1);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  FitWidthToTitle(this);
}
