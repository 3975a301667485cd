#pragma once
// An edit limit counted in code page 932 bytes, as the records that store the text count it
// (QLineEdit's own limit counts characters). Text the code page cannot carry is not accepted,
// nor, optionally, a TAB.

#include <QValidator>

class CCp932LimitValidator : public QValidator {
 public:
  CCp932LimitValidator(qsizetype maxBytes, QObject* parent, bool refuseTab = false)
      : QValidator(parent), m_nMaxBytes(maxBytes), m_bRefuseTab(refuseTab) {}
  State validate(QString& input, int& pos) const override;

 private:
  qsizetype m_nMaxBytes;
  bool m_bRefuseTab;
};
